#include "engine/xlsx/workbook_model.h"

#include "engine/xlsx/formula.h"
#include "engine/xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_set>
#include <optional>
#include <sstream>

namespace gatherly::xlsx {

namespace {

const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Order of the worksheet's children that this engine writes; the format requires it.
const char* const kExtrasBeforeMerges[] = {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios",
                                           "autoFilter",  "sortState",       "dataConsolidate", "customSheetViews"};
const char* const kExtrasAfterMerges[] = {"phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks",
                                          "printOptions"};
const char* const kExtrasAfterPageSetup[] = {
    "headerFooter", "rowBreaks", "colBreaks",        "customProperties", "cellWatches", "ignoredErrors",
    "smartTags",    "drawing",   "legacyDrawing",    "legacyDrawingHF",  "drawingHF",   "picture",
    "oleObjects",   "controls",  "AlternateContent", "webPublishItems",  "tableParts",  "extLst"};

// Elements compared and carried in canonical form (attributes sorted, foreign extensions dropped).
bool isCanonicalExtra(std::string_view name)
{
    static const char* const all[] = {"sheetPr",    "sheetProtection", "protectedRanges", "autoFilter",
                                      "phoneticPr", "dataValidations", "printOptions",    "headerFooter",
                                      "rowBreaks",  "colBreaks",       "ignoredErrors"};
    for (const char* n : all)
        if (name == n)
            return true;
    return false;
}

bool isKeptExtra(std::string_view name)
{
    if (isCanonicalExtra(name))
        return true;
    for (const char* n : kExtrasBeforeMerges)
        if (name == n)
            return true;
    for (const char* n : kExtrasAfterMerges)
        if (name == n)
            return true;
    for (const char* n : kExtrasAfterPageSetup)
        if (name == n)
            return true;
    return false;
}

// A number as the format writes it; NaN and infinities ("nan", "inf", "-Infinity", "NAN(1)") are
// no numbers a cell or a size can hold, and a value past the range of a double is none either.
double parseNumber(const char* text, bool* ok)
{
    double value = 0;
    const char* end = text + std::strlen(text);
    while (text < end && *text == ' ')
        ++text;
    while (end > text && end[-1] == ' ')
        --end;
    if (text < end && *text == '+')
        ++text;
    const auto result = std::from_chars(text, end, value);
    *ok = result.ec == std::errc() && result.ptr == end && text < end && std::isfinite(value);
    return value;
}

QString partName(const std::string& s);

// A size read from an attribute (a row height, a column width, a margin): absent gives `fallback`;
// text that is no finite number refuses the part, naming where it stands.
double sizeAttribute(const pugi::xml_attribute& a, double fallback, const std::string& part, const QString& where)
{
    if (!a)
        return fallback;
    bool ok = false;
    const double value = parseNumber(a.value(), &ok);
    if (!ok)
        throw PackageError(QStringLiteral("%1: %2 의 %3 값 '%4' 은(는) 올바른 숫자가 아닙니다")
                               .arg(partName(part), where, QString::fromUtf8(a.name()), QString::fromUtf8(a.value())));
    return value;
}

// Merged areas must not overlap (a spreadsheet program repairs such a file by dropping merges).
// Swept by first row, the areas still open at a row hold disjoint columns, so each new area is
// checked against its neighbours only: n log n for any number of areas.
void checkMergesDisjoint(std::vector<RangeRef> merges, const std::string& part)
{
    std::sort(merges.begin(), merges.end(),
              [](const RangeRef& a, const RangeRef& b) { return a.firstRow < b.firstRow; });
    std::map<int, RangeRef> open;    // by first column
    std::multimap<int, int> closing; // last row -> first column of an open area
    for (const RangeRef& m : merges) {
        while (!closing.empty() && closing.begin()->first < m.firstRow) {
            open.erase(closing.begin()->second);
            closing.erase(closing.begin());
        }
        auto right = open.lower_bound(m.firstCol);
        const RangeRef* clash = nullptr;
        if (right != open.end() && right->second.firstCol <= m.lastCol)
            clash = &right->second;
        else if (right != open.begin() && std::prev(right)->second.lastCol >= m.firstCol)
            clash = &std::prev(right)->second;
        if (clash)
            throw PackageError(QStringLiteral("%1: 병합된 셀 %2 와(과) %3 이(가) 겹칩니다")
                                   .arg(partName(part), QString::fromStdString(rangeName(*clash)),
                                        QString::fromStdString(rangeName(m))));
        open.emplace(m.firstCol, m);
        closing.emplace(m.lastRow, m.firstCol);
    }
}

// Days from 1899-12-30 (serial 0 of the 1900 system, past its phantom leap day) to a civil date.
long long daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::optional<double> isoDateSerial(std::string_view text, bool date1904)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    bool hasDate = false;
    auto number = [&](std::string_view s, int& out) {
        const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    std::string_view rest = text;
    if (rest.size() > 2 && rest[0] == 'P') {
        // A duration (PT1H2M3.5S, P1DT2H), written by some programs for times of day.
        double days = 0;
        bool time = false;
        std::string number;
        for (char c : rest.substr(1)) {
            if ((c >= '0' && c <= '9') || c == '.') {
                number += c;
                continue;
            }
            if (c == 'T' && number.empty()) {
                time = true;
                continue;
            }
            bool ok = false;
            const double v = parseNumber(number.c_str(), &ok);
            if (!ok)
                return std::nullopt;
            if (!time && c == 'D')
                days += v;
            else if (time && c == 'H')
                days += v / 24;
            else if (time && c == 'M')
                days += v / 1440;
            else if (time && c == 'S')
                days += v / 86400;
            else
                return std::nullopt;
            number.clear();
        }
        if (!number.empty())
            return std::nullopt;
        return days;
    }
    if (rest.size() >= 10 && rest[4] == '-' && rest[7] == '-') {
        if (!number(rest.substr(0, 4), y) || !number(rest.substr(5, 2), mo) || !number(rest.substr(8, 2), d) ||
            mo < 1 || mo > 12 || d < 1 || d > 31)
            return std::nullopt;
        hasDate = true;
        rest.remove_prefix(10);
        if (!rest.empty() && (rest.front() == 'T' || rest.front() == ' '))
            rest.remove_prefix(1);
        else if (!rest.empty())
            return std::nullopt;
    }
    if (!rest.empty()) {
        while (!rest.empty() && (rest.back() == 'Z'))
            rest.remove_suffix(1);
        if (rest.size() < 5 || rest[2] != ':' || !number(rest.substr(0, 2), h) || !number(rest.substr(3, 2), mi))
            return std::nullopt;
        rest.remove_prefix(5);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            rest.remove_prefix(1);
            bool ok = false;
            std::string s(rest);
            sec = parseNumber(s.c_str(), &ok);
            if (!ok)
                return std::nullopt;
        }
        if (h > 24 || mi > 59 || sec < 0 || sec >= 61)
            return std::nullopt;
    } else if (!hasDate) {
        return std::nullopt;
    }
    double serial = 0;
    if (hasDate) {
        serial = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) -
                                     daysFromCivil(1899, 12, 30));
        if (date1904)
            serial -= 1462;
        else if (serial >= 1 && serial < 61)
            serial -= 1; // before 1900-03-01 the 1900 system counts from 1900-01-01 = 1 (no phantom 29 Feb)
        if (serial < 0)
            return std::nullopt;
    }
    return serial + (h * 3600 + mi * 60 + sec) / 86400.0;
}

std::string resolveTarget(const std::string& base, const std::string& rawTarget)
{
    // Some Windows tools write targets with backslashes.
    std::string target = rawTarget;
    std::replace(target.begin(), target.end(), '\\', '/');
    if (!target.empty() && target.front() == '/')
        return resolveTarget(std::string(), target.substr(1));
    std::string dir = base.substr(0, base.rfind('/') + 1);
    std::string path = dir + target;
    // Fold "a/../b": targets are relative to the part's folder.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string piece = path.substr(start, slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string relsPathFor(const std::string& part)
{
    const size_t slash = part.rfind('/');
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// Every relationship of a part, external ones included, targets resolved to part names.
std::vector<Relationship> readAllRels(PackageReader& package, const std::string& part)
{
    std::vector<Relationship> rels;
    const std::string path = relsPathFor(part);
    if (!package.contains(path))
        return rels;
    std::string text = package.read(path);
    pugi::xml_document doc;
    parseXml(doc, text, path);
    for (pugi::xml_node r : doc.document_element().children("Relationship")) {
        Relationship rel;
        rel.id = r.attribute("Id").value();
        rel.type = r.attribute("Type").value();
        strictToTransitional(rel.type);
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        rel.target = rel.external ? r.attribute("Target").value() : resolveTarget(part, r.attribute("Target").value());
        if (rel.id.empty())
            continue;
        rels.push_back(std::move(rel));
    }
    return rels;
}

// The target of a relationship as written in the rels part of `fromPart`: relative to its folder.
std::string relativeTarget(const std::string& fromPart, const std::string& target)
{
    const std::string dir = fromPart.substr(0, fromPart.rfind('/') + 1);
    size_t common = 0;
    for (size_t i = 0; i < dir.size() && i < target.size() && dir[i] == target[i]; ++i)
        if (dir[i] == '/')
            common = i + 1;
    std::string out;
    for (size_t i = common; i < dir.size(); ++i)
        if (dir[i] == '/')
            out += "../";
    return out + target.substr(common);
}

std::string relsXml(const std::vector<Relationship>& rels, const std::string& fromPart)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship& r : rels) {
        out += "<Relationship Id=\"";
        appendEscaped(out, r.id, true);
        out += "\" Type=\"";
        appendEscaped(out, r.type, true);
        out += "\" Target=\"";
        appendEscaped(out, r.external ? r.target : relativeTarget(fromPart, r.target), true);
        out += r.external ? "\" TargetMode=\"External\"/>" : "\"/>";
    }
    return out + "</Relationships>";
}

