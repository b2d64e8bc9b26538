// Reading a package into the model (WorkbookModel::load): content types, the workbook and its
// relationships, shared strings, styles, theme, the sheets in their order, defined names, and
// every other part the kept relationships reach, kept as it is.

#include "xlsx/workbook_model.h"

#include "xlsx/package_parts.h"
#include "xlsx/sheet_read.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <map>

namespace gatherly::xlsx {

namespace {

std::string resolveTarget(const std::string& base, const std::string& rawTarget)
{
    // Some Windows tools write targets with backslashes.
    std::string target = rawTarget;
    std::replace(target.begin(), target.end(), '\\', '/');
    if (!target.empty() && target.front() == '/')
        return resolveTarget(std::string(), target.substr(1));
    std::string dir = base.substr(0, base.rfind('/') + 1);
    std::string path = dir + target;
    // Fold "a/../b": targets are relative to the part's folder.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string piece = path.substr(start, slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// Every relationship of a part, external ones included, targets resolved to part names.
std::vector<Relationship> readAllRels(PackageReader& package, const std::string& part)
{
    std::vector<Relationship> rels;
    const std::string path = relsPathFor(part);
    if (!package.contains(path))
        return rels;
    std::string text = package.read(path);
    pugi::xml_document doc;
    parseXml(doc, text, path);
    for (pugi::xml_node r : doc.document_element().children("Relationship")) {
        Relationship rel;
        rel.id = r.attribute("Id").value();
        rel.type = r.attribute("Type").value();
        strictToTransitional(rel.type);
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        rel.target = rel.external ? r.attribute("Target").value() : resolveTarget(part, r.attribute("Target").value());
        if (rel.id.empty())
            continue;
        rels.push_back(std::move(rel));
    }
    return rels;
}

// Replaces r:id values in a kept element after its relationships were given new ids.
void renameRelIds(pugi::xml_node node, const std::unordered_map<std::string, std::string>& ids)
{
    struct Walker : pugi::xml_tree_walker {
        const std::unordered_map<std::string, std::string>* ids;
        bool for_each(pugi::xml_node& n) override
        {
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                const std::string_view name = a.name();
                if (name.size() > 3 && name.substr(name.size() - 3) == ":id")
                    if (auto it = ids->find(a.value()); it != ids->end())
                        a.set_value(it->second.c_str());
            }
            return true;
        }
    } walker;
    walker.ids = &ids;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == "r:id")
            if (auto it = ids.find(a.value()); it != ids.end())
                a.set_value(it->second.c_str());
    node.traverse(walker);
}

} // namespace

static std::unique_ptr<WorkbookModel> loadModel(PackageReader& package,
                                                const std::function<bool(const std::string&)>* wanted);

std::unique_ptr<WorkbookModel> WorkbookModel::load(PackageReader& package)
{
    return loadModel(package, nullptr);
}

std::unique_ptr<WorkbookModel> WorkbookModel::loadValues(PackageReader& package,
                                                         const std::function<bool(const std::string&)>& wanted)
{
    auto book = loadModel(package, &wanted);
    book->valuesOnly = true;
    return book;
}

