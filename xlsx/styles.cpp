#include "xlsx/styles.h"

#include <cstring>

// GCC 12 at -O2 reports std::string concatenation as overlapping memcpy (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "xlsx/package.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <cctype>

namespace gatherly::xlsx {

namespace {

// The new-workbook font of a Korean Excel: 맑은 고딕 11.
const char* const kDefaultFont =
    "<font><charset val=\"129\"/><family val=\"2\"/><name val=\"맑은 고딕\"/><sz val=\"11\"/></font>";
const char* const kNoFill = "<fill><patternFill patternType=\"none\"/></fill>";
const char* const kGrayFill = "<fill><patternFill patternType=\"gray125\"/></fill>";
const char* const kNoBorder = "<border><left/><right/><top/><bottom/><diagonal/></border>";

void canonicalInto(std::string& out, const pugi::xml_node& node, bool sortChildren, int depth = 0)
{
    if (depth > kMaxXmlDepth)
        throw PackageError(QStringLiteral("XML이 너무 깊게 중첩되었습니다"));
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        appendEscaped(out, node.value(), false);
        return;
    }
    if (node.type() != pugi::node_element)
        return;
    out += '<';
    out += node.name();
    std::vector<std::pair<std::string_view, std::string_view>> attrs;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        // Namespaced extras (x14ac:..., xr:uid) belong to parts we do not write.
        if (name.find(':') != std::string_view::npos && name.rfind("xml:", 0) != 0)
            continue;
        attrs.emplace_back(name, a.value());
    }
    std::sort(attrs.begin(), attrs.end());
    for (auto& [n, v] : attrs) {
        std::string rgb;
        if (n == "rgb") {
            // A colour is ARGB in eight hex digits. Some writers leave out the alpha (six digits,
            // read as opaque); anything else is no colour and leaves the automatic one.
            const bool hex =
                std::all_of(v.begin(), v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            if (!hex || (v.size() != 8 && v.size() != 6))
                continue;
            rgb = v.size() == 6 ? "FF" + std::string(v) : std::string(v);
            std::transform(rgb.begin(), rgb.end(), rgb.begin(),
                           [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
            v = rgb;
        }
        out += ' ';
        out += n;
        out += "=\"";
        appendEscaped(out, v, true);
        out += '"';
    }
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            std::string_view name = c.name();
            if (name.find(':') != std::string_view::npos || name == "extLst")
                continue;
        } else if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) {
            continue;
        }
        children.push_back(c);
    }
    if (sortChildren)
        std::stable_sort(children.begin(), children.end(), [](const pugi::xml_node& a, const pugi::xml_node& b) {
            return std::string_view(a.name()) < std::string_view(b.name());
        });
    if (children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const pugi::xml_node& c : children)
        canonicalInto(out, c, false, depth + 1);
    out += "</";
    out += node.name();
    out += '>';
}

std::string xfKey(const CellXf& xf)
{
    std::string key;
    key.reserve(48 + xf.alignment.size() + xf.protection.size());
    for (uint32_t v : {xf.numFmtId, xf.fontId, xf.fillId, xf.borderId, xf.xfId}) {
        key += std::to_string(v);
        key += ',';
    }
    key += xf.quotePrefix ? "q|" : "|";
    key += xf.alignment;
    key += '|';
    key += xf.protection;
    return key;
}

uint32_t attrU(const pugi::xml_node& node, const char* name)
{
    return node.attribute(name).as_uint(0);
}

} // namespace

std::string StyleTable::canonical(const pugi::xml_node& node, bool sortChildren)
{
    std::string out;
    canonicalInto(out, node, sortChildren);
    return out;
}

StyleTable::StyleTable()
{
    findOrAddIn(m_fonts, m_fontIndex, kDefaultFont);
    findOrAddIn(m_fills, m_fillIndex, kNoFill);
    findOrAddIn(m_fills, m_fillIndex, kGrayFill);
    findOrAddIn(m_borders, m_borderIndex, kNoBorder);
    findOrAddXf(CellXf{});
}

uint32_t StyleTable::findOrAddIn(std::vector<std::string>& list, std::unordered_map<std::string, uint32_t>& index,
                                 const std::string& value)
{
    auto it = index.find(value);
    if (it != index.end())
        return it->second;
    const uint32_t id = static_cast<uint32_t>(list.size());
    list.push_back(value);
    index.emplace(value, id);
    return id;
}

