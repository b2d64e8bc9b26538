/*
 * Turns the text of a package part into a pugixml tree shaped the way the readers expect, and
 * writes values and subtrees back out as XML. parseXml runs the steps in order: UTF-16 becomes
 * UTF-8, the raw text is checked for namespace work, elements and attributes are counted and
 * charged to the active LoadBudget, the buffer is parsed in place, DOCTYPE and empty parts are
 * refused, and only then are prefixes renamed. LoadBudget objects form a per-thread stack through
 * activeBudget: each constructor pushes and each destructor pops, and BudgetCharge charges and
 * releases against whichever budget is on top. The remaining helpers work on raw text (Strict
 * names, a floor on row counts, escaping, numbers) or on parsed trees (AlternateContent, lookups
 * by local name, printing a subtree with its declarations).
 */
#include "xlsx/xml_util.h"

#include "xlsx/package.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace gatherly::xlsx {

namespace {

// The namespaces the readers match by exact string comparison, transitional and Strict, including
// the package namespaces and markup compatibility.
constexpr std::string_view kSmlMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictSmlMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Picks 1 to 4 bytes by the code point's range. For example 0xE9 is below 0x800, so it becomes
// 0xC3 0xA9. decodeUtf16 never passes more than 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A part written in UTF-16 (with a byte-order mark, or recognised by its "<?" or "<" in either byte
// order) becomes UTF-8, and its declaration says so. Other parts are left alone.
void decodeUtf16(std::string& text)
{
    // Fewer than four bytes cannot hold the two code units that the checks below read, so such
    // text is left unchanged.
    if (text.size() < 4)
        return;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    bool little;
    size_t start = 0;
    if (b(0) == 0xFF && b(1) == 0xFE) {
        little = true;
        start = 2;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
        little = false;
        start = 2;
    } else if (b(0) == '<' && b(1) == 0 && b(2) != 0 && b(3) == 0) {
        little = true;
    } else if (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) != 0) {
        little = false;
    } else {
        return;
    }
    std::string out;
    out.reserve(text.size() / 2 + 16);
    // Each unit takes two bytes, so an odd final byte is dropped.
    for (size_t i = start; i + 1 < text.size(); i += 2) {
        uint32_t unit = little ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1));
        // A high surrogate followed by a low one makes one code point: 0xD83D then 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the next unit is not a low surrogate, only
        // the high one becomes U+FFFD, and the next unit is read again on its own.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size()) {
            const uint32_t low = little ? (b(i + 2) | (b(i + 3) << 8)) : ((b(i + 2) << 8) | b(i + 3));
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                unit = 0xFFFD;
            }
        } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;
        }
        appendUtf8(out, unit);
    }
    // The declaration names the old encoding; pugixml is told UTF-8 anyway, but a kept copy must not lie.
    if (out.rfind("<?xml", 0) == 0) {
        // "encoding" only counts if it lies inside the declaration. Its quoted value is replaced
        // only when both quotes are found before "?>"; otherwise the declaration is left as it is.
        const size_t end = out.find("?>");
        const size_t enc = out.find("encoding", 0);
        if (end != std::string::npos && enc != std::string::npos && enc < end) {
            const size_t q1 = out.find_first_of("\"'", enc);
            const size_t q2 = q1 == std::string::npos ? q1 : out.find(out[q1], q1 + 1);
            if (q2 != std::string::npos && q2 < end)
                out.replace(q1 + 1, q2 - q1 - 1, "UTF-8");
        }
    }
    // The caller's buffer now holds UTF-8, which parseXml goes on to parse in place.
    text.swap(out);
}

