/*
 * Converts between A1-style text and one-based row and column numbers, within kMaxRows and
 * kMaxColumns. parseRange tells whole-sheet, whole-row, whole-column and cell-block addresses
 * apart, then hands the pieces to parseCell, rowNumber and columnNumber; each returns nullopt or 0
 * rather than throwing. columnName, cellName and rangeName go the other way, producing upper-case
 * text without '$' signs.
 */
#include "xlsx/cell_address.h"

#include <charconv>

namespace gatherly::xlsx {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only spaces and tabs are removed; other whitespace makes the address fail later.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Row digits to a number within 1..kMaxRows; 0 otherwise (never overflows on long digit runs).
int rowNumber(std::string_view digits)
{
    // Seven digits at most keeps the value under 10,000,000, so the int cannot overflow; kMaxRows
    // itself has seven digits.
    if (digits.empty() || digits.size() > 7)
        return 0;
    int value = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kMaxRows ? value : 0;
}

std::string_view stripDollar(std::string_view s)
{
    if (!s.empty() && s.front() == '$')
        s.remove_prefix(1);
    return s;
}

} // namespace

// Bijective base 26: for 28, rem = 27 % 26 = 1 gives 'B' and col becomes 1, then rem 0 gives 'A',
// so "AB". A column of 0 or less gives an empty string.
std::string columnName(int col)
{
    std::string out;
    while (col > 0) {
        const int rem = (col - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rem));
        col = (col - 1) / 26;
    }
    return out;
}

int columnNumber(std::string_view letters)
{
    // Three letters reach XFD = 24*676 + 6*26 + 4 = 16384, which is exactly kMaxColumns.
    if (letters.empty() || letters.size() > 3)
        return 0;
    int value = 0;
    for (char c : letters) {
        if (!isLetter(c))
            return 0;
        // Clearing bit 0x20 turns a lower-case ASCII letter into upper case, so "xfd" and "XFD"
        // agree.
        value = value * 26 + ((c & ~0x20) - 'A' + 1);
    }
    return value <= kMaxColumns ? value : 0;
}

std::optional<CellRef> parseCell(std::string_view text)
{
    // Each of the two stripDollar calls removes at most one '$': one before the letters, one
    // before the digits, as in "$A$1".
    text = stripDollar(trim(text));
    size_t i = 0;
    while (i < text.size() && isLetter(text[i]))
        ++i;
    const int col = columnNumber(text.substr(0, i));
    std::string_view rest = text.substr(i);
    rest = stripDollar(rest);
    const int row = rowNumber(rest);
    // Text starting with a digit, such as "1A", has no letters, so col is 0 and the result is
    // nullopt.
    if (col == 0 || row == 0)
        return std::nullopt;
    return CellRef{row, col};
}

std::optional<ParsedRange> parseRange(std::string_view text)
{
    text = trim(text);
    if (text.empty() || text == "Cells" || text == "cells")
        return ParsedRange{{1, 1, kMaxRows, kMaxColumns}, RangeKind::Sheet};
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto cell = parseCell(text);
        if (!cell)
            return std::nullopt;
        return ParsedRange{{cell->row, cell->col, cell->row, cell->col}, RangeKind::Cells};
    }
    const std::string_view a = stripDollar(trim(text.substr(0, colon)));
    const std::string_view b = stripDollar(trim(text.substr(colon + 1)));
    if (a.empty() || b.empty())
        return std::nullopt;
    // Both sides start with a digit only for row ranges: "12:7" becomes rows 7 to 12 across every
    // column. A mixed pair such as "7:C" fails both here and in parseCell.
    if (isDigit(a.front()) && isDigit(b.front())) {
        const int r1 = rowNumber(a);
        const int r2 = rowNumber(b);
        if (!r1 || !r2)
            return std::nullopt;
        return ParsedRange{{std::min(r1, r2), 1, std::max(r1, r2), kMaxColumns}, RangeKind::Rows};
    }
    // "C:D" gives two nonzero numbers; a side like "A1" makes columnNumber return 0 and falls
    // through to the cell case.
    const int c1 = columnNumber(a);
    const int c2 = columnNumber(b);
    if (c1 && c2)
        return ParsedRange{{1, std::min(c1, c2), kMaxRows, std::max(c1, c2)}, RangeKind::Columns};
    auto first = parseCell(a);
    auto last = parseCell(b);
    if (!first || !last)
        return std::nullopt;
    // Corners are normalised, so "B3:A1" becomes A1:B3.
    return ParsedRange{{std::min(first->row, last->row), std::min(first->col, last->col),
                        std::max(first->row, last->row), std::max(first->col, last->col)},
                       RangeKind::Cells};
}

std::string cellName(int row, int col)
{
    return columnName(col) + std::to_string(row);
}

std::string rangeName(const RangeRef& range)
{
    // A one-cell range prints as the single cell, e.g. "C5" rather than "C5:C5".
    if (range.firstRow == range.lastRow && range.firstCol == range.lastCol)
        return cellName(range.firstRow, range.firstCol);
    return cellName(range.firstRow, range.firstCol) + ":" + cellName(range.lastRow, range.lastCol);
}

} // namespace gatherly::xlsx
