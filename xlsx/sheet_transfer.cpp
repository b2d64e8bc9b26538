// Copying sheets between workbooks: the parts a copied sheet reaches (drawings, charts, images)
// taken over under free names, and sheet names renamed in the series formulas of charts.

#include "xlsx/workbook_model.h"

#include "xlsx/formula.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_util.h"

#include <sstream>
#include <unordered_set>

namespace gatherly::xlsx {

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
    editXmlPart(data, [&](pugi::xml_document& doc) {
        bool changed = false;
        for (pugi::xml_node n : chartFormulaElements(doc)) {
            const std::string text = n.text().get();
            const std::string renamed = renameSheetInFormula(text, from, to);
            if (renamed != text) {
                n.text().set(renamed.c_str());
                changed = true;
            }
        }
        return changed;
    });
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
    for (const std::string& name : partsReachedFrom(*this, *rels)) {
        PackagePart& part = parts.at(name);
        if (isChartPart(part))
            renameSheetInChartPart(part.data, from, to);
    }
}

} // namespace gatherly::xlsx
