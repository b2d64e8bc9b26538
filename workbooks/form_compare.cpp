#include "workbooks/form_compare.h"

#include "engine/range_checks.h"
#include "engine/xlsx/cell_address.h"
#include "project/range_notation.h"
#include "project/text_trim.h"
#include "workbooks/value_check.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace gatherly {

namespace {

using xlsx::RangeRef;
using CellKey = std::pair<int, int>; // row, column

// The method's runs look for the last used row from row 65,536 up, as the form's users know it.
constexpr int kLastLineStartRow = 65536;
// The whole-sheet comparison of method C stays within the program's own columns A to IV and the
// rows a run looks at, so a sheet formatted down to its last row cannot make it read millions of
// empty cells.
constexpr int kMaxComparedColumn = 256;

const QString kStartLine = QStringLiteral("---서식비교 시작----");
const QString kEndLine = QStringLiteral("---서식비교 종료----");

// What the project's method reads of the sheet.
struct FormPlan {
    AggregationMethod method = AggregationMethod::A;
    std::optional<RangeRef> title; // A and B
    // A: the data block. B: the first data row and the columns up to the title's last one; the
    // rows are those of each workbook. C: none (the first workbook's used range). E: the listed
    // cells and blocks.
    std::vector<RangeRef> data;
};

RangeRef blockOf(const RangeBounds& bounds)
{
    return RangeRef{bounds.firstRow, bounds.firstColumnIndex, bounds.lastRow, bounds.lastColumnIndex};
}

// A single cell as the method E list names it ("P10", "$B$5").
std::optional<RangeRef> singleCell(const QString& text)
{
    const std::optional<int> row = rowOf(text);
    const std::optional<int> column = ColumnIndex(fGetchar(text).toUpper());
    if (!row || *row < 1 || !column || *column < 1 || *column > kMaxComparedColumn)
        return std::nullopt;
    return RangeRef{*row, *column, *row, *column};
}

// The plan, or the refusal to show (the texts the runs show for the same ranges).
std::optional<FormPlan> planOf(const ProjectSettings& settings, QString& refusal)
{
    FormPlan plan;
    plan.method = settings.method;
    const QString badTitle = QStringLiteral("타이틀 범위 설정이 잘못되었습니다");
    const QString badData = QStringLiteral("Data 범위 설정이 잘못되었습니다");
    switch (settings.method) {
    case AggregationMethod::A: {
        const auto title = placeableRange(settings.titleRange);
        if (!title)
            return refusal = badTitle, std::nullopt;
        const auto data = placeableRange(settings.dataRange);
        if (!data)
            return refusal = badData, std::nullopt;
        plan.title = blockOf(*title);
        plan.data = {blockOf(*data)};
        return plan;
    }
    case AggregationMethod::B: {
        const auto title = placeableRange(settings.titleRange);
        if (!title)
            return refusal = badTitle, std::nullopt;
        const auto first = singleCell(splitCorners(settings.dataRange).first);
        if (!first || !settings.dataRange.contains(QLatin1Char(':')))
            return refusal = badData, std::nullopt;
        plan.title = blockOf(*title);
        plan.data = {RangeRef{first->firstRow, first->firstCol, first->firstRow,
                              std::max(first->firstCol, title->lastColumnIndex)}};
        return plan;
    }
    case AggregationMethod::C: return plan;
    case AggregationMethod::E: {
        for (const QString& raw : SplitRangeList(settings.dataRange)) {
            const QString item = trimText(raw);
            std::optional<RangeRef> block;
            if (!item.contains(QLatin1Char(':')))
                block = singleCell(item);
            else if (const auto bounds = placeableRange(item))
                block = blockOf(*bounds);
            if (!block)
                return refusal = badData, std::nullopt;
            plan.data.push_back(*block);
        }
        return plan;
    }
    case AggregationMethod::D: break;
    }
    refusal = QStringLiteral("취합방법 D는 수정중입니다.");
    return std::nullopt;
}

// One cell as the comparison keeps it.
struct GridCell {
    QVariant value;  // kept for the lines only; values are never compared
    QString formula; // with its "=", empty for a constant
    // What the row and column alignment looks at: a text that is no number (a "label: value" text
    // by its label) or the presence of a formula; 0 for numbers, empty cells and other values, which
    // are the data.
    size_t token = 0;
    bool isFormula() const { return !formula.isEmpty(); }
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
};

QString cellName(int row, int column)
{
    return QString::fromStdString(xlsx::cellName(row, column));
}

QString blockName(const RangeRef& block)
{
    return QString::fromStdString(xlsx::rangeName(block));
}

QString columnLabel(int column)
{
    return QString::fromStdString(xlsx::columnName(column)) + QStringLiteral("열");
}

QString rowLabel(int row)
{
    return QString::number(row) + QStringLiteral("행");
}

QString shownValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("빈 셀");
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.isEmpty() ? QStringLiteral("빈 셀") : QLatin1Char('"') + text + QLatin1Char('"');
    }
    default: return value.toString();
    }
}