void StyleTable::load(const pugi::xml_document& doc)
{
    const pugi::xml_node root = doc.document_element();
    if (!isSpreadsheetRoot(root, "styleSheet"))
        throw PackageError(QStringLiteral("styles.xml 부분이 서식 정의가 아닙니다"));
    m_numFmts.clear();
    m_numFmtIndex.clear();
    m_fonts.clear();
    m_fills.clear();
    m_borders.clear();
    m_dxfs.clear();
    m_fontIndex.clear();
    m_fillIndex.clear();
    m_borderIndex.clear();
    m_dxfIndex.clear();
    m_xfs.clear();
    m_xfIndex.clear();

    for (pugi::xml_node n : root.child("numFmts").children("numFmt")) {
        const uint32_t id = attrU(n, "numFmtId");
        const std::string code = n.attribute("formatCode").value();
        m_numFmts[id] = code;
        m_numFmtIndex.emplace(code, id);
        m_nextNumFmt = std::max(m_nextNumFmt, id + 1);
    }
    // Lists keep their positions (cells refer to them); the index finds the first of equal values.
    auto loadList = [](pugi::xml_node parent, const char* item, bool sort, std::vector<std::string>& list,
                       std::unordered_map<std::string, uint32_t>& index) {
        for (pugi::xml_node n : parent.children(item)) {
            std::string c = canonical(n, sort);
            index.emplace(c, static_cast<uint32_t>(list.size()));
            list.push_back(std::move(c));
        }
    };
    loadList(root.child("fonts"), "font", true, m_fonts, m_fontIndex);
    loadList(root.child("fills"), "fill", false, m_fills, m_fillIndex);
    loadList(root.child("borders"), "border", false, m_borders, m_borderIndex);
    loadList(root.child("dxfs"), "dxf", false, m_dxfs, m_dxfIndex);
    if (m_fonts.empty())
        findOrAddIn(m_fonts, m_fontIndex, kDefaultFont);
    if (m_fills.empty()) {
        findOrAddIn(m_fills, m_fillIndex, kNoFill);
        findOrAddIn(m_fills, m_fillIndex, kGrayFill);
    }
    if (m_borders.empty())
        findOrAddIn(m_borders, m_borderIndex, kNoBorder);

    if (pugi::xml_node n = root.child("cellStyleXfs"))
        m_cellStyleXfs = canonical(n, false);
    if (pugi::xml_node n = root.child("cellStyles"))
        m_cellStyles = canonical(n, false);
    if (pugi::xml_node n = root.child("colors"))
        m_colors = canonical(n, false);
    const size_t styleXfCount =
        m_cellStyleXfs.empty() ? 1
                               : static_cast<size_t>(std::distance(root.child("cellStyleXfs").children("xf").begin(),
                                                                   root.child("cellStyleXfs").children("xf").end()));

    for (pugi::xml_node n : root.child("cellXfs").children("xf")) {
        CellXf xf;
        xf.numFmtId = attrU(n, "numFmtId");
        xf.fontId = attrU(n, "fontId");
        xf.fillId = attrU(n, "fillId");
        xf.borderId = attrU(n, "borderId");
        xf.xfId = attrU(n, "xfId");
        // Indexes past their lists would make the file unreadable for others: fall back to the first.
        if (xf.fontId >= m_fonts.size())
            xf.fontId = 0;
        if (xf.fillId >= m_fills.size())
            xf.fillId = 0;
        if (xf.borderId >= m_borders.size())
            xf.borderId = 0;
        if (xf.xfId >= styleXfCount)
            xf.xfId = 0;
        if (xf.numFmtId >= 164 && !m_numFmts.count(xf.numFmtId))
            xf.numFmtId = 0;
        xf.quotePrefix = n.attribute("quotePrefix").as_bool(false);
        if (pugi::xml_node a = n.child("alignment"))
            xf.alignment = canonical(a, false);
        if (pugi::xml_node p = n.child("protection"))
            xf.protection = canonical(p, false);
        m_xfIndex.emplace(xfKey(xf), static_cast<uint32_t>(m_xfs.size()));
        m_xfs.push_back(std::move(xf));
    }
    if (m_xfs.empty())
        findOrAddXf(CellXf{});
}

std::string StyleTable::numFmtCode(uint32_t xfIndex) const
{
    const CellXf& x = xf(xfIndex);
    auto it = m_numFmts.find(x.numFmtId);
    if (it != m_numFmts.end())
        return it->second;
    return x.numFmtId == 0 ? "General" : "#" + std::to_string(x.numFmtId);
}

