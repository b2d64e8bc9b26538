#pragma once
// The notation the user types ranges in: column names A to IV, cell references whose letters and
// digits are collected wherever they stand ($B$12, B12 and 12B are all B12), two-corner ranges split
// at the first colon, and comma lists.

#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly {

// The 256 column names "A" to "IV", numbered 1 to 256 (index 0 holds "A").
const QStringList& ColumnLetters();

// The empty name is one past the last column.
constexpr int kNoColumn = 257;

// Number of the upper-cased name in ColumnLetters (1 to 256), kNoColumn for the empty name, and
// nothing for any other name outside the table (IW, AAA, ...).
std::optional<int> ColumnIndex(const QString& name);

// The ASCII digits and full stops of a text, in order.
QString fGetNum(const QString& text);
// The ASCII letters of a text, in order.
QString fGetchar(const QString& text);

// Row of a cell reference: fGetNum converted to a 32-bit integer. Fails for no digits, a full stop,
// or a number past the signed 32-bit range.
std::optional<int> rowOf(const QString& reference);

// The parts of a two-corner range. Split at the first ":"; without one the first corner is empty and
// the last corner is the whole text.
struct RangeBounds {
    int firstRow = 0;
    QString firstColumn; // letters as typed
    int lastRow = 0;
    QString lastColumn;
    int firstColumnIndex = 0; // ColumnIndex of the upper-cased letters (kNoColumn when empty)
    int lastColumnIndex = 0;
};

// The corners' texts: {before the first ":", after it}; {"", text} without a colon.
std::pair<QString, QString> splitCorners(const QString& text);

// Splits and converts both rows and looks up both columns. Nothing when a row does not convert or a
// column name is not in the table.
std::optional<RangeBounds> RangeBoundsOf(const QString& text);

// "A7, B5:F10, P10" -> {"A7", "B5:F10", "P10"}; an empty item stands where two commas meet. A text
// without a comma is one item, untrimmed.
QStringList SplitRangeList(const QString& text);

} // namespace gatherly