bool endsWithText(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names the engine writes itself; a kept part never takes one of them.
bool isReservedPart(const std::string& name, bool keepsCore)
{
    if (endsWithText(name, ".rels"))
        return true;
    static const char* const fixed[] = {"[Content_Types].xml",  "xl/workbook.xml",     "xl/styles.xml",
                                        "xl/sharedStrings.xml", "xl/theme/theme1.xml", "docProps/app.xml"};
    for (const char* f : fixed)
        if (name == f)
            return true;
    if (name == "docProps/core.xml")
        return !keepsCore;
    return name.rfind("xl/worksheets/sheet", 0) == 0 && endsWithText(name, ".xml");
}

// Where the search for a free number of each stem goes on: names are only ever taken, never
// freed, while one load or one sheet copy names its parts, so numbers below stay taken and
// naming n parts costs n steps rather than n squared.
using NameHints = std::unordered_map<std::string, size_t>;

// "xl/drawings/drawing1.xml" -> "xl/drawings/drawingN.xml", the first N that is free.
template <typename Taken>
std::string uniquePartName(const std::string& name, const Taken& taken, NameHints& hints)
{
    const size_t slash = name.rfind('/') + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < slash)
        dot = name.size();
    size_t stemEnd = dot;
    while (stemEnd > slash && name[stemEnd - 1] >= '0' && name[stemEnd - 1] <= '9')
        --stemEnd;
    const std::string stem = name.substr(0, stemEnd);
    const std::string ext = name.substr(dot);
    size_t& next = hints[stem + '\n' + ext];
    for (size_t k = std::max<size_t>(next, 1); k <= 64; ++k) {
        std::string candidate = stem + std::to_string(k) + ext;
        next = k;
        if (!taken(candidate))
            return candidate;
    }
    next = 65;
    // A name the engine writes itself whatever the number (a sheet part, a rels part): a folder
    // of its own, where no such name lives.
    const std::string keptExt = ext == ".rels" ? std::string(".dat") : ext;
    const std::string folder = name.substr(0, slash) + "kept/part";
    size_t& nextKept = hints[folder + '\n' + keptExt];
    for (size_t k = std::max<size_t>(nextKept, 1);; ++k) {
        std::string candidate = folder + std::to_string(k) + keptExt;
        nextKept = k;
        if (!taken(candidate))
            return candidate;
    }
}

std::string extensionOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool keepsCoreProperties(const std::vector<Relationship>& packageRels)
{
    for (const Relationship& r : packageRels)
        if (endsWithText(r.type, "/core-properties"))
            return true;
    return false;
}

// Replaces r:id values in a kept element after its relationships were given new ids.
void renameRelIds(pugi::xml_node node, const std::unordered_map<std::string, std::string>& ids)
{
    struct Walker : pugi::xml_tree_walker {
        const std::unordered_map<std::string, std::string>* ids;
        bool for_each(pugi::xml_node& n) override
        {
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                const std::string_view name = a.name();
                if (name.size() > 3 && name.substr(name.size() - 3) == ":id")
                    if (auto it = ids->find(a.value()); it != ids->end())
                        a.set_value(it->second.c_str());
            }
            return true;
        }
    } walker;
    walker.ids = &ids;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == "r:id")
            if (auto it = ids.find(a.value()); it != ids.end())
                a.set_value(it->second.c_str());
    node.traverse(walker);
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string concatenatedText(const pugi::xml_node& node)
{
    // Plain <t>, or the runs <r><t> of rich text; phonetic runs (rPh) are not part of the value.
    if (pugi::xml_node t = node.child("t"))
        return t.text().get();
    std::string out;
    for (pugi::xml_node r : node.children("r"))
        out += r.child("t").text().get();
    return out;
}

