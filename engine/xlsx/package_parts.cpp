// Package names and kept worksheet children shared by reading, writing and sheet copy: see
// package_parts.h.

#include "engine/xlsx/package_parts.h"

#include "engine/xlsx/package.h"
#include "engine/xlsx/xml_util.h"

#include <pugixml.hpp>

namespace gatherly::xlsx {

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

QString partName(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool endsWithText(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string relsPathFor(const std::string& part)
{
    const size_t slash = part.rfind('/');
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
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

void chargeModel(size_t bytes, const std::string& part)
{
    if (LoadBudget* b = LoadBudget::active())
        b->charge(bytes, part);
}

} // namespace gatherly::xlsx
