// Reading one worksheet part into the model: its cells (rows parsed a slice at a time, so a
// large sheet never exists as one parsed tree), shared and array formulas, ISO dates, column
// widths, row heights, merges, page set-up and the children kept as written.

#include "xlsx/sheet_read.h"

#include "xlsx/formula.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace gatherly::xlsx {

namespace {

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

// What a cell says, looked up in one pass over its attributes or its children (the first of
// each name counts), by plain pointers: a sheet may hold millions of cells, and every call into
// the parser's library costs.
template <typename Item, typename Next, size_t N>
auto firstNamed(Item item, Next next, const char* const (&names)[N])
{
    std::array<decltype(item.internal_object()), N> found{};
    for (; item; item = next(item)) {
        const char* name = item.name();
        for (size_t i = 0; i < N; ++i)
            if (!found[i] && isNamed(name, names[i])) {
                found[i] = item.internal_object();
                break;
            }
    }
    return found;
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

// Rows are parsed in slices of about this much text, so the parsed tree of a whole sheet (many
// times the size of its text) never exists at once.
constexpr size_t kRowSliceBytes = size_t(1) << 20;

} // namespace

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
        if (!isKeptExtra(name))
            continue;
        std::string xml = isCanonicalExtra(name) ? StyleTable::canonical(n, false) : verbatimXml(n);
        // A Strict sheet's namespaces, declared again on a kept element (the drawing anchors of
        // form controls and OLE objects), are written transitional like the rest of the sheet.
        strictToTransitional(xml);
        sheet.extras.emplace_back(std::string(name), std::move(xml));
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
            const auto [refFound, styleFound, typeFound] = firstNamed(
                c.first_attribute(), [](pugi::xml_attribute a) { return a.next_attribute(); }, {"r", "s", "t"});
            const auto [vFound, fFound, inlineFound] =
                firstNamed(c.first_child(), [](pugi::xml_node k) { return k.next_sibling(); }, {"v", "f", "is"});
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
                cell.emptyText = fNode && t == "str";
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
        // A row number written in several <row> elements is one row: every element's cells are
        // kept (a column written twice: the later cell wins, as within one element), and what a
        // later element sets of the row's height, visibility or format wins.
        std::vector<Row> unique;
        for (Row& r : sheet.rows) {
            if (unique.empty() || unique.back().index != r.index) {
                unique.push_back(std::move(r));
                continue;
            }
            Row& into = unique.back();
            if (r.height >= 0)
                into.height = r.height;
            into.hidden = into.hidden || r.hidden;
            if (r.style >= 0)
                into.style = r.style;
            std::vector<Cell> merged;
            merged.reserve(into.cells.size() + r.cells.size());
            auto earlier = into.cells.begin();
            for (const Cell& later : r.cells) {
                while (earlier != into.cells.end() && earlier->col < later.col)
                    merged.push_back(*earlier++);
                if (earlier != into.cells.end() && earlier->col == later.col)
                    ++earlier;
                merged.push_back(later);
            }
            merged.insert(merged.end(), earlier, into.cells.end());
            into.cells = std::move(merged);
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

} // namespace gatherly::xlsx
