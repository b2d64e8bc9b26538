#pragma once
// A1-style cell and range addresses within the file format's limits (1,048,576 rows, columns A to
// XFD). This is the engine's own notation; the program's range notation (A to IV) lives elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gatherly::xlsx {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

struct CellRef {
    int row = 1;
    int col = 1;
    bool operator==(const CellRef&) const = default;
};

struct RangeRef {
    int firstRow = 1;
    int firstCol = 1;
    int lastRow = 1;
    int lastCol = 1;
    bool operator==(const RangeRef&) const = default;
    int rows() const { return lastRow - firstRow + 1; }
    int cols() const { return lastCol - firstCol + 1; }
    bool contains(int r, int c) const { return r >= firstRow && r <= lastRow && c >= firstCol && c <= lastCol; }
    bool contains(const RangeRef& o) const
    {
        return o.firstRow >= firstRow && o.lastRow <= lastRow && o.firstCol >= firstCol && o.lastCol <= lastCol;
    }
    bool intersects(const RangeRef& o) const
    {
        return o.firstRow <= lastRow && o.lastRow >= firstRow && o.firstCol <= lastCol && o.lastCol >= firstCol;
    }
};

// What an address names: a block of cells, whole rows ("7:12"), whole columns ("C:D") or the whole
// sheet ("Cells" or an empty text).
enum class RangeKind { Cells, Rows, Columns, Sheet };

struct ParsedRange {
    RangeRef range;
    RangeKind kind = RangeKind::Cells;
};

std::string columnName(int col);
// Letters to a column number; 0 when they are not 1 to 3 letters or name a column past XFD.
int columnNumber(std::string_view letters);

// "A1", "$A$1", "a1": nullopt when the text is no cell reference within the limits.
std::optional<CellRef> parseCell(std::string_view text);
// Any address the automation layer accepts; nullopt when malformed or past the limits.
std::optional<ParsedRange> parseRange(std::string_view text);

std::string cellName(int row, int col);
std::string rangeName(const RangeRef& range);

} // namespace gatherly::xlsx