// Whether a part binds a namespace the readers know to a prefix they do not expect, or uses the
// Strict namespaces: only then is the parsed tree walked to rename (most parts need nothing).
bool needsNamespaceWork(std::string_view text)
{
    // Any Strict namespace anywhere in the text means work, whatever prefixes are used.
    if (text.find("purl.oclc.org/ooxml/") != std::string_view::npos)
        return true;
    // Only prefixed declarations are examined, because an unprefixed element in a known namespace
    // already has the name the readers look up. A declaration cut off before its "=" or its
    // closing quote ends the scan with false.
    for (size_t at = text.find("xmlns:"); at != std::string_view::npos; at = text.find("xmlns:", at + 6)) {
        const size_t eq = text.find('=', at);
        if (eq == std::string_view::npos)
            break;
        // The prefix is the text between "xmlns:" and "=", with trailing blanks trimmed. The value
        // runs from the first quote to the next quote of the same kind.
        std::string_view prefix = text.substr(at + 6, eq - at - 6);
        while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t'))
            prefix.remove_suffix(1);
        size_t q = eq + 1;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t'))
            ++q;
        if (q >= text.size())
            break;
        const size_t close = text.find(text[q], q + 1);
        if (close == std::string_view::npos)
            break;
        const std::string_view uri = text.substr(q + 1, close - q - 1);
        // A known namespace bound to a prefix means elements carry that prefix, which the readers
        // would not match. Relationships matter only under a prefix other than "r", since the
        // readers look up attributes as "r:".
        if (uri == kSmlMain || uri == kPackageRelationships || uri == kContentTypes)
            return true;
        if (uri == kRelationships && prefix != "r")
            return true;
    }
    return false;
}

struct Binding {
    std::string prefix, uri;
};

// Searches from the back so the innermost binding wins. An empty prefix finds the default
// namespace. The result is empty when the prefix is unbound.
std::string_view lookup(const std::vector<Binding>& scope, std::string_view prefix)
{
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
        if (it->prefix == prefix)
            return it->uri;
    return {};
}

// Renames what the readers look up by name to the names they expect, by namespace and not by
// prefix: SpreadsheetML and package elements lose their prefix, relationship attributes take
// "r:", and the Strict namespaces become the transitional ones (the workbook is written back
// transitional). The root declares what the renamed nodes need.
void normalizeNamespaces(pugi::xml_document& doc)
{
    // Walks the tree depth-first without recursion. marks holds the size of scope when each
    // element is entered, so leaving that element drops the bindings it declared.
    pugi::xml_node root = doc.document_element();
    std::vector<Binding> scope;
    std::vector<size_t> marks;
    std::string defaultForRoot;
    bool usesR = false;
    int depth = 0;
    for (pugi::xml_node n = root; n;) {
        marks.push_back(scope.size());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (name != "xmlns" && name.rfind("xmlns:", 0) != 0)
                continue;
            std::string_view uri = a.value();
            // The declaration is rewritten in place before it is pushed, so scope, and every later
            // lookup, sees only the transitional namespace.
            if (uri == kStrictSmlMain) {
                a.set_value(std::string(kSmlMain).c_str());
            } else if (uri == kStrictRelationships) {
                a.set_value(std::string(kRelationships).c_str());
            } else if (uri.find("purl.oclc.org/ooxml/") != std::string_view::npos) {
                // Other Strict namespaces (DrawingML and the rest) have transitional twins of the
                // same shape; the readers do not look inside them.
            }
            scope.push_back({name == "xmlns" ? std::string() : std::string(name.substr(6)), a.value()});
        }
        const std::string_view name = n.name();
        const size_t colon = name.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        const std::string_view uri = lookup(scope, prefix);
        // A prefixed element in a known namespace loses its prefix. The root's namespace is
        // remembered so the root can declare it as the default afterwards.
        if (!prefix.empty() && (uri == kSmlMain || uri == kPackageRelationships || uri == kContentTypes)) {
            if (n == root)
                defaultForRoot = uri;
            n.set_name(std::string(name.substr(colon + 1)).c_str());
        }
        // Any attribute whose prefix resolves to the relationships namespace is renamed to "r:".
        // usesR then makes sure the root declares "r".
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view an = a.name();
            const size_t c = an.find(':');
            if (c == std::string_view::npos || an.rfind("xmlns", 0) == 0)
                continue;
            const std::string_view ap = an.substr(0, c);
            if (lookup(scope, ap) == kRelationships) {
                usesR = true;
                if (ap != "r")
                    a.set_name(("r:" + std::string(an.substr(c + 1))).c_str());
            }
        }
        // Descends to the first element child, skipping text and other nodes. A depth beyond
        // kMaxXmlDepth throws PackageError.
        pugi::xml_node next = n.first_child();
        while (next && next.type() != pugi::node_element)
            next = next.next_sibling();
        if (next) {
            if (++depth > kMaxXmlDepth)
                throw PackageError(QStringLiteral("XML이 너무 깊게 중첩되었습니다"));
            n = next;
            continue;
        }
        // Leave this element (and the ancestors that have no next element).
        for (;;) {
            scope.resize(marks.back());
            marks.pop_back();
            if (n == root) {
                n = pugi::xml_node();
                break;
            }
            pugi::xml_node sibling = n.next_sibling();
            while (sibling && sibling.type() != pugi::node_element)
                sibling = sibling.next_sibling();
            if (sibling) {
                n = sibling;
                break;
            }
            n = n.parent();
            --depth;
        }
    }
    // Unprefixed renamed elements need a default namespace. An xmlns already on the root is
    // overwritten with the namespace the root's prefix was bound to.
    if (!defaultForRoot.empty()) {
        pugi::xml_attribute d = root.attribute("xmlns");
        if (!d)
            d = root.append_attribute("xmlns");
        d.set_value(defaultForRoot.c_str());
    }
    // "xmlns:r" is added only when missing; a declaration already on the root is kept as it is.
    if (usesR) {
        pugi::xml_attribute r = root.attribute("xmlns:r");
        if (!r)
            root.append_attribute("xmlns:r") = std::string(kRelationships).c_str();
    }
}