// The whole workbook, or (with `wanted`) only the values of the worksheets it accepts.
static std::unique_ptr<WorkbookModel> loadModel(PackageReader& package, const std::function<bool(const std::string&)>* wanted)
{
    const bool whole = wanted == nullptr;
    auto book = std::make_unique<WorkbookModel>();
    book->sheets.clear();

    // Content types, for the parts kept as they are.
    std::unordered_map<std::string, std::string> overrides;
    if (whole && package.contains("[Content_Types].xml")) {
        std::string text = package.read("[Content_Types].xml");
        pugi::xml_document doc;
        parseXml(doc, text, "[Content_Types].xml");
        for (pugi::xml_node n : doc.document_element().children()) {
            if (localName(n) == "Default") {
                std::string ext = extensionOf(std::string("x.") + n.attribute("Extension").value());
                if (!ext.empty() && ext != "rels" && ext != "xml")
                    book->defaultContentTypes[ext] = n.attribute("ContentType").value();
            } else if (localName(n) == "Override") {
                std::string name = n.attribute("PartName").value();
                if (!name.empty() && name.front() == '/')
                    name.erase(0, 1);
                overrides[name] = n.attribute("ContentType").value();
            }
        }
    }

    std::string workbookPart;
    std::vector<Relationship> packageRels;
    for (Relationship& rel : readAllRels(package, "")) {
        if (!rel.external && endsWithText(rel.type, "/officeDocument"))
            workbookPart = rel.target;
        else if (!endsWithText(rel.type, "/extended-properties") && (rel.external || package.contains(rel.target)))
            // A package relationship to a part that is not there (a damaged file) is not kept: the
            // saved package would name a part it does not hold.
            packageRels.push_back(std::move(rel));
    }
    if (workbookPart.empty() || !package.contains(workbookPart))
        workbookPart = "xl/workbook.xml";
    if (!package.contains(workbookPart))
        throw PackageError(QStringLiteral("통합 문서 부분(xl/workbook.xml)이 없습니다. 엑셀 통합 문서가 아닙니다"));

    std::string workbookText = package.read(workbookPart);
    pugi::xml_document wb;
    parseXml(wb, workbookText, workbookPart);
    const pugi::xml_node root = wb.document_element();
    if (!isSpreadsheetRoot(root, "workbook"))
        throw PackageError(QStringLiteral("통합 문서 부분이 올바르지 않습니다"));
    std::vector<Relationship> allWorkbookRels = readAllRels(package, workbookPart);
    std::map<std::string, std::pair<std::string, std::string>> rels;
    for (const Relationship& r : allWorkbookRels)
        if (!r.external)
            rels[r.id] = {r.type, r.target};

    std::string sharedPart, stylesPart, themePart;
    for (const auto& [id, rel] : rels) {
        if (endsWithText(rel.first, "/sharedStrings"))
            sharedPart = rel.second;
        else if (endsWithText(rel.first, "/styles"))
            stylesPart = rel.second;
        else if (endsWithText(rel.first, "/theme"))
            themePart = rel.second;
    }
    // The workbook's other relationships are kept under ids of their own, so they never meet the
    // ids the engine gives its sheets; the calculation chain goes (it lists cells that change),
    // and so do sheets of kinds the engine does not keep and macros (the result is no .xlsm).
    std::unordered_map<std::string, std::string> workbookIds;
    for (Relationship& rel : allWorkbookRels) {
        // The calculation chain may go because every saved workbook asks for a full recalculation
        // on load. Chart and dialog sheets are kept as other sheets, and a VBA project as a part.
        static const char* const dropped[] = {"/worksheet", "/sharedStrings", "/styles",          "/theme",
                                              "/calcChain", "/xlMacrosheet",  "/xlIntlMacrosheet"};
        bool drop = false;
        for (const char* d : dropped)
            drop = drop || endsWithText(rel.type, d);
        if (drop)
            continue;
        const std::string id = "rIdK" + std::to_string(book->workbookRels.size() + 1);
        workbookIds[rel.id] = id;
        rel.id = id;
        book->workbookRels.push_back(std::move(rel));
    }
    for (size_t i = 0; i < packageRels.size(); ++i)
        packageRels[i].id = "rIdP" + std::to_string(i + 1);
    book->packageRels = std::move(packageRels);
    for (pugi::xml_node n = whole ? root.first_child() : pugi::xml_node(); n; n = n.next_sibling()) {
        const std::string_view name = localName(n);
        if (n.type() == pugi::node_element &&
            (name == "externalReferences" || name == "pivotCaches" || name == "extLst")) {
            renameRelIds(n, workbookIds);
            book->workbookExtras.emplace_back(std::string(name), verbatimXml(n));
        }
    }

    if (!sharedPart.empty() && package.contains(sharedPart)) {
        std::string text = package.read(sharedPart);
        pugi::xml_document doc;
        parseXml(doc, text, sharedPart);
        // Read as empty, a part of another kind would shift every text cell to nothing.
        if (!isSpreadsheetRoot(doc.document_element(), "sst"))
            throw PackageError(QStringLiteral("%1 부분이 공유 문자열 목록이 아닙니다").arg(partName(sharedPart)));
        for (pugi::xml_node si : doc.document_element().children("si")) {
            // Keep positions even for repeated texts: cells refer to them by index.
            const uint32_t at = static_cast<uint32_t>(book->strings.texts.size());
            std::string t = concatenatedText(si);
            if (si.child("r")) {
                std::string runs;
                for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling())
                    if (c.type() == pugi::node_element)
                        runs += verbatimXml(c);
                book->strings.richIndex.emplace(runs, at);
                book->strings.runs.resize(at + 1);
                book->strings.runs.back() = std::move(runs);
            } else {
                book->strings.index.emplace(t, at);
            }
            book->strings.texts.push_back(std::move(t));
        }
    }
    {
        // Each text costs its bytes, the string and an entry of the lookup table.
        size_t bytes = 0;
        for (const std::string& t : book->strings.texts)
            bytes += t.capacity() + sizeof(std::string) + 64;
        chargeModel(bytes, sharedPart);
    }
    if (whole && !stylesPart.empty() && package.contains(stylesPart)) {
        std::string text = package.read(stylesPart);
        pugi::xml_document doc;
        parseXml(doc, text, stylesPart);
        resolveAlternateContent(doc.document_element());
        book->styles.load(doc);
    }
    if (whole && !themePart.empty() && package.contains(themePart)) {
        book->theme = package.read(themePart);
        strictToTransitional(book->theme);
        book->themeRels = readAllRels(package, themePart);
    }

    book->date1904 = root.child("workbookPr").attribute("date1904").as_bool(false);
    if (pugi::xml_node p = root.child("workbookProtection"))
        book->workbookProtection = StyleTable::canonical(p, false);
    book->activeTab = root.child("bookViews").child("workbookView").attribute("activeTab").as_int(0);

    std::unordered_map<std::string, std::string> sheetParts; // part -> the sheet that has it
    // Where each <sheet> of the file went, by its position (defined names and the active tab count
    // every kind of sheet): a worksheet, another sheet, or nowhere.
    struct Placed {
        int worksheet = -1, other = -1;
    };
    std::vector<Placed> placed;
    for (pugi::xml_node s : root.child("sheets").children("sheet")) {
        auto sheet = std::make_shared<Sheet>();
        sheet->name = s.attribute("name").value();
        sheet->state = s.attribute("state").value();
        if (sheet->state == "visible")
            sheet->state.clear();
        const std::string rid = s.attribute("r:id").value();
        auto it = rels.find(rid);
        placed.emplace_back();
        if (it == rels.end())
            continue; // a dangling entry: no sheet to keep
        if (endsWithText(it->second.first, "/chartsheet") || endsWithText(it->second.first, "/dialogsheet")) {
            if (auto kept = workbookIds.find(rid); kept != workbookIds.end() && package.contains(it->second.second)) {
                placed.back().other = static_cast<int>(book->otherSheets.size());
                book->otherSheets.push_back({sheet->name, sheet->state, kept->second, book->sheets.size()});
            }
            continue;
        }
        if (!endsWithText(it->second.first, "/worksheet"))
            continue;
        if (!whole && !(*wanted)(sheet->name))
            continue;
        placed.back().worksheet = static_cast<int>(book->sheets.size());
        if (!package.contains(it->second.second))
            throw PackageError(
                QStringLiteral("시트 [%1] 의 부분(%2)이 없습니다")
                    .arg(QString::fromUtf8(sheet->name.data(), static_cast<qsizetype>(sheet->name.size())),
                         partName(it->second.second)));
        // One part under two sheet names would be loaded, kept and written twice over.
        if (auto [seen, added] = sheetParts.emplace(it->second.second, sheet->name); !added)
            throw PackageError(
                QStringLiteral("시트 [%1] 와(과) [%2] 이(가) 같은 부분(%3)을 가리킵니다")
                    .arg(QString::fromUtf8(seen->second.data(), static_cast<qsizetype>(seen->second.size())),
                         QString::fromUtf8(sheet->name.data(), static_cast<qsizetype>(sheet->name.size())),
                         partName(it->second.second)));
        std::string text = package.read(it->second.second);
        loadSheet(*book, *sheet, text, it->second.second);
        if (whole)
            sheet->rels = readAllRels(package, it->second.second);
        book->sheets.push_back(std::move(sheet));
    }
    if (!whole) {
        // Read for its values: the sheet asked for is found, or said missing, by its name.
        book->activeTab = 0;
        return book;
    }
    if (book->sheets.empty())
        throw PackageError(QStringLiteral("통합 문서에 워크시트가 없습니다"));
    // The active tab counts every sheet; here it names a worksheet (the next one after another sheet).
    if (book->activeTab >= 0 && book->activeTab < static_cast<int>(placed.size())) {
        int worksheet = static_cast<int>(book->sheets.size()) - 1;
        for (size_t i = static_cast<size_t>(book->activeTab); i < placed.size(); ++i)
            if (placed[i].worksheet >= 0) {
                worksheet = placed[i].worksheet;
                break;
            }
        book->activeTab = worksheet;
    }
    book->activeTab = std::clamp(book->activeTab, 0, static_cast<int>(book->sheets.size()) - 1);

    // Every part the kept relationships reach, walked breadth first (a hostile chain of parts
    // cannot exhaust the stack); a name the engine writes itself is given to none of them.
    const bool keepsCore = keepsCoreProperties(book->packageRels);
    std::unordered_map<std::string, std::string> loadedAs;
    std::vector<std::string> queue;
    std::unordered_map<std::string, bool> takenNames;
    NameHints hints;
    auto admit = [&](Relationship& rel) {
        if (rel.external)
            return;
        if (auto it = loadedAs.find(rel.target); it != loadedAs.end()) {
            rel.target = it->second;
            return;
        }
        if (!package.contains(rel.target) || rel.target == workbookPart)
            return;
        std::string name = rel.target;
        if (isReservedPart(name, keepsCore) || takenNames.count(name))
            name = uniquePartName(
                name,
                [&](const std::string& n) {
                    return isReservedPart(n, keepsCore) || takenNames.count(n) || package.contains(n);
                },
                hints);
        takenNames[name] = true;
        loadedAs[rel.target] = name;
        queue.push_back(rel.target);
        rel.target = std::move(name);
    };
    for (Relationship& r : book->packageRels)
        admit(r);
    for (Relationship& r : book->workbookRels)
        admit(r);
    for (Relationship& r : book->themeRels)
        admit(r);
    for (auto& sheet : book->sheets)
        for (Relationship& r : sheet->rels)
            admit(r);
    for (size_t i = 0; i < queue.size(); ++i) {
        const std::string original = queue[i];
        PackagePart part;
        part.data = package.read(original);
        if (auto it = overrides.find(original); it != overrides.end())
            part.contentType = it->second;
        else if (auto d = book->defaultContentTypes.find(extensionOf(original)); d != book->defaultContentTypes.end())
            part.contentType = d->second;
        else if (extensionOf(original) == "xml")
            part.contentType = "application/xml";
        else
            part.contentType = "application/octet-stream";
        chargeModel(part.data.size(), original);
        // Kept XML of a Strict workbook is written back transitional, as everything else is.
        if (endsWithText(part.contentType, "xml"))
            strictToTransitional(part.data);
        part.rels = readAllRels(package, original);
        for (Relationship& r : part.rels)
            admit(r);
        book->parts.emplace(loadedAs.at(original), std::move(part));
    }

    for (pugi::xml_node n : root.child("definedNames").children("definedName")) {
        DefinedName name;
        name.name = n.attribute("name").value();
        name.text = n.text().get();
        name.hidden = n.attribute("hidden").as_bool(false);
        if (pugi::xml_attribute local = n.attribute("localSheetId")) {
            // The position counts every sheet of the file, chart sheets included.
            const int i = local.as_int(-1);
            if (i < 0 || i >= static_cast<int>(placed.size()))
                continue;
            const Placed& at = placed[static_cast<size_t>(i)];
            if (at.worksheet >= 0)
                name.scope = book->sheets[static_cast<size_t>(at.worksheet)].get();
            else if (at.other >= 0)
                name.otherScope = at.other;
            else
                continue;
        }
        book->names.push_back(std::move(name));
    }
    return book;
}

} // namespace gatherly::xlsx
