// Which cells the alignment of two forms keys on: what the form itself fixes. Above the data zone
// (the title, the headings) every text is the form's. In the data zone respondents type: a remark
// ("전입 포함") in a few rows, a name in every row of an open-ended list. Their texts differ from
// return to return and must never line rows up; only the row labels that both forms share in place
// (a column dense with texts in both that agree row for row) and the formulas are the form there.
#include "workbooks/form_compare_shape.h"

#include <algorithm>

namespace gatherly::form_compare_detail {

namespace {

// The index of the grid's first row in the data zone (its row count when the zone is below it).
int dataIndex(const Grid& grid, int dataStart)
{
    return std::clamp(dataStart - grid.firstRow, 0, grid.rows);
}

// The cells' tokens with the data zone's texts kept only in the columns given (none: formulas only).
std::vector<size_t> tokensOf(const Grid& grid, int dataStart, const std::vector<bool>& keepColumns)
{
    std::vector<size_t> tokens(grid.cells.size(), 0);
    const int from = dataIndex(grid, dataStart);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t k = size_t(r) * size_t(grid.cols) + size_t(c);
            const GridCell& cell = grid.cells[k];
            if (r < from || !cell.isText() || (size_t(c) < keepColumns.size() && keepColumns[size_t(c)]))
                tokens[k] = cell.token;
        }
    return tokens;
}

struct ColumnTexts {
    std::vector<size_t> sequence; // the column's text tokens down the data zone, 0 for anything else
    int texts = 0;
    int filledRows = 0; // rows of the data zone holding anything at all
};

ColumnTexts columnTexts(const Grid& grid, int dataStart, int column, int filledRows)
{
    ColumnTexts out;
    for (int r = dataIndex(grid, dataStart); r < grid.rows; ++r) {
        const GridCell& cell = grid.cells[size_t(r) * size_t(grid.cols) + size_t(column)];
        out.sequence.push_back(cell.isText() ? cell.token : 0);
        out.texts += cell.isText() ? 1 : 0;
    }
    out.filledRows = filledRows;
    return out;
}

// How many rows of the data zone hold anything.
int filledRowCount(const Grid& grid, int dataStart)
{
    int count = 0;
    for (int r = dataIndex(grid, dataStart); r < grid.rows; ++r) {
        bool filled = false;
        for (int c = 0; c < grid.cols && !filled; ++c)
            filled = grid.cells[size_t(r) * size_t(grid.cols) + size_t(c)].filled;
        count += filled ? 1 : 0;
    }
    return count;
}

// A label column holds a text in at least half the filled rows of both forms, and at least half of
// its texts stand, in order and in place (a common subsequence that keeps the empty cells too, so a
// text two rows away does not pair), where the other form has the same. Of an open-ended list only
// the rows both forms hold count: a short return's labels agree with the first rows of a long one.
bool isLabelColumn(const ColumnTexts& a, const ColumnTexts& b, bool openEndedRows)
{
    if (a.texts == 0 || a.texts * 2 < a.filledRows || b.texts * 2 < b.filledRows)
        return false;
    const Matching match = commonSubsequence(a.sequence, b.sequence);
    int agreeing = 0;
    for (size_t i = 0; i < match.size(); ++i)
        if (match[i] >= 0 && a.sequence[i] != 0)
            ++agreeing;
    return agreeing * 2 >= (openEndedRows ? std::min(a.texts, b.texts) : std::max(a.texts, b.texts));
}

} // namespace

PairTokens formTokens(const FormSnapshot& first, const FormSnapshot& other, bool openEndedRows)
{
    const Grid& a = first.grid;
    const Grid& b = other.grid;
    PairTokens out;
    out.labelColumns.assign(size_t(a.cols), false);
    // The columns are lined up first on the title's texts and the formulas alone: the headings name
    // the columns whatever the rows hold.
    const std::vector<bool> none;
    const Matching byTitle = alignColumns(a, tokensOf(a, first.dataStart, none), b, tokensOf(b, other.dataStart, none));
    const int filledA = filledRowCount(a, first.dataStart);
    const int filledB = filledRowCount(b, other.dataStart);
    std::vector<bool> otherLabels(size_t(b.cols), false);
    for (int c = 0; c < a.cols; ++c) {
        const int m = byTitle[size_t(c)];
        if (m < 0)
            continue;
        if (isLabelColumn(columnTexts(a, first.dataStart, c, filledA), columnTexts(b, other.dataStart, m, filledB),
                          openEndedRows)) {
            out.labelColumns[size_t(c)] = true;
            otherLabels[size_t(m)] = true;
        }
    }
    out.first = tokensOf(a, first.dataStart, out.labelColumns);
    out.other = tokensOf(b, other.dataStart, otherLabels);
    return out;
}

} // namespace gatherly::form_compare_detail