// The innermost LoadBudget on this thread, or null when none is active. Each thread keeps its own
// stack.
thread_local LoadBudget* activeBudget = nullptr;

// Rounds up to whole mebibytes: 1 byte gives "1", and 1,048,577 bytes gives "2".
QString megabytes(size_t bytes)
{
    return QString::number((bytes + (size_t(1) << 20) - 1) >> 20);
}

// Counts elements and attributes before parsing: each costs the tree a record whatever its size
// in the text, so a part of tiny elements (or one element of millions of attributes) cannot blow
// the tree up to gigabytes. Attributes are counted by their "=" signs inside tags.
[[noreturn]] void tooManyNodes(const std::string& part)
{
    // Names the part and the combined limit.
    throw PackageError(QStringLiteral("%1 부분의 XML 요소가 너무 많습니다(요소와 속성 %2개 초과)")
                           .arg(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())))
                           .arg(static_cast<qulonglong>(kMaxXmlElements)));
}

// The bytes a tag's scan stops at: its end, the start of another tag, an attribute's "=" and the
// quotes around its value.
struct TagStops {
    // A table indexed by byte value, built at compile time, so each byte of a tag costs a single
    // lookup.
    bool at[256] = {};
    constexpr TagStops()
    {
        for (const char c : {'<', '>', '=', '"', '\''})
            at[static_cast<unsigned char>(c)] = true;
    }
};
constexpr TagStops kTagStops;

// Counts start tags and attributes without parsing: text between tags is skipped whole, a tag is
// scanned only for what ends it, its "=" and its quoted values (which may hold "=" and ">").
void countNodes(const char* p, const char* end, const std::string& part, size_t* elements, size_t* attributes)
{
    // Each start tag or self-closing tag counts as one element. Each "=" outside quotes inside a
    // tag counts as one attribute.
    size_t e = 0, a = 0;
    while (p < end) {
        const void* open = std::memchr(p, '<', static_cast<size_t>(end - p));
        if (!open)
            break;
        p = static_cast<const char*>(open) + 1;
        // After "<", a "/", "?" or "!" is not counted. Scanning resumes right after the "<".
        if (p >= end || *p == '/' || *p == '?' || *p == '!')
            continue; // an end tag, a declaration or a comment: nothing counted
        // The combined limit is checked as soon as it is passed, so an oversized part fails
        // without the rest of it being scanned.
        if (++e + a > kMaxXmlElements)
            tooManyNodes(part);
        while (p < end) {
            while (p < end && !kTagStops.at[static_cast<unsigned char>(*p)])
                ++p;
            // A "<" inside a tag ends that tag's scan, and the outer loop takes it as the start of
            // a new tag.
            if (p >= end || *p == '<')
                break;
            const char c = *p;
            if (c == '>') {
                ++p;
                break;
            }
            if (c == '=') {
                if (e + ++a > kMaxXmlElements)
                    tooManyNodes(part);
                ++p;
                continue;
            }
            // A quote jumps to its matching quote, so "=" and ">" inside values are not counted.
            // An unclosed quote ends the scan.
            const void* close = std::memchr(p + 1, c, static_cast<size_t>(end - p - 1));
            p = close ? static_cast<const char*>(close) + 1 : end;
        }
    }
    *elements = e;
    *attributes = a;
}