QString partName(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The largest row height a spreadsheet program takes, in points; a taller row is cut to it.
constexpr double kMaxRowHeight = 409;
// The widest column, in characters.
constexpr double kMaxColumnWidth = 255;

// A row height or column width of the file: refused when it is no finite number or negative,
// cut to the largest the format allows above it.
double sizeWithin(double value, double largest, const std::string& part, const QString& where, const char* what)
{
    if (value < 0)
        throw PackageError(
            QStringLiteral("%1: %2 의 %3 %4 은(는) 음수입니다")
                .arg(partName(part), where, QString::fromUtf8(what), QString::fromStdString(formatDouble(value))));
    return std::min(value, largest);
}

// A shared or inline string: plain, or rich text whose runs are kept as written.
uint32_t addStringItem(StringPool& pool, pugi::xml_node item)
{
    if (!item.child("r"))
        return pool.add(concatenatedText(item));
    std::string runs;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            runs += verbatimXml(c);
    return pool.addRich(concatenatedText(item), runs);
}

// Whether a node's name is `want`: compared in place, without a call per node.
bool isNamed(const char* name, std::string_view want)
{
    for (char w : want)
        if (*name++ != w)
            return false;
    return *name == '\0';
}

// Where the rows of a sheet part stand, when they can be read a slice at a time: no comment,
// CDATA or processing instruction anywhere (one could hide a row's end tag), and sheetData not empty.
struct RowsSpan {
    size_t begin = 0, end = 0; // the inner text of sheetData
    std::string rowEnd;        // "</row>", with the part's prefix
};

// Whether a "<!" or "<?" follows the first character. Found by their "!" and "?", which are rare
// in a sheet, where "<" comes every few bytes.
bool hasMarkupDeclaration(const std::string& text)
{
    const char* const end = text.data() + text.size();
    for (const char mark : {'!', '?'}) {
        const char* p = text.data() + std::min<size_t>(2, text.size());
        while ((p = static_cast<const char*>(std::memchr(p, mark, static_cast<size_t>(end - p))))) {
            if (p[-1] == '<')
                return true;
            ++p;
        }
    }
    return false;
}

std::optional<RowsSpan> findRows(const std::string& text)
{
    if (hasMarkupDeclaration(text))
        return std::nullopt;
    for (size_t at = text.find("sheetData"); at != std::string::npos; at = text.find("sheetData", at + 1)) {
        size_t lt = at;
        while (lt > 0 && text[lt - 1] != '<' && text[lt - 1] != '>' && text[lt - 1] != ' ' && text[lt - 1] != '/')
            --lt;
        if (lt == 0 || text[lt - 1] != '<')
            continue;
        const std::string prefix = text.substr(lt, at - lt); // "" or "x:"
        if (!prefix.empty() && prefix.back() != ':')
            continue;
        const size_t nameEnd = at + 9;
        if (nameEnd >= text.size() || (text[nameEnd] != '>' && text[nameEnd] != ' '))
            continue;
        const size_t tagEnd = text.find('>', nameEnd);
        if (tagEnd == std::string::npos || text[tagEnd - 1] == '/')
            return std::nullopt;
        const size_t close = text.rfind("</" + prefix + "sheetData>");
        if (close == std::string::npos || close <= tagEnd)
            return std::nullopt;
        return RowsSpan{tagEnd + 1, close, "</" + prefix + "row>"};
    }
    return std::nullopt;
}

// The model stays for as long as the workbook is open: charged to the load's budget for good.
void chargeModel(size_t bytes, const std::string& part)
{
    if (LoadBudget* b = LoadBudget::active())
        b->charge(bytes, part);
}

// Rows are parsed in slices of about this much text, so the parsed tree of a whole sheet (many
// times the size of its text) never exists at once.
constexpr size_t kRowSliceBytes = size_t(1) << 20;

void loadSheet(WorkbookModel& book, Sheet& sheet, std::string& text, const std::string& part)
{
    // The part's text lives as long as its rows are read.
    BudgetCharge textCost;
    textCost.add(text.capacity(), part);
    pugi::xml_document doc;
    const std::optional<RowsSpan> rowsSpan = xmlNeedsNamespaceWork(text) ? std::nullopt : findRows(text);
    std::string outline; // the part without its rows, when they are read in slices
    // Refused before any row is parsed when the rows cannot fit, whatever else they hold: rows
    // whose text is large enough that they could pass the budget (a cell takes at least the 4
    // bytes of "<c/>", a kept row at least one cell) are first read for what they hold for
    // certain.
    const LoadBudget* budget = LoadBudget::active();
    if (rowsSpan && rowsSpan->rowEnd == "</row>" && budget &&
        (rowsSpan->end - rowsSpan->begin) / 4 * (sizeof(Cell) + sizeof(Row)) >
            budget->limit() - std::min(budget->used(), budget->limit())) {
        const RowsFloor certain = certainRows(
            std::string_view(text).substr(rowsSpan->begin, rowsSpan->end - rowsSpan->begin), book.styles.xfCount());
        BudgetCharge floor;
        floor.add(certain.cells * sizeof(Cell) + certain.rows * sizeof(Row), part);
        // Rows that will be there anyway are not moved at every doubling of the table.
        sheet.rows.reserve(certain.rows);
    }
    if (rowsSpan) {
        outline.reserve(text.size() - (rowsSpan->end - rowsSpan->begin));
        outline.append(text, 0, rowsSpan->begin);
        outline.append(text, rowsSpan->end, std::string::npos);
        parseXml(doc, outline, part);
    } else {
        parseXml(doc, text, part);
    }
    const pugi::xml_node root = doc.document_element();
    if (!isSpreadsheetRoot(root, "worksheet"))
        throw PackageError(QStringLiteral("%1 부분이 워크시트가 아닙니다").arg(partName(part)));
    // Every worksheet has its cell table; without one (or under a name not read) its cells would
    // silently read as empty.
    if (!root.child("sheetData"))
        throw PackageError(QStringLiteral("%1 부분에서 셀 데이터(sheetData)를 찾을 수 없습니다").arg(partName(part)));

    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(n);
        if (isCanonicalExtra(name))
            sheet.extras.emplace_back(std::string(name), StyleTable::canonical(n, false));
        else if (isKeptExtra(name))
            sheet.extras.emplace_back(std::string(name), verbatimXml(n));
    }
    if (pugi::xml_node views = root.child("sheetViews"); views && views.child("sheetView"))
        sheet.sheetViewsXml = verbatimXml(views);
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        const size_t colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != "Ignorable" ||
            std::string_view(root.attribute(("xmlns:" + std::string(name.substr(0, colon))).c_str()).value()) !=
                "http://schemas.openxmlformats.org/markup-compatibility/2006")
            continue;
        std::string_view list = a.value();
        while (!list.empty()) {
            const size_t space = list.find(' ');
            const std::string prefix(list.substr(0, space));
            list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
            const char* uri = root.attribute(("xmlns:" + prefix).c_str()).value();
            if (!prefix.empty() && *uri && prefix != "mc")
                sheet.ignorableNamespaces.emplace_back(prefix, uri);
        }
    }
    if (pugi::xml_node view = root.child("sheetViews").child("sheetView")) {
        sheet.zoom = view.attribute("zoomScale").as_int(100);
        if (sheet.zoom < 10 || sheet.zoom > 400)
            sheet.zoom = 100;
        sheet.tabSelected = view.attribute("tabSelected").as_bool(false);
        if (pugi::xml_node sel = view.child("selection")) {
            if (auto c = parseCell(sel.attribute("activeCell").value())) {
                sheet.activeCell = *c;
                sheet.selection = {c->row, c->col, c->row, c->col};
            }
        }
    }
    if (pugi::xml_node f = root.child("sheetFormatPr")) {
        const QString where = QStringLiteral("sheetFormatPr");
        sheet.defaultRowHeight = sizeWithin(sizeAttribute(f.attribute("defaultRowHeight"), 15, part, where),
                                            kMaxRowHeight, part, where, "defaultRowHeight");
        sheet.defaultColWidth = sizeAttribute(f.attribute("defaultColWidth"), -1, part, where);
        if (sheet.defaultColWidth >= 0)
            sheet.defaultColWidth = std::min(sheet.defaultColWidth, kMaxColumnWidth);
        sheet.baseColWidth = std::clamp(f.attribute("baseColWidth").as_int(8), 0, 255);
    }
    for (pugi::xml_node c : root.child("cols").children("col")) {
        ColumnInfo info;
        info.first = std::clamp(c.attribute("min").as_int(1), 1, kMaxColumns);
        info.last = std::clamp(c.attribute("max").as_int(info.first), info.first, kMaxColumns);
        const QString where = QStringLiteral("열 %1").arg(QString::fromStdString(columnName(info.first)));
        info.width = sizeAttribute(c.attribute("width"), -1, part, where);
        if (info.width >= 0)
            info.width = std::min(info.width, kMaxColumnWidth);
        info.hidden = c.attribute("hidden").as_bool(false);
        info.style = c.attribute("style") ? c.attribute("style").as_int(-1) : -1;
        info.outline = c.attribute("outlineLevel").as_int(0);
        sheet.columns.push_back(info);
    }
    std::sort(sheet.columns.begin(), sheet.columns.end(),
              [](const ColumnInfo& a, const ColumnInfo& b) { return a.first < b.first; });
    for (pugi::xml_node m : root.child("mergeCells").children("mergeCell")) {
        auto r = parseRange(m.attribute("ref").value());
        if (r && r->kind == RangeKind::Cells && (r->range.rows() > 1 || r->range.cols() > 1))
            sheet.merges.push_back(r->range);
    }
    checkMergesDisjoint(sheet.merges, part);
    if (pugi::xml_node m = root.child("pageMargins")) {
        const QString where = QStringLiteral("pageMargins");
        sheet.margins.left = sizeAttribute(m.attribute("left"), 0.7, part, where);
        sheet.margins.right = sizeAttribute(m.attribute("right"), 0.7, part, where);
        sheet.margins.top = sizeAttribute(m.attribute("top"), 0.75, part, where);
        sheet.margins.bottom = sizeAttribute(m.attribute("bottom"), 0.75, part, where);
        sheet.margins.header = sizeAttribute(m.attribute("header"), 0.3, part, where);
        sheet.margins.footer = sizeAttribute(m.attribute("footer"), 0.3, part, where);
    }
    if (pugi::xml_node p = root.child("pageSetup")) {
        for (pugi::xml_attribute a = p.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view n = a.name();
            if (n == "orientation")
                sheet.pageSetup.orientation = std::string_view(a.value()) == "landscape" ? 2 : 1;
            else if (n == "paperSize")
                sheet.pageSetup.paperSize = a.as_int(1);
            else if (n == "scale")
                sheet.pageSetup.scale = std::clamp(a.as_int(100), 10, 400);
            else if (n.find(':') == std::string_view::npos || n == "r:id")
                sheet.pageSetup.otherAttributes.emplace_back(std::string(n), a.value());
        }
    }

    std::unordered_map<long long, int32_t> shared; // si -> formula index
    int lastRow = 0;
    bool sorted = true;
    // A row's cells are gathered here first, so the row holds room for the cells it keeps and no
    // more; the room is charged like the rest.
    std::vector<Cell> gathered;
    BudgetCharge gatheredCost;
    auto readRow = [&](pugi::xml_node rowNode) {
        int r = lastRow + 1;
        if (pugi::xml_attribute ra = rowNode.attribute("r")) {
            const long long v = ra.as_llong(0);
            if (v < 1 || v > kMaxRows)
                throw PackageError(QStringLiteral("%1: 행 번호 %2 은(는) 시트 범위(1~1048576)를 벗어났습니다")
                                       .arg(partName(part), QString::fromUtf8(ra.value())));
            r = static_cast<int>(v);
        } else if (r > kMaxRows) {
            // Rows without a number follow the one before; the sheet still ends at row 1,048,576.
            throw PackageError(
                QStringLiteral("%1: 행 번호가 없는 행이 시트의 마지막 행(1048576)을 넘어섭니다").arg(partName(part)));
        }
        if (r <= lastRow)
            sorted = false;
        lastRow = r;
        Row row;
        row.index = r;
        if (rowNode.attribute("customHeight").as_bool(false) || rowNode.attribute("ht")) {
            const QString where = QStringLiteral("%1 행").arg(r);
            row.height = sizeAttribute(rowNode.attribute("ht"), -1, part, where);
            if (rowNode.attribute("ht"))
                row.height = sizeWithin(row.height, kMaxRowHeight, part, where, "ht");
        }
        row.hidden = rowNode.attribute("hidden").as_bool(false);
        if (rowNode.attribute("customFormat").as_bool(false))
            row.style = rowNode.attribute("s").as_int(-1);
        int lastCol = 0;
        bool cellsSorted = true;
        gathered.clear();
        for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
            if (!isNamed(c.name(), "c"))
                continue;
            // What a cell says is looked up in one pass over its attributes and children (the
            // first of each name counts), by plain pointers: a sheet may hold millions of cells,
            // and every call into the parser's library costs.
            pugi::xml_attribute_struct *refFound = nullptr, *styleFound = nullptr, *typeFound = nullptr;
            for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
                const char* name = a.name();
                if (!refFound && isNamed(name, "r"))
                    refFound = a.internal_object();
                else if (!styleFound && isNamed(name, "s"))
                    styleFound = a.internal_object();
                else if (!typeFound && isNamed(name, "t"))
                    typeFound = a.internal_object();
            }
            pugi::xml_node_struct *vFound = nullptr, *fFound = nullptr, *inlineFound = nullptr;
            for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
                const char* name = k.name();
                if (!vFound && isNamed(name, "v"))
                    vFound = k.internal_object();
                else if (!fFound && isNamed(name, "f"))
                    fFound = k.internal_object();
                else if (!inlineFound && isNamed(name, "is"))
                    inlineFound = k.internal_object();
            }
            if (!refFound && !styleFound && !typeFound && !vFound && !fFound && !inlineFound) {
                // Nothing the reader keeps: the cell only takes the next column.
                if (++lastCol > kMaxColumns)
                    throw PackageError(QStringLiteral("%1: 열이 시트 범위(XFD)를 벗어났습니다").arg(partName(part)));
                continue;
            }
            const pugi::xml_attribute ref(refFound), styleIndex(styleFound), type(typeFound);
            const pugi::xml_node v(vFound), fNode(fFound), inlineText(inlineFound);
            Cell cell;
            int col = lastCol + 1;
            if (ref) {
                auto at = parseCell(ref.value());
                if (!at)
                    throw PackageError(
                        QStringLiteral("%1: 셀 주소 %2 이(가) 시트 범위(A1~XFD1048576)를 벗어났거나 잘못되었습니다")
                            .arg(partName(part), QString::fromUtf8(ref.value())));
                if (at->row != r)
                    throw PackageError(QStringLiteral("%1: 셀 %2 이(가) %3 행에 들어 있습니다")
                                           .arg(partName(part), QString::fromUtf8(ref.value()))
                                           .arg(r));
                col = at->col;
            }
            if (col > kMaxColumns)
                throw PackageError(QStringLiteral("%1: 열이 시트 범위(XFD)를 벗어났습니다").arg(partName(part)));
            if (col <= lastCol)
                cellsSorted = false;
            lastCol = col;
            cell.col = col;
            const uint32_t s = styleIndex.as_uint(0);
            cell.style = s < book.styles.xfCount() ? s : 0;
            const std::string_view t = type.value();
            if (pugi::xml_node f = fNode) {
                std::string ftext = f.text().get();
                bool inGroup = false;
                if (std::string_view(f.attribute("t").value()) == "shared") {
                    const long long si = f.attribute("si").as_llong(-1);
                    if (!ftext.empty() && f.attribute("ref")) {
                        // The master: its text is stored once for the whole group.
                        cell.formula = static_cast<int32_t>(sheet.formulas.size());
                        sheet.formulas.push_back(std::move(ftext));
                        sheet.sharedFormulas[cell.formula] = {r, col};
                        shared[si] = cell.formula;
                        inGroup = true;
                    } else if (auto it = shared.find(si); it != shared.end()) {
                        cell.formula = it->second;
                        inGroup = true;
                    }
                }
                if (std::string_view(f.attribute("t").value()) == "dataTable" && !inGroup) {
                    // A what-if table: its first cell carries the table's inputs and block, the
                    // cells hold values. Kept as written so the table still works when reopened.
                    std::string attributes;
                    for (pugi::xml_attribute a = f.first_attribute(); a; a = a.next_attribute()) {
                        if (std::string_view(a.name()) == "t")
                            continue;
                        attributes += ' ';
                        attributes += a.name();
                        attributes += "=\"";
                        appendEscaped(attributes, a.value(), true);
                        attributes += '"';
                    }
                    cell.formula = static_cast<int32_t>(sheet.formulas.size());
                    sheet.formulas.emplace_back();
                    sheet.dataTables[cell.formula] = std::move(attributes);
                } else if (!ftext.empty() && !inGroup) {
                    cell.formula = static_cast<int32_t>(sheet.formulas.size());
                    sheet.formulas.push_back(std::move(ftext));
                    if (std::string_view(f.attribute("t").value()) == "array") {
                        auto ref = parseRange(f.attribute("ref").value());
                        sheet.arrayRefs[cell.formula] =
                            ref && ref->kind == RangeKind::Cells ? rangeName(ref->range) : cellName(r, col);
                    }
                }
            }
            if (t == "inlineStr") {
                cell.type = CellType::String;
                cell.text = addStringItem(book.strings, inlineText);
            } else if (v && *v.text().get() == '\0') {
                // An empty <v/>: the cell has no value (some writers mark empty texts this way).
            } else if (v && t == "d") {
                // An ISO 8601 date or time: stored as the serial number of the workbook's date system.
                const std::optional<double> serial = isoDateSerial(v.text().get(), book.date1904);
                if (!serial)
                    throw PackageError(QStringLiteral("%1: 셀 %2 의 날짜 '%3' 이(가) 잘못되었습니다")
                                           .arg(partName(part), QString::fromStdString(cellName(r, col)),
                                                QString::fromUtf8(v.text().get())));
                cell.type = CellType::Number;
                cell.number = *serial;
            } else if (v) {
                const char* value = v.text().get();
                if (t == "s") {
                    const uint32_t index = v.text().as_uint(UINT32_MAX);
                    if (index >= book.strings.texts.size())
                        throw PackageError(QStringLiteral("%1: 셀 %2 의 공유 문자열 번호가 잘못되었습니다")
                                               .arg(partName(part), QString::fromStdString(cellName(r, col))));
                    cell.type = CellType::String;
                    cell.text = index;
                } else if (t == "str") {
                    cell.type = CellType::String;
                    cell.text = book.strings.add(value);
                } else if (t == "b") {
                    cell.type = CellType::Boolean;
                    cell.number = v.text().as_int(0) ? 1 : 0;
                } else if (t == "e") {
                    cell.type = CellType::Error;
                    cell.text = book.strings.add(value);
                } else {
                    bool ok = false;
                    cell.number = parseNumber(value, &ok);
                    if (ok)
                        cell.type = CellType::Number;
                    else if (*value)
                        // NaN and infinities too: written back, they would turn into some other number.
                        throw PackageError(QStringLiteral("%1: 셀 %2 의 숫자 '%3' 이(가) 잘못되었습니다")
                                               .arg(partName(part), QString::fromStdString(cellName(r, col)),
                                                    QString::fromUtf8(value)));
                }
            }
            // An empty cell without a format is no cell at all; only what it holds is kept.
            if (cell.type == CellType::Empty && cell.formula < 0 && cell.style == 0)
                continue;
            gathered.push_back(cell);
        }
        if (gathered.capacity() * sizeof(Cell) > gatheredCost.bytes()) {
            gatheredCost.reset();
            gatheredCost.add(gathered.capacity() * sizeof(Cell), part);
        }
        // Room for every cell kept, a column written twice included, as certainRows counts them.
        row.cells.reserve(gathered.size());
        if (!cellsSorted) {
            std::stable_sort(gathered.begin(), gathered.end(),
                             [](const Cell& a, const Cell& b) { return a.col < b.col; });
            // A column written twice: the later cell wins.
            size_t kept = 0;
            for (size_t i = 0; i < gathered.size(); ++i) {
                if (kept > 0 && gathered[kept - 1].col == gathered[i].col)
                    gathered[kept - 1] = gathered[i];
                else
                    gathered[kept++] = gathered[i];
            }
            gathered.resize(kept);
        }
        row.cells.assign(gathered.begin(), gathered.end());
        // A row that holds nothing and sets nothing is not kept (nor written back).
        if (row.cells.empty() && row.height < 0 && !row.hidden && row.style < 0)
            return;
        sheet.rows.push_back(std::move(row));
    };
    if (!rowsSpan) {
        for (pugi::xml_node rowNode : root.child("sheetData").children("row"))
            readRow(rowNode);
        size_t cells = 0;
        for (const Row& row : sheet.rows)
            cells += row.cells.capacity();
        chargeModel(cells * sizeof(Cell) + sheet.rows.size() * sizeof(Row), part);
    }
    for (size_t at = rowsSpan ? rowsSpan->begin : 0, end = rowsSpan ? rowsSpan->end : 0; at < end;) {
        size_t sliceEnd = end;
        if (end - at > kRowSliceBytes) {
            const size_t close = text.find(rowsSpan->rowEnd, at + kRowSliceBytes);
            if (close != std::string::npos && close < end)
                sliceEnd = close + rowsSpan->rowEnd.size();
        }
        pugi::xml_document slice;
        BudgetCharge sliceCost;
        sliceCost.add(parseXmlFragment(slice, text.data() + at, sliceEnd - at, part), part);
        const size_t rowsBefore = sheet.rows.size();
        size_t cellsBefore = 0;
        for (pugi::xml_node rowNode : slice.children("row"))
            readRow(rowNode);
        for (size_t i = rowsBefore; i < sheet.rows.size(); ++i)
            cellsBefore += sheet.rows[i].cells.capacity();
        chargeModel(cellsBefore * sizeof(Cell) + (sheet.rows.size() - rowsBefore) * sizeof(Row), part);
        at = sliceEnd;
    }
    if (!sorted) {
        std::stable_sort(sheet.rows.begin(), sheet.rows.end(),
                         [](const Row& a, const Row& b) { return a.index < b.index; });
        std::vector<Row> unique;
        for (Row& r : sheet.rows) {
            if (!unique.empty() && unique.back().index == r.index)
                unique.back() = std::move(r);
            else
                unique.push_back(std::move(r));
        }
        sheet.rows.swap(unique);
    }
    size_t formulaBytes = 0;
    for (const std::string& f : sheet.formulas)
        formulaBytes += f.capacity() + sizeof(std::string);
    for (const auto& [index, attributes] : sheet.dataTables)
        formulaBytes += attributes.capacity() + 48;
    chargeModel(formulaBytes + sheet.sharedFormulas.size() * 48, part);
}

