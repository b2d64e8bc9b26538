// Package names and kept worksheet children shared by reading, writing and sheet copy: see
// package_parts.h.

#include "xlsx/package_parts.h"

#include "xlsx/package.h"
#include "xlsx/xml_util.h"

#include <pugixml.hpp>

#include <sstream>
#include <unordered_set>

namespace gatherly::xlsx {

// A linear, case-sensitive scan over eleven names, so "SheetPr" is not canonical.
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

// Canonical names count as kept too, and the three order arrays cover the rest; a child in none of
// them, such as "sheetData" or "mergeCells", is not a kept extra.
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

QString partName(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool endsWithText(std::string_view s, std::string_view suffix)
{
    // The size check comes first, so a suffix longer than `s` never reaches substr with a wrapped
    // start; an empty suffix matches any string.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string relsPathFor(const std::string& part)
{
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so "book.xml" becomes
    // "_rels/book.xml.rels".
    const size_t slash = part.rfind('/');
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

std::string extensionOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder, so "xl/a.b/c" has no extension, while
    // "xl/media/IMAGE1.PNG" gives "png".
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
    // Any "xl/worksheets/sheetN.xml" is reserved whatever N is; rfind from position 0 is a prefix
    // test.
    return name.rfind("xl/worksheets/sheet", 0) == 0 && endsWithText(name, ".xml");
}

std::string concatenatedText(const pugi::xml_node& node)
{
    // Plain <t>, or the runs <r><t> of rich text; phonetic runs (rPh) are not part of the value.
    if (pugi::xml_node t = node.child("t"))
        return t.text().get();
    // A run without a <t> adds nothing, since pugixml yields an empty string for the text of a
    // missing node.
    std::string out;
    for (pugi::xml_node r : node.children("r"))
        out += r.child("t").text().get();
    return out;
}

void chargeModel(size_t bytes, const std::string& part)
{
    // Outside an active budget the bytes are not counted at all.
    if (LoadBudget* b = LoadBudget::active())
        b->charge(bytes, part);
}

std::vector<std::string> partsReachedFrom(const WorkbookModel& book, const std::vector<Relationship>& rels)
{
    std::vector<std::string> queue;
    std::unordered_set<std::string> seen;
    auto reach = [&](const std::vector<Relationship>& list) {
        for (const Relationship& r : list)
            if (!r.external && book.parts.count(r.target) && seen.insert(r.target).second)
                queue.push_back(r.target);
    };
    reach(rels);
    // The queue grows while it is walked, so an index loop visits the parts reach appends, giving
    // breadth-first order.
    for (size_t i = 0; i < queue.size(); ++i)
        reach(book.parts.at(queue[i]).rels);
    return queue;
}

void editXmlPart(std::string& data, const std::function<bool(pugi::xml_document&)>& edit)
{
    pugi::xml_document doc;
    // parse_ws_pcdata keeps whitespace-only text such as a lone space, and parse_declaration keeps
    // the declaration for the save.
    if (!doc.load_buffer(data.data(), data.size(),
                         pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata) ||
        !edit(doc))
        return;
    std::ostringstream out;
    // format_raw adds no indentation or line breaks of its own.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    data = out.str();
}

std::vector<pugi::xml_node> chartFormulaElements(const pugi::xml_document& doc)
{
    std::vector<pugi::xml_node> out;
    int depth = 0;
    for (pugi::xml_node n = doc.first_child(); n;) {
        if (n.type() == pugi::node_element && localName(n) == "f")
            out.push_back(n);
        // At the depth cap, children are skipped rather than visited, so elements deeper than
        // kMaxXmlDepth are never collected.
        if (n.first_child() && depth < kMaxXmlDepth) {
            ++depth;
            n = n.first_child();
            continue;
        }
        // This climbs until a node with a next sibling is found; leaving the last top-level node
        // reaches the document node, whose parent is null, which ends the walk.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
    return out;
}

} // namespace gatherly::xlsx
