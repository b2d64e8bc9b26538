// The project's ranges as the value check and the form comparison read them.
#include "workbooks/checked_ranges.h"

#include "project/range_notation.h"
#include "project/text_trim.h"
#include "runs/range_checks.h"

#include <algorithm>

namespace gatherly {

using xlsx::RangeRef;

// The row comes from rowOf and the column from ColumnIndex of fGetchar's text, upper-cased. A row
// below 1 or a column outside 1 to 256 refuses the text; otherwise the result is a block whose two
// corners are that cell.
std::optional<RangeRef> checkedCell(const QString& text)
{
    const std::optional<int> row = rowOf(text);
    const std::optional<int> column = ColumnIndex(fGetchar(text).toUpper());
    if (!row || *row < 1 || !column || *column < 1 || *column > 256)
        return std::nullopt;
    return RangeRef{*row, *column, *row, *column};
}

std::optional<RangeRef> checkedBlock(const QString& text)
{
    const auto bounds = placeableRange(text);
    if (!bounds)
        return std::nullopt;
    return RangeRef{bounds->firstRow, bounds->firstColumnIndex, bounds->lastRow, bounds->lastColumnIndex};
}

std::optional<RangeRef> checkedCellOrBlock(const QString& raw)
{
    const QString text = trimText(raw);
    // Trimmed first; any colon sends the text to checkedBlock, so only colon-free texts are judged
    // as single cells.
    return text.contains(QLatin1Char(':')) ? checkedBlock(text) : checkedCell(text);
}

std::optional<OpenEndedRanges> openEndedRanges(const ProjectSettings& settings, QString& refusal)
{
    const auto title = checkedBlock(settings.titleRange);
    if (!title) {
        refusal = QStringLiteral("타이틀 범위 설정이 잘못되었습니다");
        return std::nullopt;
    }
    const auto first = checkedCell(splitCorners(settings.dataRange).first);
    // The data range must name two corners, although only its first is used. The first row then
    // runs to the title's last column, or is just that cell when the data starts to its right.
    // Example: title A3:H5 and data A6:H40 give row 6 from column 1 to 8.
    if (!first || !settings.dataRange.contains(QLatin1Char(':'))) {
        refusal = QStringLiteral("Data 범위 설정이 잘못되었습니다");
        return std::nullopt;
    }
    return OpenEndedRanges{
        *title, RangeRef{first->firstRow, first->firstCol, first->firstRow, std::max(first->firstCol, title->lastCol)}};
}

} // namespace gatherly