// How the shared formulas of a sheet are written: a group whose master cell still holds it is
// written as a group again (the master with its text and the block, the other cells by number);
// the cells of a group that lost its master each get their own text.
struct SharedWriting {
    struct Group {
        int si = -1; // -1: written cell by cell
        RangeRef block{};
    };
    std::unordered_map<int32_t, Group> groups;
};

SharedWriting planSharedFormulas(const Sheet& sheet)
{
    SharedWriting plan;
    if (sheet.sharedFormulas.empty())
        return plan;
    for (const Row& r : sheet.rows)
        for (const Cell& c : r.cells) {
            if (c.formula < 0 || !sheet.sharedFormulas.count(c.formula))
                continue;
            auto [it, added] = plan.groups.try_emplace(c.formula);
            RangeRef& b = it->second.block;
            if (added)
                b = {r.index, c.col, r.index, c.col};
            b = {std::min(b.firstRow, r.index), std::min(b.firstCol, c.col), std::max(b.lastRow, r.index),
                 std::max(b.lastCol, c.col)};
        }
    std::vector<int32_t> withMaster;
    for (auto& [index, group] : plan.groups) {
        const Sheet::SharedFormula& m = sheet.sharedFormulas.at(index);
        const Cell* master = sheet.findCell(m.row, m.col);
        if (master && master->formula == index)
            withMaster.push_back(index);
    }
    std::sort(withMaster.begin(), withMaster.end());
    for (size_t i = 0; i < withMaster.size(); ++i)
        plan.groups[withMaster[i]].si = static_cast<int>(i);
    return plan;
}

void appendCell(std::string& out, const Sheet& sheet, const WorkbookModel& book, int row, const Cell& c,
                const SharedWriting& shared)
{
    out += "<c r=\"";
    out += columnName(c.col);
    char digits[16];
    auto res = std::to_chars(digits, digits + sizeof digits, row);
    out.append(digits, res.ptr);
    out += '"';
    if (c.style) {
        out += " s=\"";
        res = std::to_chars(digits, digits + sizeof digits, c.style);
        out.append(digits, res.ptr);
        out += '"';
    }
    bool hasFormula = c.formula >= 0;
    bool wroteFormula = false;
    switch (c.type) {
    case CellType::String: out += hasFormula ? " t=\"str\"" : " t=\"s\""; break;
    case CellType::Boolean: out += " t=\"b\""; break;
    case CellType::Error: out += " t=\"e\""; break;
    default: break;
    }
    if (c.type == CellType::Empty && !hasFormula) {
        out += "/>";
        return;
    }
    out += '>';
    if (hasFormula && !sheet.arrayRefs.empty())
        if (auto it = sheet.arrayRefs.find(c.formula); it != sheet.arrayRefs.end()) {
            out += "<f t=\"array\" ref=\"" + it->second + "\">";
            appendEscaped(out, sheet.formulas[static_cast<size_t>(c.formula)], false);
            out += "</f>";
            hasFormula = false;
            wroteFormula = true;
        }
    if (hasFormula && !sheet.dataTables.empty())
        if (auto it = sheet.dataTables.find(c.formula); it != sheet.dataTables.end()) {
            out += "<f t=\"dataTable\"" + it->second + "/>";
            hasFormula = false;
            wroteFormula = true;
        }
    if (hasFormula && !shared.groups.empty())
        if (auto it = shared.groups.find(c.formula); it != shared.groups.end()) {
            const Sheet::SharedFormula& m = sheet.sharedFormulas.at(c.formula);
            if (it->second.si < 0) {
                out += "<f>";
                appendEscaped(out, sheet.formulaText(row, c), false);
                out += "</f>";
            } else if (m.row == row && m.col == c.col) {
                out += "<f t=\"shared\" ref=\"" + rangeName(it->second.block) + "\" si=\"" +
                       std::to_string(it->second.si) + "\">";
                appendEscaped(out, sheet.formulas[static_cast<size_t>(c.formula)], false);
                out += "</f>";
            } else {
                out += "<f t=\"shared\" si=\"" + std::to_string(it->second.si) + "\"/>";
            }
            hasFormula = false;
            wroteFormula = true;
        }
    if (hasFormula) {
        out += "<f>";
        appendEscaped(out, sheet.formulas[static_cast<size_t>(c.formula)], false);
        out += "</f>";
    }
    switch (c.type) {
    case CellType::Number:
        out += "<v>";
        appendDouble(out, c.number);
        out += "</v>";
        break;
    case CellType::Boolean: out += c.number != 0 ? "<v>1</v>" : "<v>0</v>"; break;
    case CellType::String:
        out += "<v>";
        if (hasFormula || wroteFormula) {
            appendEscaped(out, book.strings.texts[c.text], false);
        } else {
            res = std::to_chars(digits, digits + sizeof digits, c.text);
            out.append(digits, res.ptr);
        }
        out += "</v>";
        break;
    case CellType::Error:
        out += "<v>";
        appendEscaped(out, book.strings.texts[c.text], false);
        out += "</v>";
        break;
    case CellType::Empty: break;
    }
    out += "</c>";
}

