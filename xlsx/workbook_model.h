#pragma once
// The in-memory workbook: what the engine reads from a package, changes, and writes back. Cells
// are small fixed-size records in sorted rows (no heap allocation per cell); texts live once in a
// workbook-wide string pool, formats in the style table.

#include "xlsx/cell_address.h"
#include "xlsx/package.h"
#include "xlsx/styles.h"

#include <functional>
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
    // A formula whose cached result is the empty text (an empty <v/>, as =IF(...,"",...) is
    // stored): the cell is empty, and rightly so.
    bool emptyText = false;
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
    int style = -1;          // row format, -1 when none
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
    // The runs of a rich text (<r> elements as written), parallel to `texts`; missing or empty for
    // plain texts.
    std::vector<std::string> runs;
    std::unordered_map<std::string, uint32_t> index;
    std::unordered_map<std::string, uint32_t> richIndex; // by runs
    uint32_t add(const std::string& text);
    uint32_t addRich(const std::string& text, const std::string& runsXml);
    const std::string& runsOf(uint32_t i) const;
    // A text of another pool, with its runs.
    uint32_t addFrom(const StringPool& other, uint32_t i);
};

// A relationship of a part: its target is a part name of the package (resolved, without a leading
// "/"), or, for an external one, the address as written.
struct Relationship {
    std::string id, type, target;
    bool external = false;
    bool operator==(const Relationship&) const = default;
};

// A part the engine does not model (drawings, pictures, comments, printer settings, custom XML,
// document properties...): carried as its bytes, with its own relationships.
struct PackagePart {
    std::string contentType;
    std::string data;
    std::vector<Relationship> rels;
};

struct Sheet {
    std::string name;
    std::string state;     // "", "hidden" or "veryHidden"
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
    // Elements carried as XML: canonical for sheetPr, sheetProtection, protectedRanges, autoFilter,
    // conditionalFormatting (several), dataValidations, printOptions, headerFooter, rowBreaks,
    // colBreaks, ignoredErrors; as written for the rest (hyperlinks, drawing, legacyDrawing,
    // tableParts, extLst...), whose r:id attributes name entries of `rels`.
    std::vector<std::pair<std::string, std::string>> extras;
    // The sheet part's relationships, ids as read: drawings, comments, hyperlinks, printer settings.
    std::vector<Relationship> rels;
    // Array formulas: the formula index and the block it covers ("A1:B3").
    std::unordered_map<int32_t, std::string> arrayRefs;
    // Data tables (what-if tables): the formula index of the table's first cell, whose formula text
    // is empty, and the attributes of its <f t="dataTable"> as read (ref, dt2D, dtr, r1, r2, ...).
    // The table's cells hold their last values; the program recalculates the table itself.
    std::unordered_map<int32_t, std::string> dataTables;
    // Shared formulas of a file, by formula index. Every cell of a group holds the same index and
    // `formulas` holds the master's text once; a cell's own formula is that text with its relative
    // references moved by the cell's distance from the master (formulaText), worked out when asked.
    struct SharedFormula {
        int row = 0, col = 0; // the master cell
    };
    std::unordered_map<int32_t, SharedFormula> sharedFormulas;
    // The sheet views as read (frozen panes, grid lines, other views...); written back with the
    // engine's zoom, tab selection and selection put in. Empty for a new sheet.
    std::string sheetViewsXml;
    // The namespaces the sheet part declared ignorable (prefix, URI): kept elements may still use
    // them, so the rewritten part declares them ignorable again.
    std::vector<std::pair<std::string, std::string>> ignorableNamespaces;

