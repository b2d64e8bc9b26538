#pragma once
// XML helpers: a parse that is always checked and refuses a DOCTYPE (entity expansion is the
// classic way to make a small part huge), and the escaping the writers use.

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace gatherly::xlsx {

// Parses `text` (kept alive by the caller: the parse is in place) and throws PackageError naming
// `part` when it is not well-formed or carries a DOCTYPE.
// A part in UTF-16 is decoded first. Elements and attributes the readers look up are renamed by
// namespace, not by prefix: SpreadsheetML and package elements carry no prefix afterwards,
// relationship attributes are "r:...", and Strict namespaces read as the transitional ones.
void parseXml(pugi::xml_document& doc, std::string& text, const std::string& part);

// Rewrites the Strict namespaces and relationship types in a kept part's text to their
// transitional twins (the names map one to one), so a Strict workbook is saved transitional
// throughout. Returns whether anything changed.
bool strictToTransitional(std::string& text);

// Whether a parsed part's root is the SpreadsheetML element `name` (in its namespace).
bool isSpreadsheetRoot(const pugi::xml_node& root, std::string_view name);

// Replaces each mc:AlternateContent below `node` by the content of its mc:Fallback (the readers
// know the transitional markup only), for parts the engine reads and writes in its own form.
void resolveAlternateContent(pugi::xml_node node, int depth = 0);

void appendEscaped(std::string& out, std::string_view text, bool attribute);
void appendDouble(std::string& out, double value);
std::string formatDouble(double value);
// The local part of an element name ("x:row" -> "row"): some writers prefix the main namespace.
std::string_view localName(const pugi::xml_node& node);
pugi::xml_node child(const pugi::xml_node& node, std::string_view name);

// An element as it stands, with every namespace prefix it uses (in names, and in the values of
// Requires, mc:Ignorable and the like) declared on itself, so it can be
// written into another part (or another workbook) on its own. Adds those declarations to `node`.
std::string verbatimXml(pugi::xml_node node);

// Parses a run of sibling elements (the rows of a sheet, read a slice at a time so the parsed tree
// of a whole sheet never exists at once) in place; the same checks as parseXml.
// Whether a part's text binds namespaces in a way that parseXml renames after parsing (then its
// rows cannot be read in slices, which see no declarations).
bool xmlNeedsNamespaceWork(std::string_view text);
// Returns what the tree costs beyond its text (the caller charges it for as long as it keeps it).
size_t parseXmlFragment(pugi::xml_document& doc, char* data, size_t size, const std::string& part);

// What the rows of a sheet hold for certain, read from the text inside its sheetData before any
// row is parsed (a text without comments, CDATA or processing instructions, elements unprefixed):
// the cells kept for certain and the rows that hold them. A cell is kept for certain when its
// first "s" is a plain index above 0 and below `xfCount`, or its first "v" starts with text that
// is neither markup, a reference nor white space (a value, or one the reader refuses). Whatever
// is less sure counts nothing, so the figures never exceed what the rows will hold.
struct RowsFloor {
    size_t rows = 0, cells = 0;
};
RowsFloor certainRows(std::string_view rows, size_t xfCount);

// What opening one workbook may cost in memory, counted by what the model and the parsed trees
// cost rather than by bytes of the file: 256 MB for a file of up to 10 MB, and proportionally
// more for a larger one. An open that would go past it is refused with the reason. One budget is
// active per thread while a workbook loads; parseXml charges each parse to it.
class LoadBudget {
public:
    static constexpr size_t kBaseBytes = size_t(256) << 20;
    static constexpr size_t kBaseFileBytes = size_t(10) << 20;
    // The budget for a file of `fileBytes`.
    static size_t forFile(size_t fileBytes);

    explicit LoadBudget(size_t limit);
    ~LoadBudget();
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;
    static LoadBudget* active();

    // Adds to what the open holds; throws PackageError naming `part` when the budget is spent.
    void charge(size_t bytes, const std::string& part);
    void release(size_t bytes);
    size_t used() const { return m_used; }
    size_t peak() const { return m_peak; }
    size_t limit() const { return m_limit; }

private:
    size_t m_limit, m_used = 0, m_peak = 0;
    LoadBudget* m_outer;
};

// Charges the active budget, if any, and releases the charge when it goes out of scope.
class BudgetCharge {
public:
    BudgetCharge() = default;
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;
    ~BudgetCharge() { reset(); }
    void add(size_t bytes, const std::string& part);
    void reset();
    size_t bytes() const { return m_bytes; }

private:
    size_t m_bytes = 0;
};

// What a parsed tree costs beyond its text: pugixml's node and attribute records.
constexpr size_t kXmlNodeCost = 64, kXmlAttributeCost = 40;

// Nesting deeper than this is no spreadsheet part; walking it would only exhaust the stack.
constexpr int kMaxXmlDepth = 256;
// Elements of one part (or one slice of a sheet's rows), counted before parsing; attributes count
// as well, since each costs the tree a record of its own.
constexpr size_t kMaxXmlElements = 6000000;

} // namespace gatherly::xlsx
