#pragma once
// The in-memory workbook: what the engine reads from a package, changes, and writes back. Cells
// are small fixed-size records in sorted rows (no heap allocation per cell); texts live once in a
// workbook-wide string pool, formats in the style table.

#include "engine/xlsx/cell_address.h"
#include "engine/xlsx/package.h"
#include "engine/xlsx/styles.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gatherly::xlsx {

enum class CellType : uint8_t { Empty, Number, String, Boolean, Error };

struct Cell {
    int col = 0;
    uint32_t style = 0;
    CellType type = CellType::Empty;
    // Number, or 0/1 for a boolean; for String and Error the pool index is in `text`.
    double number = 0;
    uint32_t text = 0;
    // Index into the sheet's formula texts (without "="), or -1.
    int32_t formula = -1;
};

struct Row {
    int index = 0;
    double height = -1; // -1: the sheet's default height
    bool hidden = false;
    int style = -1; // row format, -1 when none
    std::vector<Cell> cells; // sorted by column
    Cell* find(int col);
    const Cell* find(int col) const;
    Cell& at(int col); // inserts an empty cell when missing
};

struct ColumnInfo {
    int first = 1, last = 1;
    double width = -1; // -1: default width
    bool hidden = false;
    int style = -1;
    int outline = 0;
};

struct Margins {
    double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3; // inches
};

struct PageSetupData {
    int orientation = 1; // 1 portrait, 2 landscape
    int paperSize = 1;   // the format's default when a file does not say (1 is Letter)
    int scale = 100;
    // Other attributes of <pageSetup>, kept as written (fitToWidth, firstPageNumber, dpi, ...).
    std::vector<std::pair<std::string, std::string>> otherAttributes;
};

struct StringPool {
    std::vector<std::string> texts;
    std::unordered_map<std::string, uint32_t> index;
    uint32_t add(const std::string& text);
};

struct Sheet {
    std::string name;
    std::string state; // "", "hidden" or "veryHidden"
    std::vector<Row> rows; // sorted by index
    std::vector<std::string> formulas;
    std::vector<ColumnInfo> columns; // sorted, not overlapping
    std::vector<RangeRef> merges;
    double defaultRowHeight = 15;
    double defaultColWidth = -1;
    int baseColWidth = 8;
    int zoom = 100;
    bool tabSelected = false;
    CellRef activeCell{1, 1};
    RangeRef selection{1, 1, 1, 1};
    Margins margins;
    PageSetupData pageSetup;
    // Elements carried as canonical XML: sheetPr, sheetProtection, protectedRanges, autoFilter,
    // conditionalFormatting (several), dataValidations, printOptions, headerFooter, rowBreaks,
    // colBreaks, ignoredErrors.
    std::vector<std::pair<std::string, std::string>> extras;

    Row* findRow(int index);
    const Row* findRow(int index) const;
    Row& row(int index);
    const Cell* findCell(int row, int col) const;
    Cell& cell(int row, int col);
    void clear(const RangeRef& range);
    std::string* extra(const std::string& name);
    void removeExtra(const std::string& name);
    double columnWidth(int col) const;
    void setColumnWidth(int first, int last, double width);
    double rowHeight(int row) const;
    int maxColumn() const;
};

struct DefinedName {
    std::string name;
    const Sheet* scope = nullptr; // the sheet a local name belongs to; null for workbook-wide
    std::string text;
    bool hidden = false;
};

class WorkbookModel {
public:
    WorkbookModel(); // a new workbook: one sheet "Sheet1", 맑은 고딕 11
    // Reads a package; throws PackageError with the cause.
    static std::unique_ptr<WorkbookModel> load(PackageReader& package);
    // Writes the whole package to bytes; throws PackageError.
    std::string save() const;

    std::vector<std::shared_ptr<Sheet>> sheets;
    StringPool strings;
    StyleTable styles;
    std::vector<DefinedName> names;
    int activeTab = 0;
    bool date1904 = false;
    std::string theme; // the theme part as it was read, or empty
    std::string workbookProtection;

    int sheetIndex(const std::string& name) const; // exact match, -1 when none
    int sheetIndexOf(const Sheet* sheet) const;
};

} // namespace gatherly::xlsx