// The sheet views as read, with the engine's own settings put into the first view: tab selection,
// zoom, and the selection of the active pane. Everything else (frozen or split panes, grid lines,
// page-layout views, further views) stays as it was. False when there is nothing kept to write.
bool appendKeptSheetViews(std::string& out, const Sheet& sheet)
{
    if (sheet.sheetViewsXml.empty())
        return false;
    std::string text = sheet.sheetViewsXml;
    pugi::xml_document doc;
    try {
        parseXml(doc, text, "sheetViews");
    } catch (const PackageError&) {
        return false;
    }
    pugi::xml_node views = doc.document_element();
    pugi::xml_node view = views.child("sheetView");
    if (!view)
        return false;
    auto set = [](pugi::xml_node n, const char* name, const std::string& value) {
        pugi::xml_attribute a = n.attribute(name);
        if (!a)
            a = n.append_attribute(name);
        a.set_value(value.c_str());
    };
    if (sheet.tabSelected)
        set(view, "tabSelected", "1");
    else
        view.remove_attribute("tabSelected");
    if (sheet.zoom != 100) {
        set(view, "zoomScale", std::to_string(sheet.zoom));
        set(view, "zoomScaleNormal", std::to_string(sheet.zoom));
    } else {
        view.remove_attribute("zoomScale");
    }
    const std::string activePane =
        view.child("pane") ? view.child("pane").attribute("activePane").as_string("topLeft") : "";
    pugi::xml_node selection;
    for (pugi::xml_node s : view.children("selection"))
        if (std::string_view(s.attribute("pane").as_string("topLeft")) == (activePane.empty() ? "topLeft" : activePane))
            selection = s;
    if (!selection) {
        // A selection follows the pane and comes before pivot selections and extensions.
        pugi::xml_node before = view.child("pivotSelection") ? view.child("pivotSelection") : view.child("extLst");
        selection = before ? view.insert_child_before("selection", before) : view.append_child("selection");
        if (!activePane.empty() && activePane != "topLeft")
            set(selection, "pane", activePane);
    }
    set(selection, "activeCell", cellName(sheet.activeCell.row, sheet.activeCell.col));
    selection.remove_attribute("activeCellId");
    set(selection, "sqref", rangeName(sheet.selection));
    std::ostringstream printed;
    views.print(printed, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    out += printed.str();
    return true;
}

std::string saveSheet(const Sheet& sheet, const WorkbookModel& book)
{
    std::string out;
    size_t cellCount = 0;
    for (const Row& r : sheet.rows)
        cellCount += r.cells.size();
    out.reserve(2048 + cellCount * 40 + sheet.rows.size() * 40);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    out += kMainNs;
    out += "\" xmlns:r=\"";
    out += kRelNs;
    out += "\"";
    if (!sheet.ignorableNamespaces.empty()) {
        std::string list;
        for (const auto& [prefix, uri] : sheet.ignorableNamespaces) {
            if (prefix == "r" || prefix == "mc")
                continue;
            out += " xmlns:" + prefix + "=\"";
            appendEscaped(out, uri, true);
            out += "\"";
            list += (list.empty() ? "" : " ") + prefix;
        }
        if (!list.empty())
            out += " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"" + list +
                   "\"";
    }
    out += ">";
    auto extras = [&](std::string_view name) {
        for (const auto& [n, xml] : sheet.extras)
            if (n == name)
                out += xml;
    };
    extras("sheetPr");

    int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
    for (const Row& r : sheet.rows) {
        if (r.cells.empty())
            continue;
        if (!minRow)
            minRow = r.index;
        maxRow = r.index;
        minCol = minCol ? std::min(minCol, r.cells.front().col) : r.cells.front().col;
        maxCol = std::max(maxCol, r.cells.back().col);
    }
    out += "<dimension ref=\"";
    out += minRow ? rangeName({minRow, minCol, maxRow, maxCol}) : "A1";
    out += "\"/>";
    if (!appendKeptSheetViews(out, sheet)) {
        out += "<sheetViews><sheetView";
        if (sheet.tabSelected)
            out += " tabSelected=\"1\"";
        if (sheet.zoom != 100)
            out += " zoomScale=\"" + std::to_string(sheet.zoom) + "\" zoomScaleNormal=\"" + std::to_string(sheet.zoom) +
                   "\"";
        out += " workbookViewId=\"0\"><selection activeCell=\"" + cellName(sheet.activeCell.row, sheet.activeCell.col) +
               "\" sqref=\"" + rangeName(sheet.selection) + "\"/></sheetView></sheetViews>";
    }
    out += "<sheetFormatPr baseColWidth=\"" + std::to_string(sheet.baseColWidth) + "\"";
    if (sheet.defaultColWidth > 0)
        out += " defaultColWidth=\"" + formatDouble(sheet.defaultColWidth) + "\"";
    out += " defaultRowHeight=\"" + formatDouble(sheet.defaultRowHeight) + "\"/>";
    if (!sheet.columns.empty()) {
        out += "<cols>";
        for (const ColumnInfo& c : sheet.columns) {
            out += "<col min=\"" + std::to_string(c.first) + "\" max=\"" + std::to_string(c.last) + "\"";
            // A width is required by some readers; the default width stands in when none was set.
            out += " width=\"" + formatDouble(c.width > 0 ? c.width : sheet.columnWidth(0)) + "\"";
            if (c.style >= 0)
                out += " style=\"" + std::to_string(c.style) + "\"";
            if (c.width > 0)
                out += " customWidth=\"1\"";
            if (c.hidden)
                out += " hidden=\"1\"";
            if (c.outline)
                out += " outlineLevel=\"" + std::to_string(c.outline) + "\"";
            out += "/>";
        }
        out += "</cols>";
    }
    out += "<sheetData>";
    const SharedWriting shared = planSharedFormulas(sheet);
    for (const Row& r : sheet.rows) {
        if (r.cells.empty() && r.height < 0 && !r.hidden && r.style < 0)
            continue;
        out += "<row r=\"";
        char digits[16];
        auto res = std::to_chars(digits, digits + sizeof digits, r.index);
        out.append(digits, res.ptr);
        out += '"';
        if (r.style >= 0)
            out += " s=\"" + std::to_string(r.style) + "\" customFormat=\"1\"";
        if (r.height >= 0) {
            out += " ht=\"";
            appendDouble(out, r.height);
            out += "\" customHeight=\"1\"";
        }
        if (r.hidden)
            out += " hidden=\"1\"";
        if (r.cells.empty()) {
            out += "/>";
            continue;
        }
        out += '>';
        for (const Cell& c : r.cells)
            appendCell(out, sheet, book, r.index, c, shared);
        out += "</row>";
    }
    out += "</sheetData>";
    for (const char* n : kExtrasBeforeMerges)
        extras(n);
    if (!sheet.merges.empty()) {
        out += "<mergeCells count=\"" + std::to_string(sheet.merges.size()) + "\">";
        for (const RangeRef& m : sheet.merges)
            out += "<mergeCell ref=\"" + rangeName(m) + "\"/>";
        out += "</mergeCells>";
    }
    for (const char* n : kExtrasAfterMerges)
        extras(n);
    const Margins& m = sheet.margins;
    out += "<pageMargins left=\"" + formatDouble(m.left) + "\" right=\"" + formatDouble(m.right) + "\" top=\"" +
           formatDouble(m.top) + "\" bottom=\"" + formatDouble(m.bottom) + "\" header=\"" + formatDouble(m.header) +
           "\" footer=\"" + formatDouble(m.footer) + "\"/>";
    out += "<pageSetup paperSize=\"" + std::to_string(sheet.pageSetup.paperSize) + "\"";
    if (sheet.pageSetup.scale != 100)
        out += " scale=\"" + std::to_string(sheet.pageSetup.scale) + "\"";
    for (const auto& [n, v] : sheet.pageSetup.otherAttributes) {
        out += ' ' + n + "=\"";
        appendEscaped(out, v, true);
        out += '"';
    }
    out += sheet.pageSetup.orientation == 2 ? " orientation=\"landscape\"/>" : " orientation=\"portrait\"/>";
    for (const char* n : kExtrasAfterPageSetup)
        extras(n);
    out += "</worksheet>";
    return out;
}

} // namespace

uint32_t StringPool::add(const std::string& text)
{
    auto it = index.find(text);
    if (it != index.end())
        return it->second;
    const uint32_t id = static_cast<uint32_t>(texts.size());
    texts.push_back(text);
    index.emplace(text, id);
    return id;
}

uint32_t StringPool::addRich(const std::string& text, const std::string& runsXml)
{
    if (runsXml.empty())
        return add(text);
    auto it = richIndex.find(runsXml);
    if (it != richIndex.end())
        return it->second;
    const uint32_t id = static_cast<uint32_t>(texts.size());
    texts.push_back(text);
    runs.resize(texts.size());
    runs.back() = runsXml;
    richIndex.emplace(runsXml, id);
    return id;
}

const std::string& StringPool::runsOf(uint32_t i) const
{
    static const std::string none;
    return i < runs.size() ? runs[i] : none;
}

