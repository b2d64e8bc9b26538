// Reading a form's shape: what the project's method compares of the sheet, and the cells, merged
// areas, row heights, column widths and last rows of one workbook's sheet.
#include "workbooks/form_compare_shape.h"

#include "workbooks/value_check.h"

#include "runs/range_checks.h"
#include "project/range_notation.h"
#include "project/text_trim.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace gatherly::form_compare_detail {

namespace {

RangeRef blockOf(const RangeBounds& bounds)
{
    // The fields go in the order first row, first column, last row, last column.
    return RangeRef{bounds.firstRow, bounds.firstColumnIndex, bounds.lastRow, bounds.lastColumnIndex};
}

// A single cell as the method E list names it ("P10", "$B$5").
std::optional<RangeRef> singleCell(const QString& text)
{
    // For "P10", row 10 and column 16 give the one-cell block {10,16,10,16}. Columns past
    // kMaxComparedColumn (256) are refused, as are rows below 1.
    const std::optional<int> row = rowOf(text);
    const std::optional<int> column = ColumnIndex(fGetchar(text).toUpper());
    if (!row || *row < 1 || !column || *column < 1 || *column > kMaxComparedColumn)
        return std::nullopt;
    return RangeRef{*row, *column, *row, *column};
}

// The plan, or the refusal to show (the texts the runs show for the same ranges).

} // namespace

// Each method is checked on its own ranges. The first range that does not fit sets `refusal` and
// yields no plan, so a caller sees either a whole plan or one refusal text.
std::optional<FormPlan> planOf(const ProjectSettings& settings, QString& refusal)
{
    FormPlan plan;
    plan.method = settings.method;
    const QString badTitle = QStringLiteral("타이틀 범위 설정이 잘못되었습니다");
    const QString badData = QStringLiteral("Data 범위 설정이 잘못되었습니다");
    switch (settings.method) {
    case AggregationMethod::A: {
        const auto title = placeableRange(settings.titleRange);
        // The comma expression stores the refusal and then returns nullopt.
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
        // Only the data range's first corner is used. The range must still be written with a
        // colon, so a single cell such as "B5" is refused for method B.
        const auto first = singleCell(splitCorners(settings.dataRange).first);
        if (!first || !settings.dataRange.contains(QLatin1Char(':')))
            return refusal = badData, std::nullopt;
        plan.title = blockOf(*title);
        // The data block is the first data row alone, from its column to the title's last column.
        // For title A1:F3 and data B5:B99 this gives {5,2,5,6}. readForm sets the last row for
        // each workbook.
        plan.data = {RangeRef{first->firstRow, first->firstCol, first->firstRow,
                              std::max(first->firstCol, title->lastColumnIndex)}};
        return plan;
    }
    // Method C plans nothing: readForm takes the sheet's used range instead.
    case AggregationMethod::C: return plan;
    case AggregationMethod::E: {
        // Items without a colon are single cells, and the others must be placeable blocks. One bad
        // item refuses the whole list.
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
    // Method D, and any method value the switch does not name, ends here.
    refusal = QStringLiteral("취합방법 D는 수정중입니다.");
    return std::nullopt;
}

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
    // A null value and an empty string both show as the empty-cell text, so a cleared cell and an
    // empty text read the same.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("빈 셀");
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Fifteen significant digits hide binary noise: 0.1+0.2 shows as "0.3".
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
    // Zeros are dropped only back to the point, so 100.00 gives "100" and not "1". 8.4300001 gives
    // "8.43".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

namespace {

// Takes, over the columns, the highest row that endUpRow reaches going up from `fromRow`. The
// result is 1 at least, even for empty columns.
int lastUsedRow(ExcelWorksheet& sheet, int fromRow, int firstColumn, int lastColumn)
{
    int last = 1;
    for (int c = firstColumn; c <= lastColumn; ++c)
        last = std::max(last, sheet.cells(fromRow, c)->endUpRow());
    return last;
}

// Numbers, empty cells and non-text values get 0. Texts are hashed and forced odd with |1, so a
// text never takes the 0 that marks data.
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
    // An inverted area gives zero rows or columns rather than a negative count.
    grid.rows = std::max(0, area.lastRow - area.firstRow + 1);
    grid.cols = std::max(0, area.lastCol - area.firstCol + 1);
    grid.cells.resize(size_t(grid.rows) * size_t(grid.cols));
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const RangePtr cell = sheet.cells(grid.firstRow + r, grid.firstCol + c);
            // Cells are stored row by row, at r*cols+c, the same index Grid::at computes.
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
    // The list must not be empty, because front() is read first. For {2,1,3,4} and {5,2,9,3} the
    // result is {2,1,9,4}.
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

} // namespace

FormSnapshot readForm(ExcelWorksheet& sheet, const FormPlan& plan, const FormSnapshot* first)
{
    FormSnapshot snap;
    std::vector<RangeRef> data = plan.data;
    switch (plan.method) {
    case AggregationMethod::A: {
        const RangeRef& block = data.front();
        // The column scan starts at the sheet's last row, so it finds data even below the block.
        snap.lastRowOfColumns = lastUsedRow(sheet, xlsx::kMaxRows, block.firstCol, block.lastCol);
        const int inBlock = lastUsedRow(sheet, block.lastRow, block.firstCol, block.lastCol);
        // If the scan up from the block's last row stops above the block, the block is empty. For
        // block B5:D20 that means first row − 1, which is 4.
        snap.lastRowInBlock = inBlock >= block.firstRow ? inBlock : block.firstRow - 1;
        break;
    }
    case AggregationMethod::B: {
        // Measured over columns A to the title's last column, from row 65,536 up, as the run does.
        snap.lastRow = lastUsedRow(sheet, kLastLineStartRow, 1, plan.title->lastCol);
        RangeRef& block = data.front();
        // Another workbook reads only the rows both hold: with the first's last row at 30 and this
        // one's at 40, the block ends at 30.
        block.lastRow = first ? std::min(snap.lastRow, first->lastRow) : snap.lastRow;
        if (block.lastRow < block.firstRow)
            data.clear();
        break;
    }
    case AggregationMethod::C:
        if (first) {
            // Another workbook compares the very ranges the first one compared.
            data = first->compared;
        } else {
            const auto used = xlsx::parseRange(sheet.usedRange()->address().toStdString());
            if (used) {
                RangeRef block = used->range;
                block.lastCol = std::min(block.lastCol, kMaxComparedColumn);
                block.lastRow = std::min(block.lastRow, kLastLineStartRow);
                // A used range that starts past column 256 or row 65,536 clips to nothing, and
                // then no block is compared.
                if (block.firstCol <= block.lastCol && block.firstRow <= block.lastRow)
                    data = {block};
            }
        }
        break;
    case AggregationMethod::D:
    case AggregationMethod::E: break;
    }

    // The title comes first in `compared`, before the data blocks.
    if (plan.title)
        snap.compared.push_back(*plan.title);
    for (const RangeRef& block : data)
        snap.compared.push_back(block);
    if (first) {
        // When the first grid is empty, this workbook gets no grid and no merged areas.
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
    // Only merged areas that overlap the grid are kept. An empty grid keeps none.
    if (snap.grid.rows > 0)
        for (const QString& area : sheet.mergeAreas())
            if (const auto merge = xlsx::parseRange(area.toStdString()); merge && gridArea.intersects(merge->range))
                snap.merges.push_back(merge->range);
    return snap;
}

} // namespace gatherly::form_compare_detail
