#include "engine/xlsx/xml_util.h"

#include "engine/xlsx/package.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

namespace gatherly::xlsx {

namespace {

thread_local LoadBudget* activeBudget = nullptr;

QString megabytes(size_t bytes) { return QString::number((bytes + (size_t(1) << 20) - 1) >> 20); }

// Counts elements and attributes before parsing: each costs the tree a record whatever its size
// in the text, so a part of tiny elements (or one element of millions of attributes) cannot blow
// the tree up to gigabytes. Attributes are counted by their "=" signs inside tags.
void countNodes(const char* p, const char* end, const std::string& part, size_t* elements, size_t* attributes)
{
    size_t e = 0, a = 0;
    bool inTag = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '<') {
            inTag = p + 1 < end && p[1] != '/' && p[1] != '?' && p[1] != '!';
            if (inTag)
                ++e;
        } else if (c == '>') {
            inTag = false;
        } else if (c == '=' && inTag) {
            ++a;
        } else if ((c == '"' || c == '\'') && inTag) {
            // An attribute value may hold "=" and ">".
            const void* close = std::memchr(p + 1, c, static_cast<size_t>(end - p - 1));
            p = close ? static_cast<const char*>(close) : end - 1;
        }
        if (e + a > kMaxXmlElements)
            throw PackageError(QStringLiteral("%1 부분의 XML 요소가 너무 많습니다(요소와 속성 %2개 초과)")
                                   .arg(QString::fromUtf8(part.c_str()))
                                   .arg(static_cast<qulonglong>(kMaxXmlElements)));
    }
    *elements = e;
    *attributes = a;
}

void checkResult(const pugi::xml_parse_result& result, const QString& name)
{
    if (!result)
        throw PackageError(QStringLiteral("%1 부분의 XML이 손상되었습니다(%2, 위치 %3)")
                               .arg(name, QString::fromUtf8(result.description()))
                               .arg(static_cast<qlonglong>(result.offset)));
}

} // namespace

size_t LoadBudget::forFile(size_t fileBytes)
{
    if (fileBytes <= kBaseFileBytes)
        return kBaseBytes;
    return static_cast<size_t>(static_cast<double>(kBaseBytes) * static_cast<double>(fileBytes) /
                               static_cast<double>(kBaseFileBytes));
}

LoadBudget::LoadBudget(size_t limit) : m_limit(limit), m_outer(activeBudget) { activeBudget = this; }

LoadBudget::~LoadBudget() { activeBudget = m_outer; }

LoadBudget* LoadBudget::active() { return activeBudget; }

void LoadBudget::charge(size_t bytes, const std::string& part)
{
    if (bytes > m_limit || m_used > m_limit - bytes)
        throw PackageError(QStringLiteral("%1 부분을 읽으면 통합 문서가 메모리 한도(%2 MB)를 넘습니다(필요 약 %3 MB)")
                               .arg(QString::fromUtf8(part.c_str()), megabytes(m_limit), megabytes(m_used + bytes)));
    m_used += bytes;
    m_peak = std::max(m_peak, m_used);
}

void LoadBudget::release(size_t bytes) { m_used -= std::min(bytes, m_used); }

void BudgetCharge::add(size_t bytes, const std::string& part)
{
    if (LoadBudget* b = LoadBudget::active()) {
        b->charge(bytes, part);
        m_bytes += bytes;
    }
}

void BudgetCharge::reset()
{
    if (LoadBudget* b = LoadBudget::active())
        b->release(m_bytes);
    m_bytes = 0;
}

void parseXml(pugi::xml_document& doc, std::string& text, const std::string& part)
{
    size_t elements = 0, attributes = 0;
    countNodes(text.data(), text.data() + text.size(), part, &elements, &attributes);
    // The tree of a part the load keeps no longer than the part is charged for the whole load:
    // the callers hold few trees at once, and the sheets' rows are parsed and charged apart.
    if (LoadBudget* b = LoadBudget::active())
        b->charge(text.size() + elements * 2 * kXmlNodeCost + attributes * kXmlAttributeCost, part);
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single,
                                pugi::encoding_utf8);
    const QString name = QString::fromUtf8(part.c_str());
    checkResult(result, name);
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw PackageError(QStringLiteral("%1 부분에 허용되지 않는 DOCTYPE 선언이 있습니다").arg(name));
    if (!doc.document_element())
        throw PackageError(QStringLiteral("%1 부분이 비어 있습니다").arg(name));
}

size_t parseXmlFragment(pugi::xml_document& doc, char* data, size_t size, const std::string& part)
{
    size_t elements = 0, attributes = 0;
    countNodes(data, data + size, part, &elements, &attributes);
    const pugi::xml_parse_result result = doc.load_buffer_inplace(
        data, size, pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    checkResult(result, QString::fromUtf8(part.c_str()));
    return elements * 2 * kXmlNodeCost + attributes * kXmlAttributeCost;
}

void appendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        case '\n':
            if (attribute)
                out += "&#10;";
            else
                out += c;
            break;
        case '\r': out += "&#13;"; break;
        case '\t':
            if (attribute)
                out += "&#9;";
            else
                out += c;
            break;
        default:
            // Control characters are not allowed in XML 1.0; they cannot be kept.
            if (static_cast<unsigned char>(c) < 0x20)
                break;
            out += c;
        }
    }
}

void appendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string formatDouble(double value)
{
    std::string s;
    appendDouble(s, value);
    return s;
}

std::string_view localName(const pugi::xml_node& node)
{
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == name)
            return c;
    return {};
}

namespace {

std::string_view prefixOf(std::string_view name)
{
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The namespace `prefix` is bound to at `node`, searching it and its ancestors; empty when unbound.
const char* namespaceOf(pugi::xml_node node, const std::string& prefix)
{
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    for (; node && node.type() == pugi::node_element; node = node.parent())
        if (pugi::xml_attribute a = node.attribute(attribute.c_str()))
            return a.value();
    return nullptr;
}

} // namespace

std::string verbatimXml(pugi::xml_node node)
{
    // Prefixes used anywhere below, walked without recursion.
    std::set<std::string> prefixes;
    bool usesDefault = false;
    int depth = 0;
    for (pugi::xml_node n = node; n;) {
        if (n.type() == pugi::node_element) {
            const std::string_view p = prefixOf(n.name());
            if (p.empty())
                usesDefault = true;
            else
                prefixes.emplace(p);
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                const std::string_view ap = prefixOf(a.name());
                if (!ap.empty() && ap != "xmlns" && ap != "xml")
                    prefixes.emplace(ap);
            }
        }
        if (n.first_child()) {
            if (++depth > kMaxXmlDepth)
                throw PackageError(QStringLiteral("XML이 너무 깊게 중첩되었습니다"));
            n = n.first_child();
            continue;
        }
        while (n != node && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == node)
            break;
        n = n.next_sibling();
    }
    const pugi::xml_node parent = node.parent();
    for (const std::string& p : prefixes) {
        const std::string attribute = "xmlns:" + p;
        if (node.attribute(attribute.c_str()))
            continue;
        if (const char* ns = namespaceOf(parent, p))
            node.append_attribute(attribute.c_str()) = ns;
    }
    if (usesDefault && !node.attribute("xmlns"))
        if (const char* ns = namespaceOf(parent, {}))
            node.append_attribute("xmlns") = ns;
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

} // namespace gatherly::xlsx