ResolvedStyle StyleTable::resolve(uint32_t xfIndex) const
{
    const CellXf& x = xf(xfIndex);
    ResolvedStyle s;
    auto it = m_numFmts.find(x.numFmtId);
    if (it != m_numFmts.end())
        s.numFmtCode = it->second;
    else
        s.builtinNumFmt = static_cast<int>(x.numFmtId);
    s.font = m_fonts[x.fontId];
    s.fill = m_fills[x.fillId];
    s.border = m_borders[x.borderId];
    s.alignment = x.alignment;
    s.protection = x.protection;
    s.quotePrefix = x.quotePrefix;
    return s;
}

uint32_t StyleTable::findOrAddNumFmt(const std::string& code)
{
    auto it = m_numFmtIndex.find(code);
    if (it != m_numFmtIndex.end())
        return it->second;
    const uint32_t id = m_nextNumFmt++;
    m_numFmts[id] = code;
    m_numFmtIndex.emplace(code, id);
    return id;
}

uint32_t StyleTable::findOrAddFill(const std::string& canonicalFill)
{
    return findOrAddIn(m_fills, m_fillIndex, canonicalFill);
}

uint32_t StyleTable::findOrAddDxf(const std::string& dxf)
{
    return findOrAddIn(m_dxfs, m_dxfIndex, dxf);
}

namespace {

// The built-in number formats a workbook need not define (the ids that mean the same everywhere;
// 14 to 22 are dates and times whose text follows the reader's locale).
const char* builtinNumFmtCode(int id)
{
    switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13:
        return "# ?"
               "?/?"
               "?"; // split: "??/" would be a trigraph
    case 14: return "mm-dd-yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return nullptr;
    }
}

bool isDateCode(std::string_view code)
{
    // Date and time letters outside quoted text, escapes and [colour] or [$-locale] brackets.
    bool quoted = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const size_t end = code.find(']', i);
            const std::string_view inside = code.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
            if (inside == "h" || inside == "hh" || inside == "m" || inside == "mm" || inside == "s" || inside == "ss")
                return true;
            if (end == std::string_view::npos)
                break;
            i = end;
        } else if (std::strchr("yYdDhHsS", c) || c == 'm' || c == 'M') {
            return code != "General";
        }
    }
    return false;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Whether a format code has a day, month or year part. "m" is a month unless it follows an hour
// or comes before seconds, where it counts minutes; bracketed parts ([h], [mm], [$-412]) are
// durations or locales, never a calendar part.
bool hasCalendarPart(std::string_view code)
{
    std::vector<char> parts; // the date and time letters in order, one per run
    bool quoted = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const size_t end = code.find(']', i);
            if (end == std::string_view::npos)
                break;
            // An elapsed-time part: hours, minutes ('n', never a month) or seconds.
            const std::string_view inside = code.substr(i + 1, end - i - 1);
            if (!inside.empty() && inside.find_first_not_of(inside.front()) == std::string_view::npos &&
                std::strchr("hHmMsS", inside.front())) {
                const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(inside.front())));
                parts.push_back(lower == 'm' ? 'n' : lower);
            }
            i = end;
        } else if (startsWithNoCase(code.substr(i), "AM/PM") || startsWithNoCase(code.substr(i), "A/P")) {
            i += code[i + 1] == '/' ? 2 : 4; // the half of the day: no month in its "M"
        } else if (std::strchr("yYdDhHsSmM", c)) {
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t run = 1;
            while (i + 1 < code.size() && std::tolower(static_cast<unsigned char>(code[i + 1])) == lower) {
                ++i;
                ++run;
            }
            // "mmm" and longer name the month whatever stands around them.
            parts.push_back(lower == 'm' && run >= 3 ? 'M' : lower);
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == 'y' || parts[i] == 'd' || parts[i] == 'M')
            return true;
        if (parts[i] == 'm') {
            const bool minutes = (i > 0 && parts[i - 1] == 'h') || (i + 1 < parts.size() && parts[i + 1] == 's');
            if (!minutes)
                return true;
        }
    }
    return false;
}

} // namespace

bool StyleTable::showsCalendarDate(const ResolvedStyle& style)
{
    if (style.numFmtCode.empty())
        return (style.builtinNumFmt >= 14 && style.builtinNumFmt <= 17) || style.builtinNumFmt == 22;
    return hasCalendarPart(style.numFmtCode);
}

bool StyleTable::isDateFormat(const ResolvedStyle& style)
{
    if (style.numFmtCode.empty())
        return (style.builtinNumFmt >= 14 && style.builtinNumFmt <= 22) ||
               (style.builtinNumFmt >= 45 && style.builtinNumFmt <= 47);
    return isDateCode(style.numFmtCode);
}

