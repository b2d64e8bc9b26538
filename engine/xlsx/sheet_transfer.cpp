// Copying sheets between workbooks: the parts a copied sheet reaches (drawings, charts, images)
// taken over under free names, and sheet names renamed in the series formulas of charts.

#include "engine/xlsx/workbook_model.h"

#include "engine/xlsx/formula.h"
#include "engine/xlsx/package_parts.h"
#include "engine/xlsx/xml_util.h"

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

} // namespace gatherly::xlsx