// Two decimals at most: widths as files store them carry the padding's long fractions.
QString shownSize(double size)
{
    QString text = QString::number(size, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

int lastUsedRow(ExcelWorksheet& sheet, int fromRow, int firstColumn, int lastColumn)
{
    int last = 1;
    for (int c = firstColumn; c <= lastColumn; ++c)
        last = std::max(last, sheet.cells(fromRow, c)->endUpRow());
    return last;
}

size_t tokenOf(const GridCell& cell)
{
    if (cell.isFormula())
        return qHash(QStringLiteral("="), 1) | 1;
    if (cell.value.typeId() != QMetaType::QString)
        return 0;
    QString text = trimText(cell.value.toString());
    // A number typed as text is data like any number; a label with a unit ("1학년", "2반") is not.
    if (text.isEmpty() ||
        (numberReadFrom(text) && std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetter(); })))
        return 0;
    // Institutions fill their own name into "기관명: ..." cells: the label is the form.
    if (const qsizetype colon = text.indexOf(QLatin1Char(':')); colon > 0 && !trimText(text.left(colon)).isEmpty())
        text = trimText(text.left(colon));
    return qHash(text, 7) | 1;
}

Grid readGrid(ExcelWorksheet& sheet, const RangeRef& area)
{
    Grid grid;
    grid.firstRow = area.firstRow;
    grid.firstCol = area.firstCol;
    grid.rows = std::max(0, area.lastRow - area.firstRow + 1);
    grid.cols = std::max(0, area.lastCol - area.firstCol + 1);
    grid.cells.resize(size_t(grid.rows) * size_t(grid.cols));
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const RangePtr cell = sheet.cells(grid.firstRow + r, grid.firstCol + c);
            GridCell& g = grid.cells[size_t(r) * size_t(grid.cols) + size_t(c)];
            g.formula = cell->formula();
            g.value = cell->value();
            g.token = tokenOf(g);
        }
    for (int r = 0; r < grid.rows; ++r)
        grid.heights.push_back(sheet.rows(grid.firstRow + r)->rowHeight());
    for (int c = 0; c < grid.cols; ++c)
        grid.widths.push_back(sheet.columns(grid.firstCol + c)->columnWidth());
    return grid;
}

// The smallest block holding all the blocks.
RangeRef boundsOf(const std::vector<RangeRef>& blocks)
{
    RangeRef out = blocks.front();
    for (const RangeRef& b : blocks) {
        out.firstRow = std::min(out.firstRow, b.firstRow);
        out.firstCol = std::min(out.firstCol, b.firstCol);
        out.lastRow = std::max(out.lastRow, b.lastRow);
        out.lastCol = std::max(out.lastCol, b.lastCol);
    }
    return out;
}

// Reads a sheet. `first` is the first workbook's snapshot when this is another workbook: method B
// then reads only the rows both hold, method C the first workbook's used range; the other
// workbook's grid reaches past the first's by what its used range holds (as far again at most),
// so that rows and columns inserted into it can be lined up with the first's.
FormSnapshot readForm(ExcelWorksheet& sheet, const FormPlan& plan, const FormSnapshot* first)
{
    FormSnapshot snap;
    std::vector<RangeRef> data = plan.data;
    switch (plan.method) {
    case AggregationMethod::A: {
        const RangeRef& block = data.front();
        snap.lastRowOfColumns = lastUsedRow(sheet, xlsx::kMaxRows, block.firstCol, block.lastCol);
        const int inBlock = lastUsedRow(sheet, block.lastRow, block.firstCol, block.lastCol);
        snap.lastRowInBlock = inBlock >= block.firstRow ? inBlock : block.firstRow - 1;
        break;
    }
    case AggregationMethod::B: {
        snap.lastRow = lastUsedRow(sheet, kLastLineStartRow, 1, plan.title->lastCol);
        RangeRef& block = data.front();
        block.lastRow = first ? std::min(snap.lastRow, first->lastRow) : snap.lastRow;
        if (block.lastRow < block.firstRow)
            data.clear();
        break;
    }
    case AggregationMethod::C:
        if (first) {
            data = first->compared;
        } else {
            const auto used = xlsx::parseRange(sheet.usedRange()->address().toStdString());
            if (used) {
                RangeRef block = used->range;
                block.lastCol = std::min(block.lastCol, kMaxComparedColumn);
                block.lastRow = std::min(block.lastRow, kLastLineStartRow);
                if (block.firstCol <= block.lastCol && block.firstRow <= block.lastRow)
                    data = {block};
            }
        }
        break;
    case AggregationMethod::D:
    case AggregationMethod::E: break;
    }

    if (plan.title)
        snap.compared.push_back(*plan.title);
    for (const RangeRef& block : data)
        snap.compared.push_back(block);
    if (first) {
        if (first->grid.rows == 0)
            return snap;
        const Grid& f = first->grid;
        RangeRef area{f.firstRow, f.firstCol, f.lastRow(), f.lastCol()};
        if (const auto used = xlsx::parseRange(sheet.usedRange()->address().toStdString())) {
            area.lastRow =
                std::max(area.lastRow, std::min({used->range.lastRow, f.lastRow() + f.rows, kLastLineStartRow}));
            area.lastCol =
                std::max(area.lastCol, std::min({used->range.lastCol, f.lastCol() + f.cols, kMaxComparedColumn}));
        }
        snap.grid = readGrid(sheet, area);
    } else if (!snap.compared.empty()) {
        snap.grid = readGrid(sheet, boundsOf(snap.compared));
    }
    const RangeRef gridArea{snap.grid.firstRow, snap.grid.firstCol, snap.grid.lastRow(), snap.grid.lastCol()};
    if (snap.grid.rows > 0)
        for (const QString& area : sheet.mergeAreas())
            if (const auto merge = xlsx::parseRange(area.toStdString()); merge && gridArea.intersects(merge->range))
                snap.merges.push_back(merge->range);
    return snap;
}