uint32_t StringPool::addFrom(const StringPool& other, uint32_t i)
{
    const std::string& r = other.runsOf(i);
    return r.empty() ? add(other.texts[i]) : addRich(other.texts[i], r);
}

void WorkbookModel::adoptParts(const WorkbookModel& from, std::vector<Relationship>& rels)
{
    const bool keepsCore = keepsCoreProperties(packageRels);
    std::unordered_map<std::string, std::string> newNames; // name in `from` -> name here
    std::unordered_set<std::string> given;                 // the names here of those
    NameHints hints;
    std::vector<std::string> queue;
    auto taken = [&](const std::string& n) { return parts.count(n) || given.count(n) || isReservedPart(n, keepsCore); };
    auto admit = [&](Relationship& r) {
        if (r.external || !from.parts.count(r.target))
            return;
        auto it = newNames.find(r.target);
        if (it == newNames.end()) {
            it = newNames.emplace(r.target, uniquePartName(r.target, taken, hints)).first;
            given.insert(it->second);
            queue.push_back(r.target);
        }
        r.target = it->second;
    };
    for (Relationship& r : rels)
        admit(r);
    // Copied first, inserted after: `from` may be this workbook.
    std::vector<std::pair<std::string, PackagePart>> copies;
    for (size_t i = 0; i < queue.size(); ++i) {
        PackagePart copy = from.parts.at(queue[i]);
        for (Relationship& r : copy.rels)
            admit(r);
        copies.emplace_back(newNames.at(queue[i]), std::move(copy));
    }
    for (auto& [name, part] : copies)
        parts.emplace(name, std::move(part));
}

namespace {

// A chart part with its series formulas (<c:f>, <cx:f>, <c15:f> ... under any prefix) renamed from
// one sheet to another; unchanged bytes when no formula names the sheet or the part is unreadable.
void renameSheetInChartPart(std::string& data, const std::string& from, const std::string& to)
{
    // Most charts name other sheets: those are not parsed at all.
    std::string escaped;
    appendEscaped(escaped, from, false);
    if (data.find(from) == std::string::npos && data.find(escaped) == std::string::npos &&
        data.find(quoteSheetName(from)) == std::string::npos)
        return;
    pugi::xml_document doc;
    if (!doc.load_buffer(data.data(), data.size(),
                         pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata))
        return;
    bool changed = false;
    int depth = 0;
    for (pugi::xml_node n = doc.first_child(); n;) {
        if (n.type() == pugi::node_element && localName(n) == "f") {
            const std::string text = n.text().get();
            const std::string renamed = renameSheetInFormula(text, from, to);
            if (renamed != text) {
                n.text().set(renamed.c_str());
                changed = true;
            }
        }
        if (n.first_child() && depth < kMaxXmlDepth) {
            ++depth;
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
    if (!changed)
        return;
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    data = out.str();
}

bool isChartPart(const PackagePart& part)
{
    return part.contentType.ends_with("drawingml.chart+xml") || part.contentType.ends_with("chartex+xml");
}

} // namespace

void WorkbookModel::renameSheetInCharts(const std::string& from, const std::string& to,
                                        const std::vector<Relationship>* rels)
{
    if (from == to)
        return;
    if (!rels) {
        for (auto& [name, part] : parts)
            if (isChartPart(part))
                renameSheetInChartPart(part.data, from, to);
        return;
    }
    // The parts the sheet reaches: its drawings, and the charts those hold.
    std::vector<std::string> queue;
    std::unordered_set<std::string> seen;
    auto reach = [&](const std::vector<Relationship>& list) {
        for (const Relationship& r : list)
            if (!r.external && parts.count(r.target) && seen.insert(r.target).second)
                queue.push_back(r.target);
    };
    reach(*rels);
    for (size_t i = 0; i < queue.size(); ++i) {
        PackagePart& part = parts.at(queue[i]);
        if (isChartPart(part))
            renameSheetInChartPart(part.data, from, to);
        reach(part.rels);
    }
}

Cell* Row::find(int col)
{
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    return it != cells.end() && it->col == col ? &*it : nullptr;
}

const Cell* Row::find(int col) const
{
    return const_cast<Row*>(this)->find(col);
}

Cell& Row::at(int col)
{
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(Cell{});
        cells.back().col = col;
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    if (it != cells.end() && it->col == col)
        return *it;
    Cell c;
    c.col = col;
    return *cells.insert(it, c);
}

Row* Sheet::findRow(int index)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), index, [](const Row& r, int v) { return r.index < v; });
    return it != rows.end() && it->index == index ? &*it : nullptr;
}

const Row* Sheet::findRow(int index) const
{
    return const_cast<Sheet*>(this)->findRow(index);
}

Row& Sheet::row(int index)
{
    if (rows.empty() || rows.back().index < index) {
        rows.emplace_back();
        rows.back().index = index;
        return rows.back();
    }
    auto it = std::lower_bound(rows.begin(), rows.end(), index, [](const Row& r, int v) { return r.index < v; });
    if (it != rows.end() && it->index == index)
        return *it;
    Row r;
    r.index = index;
    return *rows.insert(it, std::move(r));
}

const Cell* Sheet::findCell(int r, int c) const
{
    const Row* row = findRow(r);
    return row ? row->find(c) : nullptr;
}

Cell& Sheet::cell(int r, int c)
{
    return row(r).at(c);
}

std::string Sheet::formulaText(int r, const Cell& c) const
{
    if (c.formula < 0 || static_cast<size_t>(c.formula) >= formulas.size())
        return {};
    const std::string& text = formulas[static_cast<size_t>(c.formula)];
    if (sharedFormulas.empty())
        return text;
    auto it = sharedFormulas.find(c.formula);
    if (it == sharedFormulas.end())
        return text;
    return shiftFormulaText(text, r - it->second.row, c.col - it->second.col);
}

void Sheet::setFormulaText(Cell& c, std::string text)
{
    if (c.formula >= 0 && !sharedFormulas.count(c.formula)) {
        arrayRefs.erase(c.formula);
        dataTables.erase(c.formula);
        formulas[static_cast<size_t>(c.formula)] = std::move(text);
        return;
    }
    c.formula = static_cast<int32_t>(formulas.size());
    formulas.push_back(std::move(text));
}

void Sheet::clear(const RangeRef& range)
{
    auto first =
        std::lower_bound(rows.begin(), rows.end(), range.firstRow, [](const Row& r, int v) { return r.index < v; });
    for (auto it = first; it != rows.end() && it->index <= range.lastRow; ++it) {
        auto& cells = it->cells;
        auto b = std::lower_bound(cells.begin(), cells.end(), range.firstCol,
                                  [](const Cell& c, int v) { return c.col < v; });
        auto e =
            std::upper_bound(cells.begin(), cells.end(), range.lastCol, [](int v, const Cell& c) { return v < c.col; });
        cells.erase(b, e);
    }
}

std::string* Sheet::extra(const std::string& name)
{
    for (auto& [n, xml] : extras)
        if (n == name)
            return &xml;
    return nullptr;
}

void Sheet::removeExtra(const std::string& name)
{
    extras.erase(std::remove_if(extras.begin(), extras.end(), [&](const auto& e) { return e.first == name; }),
                 extras.end());
}

double Sheet::columnWidth(int col) const
{
    for (const ColumnInfo& c : columns)
        if (col >= c.first && col <= c.last && c.width > 0)
            return c.width;
    if (defaultColWidth > 0)
        return defaultColWidth;
    // The format's rule: base width plus padding, 8.43 characters for the usual fonts.
    return baseColWidth + 0.43;
}

void Sheet::setColumnWidth(int first, int last, double width)
{
    std::vector<ColumnInfo> out;
    for (const ColumnInfo& c : columns) {
        if (c.last < first || c.first > last) {
            out.push_back(c);
            continue;
        }
        if (c.first < first) {
            ColumnInfo left = c;
            left.last = first - 1;
            out.push_back(left);
        }
        if (c.last > last) {
            ColumnInfo right = c;
            right.first = last + 1;
            out.push_back(right);
        }
    }
    ColumnInfo set;
    set.first = first;
    set.last = last;
    set.width = width;
    // Keep hidden state and format of the first column touched.
    for (const ColumnInfo& c : columns)
        if (first >= c.first && first <= c.last) {
            set.hidden = c.hidden;
            set.style = c.style;
            set.outline = c.outline;
        }
    out.push_back(set);
    std::sort(out.begin(), out.end(), [](const ColumnInfo& a, const ColumnInfo& b) { return a.first < b.first; });
    columns.swap(out);
}

double Sheet::rowHeight(int index) const
{
    const Row* r = findRow(index);
    return r && r->height >= 0 ? r->height : defaultRowHeight;
}

int Sheet::maxColumn() const
{
    int m = 0;
    for (const Row& r : rows)
        if (!r.cells.empty())
            m = std::max(m, r.cells.back().col);
    return m;
}

WorkbookModel::WorkbookModel()
{
    auto sheet = std::make_shared<Sheet>();
    sheet->name = "Sheet1";
    sheet->tabSelected = true;
    // 맑은 고딕 11 rows are 16.5 points high; Korean Excel sets new sheets up for A4.
    sheet->defaultRowHeight = 16.5;
    sheet->pageSetup.paperSize = 9;
    sheets.push_back(sheet);
}