uint32_t StyleTable::findOrAdd(const ResolvedStyle& style)
{
    CellXf xf;
    if (style.numFmtCode.empty()) {
        const uint32_t id = static_cast<uint32_t>(style.builtinNumFmt);
        xf.numFmtId = id;
        // A workbook may redefine a built-in id (one writer makes 0 a date): the pasted number must
        // keep its own format, so it gets a custom id that holds the built-in code. Dates and times
        // redefined as dates keep the id, whose text follows the locale anyway.
        auto redefined = m_numFmts.find(id);
        const char* builtin = builtinNumFmtCode(style.builtinNumFmt);
        if (redefined != m_numFmts.end() && builtin && redefined->second != builtin &&
            !(isDateFormat(style) && isDateCode(redefined->second)))
            xf.numFmtId = findOrAddNumFmt(builtin);
    } else {
        xf.numFmtId = findOrAddNumFmt(style.numFmtCode);
    }
    xf.fontId = findOrAddIn(m_fonts, m_fontIndex, style.font);
    xf.fillId = findOrAddIn(m_fills, m_fillIndex, style.fill);
    xf.borderId = findOrAddIn(m_borders, m_borderIndex, style.border);
    xf.alignment = style.alignment;
    xf.protection = style.protection;
    xf.quotePrefix = style.quotePrefix;
    return findOrAddXf(xf);
}

uint32_t StyleTable::findOrAddXf(const CellXf& xf)
{
    std::string key = xfKey(xf);
    auto it = m_xfIndex.find(key);
    if (it != m_xfIndex.end())
        return it->second;
    const uint32_t id = static_cast<uint32_t>(m_xfs.size());
    m_xfs.push_back(xf);
    m_xfIndex.emplace(std::move(key), id);
    return id;
}

std::string StyleTable::save() const
{
    std::string out;
    out.reserve(4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!m_numFmts.empty()) {
        std::vector<std::pair<uint32_t, std::string>> fmts(m_numFmts.begin(), m_numFmts.end());
        std::sort(fmts.begin(), fmts.end());
        out += "<numFmts count=\"" + std::to_string(fmts.size()) + "\">";
        for (auto& [id, code] : fmts) {
            out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
            appendEscaped(out, code, true);
            out += "\"/>";
        }
        out += "</numFmts>";
    }
    auto list = [&out](const char* name, const std::vector<std::string>& items) {
        out += "<";
        out += name;
        out += " count=\"" + std::to_string(items.size()) + "\">";
        for (const std::string& s : items)
            out += s;
        out += "</";
        out += name;
        out += ">";
    };
    list("fonts", m_fonts);
    list("fills", m_fills);
    list("borders", m_borders);
    out += m_cellStyleXfs.empty() ? "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                                    "borderId=\"0\"/></cellStyleXfs>"
                                  : m_cellStyleXfs;
    out += "<cellXfs count=\"" + std::to_string(m_xfs.size()) + "\">";
    for (const CellXf& x : m_xfs) {
        out += "<xf numFmtId=\"" + std::to_string(x.numFmtId) + "\" fontId=\"" + std::to_string(x.fontId) +
               "\" fillId=\"" + std::to_string(x.fillId) + "\" borderId=\"" + std::to_string(x.borderId) +
               "\" xfId=\"" + std::to_string(x.xfId) + "\"";
        if (x.quotePrefix)
            out += " quotePrefix=\"1\"";
        if (x.numFmtId)
            out += " applyNumberFormat=\"1\"";
        if (x.fontId)
            out += " applyFont=\"1\"";
        if (x.fillId)
            out += " applyFill=\"1\"";
        if (x.borderId)
            out += " applyBorder=\"1\"";
        if (!x.alignment.empty())
            out += " applyAlignment=\"1\"";
        if (!x.protection.empty())
            out += " applyProtection=\"1\"";
        if (x.alignment.empty() && x.protection.empty()) {
            out += "/>";
        } else {
            out += ">" + x.alignment + x.protection + "</xf>";
        }
    }
    out += "</cellXfs>";
    out += m_cellStyles.empty()
               ? "<cellStyles count=\"1\"><cellStyle name=\"표준\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               : m_cellStyles;
    out += "<dxfs count=\"" + std::to_string(m_dxfs.size()) + "\">";
    for (const std::string& d : m_dxfs)
        out += d;
    out += "</dxfs>";
    out += m_colors;
    out += "</styleSheet>";
    return out;
}

} // namespace gatherly::xlsx
