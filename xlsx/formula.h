#pragma once
// Formulas the program writes: checked as a spreadsheet program would check them, stored in
// canonical form (sheet names quoted only where they must be), shifted for a fill, and evaluated
// for the cached value that readers which never recalculate will show.

#include "xlsx/cell_address.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gatherly::xlsx {

class WorkbookModel;
struct Sheet;

// A failure to accept a formula; the text is Korean and says what is wrong.
class FormulaError : public std::runtime_error {
public:
    explicit FormulaError(const QString& cause) : std::runtime_error(cause.toStdString()), m_cause(cause) {}
    const QString& cause() const { return m_cause; }

private:
    QString m_cause;
};

struct FormulaNode;

class Formula {
public:
    // Parses formula text without the leading "="; throws FormulaError. With `workbook` given,
    // sheet names must exist there and bare names must be defined names of it.
    static Formula parse(const std::string& text, const WorkbookModel* workbook);
    Formula(Formula&&) noexcept;
    Formula& operator=(Formula&&) noexcept;
    ~Formula();

    // The canonical text (no leading "="), with relative references moved by the offsets. Throws
    // FormulaError when a moved reference leaves the sheet.
    std::string text(int dRow = 0, int dCol = 0) const;

    // The value at `origin` (where the formula stands on `sheet`, after moving by the offsets).
    // nullopt when it cannot be computed here (an unsupported function, a cell without a value).
    struct Value {
        enum Kind { Number, Text, Boolean, Error } kind = Number;
        double number = 0;
        std::string text;
    };
    std::optional<Value> evaluate(const WorkbookModel& workbook, const Sheet& sheet, int dRow, int dCol) const;

    // The defined names the formula uses.
    std::vector<std::string> names() const;

private:
    Formula();
    std::unique_ptr<FormulaNode> m_root;
};

// A sheet prefix in formula text ("Sheet1!", "'학교 1'!", "학교1:학교3!").
struct SheetReference {
    size_t begin = 0, end = 0; // the prefix in the text, "!" included
    std::string first, last;   // `last` is empty unless the prefix spans sheets
};

// The sheet prefixes of a stored formula, found without parsing it whole (it may call functions
// this engine does not know). `external` is set when the text refers to another workbook
// ("[1]Sheet1!A1") or to a table's columns, which a sheet copy cannot carry either.
std::vector<SheetReference> sheetReferences(const std::string& text, bool* external = nullptr);

// The text with every reference to sheet `from` (letter case aside) naming `to` instead; quotes
// follow the canonical rules.
std::string renameSheetInFormula(const std::string& text, const std::string& from, const std::string& to);

// Whether two sheet names are the same name (sheet names ignore letter case).
bool sameSheetName(const std::string& a, const std::string& b);

// Moves the relative references of a formula carried from a file (a shared formula's cells, a
// sheet copy) without parsing it: any function name, known here or not, passes through as written.
// A reference moved off the sheet becomes #REF!, as a spreadsheet program shows it.
std::string shiftFormulaText(const std::string& text, int dRow, int dCol);

// A reference part of a formula handed to a caller that moves references its own way (a form
// comparison mapping rows and columns inserted into a sheet): `row` or `col` is 0 for whole columns
// or rows; `end` is 0 for a single cell, 1 and 2 for the corners of an area; `onOtherSheet` when a
// sheet prefix stands before it. The mover sets `row` and `col`, or returns false for #REF!.
struct MovedReference {
    int row = 0, col = 0;
    bool absRow = false, absCol = false;
    int end = 0;
    bool onOtherSheet = false;
};
using ReferenceMover = std::function<bool(MovedReference&)>;
std::string moveFormulaReferences(const std::string& text, const ReferenceMover& move);

// Whether a sheet name must be quoted in a formula.
bool sheetNameNeedsQuotes(const std::string& name);
std::string quoteSheetName(const std::string& name);
// The sheet part of a reference with its "!": one sheet or a span of sheets ("학교1:학교9!"), quoted
// as one where either name needs it ("'1반:3반'!").
std::string sheetPrefix(const std::string& first, const std::string& second);

} // namespace gatherly::xlsx