int WorkbookModel::sheetIndex(const std::string& name) const
{
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

int WorkbookModel::sheetIndexOf(const Sheet* sheet) const
{
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].get() == sheet)
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<WorkbookModel> WorkbookModel::load(PackageReader& package)
{
    auto book = std::make_unique<WorkbookModel>();
    book->sheets.clear();

    // Content types, for the parts kept as they are.
    std::unordered_map<std::string, std::string> overrides;
    if (package.contains("[Content_Types].xml")) {
        std::string text = package.read("[Content_Types].xml");
        pugi::xml_document doc;
        parseXml(doc, text, "[Content_Types].xml");
        for (pugi::xml_node n : doc.document_element().children()) {
            if (localName(n) == "Default") {
                std::string ext = extensionOf(std::string("x.") + n.attribute("Extension").value());
                if (!ext.empty() && ext != "rels" && ext != "xml")
                    book->defaultContentTypes[ext] = n.attribute("ContentType").value();
            } else if (localName(n) == "Override") {
                std::string name = n.attribute("PartName").value();
                if (!name.empty() && name.front() == '/')
                    name.erase(0, 1);
                overrides[name] = n.attribute("ContentType").value();
            }
        }
    }

    std::string workbookPart;
    std::vector<Relationship> packageRels;
    for (Relationship& rel : readAllRels(package, "")) {
        if (!rel.external && endsWithText(rel.type, "/officeDocument"))
            workbookPart = rel.target;
        else if (!endsWithText(rel.type, "/extended-properties") && (rel.external || package.contains(rel.target)))
            // A package relationship to a part that is not there (a damaged file) is not kept: the
            // saved package would name a part it does not hold.
            packageRels.push_back(std::move(rel));
    }
    if (workbookPart.empty() || !package.contains(workbookPart))
        workbookPart = "xl/workbook.xml";
    if (!package.contains(workbookPart))
        throw PackageError(QStringLiteral("통합 문서 부분(xl/workbook.xml)이 없습니다. 엑셀 통합 문서가 아닙니다"));

    std::string workbookText = package.read(workbookPart);
    pugi::xml_document wb;
    parseXml(wb, workbookText, workbookPart);
    const pugi::xml_node root = wb.document_element();
    if (!isSpreadsheetRoot(root, "workbook"))
        throw PackageError(QStringLiteral("통합 문서 부분이 올바르지 않습니다"));
    std::vector<Relationship> allWorkbookRels = readAllRels(package, workbookPart);
    std::map<std::string, std::pair<std::string, std::string>> rels;
    for (const Relationship& r : allWorkbookRels)
        if (!r.external)
            rels[r.id] = {r.type, r.target};

    std::string sharedPart, stylesPart, themePart;
    for (const auto& [id, rel] : rels) {
        if (endsWith(rel.first, "/sharedStrings"))
            sharedPart = rel.second;
        else if (endsWith(rel.first, "/styles"))
            stylesPart = rel.second;
        else if (endsWith(rel.first, "/theme"))
            themePart = rel.second;
    }
    // The workbook's other relationships are kept under ids of their own, so they never meet the
    // ids the engine gives its sheets; the calculation chain goes (it lists cells that change),
    // and so do sheets of kinds the engine does not keep and macros (the result is no .xlsm).
    std::unordered_map<std::string, std::string> workbookIds;
    for (Relationship& rel : allWorkbookRels) {
        // The calculation chain may go because every saved workbook asks for a full recalculation
        // on load. Chart and dialog sheets are kept as other sheets, and a VBA project as a part.
        static const char* const dropped[] = {"/worksheet", "/sharedStrings", "/styles",          "/theme",
                                              "/calcChain", "/xlMacrosheet",  "/xlIntlMacrosheet"};
        bool drop = false;
        for (const char* d : dropped)
            drop = drop || endsWithText(rel.type, d);
        if (drop)
            continue;
        const std::string id = "rIdK" + std::to_string(book->workbookRels.size() + 1);
        workbookIds[rel.id] = id;
        rel.id = id;
        book->workbookRels.push_back(std::move(rel));
    }
    for (size_t i = 0; i < packageRels.size(); ++i)
        packageRels[i].id = "rIdP" + std::to_string(i + 1);
    book->packageRels = std::move(packageRels);
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        const std::string_view name = localName(n);
        if (n.type() == pugi::node_element &&
            (name == "externalReferences" || name == "pivotCaches" || name == "extLst")) {
            renameRelIds(n, workbookIds);
            book->workbookExtras.emplace_back(std::string(name), verbatimXml(n));
        }
    }

    if (!sharedPart.empty() && package.contains(sharedPart)) {
        std::string text = package.read(sharedPart);
        pugi::xml_document doc;
        parseXml(doc, text, sharedPart);
        // Read as empty, a part of another kind would shift every text cell to nothing.
        if (!isSpreadsheetRoot(doc.document_element(), "sst"))
            throw PackageError(QStringLiteral("%1 부분이 공유 문자열 목록이 아닙니다").arg(partName(sharedPart)));
        for (pugi::xml_node si : doc.document_element().children("si")) {
            // Keep positions even for repeated texts: cells refer to them by index.
            const uint32_t at = static_cast<uint32_t>(book->strings.texts.size());
            std::string t = concatenatedText(si);
            if (si.child("r")) {
                std::string runs;
                for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling())
                    if (c.type() == pugi::node_element)
                        runs += verbatimXml(c);
                book->strings.richIndex.emplace(runs, at);
                book->strings.runs.resize(at + 1);
                book->strings.runs.back() = std::move(runs);
            } else {
                book->strings.index.emplace(t, at);
            }
            book->strings.texts.push_back(std::move(t));
        }
    }
    {
        // Each text costs its bytes, the string and an entry of the lookup table.
        size_t bytes = 0;
        for (const std::string& t : book->strings.texts)
            bytes += t.capacity() + sizeof(std::string) + 64;
        chargeModel(bytes, sharedPart);
    }
    if (!stylesPart.empty() && package.contains(stylesPart)) {
        std::string text = package.read(stylesPart);
        pugi::xml_document doc;
        parseXml(doc, text, stylesPart);
        resolveAlternateContent(doc.document_element());
        book->styles.load(doc);
    }
    if (!themePart.empty() && package.contains(themePart)) {
        book->theme = package.read(themePart);
        strictToTransitional(book->theme);
    }

    book->date1904 = root.child("workbookPr").attribute("date1904").as_bool(false);
    if (pugi::xml_node p = root.child("workbookProtection"))
        book->workbookProtection = StyleTable::canonical(p, false);
    book->activeTab = root.child("bookViews").child("workbookView").attribute("activeTab").as_int(0);

    std::unordered_map<std::string, std::string> sheetParts; // part -> the sheet that has it
    // Where each <sheet> of the file went, by its position (defined names and the active tab count
    // every kind of sheet): a worksheet, another sheet, or nowhere.
    struct Placed {
        int worksheet = -1, other = -1;
    };
    std::vector<Placed> placed;
    for (pugi::xml_node s : root.child("sheets").children("sheet")) {
        auto sheet = std::make_shared<Sheet>();
        sheet->name = s.attribute("name").value();
        sheet->state = s.attribute("state").value();
        if (sheet->state == "visible")
            sheet->state.clear();
        const std::string rid = s.attribute("r:id").value();
        auto it = rels.find(rid);
        placed.emplace_back();
        if (it == rels.end())
            continue; // a dangling entry: no sheet to keep
        if (endsWith(it->second.first, "/chartsheet") || endsWith(it->second.first, "/dialogsheet")) {
            if (auto kept = workbookIds.find(rid); kept != workbookIds.end() && package.contains(it->second.second)) {
                placed.back().other = static_cast<int>(book->otherSheets.size());
                book->otherSheets.push_back({sheet->name, sheet->state, kept->second, book->sheets.size()});
            }
            continue;
        }
        if (!endsWith(it->second.first, "/worksheet"))
            continue;
        placed.back().worksheet = static_cast<int>(book->sheets.size());
        if (!package.contains(it->second.second))
            throw PackageError(
                QStringLiteral("시트 [%1] 의 부분(%2)이 없습니다")
                    .arg(QString::fromUtf8(sheet->name.data(), static_cast<qsizetype>(sheet->name.size())),
                         partName(it->second.second)));
        // One part under two sheet names would be loaded, kept and written twice over.
        if (auto [seen, added] = sheetParts.emplace(it->second.second, sheet->name); !added)
            throw PackageError(
                QStringLiteral("시트 [%1] 와(과) [%2] 이(가) 같은 부분(%3)을 가리킵니다")
                    .arg(QString::fromUtf8(seen->second.data(), static_cast<qsizetype>(seen->second.size())),
                         QString::fromUtf8(sheet->name.data(), static_cast<qsizetype>(sheet->name.size())),
                         partName(it->second.second)));
        std::string text = package.read(it->second.second);
        loadSheet(*book, *sheet, text, it->second.second);
        sheet->rels = readAllRels(package, it->second.second);
        book->sheets.push_back(std::move(sheet));
    }
    if (book->sheets.empty())
        throw PackageError(QStringLiteral("통합 문서에 워크시트가 없습니다"));
    // The active tab counts every sheet; here it names a worksheet (the next one after another sheet).
    if (book->activeTab >= 0 && book->activeTab < static_cast<int>(placed.size())) {
        int worksheet = static_cast<int>(book->sheets.size()) - 1;
        for (size_t i = static_cast<size_t>(book->activeTab); i < placed.size(); ++i)
            if (placed[i].worksheet >= 0) {
                worksheet = placed[i].worksheet;
                break;
            }
        book->activeTab = worksheet;
    }
    book->activeTab = std::clamp(book->activeTab, 0, static_cast<int>(book->sheets.size()) - 1);

    // Every part the kept relationships reach, walked breadth first (a hostile chain of parts
    // cannot exhaust the stack); a name the engine writes itself is given to none of them.
    const bool keepsCore = keepsCoreProperties(book->packageRels);
    std::unordered_map<std::string, std::string> loadedAs;
    std::vector<std::string> queue;
    std::unordered_map<std::string, bool> takenNames;
    NameHints hints;
    auto admit = [&](Relationship& rel) {
        if (rel.external)
            return;
        if (auto it = loadedAs.find(rel.target); it != loadedAs.end()) {
            rel.target = it->second;
            return;
        }
        if (!package.contains(rel.target) || rel.target == workbookPart)
            return;
        std::string name = rel.target;
        if (isReservedPart(name, keepsCore) || takenNames.count(name))
            name = uniquePartName(
                name,
                [&](const std::string& n) {
                    return isReservedPart(n, keepsCore) || takenNames.count(n) || package.contains(n);
                },
                hints);
        takenNames[name] = true;
        loadedAs[rel.target] = name;
        queue.push_back(rel.target);
        rel.target = std::move(name);
    };
    for (Relationship& r : book->packageRels)
        admit(r);
    for (Relationship& r : book->workbookRels)
        admit(r);
    for (auto& sheet : book->sheets)
        for (Relationship& r : sheet->rels)
            admit(r);
    for (size_t i = 0; i < queue.size(); ++i) {
        const std::string original = queue[i];
        PackagePart part;
        part.data = package.read(original);
        if (auto it = overrides.find(original); it != overrides.end())
            part.contentType = it->second;
        else if (auto d = book->defaultContentTypes.find(extensionOf(original)); d != book->defaultContentTypes.end())
            part.contentType = d->second;
        else if (extensionOf(original) == "xml")
            part.contentType = "application/xml";
        else
            part.contentType = "application/octet-stream";
        chargeModel(part.data.size(), original);
        // Kept XML of a Strict workbook is written back transitional, as everything else is.
        if (endsWithText(part.contentType, "xml"))
            strictToTransitional(part.data);
        part.rels = readAllRels(package, original);
        for (Relationship& r : part.rels)
            admit(r);
        book->parts.emplace(loadedAs.at(original), std::move(part));
    }

    for (pugi::xml_node n : root.child("definedNames").children("definedName")) {
        DefinedName name;
        name.name = n.attribute("name").value();
        name.text = n.text().get();
        name.hidden = n.attribute("hidden").as_bool(false);
        if (pugi::xml_attribute local = n.attribute("localSheetId")) {
            // The position counts every sheet of the file, chart sheets included.
            const int i = local.as_int(-1);
            if (i < 0 || i >= static_cast<int>(placed.size()))
                continue;
            const Placed& at = placed[static_cast<size_t>(i)];
            if (at.worksheet >= 0)
                name.scope = book->sheets[static_cast<size_t>(at.worksheet)].get();
            else if (at.other >= 0)
                name.otherScope = at.other;
            else
                continue;
        }
        book->names.push_back(std::move(name));
    }
    return book;
}

