// Copying sheets between workbooks: the parts a copied sheet reaches (drawings, charts, images)
// taken over under free names, what points nowhere (a missing or damaged part) left behind, and
// sheet names renamed in the series formulas of charts.

#include "xlsx/workbook_model.h"

#include "xlsx/formula.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_util.h"

#include <QStringDecoder>

#include <algorithm>
#include <sstream>
#include <unordered_set>

namespace gatherly::xlsx {

namespace {

bool startsWithUtf16Mark(const std::string& data)
{
    return data.size() >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF'));
}

// The root element a part of a known content type must have; empty for the rest.
std::string_view expectedRoot(const std::string& contentType)
{
    static const std::pair<std::string_view, std::string_view> kRoots[] = {
        {"application/vnd.openxmlformats-officedocument.drawing+xml", "wsDr"},
        {"application/vnd.openxmlformats-officedocument.drawingml.chart+xml", "chartSpace"},
        {"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml", "userShapes"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml", "comments"},
    };
    for (const auto& [type, root] : kRoots)
        if (contentType == type)
            return root;
    return {};
}

// Whether a part fits what a relationship of `relType` expects: its content type, and for XML a
// well-formed UTF-8 (or UTF-16) text with the root its content type calls for.
bool fits(const std::string& relType, const PackagePart& part)
{
    const std::string& type = part.contentType;
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"/drawing", "application/vnd.openxmlformats-officedocument.drawing+xml"},
        {"/vmlDrawing", "application/vnd.openxmlformats-officedocument.vmlDrawing"},
        {"/comments", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"},
        {"/chart", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"},
        {"/printerSettings", "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"},
    };
    for (const auto& [suffix, wanted] : kTypes)
        if (relType.ends_with(suffix) && type != wanted)
            return false;
    // A picture whose type the package never named (read as octet-stream) is still a picture.
    if (relType.ends_with("/image") && !type.starts_with("image/") && type != "application/octet-stream")
        return false;
    const bool xml = type.ends_with("+xml") || type.ends_with("/xml") || type.ends_with(".vmlDrawing");
    if (!xml)
        return true;
    if (!startsWithUtf16Mark(part.data)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(QByteArrayView(part.data.data(), static_cast<qsizetype>(part.data.size())));
        if (utf8.hasError())
            return false;
    }
    // VML is older markup that need not be well-formed XML; spreadsheet programs read it loosely.
    if (type.ends_with(".vmlDrawing"))
        return true;
    pugi::xml_document doc;
    if (!doc.load_buffer(part.data.data(), part.data.size(), pugi::parse_default | pugi::parse_declaration))
        return false;
    const std::string_view root = expectedRoot(type);
    return root.empty() || localName(doc.document_element()) == root;
}

} // namespace

size_t WorkbookModel::adoptParts(const WorkbookModel& from, std::vector<Relationship>& rels)
{
    const bool keepsCore = keepsCoreProperties(packageRels);
    std::unordered_map<std::string, std::string> newNames; // name in `from` -> name here
    std::unordered_set<std::string> given;                 // the names here of those
    std::unordered_map<std::string, bool> fitting;         // "type\npart" -> whether it fits
    NameHints hints;
    std::vector<std::string> queue;
    size_t dropped = 0;
    auto taken = [&](const std::string& n) { return parts.count(n) || given.count(n) || isReservedPart(n, keepsCore); };
    // False when the relationship points nowhere and is to be dropped.
    auto admit = [&](Relationship& r) {
        // A hyperlink's target is an address or a place in the workbook, never a part.
        if (r.external || r.type.ends_with("/hyperlink"))
            return true;
        const auto part = from.parts.find(r.target);
        if (part == from.parts.end())
            return false;
        const std::string key = r.type + '\n' + r.target;
        auto fit = fitting.find(key);
        if (fit == fitting.end())
            fit = fitting.emplace(key, fits(r.type, part->second)).first;
        if (!fit->second)
            return false;
        auto it = newNames.find(r.target);
        if (it == newNames.end()) {
            it = newNames.emplace(r.target, uniquePartName(r.target, taken, hints)).first;
            given.insert(it->second);
            queue.push_back(r.target);
        }
        r.target = it->second;
        return true;
    };
    auto admitAll = [&](std::vector<Relationship>& list) {
        const size_t before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(), [&](Relationship& r) { return !admit(r); }), list.end());
        dropped += before - list.size();
    };
    admitAll(rels);
    // Copied first, inserted after: `from` may be this workbook.
    std::vector<std::pair<std::string, PackagePart>> copies;
    for (size_t i = 0; i < queue.size(); ++i) {
        PackagePart copy = from.parts.at(queue[i]);
        admitAll(copy.rels);
        copies.emplace_back(newNames.at(queue[i]), std::move(copy));
    }
    for (auto& [name, part] : copies)
        parts.emplace(name, std::move(part));
    return dropped;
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
