/*
 * Turns a typed two-corner range into bounds a routine can place, and rebuilds a clean address
 * from those bounds.
 */
#include "runs/range_checks.h"

namespace gatherly {

std::optional<RangeBounds> placeableRange(const QString& text)
{
    std::optional<RangeBounds> bounds = RangeBoundsOf(text);
    if (!bounds)
        return std::nullopt;
    if (bounds->firstColumnIndex == kNoColumn || bounds->lastColumnIndex == kNoColumn)
        return std::nullopt;
    // Each range must run down and right from row 1 or below, so "E3:B9" (column 5 before column
    // 2) is refused.
    if (bounds->firstRow < 1 || bounds->firstRow > bounds->lastRow ||
        bounds->firstColumnIndex > bounds->lastColumnIndex)
        return std::nullopt;
    return bounds;
}

QString addressOf(const RangeBounds& bounds)
{
    return columnName(bounds.firstColumnIndex) + QString::number(bounds.firstRow) + QLatin1Char(':') +
           columnName(bounds.lastColumnIndex) + QString::number(bounds.lastRow);
}

QString columnName(int column)
{
    // Column indexes start at 1, so column 1 reads entry 0 of the letters list.
    return ColumnLetters().at(column - 1);
}

} // namespace gatherly