// ---------------------------------------------------------------------------------------------------
// Lining up rows and columns

// For each index of one side, its index on the other side, or -1.
using Matching = std::vector<int>;

// The longest common subsequence of two key lists, as a text diff lines up lines.
Matching commonSubsequence(const std::vector<size_t>& a, const std::vector<size_t>& b)
{
    const size_t n = a.size(), m = b.size();
    Matching match(n, -1);
    // Beyond this many cells the table is not worth its memory; the sheets are then taken as lined up.
    if (n * m > 4'000'000) {
        for (size_t i = 0; i < std::min(n, m); ++i)
            match[i] = int(i);
        return match;
    }
    std::vector<uint16_t> table((n + 1) * (m + 1), 0);
    const auto at = [m, &table](size_t i, size_t j) -> uint16_t& { return table[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? uint16_t(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            match[i++] = int(j++);
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

size_t mix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Keys of the rows (or columns) of a grid. With `pairs` empty, a line's key is its non-empty tokens
// in order, so that an empty line inserted across it changes nothing; otherwise the tokens at the
// given cross positions.
std::vector<size_t> lineKeys(const Grid& grid, bool rows, const std::vector<int>* across)
{
    const int count = rows ? grid.rows : grid.cols;
    const int width = rows ? grid.cols : grid.rows;
    std::vector<size_t> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        size_t key = 17;
        const auto token = [&](int k) {
            return rows ? grid.cells[size_t(i) * size_t(grid.cols) + size_t(k)].token
                        : grid.cells[size_t(k) * size_t(grid.cols) + size_t(i)].token;
        };
        if (!across) {
            for (int k = 0; k < width; ++k)
                if (const size_t t = token(k))
                    key = mix(key, t);
        } else {
            for (const int k : *across)
                key = mix(key, k >= 0 ? token(k) : 3);
        }
        keys[size_t(i)] = key;
    }
    return keys;
}

struct Alignment {
    Matching rows, cols; // first grid's index -> other grid's index, -1 where none
    // Lines of the first grid matched to a line of the other that has the same contents but stands
    // elsewhere (moved), and lines changed in place (paired by position, not by contents).
    std::vector<bool> rowMoved, colMoved;
};

// The matched cross positions: for each matched line of the first grid, {its index, the other's}.
std::pair<std::vector<int>, std::vector<int>> matchedPositions(const Matching& match)
{
    std::vector<int> first, other;
    for (size_t i = 0; i < match.size(); ++i)
        if (match[i] >= 0) {
            first.push_back(int(i));
            other.push_back(match[i]);
        }
    return {first, other};
}

Matching alignAlong(const Grid& a, const Grid& b, bool rows, const Matching* across)
{
    if (!across)
        return commonSubsequence(lineKeys(a, rows, nullptr), lineKeys(b, rows, nullptr));
    const auto [fa, fb] = matchedPositions(*across);
    return commonSubsequence(lineKeys(a, rows, &fa), lineKeys(b, rows, &fb));
}

// Lines of the first grid left unmatched whose contents stand unmatched elsewhere in the other are
// moved lines.
void findMoves(const Grid& a, const Grid& b, bool rows, Matching& match, const Matching& across,
               std::vector<bool>& moved)
{
    const auto [fa, fb] = matchedPositions(across);
    const std::vector<size_t> ka = lineKeys(a, rows, &fa), kb = lineKeys(b, rows, &fb);
    const std::vector<size_t> emptyA = lineKeys(a, rows, nullptr), emptyB = lineKeys(b, rows, nullptr);
    const size_t empty = 17; // the key of a line without tokens
    std::vector<bool> taken(kb.size(), false);
    for (const int m : match)
        if (m >= 0)
            taken[size_t(m)] = true;
    moved.assign(match.size(), false);
    for (size_t i = 0; i < match.size(); ++i) {
        if (match[i] >= 0 || emptyA[i] == empty)
            continue;
        for (size_t j = 0; j < kb.size(); ++j)
            if (!taken[j] && emptyB[j] != empty && kb[j] == ka[i]) {
                match[i] = int(j);
                taken[j] = true;
                moved[i] = true;
                break;
            }
    }
}

// What the alignment found along one axis, in the first grid's numbering, and the lines saying so.
struct AxisChanges {
    std::vector<int> map; // first grid index -> other grid index (lined up, moved or changed in place)
    QStringList lines;
};

AxisChanges describeAxis(const Matching& match, const std::vector<bool>& moved, int otherCount, int firstStart,
                         bool rows)
{
    AxisChanges out;
    out.map = match;
    const int n = int(match.size());
    const auto name = [rows](int index) { return rows ? rowLabel(index) : columnLabel(index); };
    const QString unit = rows ? QStringLiteral("행") : QStringLiteral("열");
    std::vector<bool> otherTaken(size_t(otherCount), false);
    for (const int m : match)
        if (m >= 0)
            otherTaken[size_t(m)] = true;

    // Walk the hunks between lined-up (not moved) lines: first lines [i0, i1), other lines [j0, j1).
    int i = 0, j = 0;
    while (i <= n) {
        int i1 = i;
        while (i1 < n && (match[size_t(i1)] < 0 || moved[size_t(i1)]))
            ++i1;
        const int j1 = i1 < n ? match[size_t(i1)] : otherCount;
        std::vector<int> deleted, inserted;
        for (int k = i; k < i1; ++k)
            if (match[size_t(k)] < 0)
                deleted.push_back(k);
        for (int k = j; k < j1; ++k)
            if (!otherTaken[size_t(k)])
                inserted.push_back(k);
        const bool trailing = i1 >= n;
        // Lines in place of each other are changed lines, compared cell by cell; the rest were
        // inserted or deleted.
        const size_t paired = std::min(deleted.size(), inserted.size());
        for (size_t k = 0; k < paired; ++k)
            out.map[size_t(deleted[k])] = inserted[k];
        if (deleted.size() > paired) {
            const int from = firstStart + deleted[paired];
            const int count = int(deleted.size() - paired);
            out.lines << (count == 1 ? name(from) + QStringLiteral("이 삭제되었습니다")
                                     : name(from) + QStringLiteral("부터 ") + unit +
                                           QStringLiteral(" %1개가 삭제되었습니다").arg(count));
        }
        // Lines after the last lined-up one stand outside the first's ranges: what lies there is
        // told by the range checks, not as an insertion.
        if (inserted.size() > paired && !trailing) {
            const int count = int(inserted.size() - paired);
            const int before = i - 1; // the lined-up line above the hunk in the first grid
            QString where;
            if (before < 0)
                where = name(firstStart) + (rows ? QStringLiteral(" 위에 ") : QStringLiteral(" 왼쪽에 "));
            else
                where = name(firstStart + before) + (rows ? QStringLiteral(" 아래에 ") : QStringLiteral(" 오른쪽에 "));
            out.lines << where + unit + QStringLiteral(" %1개가 삽입되었습니다").arg(count);
        }
        if (i1 >= n)
            break;
        i = i1 + 1;
        j = j1 + 1;
    }
    for (int k = 0; k < n; ++k)
        if (moved[size_t(k)])
            out.lines << QStringLiteral("첫 파일의 ") + name(firstStart + k) + QStringLiteral("이 ") +
                             name(firstStart + out.map[size_t(k)]) +
                             (rows ? QStringLiteral("으로") : QStringLiteral("로")) + QStringLiteral(" 옮겨졌습니다");
    return out;
}

// Cells whose alignment tokens still differ once the rows and columns are mapped.
int mismatchedCells(const Grid& a, const Grid& b, const std::vector<int>& rows, const std::vector<int>& cols)
{
    int count = 0;
    for (int r = 0; r < a.rows; ++r) {
        if (rows[size_t(r)] < 0)
            continue;
        for (int c = 0; c < a.cols; ++c)
            if (cols[size_t(c)] >= 0 &&
                a.cells[size_t(r) * size_t(a.cols) + size_t(c)].token !=
                    b.cells[size_t(rows[size_t(r)]) * size_t(b.cols) + size_t(cols[size_t(c)])].token)
                ++count;
    }
    return count;
}

// Rows first (robust to empty columns inserted) or columns first (robust to empty rows inserted),
// each refined over what the other found, with moved lines paired up. Of the two, the one that
// explains the other sheet with fewer lines and leaves fewer cells unexplained wins.
struct AlignedAxes {
    AxisChanges rows, cols;
    int cost = 0;
};

AlignedAxes align(const Grid& a, const Grid& b)
{
    const auto finish = [&a, &b](Alignment& candidate) {
        const Matching rowsBefore = candidate.rows;
        findMoves(a, b, true, candidate.rows, candidate.cols, candidate.rowMoved);
        findMoves(a, b, false, candidate.cols, rowsBefore, candidate.colMoved);
        AlignedAxes axes;
        axes.rows = describeAxis(candidate.rows, candidate.rowMoved, b.rows, a.firstRow, true);
        axes.cols = describeAxis(candidate.cols, candidate.colMoved, b.cols, a.firstCol, false);
        axes.cost =
            int(axes.rows.lines.size() + axes.cols.lines.size()) + mismatchedCells(a, b, axes.rows.map, axes.cols.map);
        return axes;
    };
    Alignment byRows;
    byRows.rows = alignAlong(a, b, true, nullptr);
    byRows.cols = alignAlong(a, b, false, &byRows.rows);
    byRows.rows = alignAlong(a, b, true, &byRows.cols);
    AlignedAxes rowsFirst = finish(byRows);
    Alignment byCols;
    byCols.cols = alignAlong(a, b, false, nullptr);
    byCols.rows = alignAlong(a, b, true, &byCols.cols);
    byCols.cols = alignAlong(a, b, false, &byCols.rows);
    AlignedAxes colsFirst = finish(byCols);
    return colsFirst.cost < rowsFirst.cost ? colsFirst : rowsFirst;
}

struct Difference {
    QString cell; // empty: a line of its own ("파일: 3행 아래에 ...")
    QString what;
    QString firstShown;
    QString otherShown;
};

bool differsByMoreThanATenth(double first, double other)
{
    // A tenth of the first workbook's size; sizes near zero (hidden) by a tenth of a unit.
    return std::abs(first - other) > 0.1 * std::max(std::abs(first), 1.0);
}

// Institutions fill their own name or date into title cells written as "기관명: ..."; such a cell
// keeps its label, and only a changed label is a changed heading.
bool sameHeading(const QString& first, const QString& other)
{
    if (first == other)
        return true;
    const qsizetype a = first.indexOf(QLatin1Char(':'));
    const qsizetype b = other.indexOf(QLatin1Char(':'));
    if (a <= 0 || b <= 0)
        return false;
    const QString label = trimText(first.left(a));
    return !label.isEmpty() && label == trimText(other.left(b));
}

// Maps the first workbook's rows and columns to the other's.
struct SheetMap {
    const Grid* first = nullptr;
    const Grid* other = nullptr;
    AxisChanges rows, cols;

    std::optional<int> row(int r) const { return along(rows.map, r, first->firstRow, other->firstRow, first->rows); }
    std::optional<int> col(int c) const { return along(cols.map, c, first->firstCol, other->firstCol, first->cols); }
    // The other's row of the last first row at or above r that has one (r itself below the grid).
    int rowAtOrAbove(int r) const
    {
        if (r > first->lastRow())
            return r - first->lastRow() + rowAtOrAbove(first->lastRow());
        for (int k = r; k >= first->firstRow; --k)
            if (const auto m = row(k))
                return *m;
        return r;
    }
    // An area of the first sheet in the other's numbering, when both corners have a place there.
    std::optional<RangeRef> area(const RangeRef& a) const
    {
        const auto r1 = row(a.firstRow), r2 = row(a.lastRow), c1 = col(a.firstCol), c2 = col(a.lastCol);
        if (!r1 || !r2 || !c1 || !c2)
            return std::nullopt;
        return RangeRef{*r1, *c1, *r2, *c2};
    }

private:
    static std::optional<int> along(const std::vector<int>& map, int index, int firstStart, int otherStart, int count)
    {
        const int k = index - firstStart;
        if (k < 0 || k >= count) // outside the grid: as it stands
            return index;
        const int m = map[size_t(k)];
        if (m < 0)
            return std::nullopt;
        return otherStart + m;
    }
};

std::vector<Difference> differences(const FormPlan& plan, const FormSnapshot& first, const FormSnapshot& other)
{
    std::vector<Difference> out;
    SheetMap map;
    map.first = &first.grid;
    map.other = &other.grid;
    {
        AlignedAxes axes = align(first.grid, other.grid);
        map.rows = std::move(axes.rows);
        map.cols = std::move(axes.cols);
        for (const QString& line : map.rows.lines + map.cols.lines)
            out.push_back({QString(), line, QString(), QString()});
    }

    if (plan.method == AggregationMethod::A) {
        const RangeRef& block = plan.data.front();
        const int firstEnd = std::max(block.lastRow, first.lastRowOfColumns);
        const int mappedEnd = map.rowAtOrAbove(firstEnd);
        if (other.lastRowOfColumns > mappedEnd)
            out.push_back({blockName({mappedEnd + 1, block.firstCol, other.lastRowOfColumns, block.lastCol}),
                           QStringLiteral("자료 범위 아래에 자료가 있습니다"),
                           rowLabel(firstEnd) + QStringLiteral("까지"),
                           rowLabel(other.lastRowOfColumns) + QStringLiteral("까지")});
        const int expectedInBlock = std::min(map.rowAtOrAbove(first.lastRowInBlock), block.lastRow);
        if (first.lastRowInBlock >= block.firstRow && other.lastRowInBlock < expectedInBlock) {
            const auto upTo = [&](int row) {
                return row < block.firstRow ? QStringLiteral("자료 없음") : rowLabel(row) + QStringLiteral("까지");
            };
            out.push_back({blockName({other.lastRowInBlock + 1, block.firstCol, expectedInBlock, block.lastCol}),
                           QStringLiteral("자료 범위의 마지막 행이 비어 있습니다"), upTo(first.lastRowInBlock),
                           upTo(other.lastRowInBlock)});
        }
    }

    const auto otherCell = [&map, &other](int r, int c) -> const GridCell* {
        const auto mr = map.row(r), mc = map.col(c);
        return mr && mc ? other.grid.at(*mr, *mc) : nullptr;
    };

    if (plan.title) {
        const RangeRef& t = *plan.title;
        for (int r = t.firstRow; r <= t.lastRow; ++r)
            for (int c = t.firstCol; c <= t.lastCol; ++c) {
                if (!map.row(r) || !map.col(c))
                    continue; // deleted: said above
                const GridCell* a = first.grid.at(r, c);
                const GridCell* b = otherCell(r, c);
                const QVariant va = a ? a->value : QVariant();
                const QVariant vb = b ? b->value : QVariant();
                // A text of blanks only is no heading.
                const bool textA = va.typeId() == QMetaType::QString && !isBlank(va.toString());
                const bool textB = vb.typeId() == QMetaType::QString && !isBlank(vb.toString());
                if (!textA && !textB)
                    continue;
                if (textA && textB && sameHeading(trimText(va.toString()), trimText(vb.toString())))
                    continue;
                out.push_back({cellName(r, c), QStringLiteral("제목 글자가 다릅니다"), shownValue(va), shownValue(vb)});
            }
    }

    const auto inCompared = [&first](const RangeRef& area) {
        return std::any_of(first.compared.begin(), first.compared.end(),
                           [&area](const RangeRef& block) { return block.intersects(area); });
    };
    // Merged areas by their top-left cell: a sheet holds at most one area per cell.
    const auto byCorner = [](const std::vector<RangeRef>& merges) {
        std::map<CellKey, RangeRef> out;
        for (const RangeRef& m : merges)
            out.emplace(CellKey{m.firstRow, m.firstCol}, m);
        return out;
    };
    const std::map<CellKey, RangeRef> otherMerges = byCorner(other.merges);
    std::map<CellKey, bool> otherSeen;
    const QString merged = QStringLiteral(" 병합");
    const QString notMerged = QStringLiteral("병합 없음");
    for (const auto& [corner, m] : byCorner(first.merges)) {
        if (!inCompared(m))
            continue;
        const std::optional<RangeRef> expected = map.area(m);
        if (!expected)
            continue; // a corner's row or column was deleted: said above
        const auto o = otherMerges.find({expected->firstRow, expected->firstCol});
        if (o == otherMerges.end()) {
            out.push_back({blockName(m), QStringLiteral("병합이 풀려 있습니다"), blockName(m) + merged, notMerged});
            continue;
        }
        otherSeen[o->first] = true;
        if (!(o->second == *expected))
            out.push_back({cellName(m.firstRow, m.firstCol), QStringLiteral("병합 범위가 다릅니다"),
                           blockName(m) + merged, blockName(o->second) + merged});
    }
    // The other's merged areas with no counterpart, in the first's numbering where they have one.
    std::map<int, int> rowBack, colBack;
    for (int k = 0; k < first.grid.rows; ++k)
        if (const int m = map.rows.map[size_t(k)]; m >= 0)
            rowBack[other.grid.firstRow + m] = first.grid.firstRow + k;
    for (int k = 0; k < first.grid.cols; ++k)
        if (const int m = map.cols.map[size_t(k)]; m >= 0)
            colBack[other.grid.firstCol + m] = first.grid.firstCol + k;
    for (const auto& [corner, m] : otherMerges) {
        if (otherSeen.count(corner))
            continue;
        const auto r = rowBack.find(m.firstRow), c = colBack.find(m.firstCol);
        if (r == rowBack.end() || c == colBack.end())
            continue; // in inserted rows or columns: said above
        const RangeRef back{r->second, c->second, r->second + (m.lastRow - m.firstRow),
                            c->second + (m.lastCol - m.firstCol)};
        if (inCompared(back))
            out.push_back(
                {blockName(m), QStringLiteral("첫 파일에 없는 병합이 있습니다"), notMerged, blockName(m) + merged});
    }

    // Formulas against constants in the data blocks (method B: the rows both workbooks hold).
    for (size_t b = plan.title ? 1 : 0; b < first.compared.size(); ++b) {
        const RangeRef& block = first.compared[b];
        const int lastRow =
            plan.method == AggregationMethod::B ? std::min(block.lastRow, other.lastRow) : block.lastRow;
        for (int r = block.firstRow; r <= lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c) {
                const GridCell* f = first.grid.at(r, c);
                const GridCell* o = otherCell(r, c);
                if (!f || !map.row(r) || !map.col(c))
                    continue;
                const GridCell empty;
                const GridCell& cell = o ? *o : empty;
                if (f->isFormula() == cell.isFormula())
                    continue;
                const auto shown = [](const GridCell& d) { return d.isFormula() ? d.formula : shownValue(d.value); };
                out.push_back({cellName(r, c),
                               f->isFormula() ? QStringLiteral("수식 대신 값이 들어 있습니다")
                                              : QStringLiteral("값 대신 수식이 들어 있습니다"),
                               shown(*f), shown(cell)});
            }
    }

    // Widths and heights of the compared blocks' columns and rows, each once, in order.
    std::map<int, bool> columns, rows;
    for (const RangeRef& block : first.compared) {
        for (int c = block.firstCol; c <= block.lastCol; ++c)
            columns[c] = true;
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            rows[r] = true;
    }
    for (const auto& [column, _] : columns) {
        const auto mc = map.col(column);
        const int fk = column - first.grid.firstCol;
        if (!mc || fk < 0 || fk >= first.grid.cols)
            continue;
        const int ok = *mc - other.grid.firstCol;
        if (ok < 0 || ok >= other.grid.cols)
            continue;
        const double a = first.grid.widths[size_t(fk)], b = other.grid.widths[size_t(ok)];
        if (differsByMoreThanATenth(a, b))
            out.push_back({columnLabel(column), QStringLiteral("열 너비가 다릅니다"), shownSize(a), shownSize(b)});
    }
    for (const auto& [row, _] : rows) {
        if (plan.method == AggregationMethod::B && row > other.lastRow && row > plan.title->lastRow)
            continue;
        const auto mr = map.row(row);
        const int fk = row - first.grid.firstRow;
        if (!mr || fk < 0 || fk >= first.grid.rows)
            continue;
        const int ok = *mr - other.grid.firstRow;
        if (ok < 0 || ok >= other.grid.rows)
            continue;
        const double a = first.grid.heights[size_t(fk)], b = other.grid.heights[size_t(ok)];
        if (differsByMoreThanATenth(a, b))
            out.push_back({rowLabel(row), QStringLiteral("행 높이가 다릅니다"), shownSize(a), shownSize(b)});
    }
    return out;
}

QString lineOf(const QString& fileName, const Difference& d)
{
    if (d.cell.isEmpty())
        return fileName + QStringLiteral(": ") + d.what;
    return fileName + QLatin1Char(' ') + d.cell + QStringLiteral(": ") + d.what + QStringLiteral(" (첫 파일: ") +
           d.firstShown + QStringLiteral(", 이 파일: ") + d.otherShown + QLatin1Char(')');
}

// Quits the comparison's own instance however the loop ends; its workbooks are read only.
class ApplicationGuard {
public:
    explicit ApplicationGuard(ApplicationPtr app) : m_app(std::move(app)) {}
    ~ApplicationGuard()
    {
        try {
            m_app->setDisplayAlerts(false);
            m_app->quit();
        } catch (const std::exception&) {
            // Nothing was changed in it; there is nothing to lose.
        }
    }
    ExcelApplication& operator*() const { return *m_app; }

private:
    ApplicationPtr m_app;
};

} // namespace

FormCompareOutcome compareForms(const FormCompareContext& context)
{
    FormCompareOutcome outcome;
    const QStringList& names = context.aggregationList;
    if (names.isEmpty()) {
        context.dialogs->message(QStringLiteral("비교할 파일을 선택하여 옮겨 놓으십시오!"));
        return outcome;
    }
    QString refusal;
    const std::optional<FormPlan> plan = planOf(context.settings, refusal);
    if (!plan) {
        context.dialogs->message(refusal, MessageIcon::Error);
        return outcome;
    }
    if (context.progress) {
        context.progress->setGauge(0);
        context.progress->setCounter(QString());
    }

    ApplicationPtr created;
    try {
        created = context.automation->createApplication();
        created->setVisible(false);
        created->setDisplayAlerts(false);
        // The next forms are read while one is compared.
        QStringList paths;
        for (const QString& name : names)
            paths << context.settings.dataFolder + QLatin1Char('/') + name;
        created->readAhead(paths, ExcelApplication::ReadAheadCores::All);
    } catch (const std::exception& error) {
        const auto* automationError = dynamic_cast<const AutomationError*>(&error);
        context.dialogs->message(
            QStringLiteral("서식을 비교할 엑셀 엔진을 시작할 수 없습니다. ") +
                (automationError ? automationError->message() : QString::fromStdString(error.what())),
            MessageIcon::Error);
        return outcome;
    }
    ApplicationGuard app(created);
    outcome.compared = true;
    RunLog& log = *context.log;
    log.flogsave(kStartLine);
    const ConvertedSources sources = prepareSources(context.settings.dataFolder, names, log, context.conversion);

    const QString sheetName = context.settings.sheetName;
    std::optional<FormSnapshot> first;
    const int n = int(names.size());
    for (int k = 0; k < n; ++k) {
        const QString& name = names.at(k);
        const QString path = context.settings.dataFolder + QLatin1Char('/') + name;
        QStringList lines;
        std::optional<FormSnapshot> snap;
        if (!QFileInfo(path).isFile()) {
            lines << path + QStringLiteral("파일이 존재하지 않습니다");
        } else {
            WorkbookPtr book;
            try {
                book = (*app).openWorkbook(sources.readPath(context.settings.dataFolder, name));
            } catch (const AutomationError& error) {
                lines << name + QStringLiteral("파일을 열 수 없습니다. ") + error.message();
            }
            if (book) {
                WorksheetPtr sheet;
                try {
                    sheet = book->worksheet(sheetName);
                } catch (const AutomationError&) {
                    lines << name + QStringLiteral("파일에 [") + trimText(sheetName) +
                                 QStringLiteral("] 이름의 시트가 없습니다!");
                }
                if (sheet) {
                    try {
                        snap = readForm(*sheet, *plan, first ? &*first : nullptr);
                    } catch (const AutomationError& error) {
                        lines << name + QStringLiteral("파일의 서식을 읽을 수 없습니다. ") + error.message();
                    }
                }
                try {
                    book->close();
                } catch (const AutomationError&) {
                    // Opened read only: closing it cannot lose anything.
                }
            }
        }

        if (k == 0) {
            if (snap)
                first = std::move(snap);
            else
                lines << QStringLiteral("첫 파일을 읽을 수 없어 서식을 비교할 수 없습니다.");
        } else if (snap) {
            for (const Difference& d : differences(*plan, *first, *snap))
                lines << lineOf(name, d);
        }

        if (!lines.isEmpty()) {
            ++outcome.differingCount;
            outcome.differingEntries << k;
            const int shown = std::min(int(lines.size()), kMaxDifferenceLinesPerWorkbook);
            for (int i = 0; i < shown; ++i)
                log.flogsave(lines.at(i));
            if (lines.size() > shown)
                log.flogsave(name + QStringLiteral(": 그 밖에 %1개의 차이가 더 있습니다").arg(lines.size() - shown));
        }
        if (context.progress) {
            context.progress->setGauge(int((k + 1) * 100LL / n));
            context.progress->setCounter(QString::number(k + 1) + QLatin1Char('/') + QString::number(n));
        }
        if (!first)
            break;
    }

    const QString firstName = QStringLiteral("첫 파일(") + names.first() + QStringLiteral(")과 ");
    if (outcome.differingCount == 0)
        log.flogsave(firstName + QStringLiteral("서식이 다른 파일이 없습니다"));
    else
        log.flogsave(firstName + QStringLiteral("서식이 다르거나 읽을 수 없는 파일이 %1개 있습니다. 확인하세요!")
                                     .arg(outcome.differingCount));
    log.flogsave(kEndLine);
    return outcome;
}

} // namespace gatherly