// A failed parse becomes a PackageError carrying pugixml's description and the byte offset of the
// failure.
void checkResult(const pugi::xml_parse_result& result, const QString& name)
{
    if (!result)
        throw PackageError(QStringLiteral("%1 부분의 XML이 손상되었습니다(%2, 위치 %3)")
                               .arg(name, QString::fromUtf8(result.description()))
                               .arg(static_cast<qlonglong>(result.offset)));
}

} // namespace

// Works on raw text before parsing and returns whether anything was replaced. Text without the
// Strict marker is returned untouched right away.
bool strictToTransitional(std::string& text)
{
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
        {"http://purl.oclc.org/ooxml/officeDocument/relationships",
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
        {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
         "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
        {"http://purl.oclc.org/ooxml/officeDocument/customProperties",
         "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
        {"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
         "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
        {"http://purl.oclc.org/ooxml/officeDocument/sharedTypes",
         "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes"},
        {"http://purl.oclc.org/ooxml/officeDocument/customXml",
         "http://schemas.openxmlformats.org/officeDocument/2006/customXml"},
        {"http://purl.oclc.org/ooxml/officeDocument/math",
         "http://schemas.openxmlformats.org/officeDocument/2006/math"},
        {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
        {"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
         "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
        {"http://purl.oclc.org/ooxml/drawingml/chartDrawing",
         "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing"},
        {"http://purl.oclc.org/ooxml/drawingml/chart", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
        {"http://purl.oclc.org/ooxml/drawingml/picture", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
        {"http://purl.oclc.org/ooxml/drawingml/diagram", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
        {"http://purl.oclc.org/ooxml/drawingml/lockedCanvas",
         "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"},
    };
    if (text.find("purl.oclc.org/ooxml/") == std::string::npos)
        return false;
    bool changed = false;
    for (const auto& [strict, transitional] : kNames) {
        // The search resumes past the inserted name, so a replacement is never scanned again.
        for (size_t at = text.find(strict); at != std::string::npos; at = text.find(strict, at + transitional.size())) {
            // Whole names only ("chart" is not "chartDrawing"): what follows is a quote, a slash or
            // the end (relationship types continue with "/worksheet" and the like).
            const size_t end = at + strict.size();
            // For example, the chart entry found at the start of the chartDrawing name is followed
            // by "D", so it is skipped. A "/" allows relationship types that continue after the
            // namespace, and "<" allows a name that ends element text.
            if (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != '/' && text[end] != '<')
                continue;
            text.replace(at, strict.size(), transitional);
            changed = true;
        }
    }
    return changed;
}

// Both the local name and the default namespace must match the transitional main namespace. Strict
// or prefixed parts therefore pass only after normalizeNamespaces has run.
bool isSpreadsheetRoot(const pugi::xml_node& root, std::string_view name)
{
    return std::string_view(root.name()) == name && std::string_view(root.attribute("xmlns").value()) == kSmlMain;
}

// Recursive, bounded by kMaxXmlDepth.
void resolveAlternateContent(pugi::xml_node node, int depth)
{
    if (depth > kMaxXmlDepth)
        throw PackageError(QStringLiteral("XML이 너무 깊게 중첩되었습니다"));
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view name = n.name();
        const size_t colon = name.find(':');
        // An element named "prefix:AlternateContent" counts only if the nearest declaration of
        // that prefix, on it or an ancestor, is markup compatibility. Any other element is
        // descended into.
        if (colon != std::string_view::npos && name.substr(colon + 1) == "AlternateContent") {
            std::string attribute = "xmlns:" + std::string(name.substr(0, colon));
            const char* uri = nullptr;
            for (pugi::xml_node a = n; a && a.type() == pugi::node_element && !uri; a = a.parent())
                if (pugi::xml_attribute d = a.attribute(attribute.c_str()))
                    uri = d.value();
            if (uri && std::string_view(uri) == kMarkupCompatibility) {
                found.push_back(n);
                continue;
            }
        }
        resolveAlternateContent(n, depth + 1);
    }
    // Blocks are replaced only after the child loop, so moving and removing nodes does not disturb
    // that loop's sibling walk.
    for (pugi::xml_node alternate : found) {
        // This reader knows only the transitional markup: the fallback is its choice.
        pugi::xml_node fallback;
        for (pugi::xml_node c = alternate.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && localName(c) == "Fallback")
                fallback = c;
        if (fallback) {
            // The Fallback's children move to where the block stood, keeping their order, and are
            // resolved in turn since they may hold nested blocks. next is saved before each move.
            // With several Fallbacks the last one wins; with none, the whole block is removed.
            for (pugi::xml_node c = fallback.first_child(); c;) {
                const pugi::xml_node next = c.next_sibling();
                const pugi::xml_node moved = node.insert_move_before(c, alternate);
                resolveAlternateContent(moved, depth + 1);
                c = next;
            }
        }
        node.remove_child(alternate);
    }
}

bool xmlNeedsNamespaceWork(std::string_view text)
{
    return needsNamespaceWork(text);
}

// Grows in proportion to file size above the base: a file twice kBaseFileBytes gets twice
// kBaseBytes. Smaller files get kBaseBytes.
size_t LoadBudget::forFile(size_t fileBytes)
{
    if (fileBytes <= kBaseFileBytes)
        return kBaseBytes;
    return static_cast<size_t>(static_cast<double>(kBaseBytes) * static_cast<double>(fileBytes) /
                               static_cast<double>(kBaseFileBytes));
}

// Pushes this budget as the thread's active one. The destructor restores m_outer, so nested
// budgets must be destroyed in reverse order of construction, on the same thread.
LoadBudget::LoadBudget(size_t limit) : m_limit(limit), m_outer(activeBudget)
{
    activeBudget = this;
}

LoadBudget::~LoadBudget()
{
    activeBudget = m_outer;
}

LoadBudget* LoadBudget::active()
{
    return activeBudget;
}

// bytes is compared with m_limit first, so m_limit - bytes cannot wrap around. A refused charge
// adds nothing to m_used. m_peak keeps the high-water mark.
void LoadBudget::charge(size_t bytes, const std::string& part)
{
    if (bytes > m_limit || m_used > m_limit - bytes)
        throw PackageError(QStringLiteral("%1 부분을 읽으면 통합 문서가 메모리 한도(%2 MB)를 넘습니다(필요 약 %3 MB)")
                               .arg(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())),
                                    megabytes(m_limit), megabytes(m_used + bytes)));
    m_used += bytes;
    m_peak = std::max(m_peak, m_used);
}

// Clamps at zero, so releasing more than was used leaves m_used at 0.
void LoadBudget::release(size_t bytes)
{
    m_used -= std::min(bytes, m_used);
}

// Charges only while a budget is active. m_bytes grows only after a charge succeeds, so reset
// returns exactly what was taken.
void BudgetCharge::add(size_t bytes, const std::string& part)
{
    if (LoadBudget* b = LoadBudget::active()) {
        b->charge(bytes, part);
        m_bytes += bytes;
    }
}

// Releases to whichever budget is active at reset time, which has to be the one charged for the
// accounts to match.
void BudgetCharge::reset()
{
    if (LoadBudget* b = LoadBudget::active())
        b->release(m_bytes);
    m_bytes = 0;
}

// The order matters: decoding comes first so the counts and the namespace check see UTF-8, and the
// namespace check reads the text before the in-place parse rewrites the buffer. The tree points
// into text, so text must outlive doc.
void parseXml(pugi::xml_document& doc, std::string& text, const std::string& part)
{
    decodeUtf16(text);
    const bool namespaceWork = needsNamespaceWork(text);
    size_t elements = 0, attributes = 0;
    countNodes(text.data(), text.data() + text.size(), part, &elements, &attributes);
    // The tree of a part the load keeps no longer than the part is charged for the whole load:
    // the callers hold few trees at once, and the sheets' rows are parsed and charged apart.
    if (LoadBudget* b = LoadBudget::active())
        b->charge(text.size() + elements * 2 * kXmlNodeCost + attributes * kXmlAttributeCost, part);
    // parse_doctype makes a DOCTYPE appear as a node so the loop below can refuse it.
    // parse_ws_pcdata_single keeps text that is whitespace only when it is an element's sole
    // child.
    const pugi::xml_parse_result result = doc.load_buffer_inplace(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single,
        pugi::encoding_utf8);
    const QString name = QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    checkResult(result, name);
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw PackageError(QStringLiteral("%1 부분에 허용되지 않는 DOCTYPE 선언이 있습니다").arg(name));
    // A part with no root element, such as one holding only comments, is refused.
    if (!doc.document_element())
        throw PackageError(QStringLiteral("%1 부분이 비어 있습니다").arg(name));
    if (namespaceWork)
        normalizeNamespaces(doc);
}

// Parses a run of sibling elements without UTF-16 decoding, namespace renaming or DOCTYPE checks.
// It returns the estimated tree cost for the caller to charge instead of charging it. data must
// outlive doc.
size_t parseXmlFragment(pugi::xml_document& doc, char* data, size_t size, const std::string& part)
{
    size_t elements = 0, attributes = 0;
    countNodes(data, data + size, part, &elements, &attributes);
    const pugi::xml_parse_result result = doc.load_buffer_inplace(
        data, size, pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    checkResult(result, QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())));
    return elements * 2 * kXmlNodeCost + attributes * kXmlAttributeCost;
}

// Finds a lower bound on rows and cells from raw row markup without building a tree. A cell counts
// if its style index lies between 1 and xfCount - 1, or if its first v starts with real text. A
// row counts if at least one of its cells counts.
RowsFloor certainRows(std::string_view rows, size_t xfCount)
{
    const char* p = rows.data();
    const char* const stop = rows.data() + rows.size();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    RowsFloor floor;
    size_t cells = 0; // the cells the row being read keeps for certain
    bool inRow = false;
    bool inCell = false;
    bool cellHasV = false; // the cell being read has had its first "v"
    int depth = 0;         // 0: between rows, 1: in a row, 2: in a cell
    while (p < stop) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(stop - p)));
        if (!p || ++p >= stop)
            break;
        // For "<row><c s=\"3\"/></row>" with xfCount 5, the self-closed c adds 1 to cells at depth
        // 1. "</row>" then brings depth to 0, which adds one row and one cell to floor.
        if (*p == '/') {
            if (--depth <= 1)
                inCell = false;
            if (depth <= 0) {
                if (inRow && cells > 0) {
                    ++floor.rows;
                    floor.cells += cells;
                }
                depth = 0;
                inRow = false;
                cells = 0;
            }
            p = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(stop - p)));
            if (!p)
                break;
            continue;
        }
        const char* name = p;
        while (p < stop && !space(*p) && *p != '/' && *p != '>')
            ++p;
        const std::string_view tag(name, static_cast<size_t>(p - name));
        const bool isCell = inRow && depth == 1 && tag == "c";
        bool styled = false, seenS = false, closed = false;
        // The attributes, up to the end of the tag; a value may hold ">" or "/".
        while (p < stop) {
            while (p < stop && space(*p))
                ++p;
            if (p >= stop)
                break;
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                closed = true;
                ++p;
                continue;
            }
            const char* attribute = p;
            while (p < stop && !space(*p) && *p != '=' && *p != '>' && *p != '/')
                ++p;
            const std::string_view attributeName(attribute, static_cast<size_t>(p - attribute));
            while (p < stop && space(*p))
                ++p;
            if (p >= stop || *p != '=')
                continue;
            ++p;
            while (p < stop && space(*p))
                ++p;
            if (p >= stop || (*p != '"' && *p != '\''))
                continue;
            // An unclosed quote returns what has been counted so far, which is still a lower
            // bound.
            const char* valueEnd = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(stop - p - 1)));
            if (!valueEnd)
                return floor;
            const std::string_view value(p + 1, static_cast<size_t>(valueEnd - p - 1));
            p = valueEnd + 1;
            // Only the first "s" is read, and its whole value must be digits. Style 0 and
            // out-of-range indexes do not mark a cell.
            if (isCell && !seenS && attributeName == "s") {
                seenS = true;
                size_t style = 0;
                const auto [last, ec] = std::from_chars(value.data(), value.data() + value.size(), style);
                styled = ec == std::errc() && last == value.data() + value.size() && style > 0 && style < xfCount;
            }
        }
        if (depth == 0 && tag == "row" && !closed) {
            inRow = true;
        } else if (isCell) {
            cells += styled;
            // A formatted cell counts once, whatever its value.
            cellHasV = styled;
            inCell = !closed;
        } else if (inCell && depth == 2 && !cellHasV && tag == "v") {
            cellHasV = true;
            // Text from a reference ("&#0;") may turn out empty.
            cells += !closed && p < stop && *p != '<' && *p != '&' && !space(*p);
        }
        if (!closed)
            ++depth;
    }
    return floor;
}