    Row* findRow(int index);
    const Row* findRow(int index) const;
    Row& row(int index);
    const Cell* findCell(int row, int col) const;
    Cell& cell(int row, int col);
    // Whether the cell's formula is the head of a data table (no formula text of its own).
    bool headsDataTable(const Cell& cell) const
    {
        return cell.formula >= 0 && !dataTables.empty() && dataTables.count(cell.formula);
    }
    // The formula of the cell at `row` (without "="); empty when it has none or heads a data table.
    std::string formulaText(int row, const Cell& cell) const;
    // Gives the cell a formula of its own; a cell of a shared group, an array or a data table leaves it.
    void setFormulaText(Cell& cell, std::string text);
    void clear(const RangeRef& range);
    std::string* extra(const std::string& name);
    void removeExtra(const std::string& name);
    double columnWidth(int col) const;
    void setColumnWidth(int first, int last, double width);
    double rowHeight(int row) const;
    int maxColumn() const;
};

// A sheet the engine does not model (a chart sheet, a dialog sheet): kept in its place among the
// worksheets, its part and what that reaches carried in `WorkbookModel::parts`.
struct OtherSheet {
    std::string name, state;
    std::string relId; // the id of its entry in `WorkbookModel::workbookRels`
    size_t before = 0; // how many worksheets stand before it
};

struct DefinedName {
    std::string name;
    const Sheet* scope = nullptr; // the sheet a local name belongs to; null for workbook-wide
    int otherScope = -1;          // or the index of the other sheet (chart sheet...) it belongs to
    std::string text;
    bool hidden = false;
};

class WorkbookModel {
public:
    WorkbookModel(); // a new workbook: one sheet "Sheet1", 맑은 고딕 11
    // Reads a package; throws PackageError with the cause.
    static std::unique_ptr<WorkbookModel> load(PackageReader& package);
    // Reads the values of the worksheets `wanted` accepts (by name) and the shared texts only: no
    // formats, no other sheet, no kept part. The model is for reading; saving it is refused.
    static std::unique_ptr<WorkbookModel> loadValues(PackageReader& package,
                                                     const std::function<bool(const std::string&)>& wanted);
    bool valuesOnly = false;
    // The password an encrypted workbook was opened with or is to be saved under (agile encryption);
    // empty for a plain one.
    QString password;
    // Writes the whole package to bytes; throws PackageError.
    std::string save() const;

    std::vector<std::shared_ptr<Sheet>> sheets;
    std::vector<OtherSheet> otherSheets;
    StringPool strings;
    StyleTable styles;
    std::vector<DefinedName> names;
    int activeTab = 0;
    bool date1904 = false;
    std::string theme; // the theme part as it was read, or empty
    // The theme's own relationships (a picture fill's image), targets in `parts`.
    std::vector<Relationship> themeRels;
    std::string workbookProtection;

    // What the engine does not model, kept so that a load-save round trip loses nothing: parts by
    // name, the package's and the workbook's other relationships (ids made unique at load), the
    // workbook elements that refer to them, and the content types by extension.
    std::unordered_map<std::string, PackagePart> parts;
    std::vector<Relationship> packageRels, workbookRels;
    std::vector<std::pair<std::string, std::string>> workbookExtras;
    std::unordered_map<std::string, std::string> defaultContentTypes;

    // Copies the parts that `rels` reach in `from` (which may be this workbook) under new names,
    // and points `rels` at the copies: a sheet copy brings its own drawings and comments. What
    // points nowhere stays behind: a relationship to a part `from` lacks, to a part whose content
    // type does not fit the relationship, or to an XML part that is not well-formed UTF-8 (or whose
    // root does not fit its content type) is dropped. Returns how many relationships were dropped.
    size_t adoptParts(const WorkbookModel& from, std::vector<Relationship>& rels);

    // Charts name the sheets their series come from in formulas of their own. Renames the sheet
    // `from` to `to` in the charts that `rels` reach (a sheet's own charts), or in every chart of
    // the workbook when `rels` is null.
    void renameSheetInCharts(const std::string& from, const std::string& to, const std::vector<Relationship>* rels);

    int sheetIndex(const std::string& name) const; // exact match, -1 when none
    int sheetIndexOf(const Sheet* sheet) const;
};

} // namespace gatherly::xlsx
