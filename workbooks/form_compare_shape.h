// What the form comparison shares between its parts: the shape of a form as read (the plan of what
// a method reads, the grid of cells with their alignment tokens, the merged areas and last rows),
// and the alignment of two grids' rows and columns. Internal to workbooks/: form_compare_read.cpp
// reads a form's shape, form_compare_tokens.cpp decides which cells the form fixes,
// form_compare_align.cpp lines up rows and columns, form_compare_formula.cpp compares formulas
// across the alignment, form_compare.cpp describes the differences and runs the comparison.
#pragma once

#include "project/project_settings.h"
#include "xlsx/automation.h"
#include "xlsx/cell_address.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace gatherly::form_compare_detail {

using xlsx::RangeRef;
using CellKey = std::pair<int, int>; // row, column

// The method's runs look for the last used row from row 65,536 up, as the form's users know it.
constexpr int kLastLineStartRow = 65536;
// The whole-sheet comparison of method C stays within the program's own columns A to IV and the
// rows a run looks at, so a sheet formatted down to its last row cannot make it read millions of
// empty cells.
constexpr int kMaxComparedColumn = 256;

// What the project's method reads of the sheet.
struct FormPlan {
    AggregationMethod method = AggregationMethod::A;
    std::optional<RangeRef> title; // A and B
    // A: the data block. B: the first data row and the columns up to the title's last one; the
    // rows are those of each workbook. C: none (the first workbook's used range). E: the listed
    // cells and blocks.
    std::vector<RangeRef> data;
};

// The token of every formula cell: the alignment looks at where formulas stand, not at their text
// (a total's references differ from row to row). Text tokens are odd.
constexpr size_t kFormulaToken = 2;

// One cell as the comparison keeps it.
struct GridCell {
    QVariant value;  // kept for the lines only; values are never compared
    QString formula; // with its "=", empty for a constant
    // What the row and column alignment may look at: a text that is no number (a "label: value" text
    // by its label) or kFormulaToken; 0 for numbers, empty cells and other values, which are the
    // data. Which texts count is decided for each pair of forms (form_compare_tokens.cpp).
    size_t token = 0;
    bool filled = false; // holds a value or a formula
    bool isFormula() const { return !formula.isEmpty(); }
    bool isText() const { return token != 0 && token != kFormulaToken; }
};

// A block of the sheet read cell by cell, with its rows' heights and columns' widths.
struct Grid {
    int firstRow = 1, firstCol = 1, rows = 0, cols = 0;
    std::vector<GridCell> cells; // row by row
    std::vector<double> heights, widths;
    int lastRow() const { return firstRow + rows - 1; }
    int lastCol() const { return firstCol + cols - 1; }
    const GridCell* at(int row, int column) const
    {
        if (row < firstRow || row > lastRow() || column < firstCol || column > lastCol())
            return nullptr;
        return &cells[size_t(row - firstRow) * size_t(cols) + size_t(column - firstCol)];
    }
};

// What one workbook's sheet holds within (and, for the other workbooks, around) the compared ranges.
struct FormSnapshot {
    Grid grid;
    std::vector<RangeRef> merges;   // merged areas reaching into the grid
    std::vector<RangeRef> compared; // the title and data blocks as read
    // Method A: the last used row of the data columns inside the block (its first row − 1 when the
    // block is empty) and anywhere in the sheet.
    int lastRowInBlock = 0;
    int lastRowOfColumns = 0;
    // Method B: the last used row over the title's columns, as the run measures it.
    int lastRow = 0;
    // The first row of the data zone: the data block's first row (A, B) or the first row of the
    // first workbook's grid that holds a formula or two numbers (C, E). Above it stands the title,
    // whose texts are the form; in it, only the row labels that both forms share are.
    int dataStart = 1;
};

// The plan of what the project's method reads; empty (with the refusal) for ranges that do not fit it.
std::optional<FormPlan> planOf(const ProjectSettings& settings, QString& refusal);

// Reads one workbook's sheet; the other workbooks are read over the area the first one spans.
FormSnapshot readForm(ExcelWorksheet& sheet, const FormPlan& plan, const FormSnapshot* first);

// Cells, blocks, rows and columns as the lines name them; values as the user sees them.
QString cellName(int row, int column);
QString blockName(const RangeRef& block);
QString columnLabel(int column);
QString rowLabel(int row);
QString shownValue(const QVariant& value);
QString shownSize(double size);

// For each index of one side, its index on the other side, or -1.
using Matching = std::vector<int>;

// The longest common subsequence of two key lists, as a text diff lines up lines (for each index of
// `a`, its match in `b` or -1).
Matching commonSubsequence(const std::vector<size_t>& a, const std::vector<size_t>& b);

// The alignment tokens of both grids' cells for one pair of forms (row by row, as the cells), and
// which of the first grid's columns are row-label columns: in the data zone they are dense with
// texts in both forms and agree in place, where respondents' remarks are sparse or differ.
struct PairTokens {
    std::vector<size_t> first, other;
    std::vector<bool> labelColumns;
};
PairTokens formTokens(const FormSnapshot& first, const FormSnapshot& other, bool openEndedRows);

// What the alignment found along one axis, in the first grid's numbering, and the lines saying so.
struct AxisChanges {
    std::vector<int> map; // first grid index -> other grid index (lined up, moved or changed in place)
    QStringList lines;
};

// Rows first (robust to empty columns inserted) or columns first (robust to empty rows inserted),
// each refined over what the other found, with moved lines paired up. Of the two, the one that
// explains the other sheet with fewer lines and leaves fewer cells unexplained wins. With
// `openEndedRows` (method B) rows past the end of either form are neither deleted nor inserted.
struct AlignedAxes {
    AxisChanges rows, cols;
    int cost = 0;
};

AlignedAxes align(const Grid& a, const std::vector<size_t>& tokensA, const Grid& b, const std::vector<size_t>& tokensB,
                  bool openEndedRows);

// How the first grid's rows (or columns) stand in the other's: first grid index -> other grid index,
// -1 where deleted.
struct AxisMap {
    int firstStart = 1, otherStart = 1;
    const std::vector<int>* map = nullptr;
};

// The columns alone lined up (columns first, refined over the rows they line up), without moves.
Matching alignColumns(const Grid& a, const std::vector<size_t>& tokensA, const Grid& b,
                      const std::vector<size_t>& tokensB);

// A formula of the first form as it should read in the other once the rows and columns the
// alignment found inserted or deleted have moved its references.
QString movedFormula(const QString& formula, const AxisMap& rows, const AxisMap& cols);
// Letter case and blanks outside texts and quoted names do not make formulas differ.
QString normalisedFormula(const QString& formula);

} // namespace gatherly::form_compare_detail