// In attribute mode, quotes, newlines and tabs are written as references, so attribute-value
// normalization does not turn them into spaces. Values must then be written in double quotes,
// since "'" is never escaped. "\r" is always a reference because parsers turn a raw CR into LF.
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

// NaN and infinities are written as 0. to_chars gives the shortest text that reads back exactly:
// 0.1 gives "0.1" and 1e21 gives "1e+21". 32 bytes hold the longest such text.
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

// The part after the first colon, or the whole name if there is none.
std::string_view localName(const pugi::xml_node& node)
{
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Matches by local name only, ignoring prefix and namespace. Returns an empty node when there is
// no match.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == name)
            return c;
    return {};
}

namespace {

// Empty for an unprefixed name.
std::string_view prefixOf(std::string_view name)
{
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The namespace `prefix` is bound to at `node`, searching it and its ancestors; empty when unbound.
const char* namespaceOf(pugi::xml_node node, const std::string& prefix)
{
    // The search stops at the first non-element, the document node. It returns a null pointer, not
    // an empty string, when the prefix is bound nowhere.
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    for (; node && node.type() == pugi::node_element; node = node.parent())
        if (pugi::xml_attribute a = node.attribute(attribute.c_str()))
            return a.value();
    return nullptr;
}

} // namespace

// Makes the subtree print on its own: first it gathers every prefix used below node, then it
// declares on node those bound only on its ancestors. This adds attributes to node in the live
// tree.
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
                // Markup compatibility names prefixes inside attribute values: Requires="x14",
                // mc:Ignorable="x14ac xr", mc:ProcessContent="x:el". Those must be bound too.
                const std::string_view an = a.name();
                const std::string_view local = ap.empty() ? an : an.substr(ap.size() + 1);
                // Requires counts only on a Choice element, while the other three attributes count
                // on any element. A token "x:el" gives prefix x, and a bare token such as "x14" is
                // itself the prefix.
                if ((local == "Requires" && localName(n) == "Choice") || local == "Ignorable" ||
                    local == "ProcessContent" || local == "MustUnderstand") {
                    std::string_view list = a.value();
                    while (!list.empty()) {
                        const size_t space = list.find_first_of(" \t\r\n");
                        const std::string_view token = list.substr(0, space);
                        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
                        const std::string_view p = token.find(':') == std::string_view::npos ? token : prefixOf(token);
                        if (!p.empty() && p != "xml" && p != "xmlns")
                            prefixes.emplace(p);
                    }
                }
            }
        }
        if (n.first_child()) {
            if (++depth > kMaxXmlDepth)
                throw PackageError(QStringLiteral("XML이 너무 깊게 중첩되었습니다"));
            n = n.first_child();
            continue;
        }
        // Climbs until some ancestor below node has a next sibling. Reaching node ends the walk,
        // so node's own siblings are never visited.
        while (n != node && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == node)
            break;
        n = n.next_sibling();
    }
    // Declarations already on node are kept. A prefix bound nowhere in the ancestors is left
    // undeclared, and "xml" is never collected since it is predefined.
    const pugi::xml_node parent = node.parent();
    for (const std::string& p : prefixes) {
        const std::string attribute = "xmlns:" + p;
        if (node.attribute(attribute.c_str()))
            continue;
        if (const char* ns = namespaceOf(parent, p))
            node.append_attribute(attribute.c_str()) = ns;
    }
    // The default namespace is copied only when some element below is unprefixed and node declares
    // none itself.
    if (usesDefault && !node.attribute("xmlns"))
        if (const char* ns = namespaceOf(parent, {}))
            node.append_attribute("xmlns") = ns;
    std::ostringstream out;
    // format_raw adds no indentation, so text content is printed without added whitespace. The
    // declaration is left off because the result is a fragment to be embedded.
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

} // namespace gatherly::xlsx
