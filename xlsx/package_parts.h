#pragma once
// What reading, writing and copying sheets between workbooks share about a package: part names
// and the relationship parts beside them, the names the engine writes itself, the free name a
// kept part takes, and the children of a worksheet that are kept as written (in the order the
// format requires). Internal to xlsx/.

#include "xlsx/workbook_model.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pugi {
class xml_node;
class xml_document;
} // namespace pugi

namespace gatherly::xlsx {

// Order of the worksheet's children that this engine writes; the format requires it.
inline constexpr const char* kExtrasBeforeMerges[] = {"sheetCalcPr",     "sheetProtection", "protectedRanges",
                                                      "scenarios",       "autoFilter",      "sortState",
                                                      "dataConsolidate", "customSheetViews"};
inline constexpr const char* kExtrasAfterMerges[] = {"phoneticPr", "conditionalFormatting", "dataValidations",
                                                     "hyperlinks", "printOptions"};
inline constexpr const char* kExtrasAfterPageSetup[] = {
    "headerFooter", "rowBreaks", "colBreaks",        "customProperties", "cellWatches", "ignoredErrors",
    "smartTags",    "drawing",   "legacyDrawing",    "legacyDrawingHF",  "drawingHF",   "picture",
    "oleObjects",   "controls",  "AlternateContent", "webPublishItems",  "tableParts",  "extLst"};

// Elements compared and carried in canonical form (attributes sorted, foreign extensions dropped).
bool isCanonicalExtra(std::string_view name);
// A worksheet child kept as written (or in canonical form) and written back in its place.
bool isKeptExtra(std::string_view name);

QString partName(const std::string& s);
bool endsWithText(std::string_view s, std::string_view suffix);
// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels"
std::string relsPathFor(const std::string& part);
// The extension of a part name in lower case; empty when it has none.
std::string extensionOf(const std::string& name);
bool keepsCoreProperties(const std::vector<Relationship>& packageRels);
// Names the engine writes itself; a kept part never takes one of them.
bool isReservedPart(const std::string& name, bool keepsCore);
// The value of a plain or rich text item (<si>, <is>): its <t>, or the <t> of its runs.
std::string concatenatedText(const pugi::xml_node& node);
// The parts `rels` reach in `book`, directly or through other parts, breadth first.
std::vector<std::string> partsReachedFrom(const WorkbookModel& book, const std::vector<Relationship>& rels);
// The formula elements of a chart part (<c:f>, <cx:f>, <c15:f> ... under any prefix), in document
// order, walked without recursion and no deeper than the parser's nesting cap.
std::vector<pugi::xml_node> chartFormulaElements(const pugi::xml_document& doc);
// Parses a kept XML part, lets `edit` change it, and writes it back when `edit` says it changed
// something; an unreadable part is left as it is.
void editXmlPart(std::string& data, const std::function<bool(pugi::xml_document&)>& edit);

// The model stays for as long as the workbook is open: charged to the load's budget for good.
void chargeModel(size_t bytes, const std::string& part);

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

} // namespace gatherly::xlsx