std::string WorkbookModel::save() const
{
    auto writer = newZipPackage();
    const bool keepsCore = keepsCoreProperties(packageRels);

    // The kept parts still reached from the package, the workbook or a sheet: a deleted sheet's
    // drawings go with it.
    std::vector<std::string> kept;
    std::unordered_map<std::string, bool> seen;
    auto reach = [&](const std::vector<Relationship>& rels) {
        for (const Relationship& r : rels)
            if (!r.external && parts.count(r.target) && seen.emplace(r.target, true).second)
                kept.push_back(r.target);
    };
    reach(packageRels);
    reach(workbookRels);
    for (const auto& sheet : sheets)
        reach(sheet->rels);
    for (size_t i = 0; i < kept.size(); ++i)
        reach(parts.at(kept[i]).rels);

    std::map<std::string, std::string> defaults = {{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                                                   {"xml", "application/xml"}};
    std::string keptOverrides;
    for (const std::string& name : kept) {
        const PackagePart& part = parts.at(name);
        const std::string ext = extensionOf(name);
        auto it = defaults.find(ext);
        if (it == defaults.end() && !ext.empty()) {
            auto known = defaultContentTypes.find(ext);
            it = defaults.emplace(ext, known != defaultContentTypes.end() ? known->second : part.contentType).first;
        }
        if (it == defaults.end() || it->second != part.contentType) {
            keptOverrides += "<Override PartName=\"/";
            appendEscaped(keptOverrides, name, true);
            keptOverrides += "\" ContentType=\"";
            appendEscaped(keptOverrides, part.contentType, true);
            keptOverrides += "\"/>";
        }
    }
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [ext, type] : defaults) {
        types += "<Default Extension=\"";
        appendEscaped(types, ext, true);
        types += "\" ContentType=\"";
        appendEscaped(types, type, true);
        types += "\"/>";
    }
    types += "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "<Override PartName=\"/xl/sharedStrings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
             "<Override PartName=\"/docProps/app.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    if (!keepsCore)
        types += "<Override PartName=\"/docProps/core.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
    if (!theme.empty())
        types += "<Override PartName=\"/xl/theme/theme1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    for (size_t i = 0; i < sheets.size(); ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += keptOverrides;
    types += "</Types>";
    writer->add("[Content_Types].xml", std::move(types));

    std::vector<Relationship> rootRels = {
        {"rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
         "xl/workbook.xml", false},
        {"rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
         "docProps/app.xml", false}};
    if (!keepsCore)
        rootRels.push_back({"rId2",
                            "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                            "docProps/core.xml", false});
    for (const Relationship& r : packageRels)
        rootRels.push_back(r);
    writer->add("_rels/.rels", relsXml(rootRels, ""));
    if (!keepsCore)
        writer->add(
            "docProps/core.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>Gatherly</dc:creator></cp:coreProperties>");
    writer->add("docProps/app.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                "<Application>Gatherly</Application></Properties>");

    auto workbookExtra = [&](std::string_view name) {
        std::string out;
        for (const auto& [n, xml] : workbookExtras)
            if (n == name)
                out += xml;
        return out;
    };
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"";
    wb += kMainNs;
    wb += "\" xmlns:r=\"";
    wb += kRelNs;
    wb += "\"><workbookPr";
    if (date1904)
        wb += " date1904=\"1\"";
    // Worksheets and the other sheets in one order: each other sheet before the worksheet it stood
    // before. Positions in this order are what the active tab and local names count.
    std::vector<int> worksheetAt(sheets.size()), otherAt(otherSheets.size());
    std::string sheetList;
    std::vector<Relationship> bookRels;
    int position = 0;
    auto addSheetEntry = [&](const std::string& name, const std::string& state, const std::string& relId) {
        sheetList += "<sheet name=\"";
        appendEscaped(sheetList, name, true);
        sheetList += "\" sheetId=\"" + std::to_string(++position) + "\"";
        if (!state.empty())
            sheetList += " state=\"" + state + "\"";
        sheetList += " r:id=\"" + relId + "\"/>";
    };
    for (size_t i = 0; i <= sheets.size(); ++i) {
        for (size_t o = 0; o < otherSheets.size(); ++o) {
            if (std::min(otherSheets[o].before, sheets.size()) != i)
                continue;
            otherAt[o] = position;
            addSheetEntry(otherSheets[o].name, otherSheets[o].state, otherSheets[o].relId);
        }
        if (i == sheets.size())
            break;
        const std::string id = std::to_string(i + 1);
        worksheetAt[i] = position;
        addSheetEntry(sheets[i]->name, sheets[i]->state, "rId" + id);
        bookRels.push_back({"rId" + id, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                            "xl/worksheets/sheet" + id + ".xml", false});
    }
    const int tab =
        activeTab >= 0 && activeTab < static_cast<int>(sheets.size()) ? worksheetAt[static_cast<size_t>(activeTab)] : 0;
    wb += "/>" + workbookProtection + "<bookViews><workbookView activeTab=\"" + std::to_string(tab) +
          "\"/></bookViews><sheets>" + sheetList + "</sheets>";
    wb += workbookExtra("externalReferences");
    std::string definedNames;
    for (const DefinedName& n : names) {
        int local = -1;
        if (n.scope) {
            local = sheetIndexOf(n.scope);
            if (local < 0)
                continue;
            local = worksheetAt[static_cast<size_t>(local)];
        } else if (n.otherScope >= 0) {
            if (n.otherScope >= static_cast<int>(otherSheets.size()))
                continue;
            local = otherAt[static_cast<size_t>(n.otherScope)];
        }
        definedNames += "<definedName name=\"";
        appendEscaped(definedNames, n.name, true);
        definedNames += "\"";
        if (local >= 0)
            definedNames += " localSheetId=\"" + std::to_string(local) + "\"";
        if (n.hidden)
            definedNames += " hidden=\"1\"";
        definedNames += ">";
        appendEscaped(definedNames, n.text, false);
        definedNames += "</definedName>";
    }
    if (!definedNames.empty())
        wb += "<definedNames>" + definedNames + "</definedNames>";
    // Cached values are computed here, but a spreadsheet program should still recalculate on load.
    wb += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>";
    wb += workbookExtra("pivotCaches");
    wb += workbookExtra("extLst");
    wb += "</workbook>";
    writer->add("xl/workbook.xml", std::move(wb));

    const size_t n = sheets.size();
    bookRels.push_back({"rId" + std::to_string(n + 1),
                        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "xl/styles.xml",
                        false});
    bookRels.push_back({"rId" + std::to_string(n + 2),
                        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
                        "xl/sharedStrings.xml", false});
    if (!theme.empty())
        bookRels.push_back({"rId" + std::to_string(n + 3),
                            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
                            "xl/theme/theme1.xml", false});
    for (const Relationship& r : workbookRels)
        bookRels.push_back(r);
    writer->add("xl/_rels/workbook.xml.rels", relsXml(bookRels, "xl/workbook.xml"));
    writer->add("xl/styles.xml", styles.save());
    if (!theme.empty())
        writer->add("xl/theme/theme1.xml", theme);

    std::string sst;
    size_t bytes = 0;
    for (const std::string& t : strings.texts)
        bytes += t.size() + 40;
    sst.reserve(bytes + 256);
    sst += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
    sst += kMainNs;
    sst += "\" count=\"" + std::to_string(strings.texts.size()) + "\" uniqueCount=\"" +
           std::to_string(strings.texts.size()) + "\">";
    for (size_t i = 0; i < strings.texts.size(); ++i) {
        const std::string& t = strings.texts[i];
        if (i < strings.runs.size() && !strings.runs[i].empty()) {
            sst += "<si>" + strings.runs[i] + "</si>";
            continue;
        }
        const bool keepSpace = !t.empty() && (t.front() == ' ' || t.back() == ' ' || t.find('\n') != std::string::npos);
        sst += keepSpace ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendEscaped(sst, t, false);
        sst += "</t></si>";
    }
    sst += "</sst>";
    writer->add("xl/sharedStrings.xml", std::move(sst));

    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::string part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        writer->add(part, saveSheet(*sheets[i], *this));
        if (!sheets[i]->rels.empty())
            writer->add(relsPathFor(part), relsXml(sheets[i]->rels, part));
    }
    for (const std::string& name : kept) {
        const PackagePart& part = parts.at(name);
        writer->add(name, part.data);
        if (!part.rels.empty())
            writer->add(relsPathFor(name), relsXml(part.rels, name));
    }
    return writer->finish();
}

} // namespace gatherly::xlsx
