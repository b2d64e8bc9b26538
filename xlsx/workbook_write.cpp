// Writing the model out as a package (WorkbookModel::save): content types, relationships, the
// workbook, shared strings, styles, theme, each worksheet (cells, shared and array formulas,
// views, columns, merges, page set-up, kept children) and the kept parts still reached.

#include "xlsx/workbook_model.h"

#include "xlsx/formula.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace gatherly::xlsx {

namespace {

// The main namespace is the default namespace of the workbook part, of each worksheet and of the
// shared-string part. The relationships namespace is bound to the prefix r so that r:id attributes
// resolve.
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The target of a relationship as written in the rels part of `fromPart`: relative to its folder.
std::string relativeTarget(const std::string& fromPart, const std::string& target)
{
    // The folder keeps its trailing slash. For the root rels, fromPart is empty, so rfind gives
    // npos and adding 1 wraps to 0; dir is then empty and the target comes back unchanged.
    const std::string dir = fromPart.substr(0, fromPart.rfind('/') + 1);
    // common grows only at a slash, so a folder name that merely starts the same way is not
    // counted as shared. Example: fromPart "xl/worksheets/sheet1.xml" and target
    // "xl/drawings/drawing1.xml" share "xl/", so common is 3.
    size_t common = 0;
    for (size_t i = 0; i < dir.size() && i < target.size() && dir[i] == target[i]; ++i)
        if (dir[i] == '/')
            common = i + 1;
    std::string out;
    // Each folder of dir past the shared prefix costs one step up. In the example, "worksheets/"
    // holds one slash, which gives "../drawings/drawing1.xml".
    for (size_t i = common; i < dir.size(); ++i)
        if (dir[i] == '/')
            out += "../";
    return out + target.substr(common);
}

// Builds a whole relationships part. Internal targets are held as package paths and are made
// relative to fromPart. External targets are written exactly as stored and marked with TargetMode
// External.
std::string relsXml(const std::vector<Relationship>& rels, const std::string& fromPart)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship& r : rels) {
        out += "<Relationship Id=\"";
        // Id, Type and Target all pass through attribute escaping, so quotes and ampersands in
        // kept values cannot break the element.
        appendEscaped(out, r.id, true);
        out += "\" Type=\"";
        appendEscaped(out, r.type, true);
        out += "\" Target=\"";
        appendEscaped(out, r.external ? r.target : relativeTarget(fromPart, r.target), true);
        out += r.external ? "\" TargetMode=\"External\"/>" : "\"/>";
    }
    return out + "</Relationships>";
}

// How the shared formulas of a sheet are written: a group whose master cell still holds it is
// written as a group again (the master with its text and the block, the other cells by number);
// the cells of a group that lost its master each get their own text.
struct SharedWriting {
    // si is the number written in the si attribute. It stays -1 unless planSharedFormulas finds
    // the group's master. block is the bounding rectangle of every cell on the sheet that uses the
    // group's formula index.
    struct Group {
        int si = -1; // -1: written cell by cell
        RangeRef block{};
    };
    // Keyed by the formula index that each member cell holds in Cell::formula.
    std::unordered_map<int32_t, Group> groups;
};

// Works in two passes: first it bounds each group over all rows, then it numbers only the groups
// whose master is still in place.
SharedWriting planSharedFormulas(const Sheet& sheet)
{
    SharedWriting plan;
    // With no shared formulas, the plan stays empty and appendCell skips the group lookup
    // entirely.
    if (sheet.sharedFormulas.empty())
        return plan;
    for (const Row& r : sheet.rows)
        for (const Cell& c : r.cells) {
            // Only indices that are keys of sharedFormulas join a group. Plain, array and
            // data-table formulas are left to appendCell.
            if (c.formula < 0 || !sheet.sharedFormulas.count(c.formula))
                continue;
            auto [it, added] = plan.groups.try_emplace(c.formula);
            RangeRef& b = it->second.block;
            // On first sight the block is the cell itself, so the min/max step never mixes in the
            // zeroed default. Example: C2 and A5 in one group give rows 2..5 and columns 1..3,
            // which is A2:C5.
            if (added)
                b = {r.index, c.col, r.index, c.col};
            b = {std::min(b.firstRow, r.index), std::min(b.firstCol, c.col), std::max(b.lastRow, r.index),
                 std::max(b.lastCol, c.col)};
        }
    std::vector<int32_t> withMaster;
    for (auto& [index, group] : plan.groups) {
        const Sheet::SharedFormula& m = sheet.sharedFormulas.at(index);
        const Cell* master = sheet.findCell(m.row, m.col);
        // The master counts only if a cell exists at the recorded position and still carries the
        // same formula index. An overwritten master leaves si at -1.
        if (master && master->formula == index)
            withMaster.push_back(index);
    }
    // Sorting by formula index numbers the groups 0, 1, 2… independently of the unordered_map's
    // iteration order, so repeated saves give the same si values.
    std::sort(withMaster.begin(), withMaster.end());
    for (size_t i = 0; i < withMaster.size(); ++i)
        plan.groups[withMaster[i]].si = static_cast<int>(i);
    return plan;
}

// Writes one <c> element. Formula kinds are tried in a fixed order: array, data table, shared,
// then plain. The first match writes the <f> and clears hasFormula, so later kinds are skipped.
// wroteFormula records that some <f> was written.
void appendCell(std::string& out, const Sheet& sheet, const WorkbookModel& book, int row, const Cell& c,
                const SharedWriting& shared)
{
    out += "<c r=\"";
    out += columnName(c.col);
    char digits[16];
    // The row number is formatted into a stack buffer with to_chars, which avoids building a
    // temporary string for every cell.
    auto res = std::to_chars(digits, digits + sizeof digits, row);
    out.append(digits, res.ptr);
    out += '"';
    // Style 0 is the default format and is left out.
    if (c.style) {
        out += " s=\"";
        res = std::to_chars(digits, digits + sizeof digits, c.style);
        out.append(digits, res.ptr);
        out += '"';
    }
    bool hasFormula = c.formula >= 0;
    bool wroteFormula = false;
    switch (c.type) {
    // A string cell with a formula carries its text inline (t="str"). Without a formula, its value
    // is an index into the shared-string part (t="s"). Number and empty cells get no t attribute.
    case CellType::String: out += hasFormula ? " t=\"str\"" : " t=\"s\""; break;
    case CellType::Boolean: out += " t=\"b\""; break;
    case CellType::Error: out += " t=\"e\""; break;
    default: break;
    }
    // An empty cell with no formula is self-closed and keeps only its reference and style.
    if (c.type == CellType::Empty && !hasFormula) {
        out += "/>";
        return;
    }
    out += '>';
    if (hasFormula && !sheet.arrayRefs.empty())
        if (auto it = sheet.arrayRefs.find(c.formula); it != sheet.arrayRefs.end()) {
            // The array's ref text is stored ready to use and is appended unescaped. The formula
            // text itself is escaped.
            out += "<f t=\"array\" ref=\"" + it->second + "\">";
            appendEscaped(out, sheet.formulas[static_cast<size_t>(c.formula)], false);
            out += "</f>";
            hasFormula = false;
            wroteFormula = true;
        }
    if (hasFormula && !sheet.dataTables.empty())
        if (auto it = sheet.dataTables.find(c.formula); it != sheet.dataTables.end()) {
            // The stored value already holds the remaining attributes of the data-table formula,
            // so it is appended as it is and no formula text follows.
            out += "<f t=\"dataTable\"" + it->second + "/>";
            hasFormula = false;
            wroteFormula = true;
        }
    if (hasFormula && !shared.groups.empty())
        if (auto it = shared.groups.find(c.formula); it != shared.groups.end()) {
            const Sheet::SharedFormula& m = sheet.sharedFormulas.at(c.formula);
            // In a group without a master, each member writes the text that Sheet::formulaText
            // gives for its own row and cell.
            if (it->second.si < 0) {
                out += "<f>";
                appendEscaped(out, sheet.formulaText(row, c), false);
                out += "</f>";
            } else if (m.row == row && m.col == c.col) {
                out += "<f t=\"shared\" ref=\"" + rangeName(it->second.block) + "\" si=\"" +
                       std::to_string(it->second.si) + "\">";
                appendEscaped(out, sheet.formulas[static_cast<size_t>(c.formula)], false);
                out += "</f>";
            } else {
                out += "<f t=\"shared\" si=\"" + std::to_string(it->second.si) + "\"/>";
            }
            hasFormula = false;
            wroteFormula = true;
        }
    if (hasFormula) {
        out += "<f>";
        appendEscaped(out, sheet.formulas[static_cast<size_t>(c.formula)], false);
        out += "</f>";
    }
    switch (c.type) {
    case CellType::Number:
        out += "<v>";
        appendDouble(out, c.number);
        out += "</v>";
        break;
    // Booleans are held in number; any non-zero value is written as 1.
    case CellType::Boolean: out += c.number != 0 ? "<v>1</v>" : "<v>0</v>"; break;
    case CellType::String:
        out += "<v>";
        // hasFormula is still true here only for plain formulas, and wroteFormula covers the other
        // kinds. In both cases t="str" was chosen above, so the value must be the text itself
        // rather than an index.
        if (hasFormula || wroteFormula) {
            appendEscaped(out, book.strings.texts[c.text], false);
        } else {
            // With no formula, c.text is written as the index into strings.texts. This matches the
            // order in which save writes the shared-string part.
            res = std::to_chars(digits, digits + sizeof digits, c.text);
            out.append(digits, res.ptr);
        }
        out += "</v>";
        break;
    case CellType::Error:
        out += "<v>";
        // Error cells keep their error text in strings.texts and always write it inline.
        appendEscaped(out, book.strings.texts[c.text], false);
        out += "</v>";
        break;
    case CellType::Empty: break;
    }
    out += "</c>";
}

// The sheet views as read, with the engine's own settings put into the first view: tab selection,
// zoom, and the selection of the active pane. Everything else (frozen or split panes, grid lines,
// page-layout views, further views) stays as it was. False when there is nothing kept to write.
bool appendKeptSheetViews(std::string& out, const Sheet& sheet, bool tabSelected)
{
    // The kept views are parsed again on each save. A parse failure, or a missing first sheetView,
    // returns false, and saveSheet then writes a generated view instead.
    if (sheet.sheetViewsXml.empty())
        return false;
    std::string text = sheet.sheetViewsXml;
    pugi::xml_document doc;
    try {
        parseXml(doc, text, "sheetViews");
    } catch (const PackageError&) {
        return false;
    }
    pugi::xml_node views = doc.document_element();
    pugi::xml_node view = views.child("sheetView");
    if (!view)
        return false;
    // Overwrites an attribute where it already exists, so its position is kept. Otherwise it
    // appends the attribute at the end.
    auto set = [](pugi::xml_node n, const char* name, const std::string& value) {
        pugi::xml_attribute a = n.attribute(name);
        if (!a)
            a = n.append_attribute(name);
        a.set_value(value.c_str());
    };
    if (tabSelected)
        set(view, "tabSelected", "1");
    else
        view.remove_attribute("tabSelected");
    // A zoom of 100 is the default, so zoomScale is removed; a zoomScaleNormal that was read in
    // stays.
    if (sheet.zoom != 100) {
        set(view, "zoomScale", std::to_string(sheet.zoom));
        set(view, "zoomScaleNormal", std::to_string(sheet.zoom));
    } else {
        view.remove_attribute("zoomScale");
    }
    // activePane is empty when the view has no pane. A pane that has no activePane attribute
    // counts as topLeft.
    const std::string activePane =
        view.child("pane") ? view.child("pane").attribute("activePane").as_string("topLeft") : "";
    pugi::xml_node selection;
    // A selection without a pane attribute counts as topLeft. If several selections match, the
    // last one wins.
    for (pugi::xml_node s : view.children("selection"))
        if (std::string_view(s.attribute("pane").as_string("topLeft")) == (activePane.empty() ? "topLeft" : activePane))
            selection = s;
    if (!selection) {
        // A selection follows the pane and comes before pivot selections and extensions.
        pugi::xml_node before = view.child("pivotSelection") ? view.child("pivotSelection") : view.child("extLst");
        selection = before ? view.insert_child_before("selection", before) : view.append_child("selection");
        // topLeft is the default pane and is never written out.
        if (!activePane.empty() && activePane != "topLeft")
            set(selection, "pane", activePane);
    }
    set(selection, "activeCell", cellName(sheet.activeCell.row, sheet.activeCell.col));
    // activeCellId picks one range out of sqref. Since sqref is replaced below by a single range,
    // the old index is dropped.
    selection.remove_attribute("activeCellId");
    set(selection, "sqref", rangeName(sheet.selection));
    std::ostringstream printed;
    // Raw output with no declaration, because the text goes inside the worksheet element that is
    // already being written.
    views.print(printed, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    out += printed.str();
    return true;
}

// The sheet's XML goes to `writer` as the part `name`, in pieces of about a megabyte: each is
// compressed while the next is built, and a sheet of many thousand rows is never held whole.
void saveSheet(PackageWriter& writer, const std::string& name, const Sheet& sheet, const WorkbookModel& book,
               bool tabSelected)
{
    // The buffer size is checked only after a whole row, so a piece can overrun kPiece by one row.
    // The 64 KiB reserve headroom covers that.
    constexpr size_t kPiece = 1024 * 1024;
    writer.beginPart(name);
    std::string out;
    out.reserve(kPiece + 64 * 1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    out += kMainNs;
    out += "\" xmlns:r=\"";
    out += kRelNs;
    out += "\"";
    // Namespaces collected on reading are declared again and listed in mc:Ignorable. r and mc are
    // skipped because r is declared above and mc is added below.
    if (!sheet.ignorableNamespaces.empty()) {
        std::string list;
        for (const auto& [prefix, uri] : sheet.ignorableNamespaces) {
            if (prefix == "r" || prefix == "mc")
                continue;
            out += " xmlns:" + prefix + "=\"";
            appendEscaped(out, uri, true);
            out += "\"";
            list += (list.empty() ? "" : " ") + prefix;
        }
        if (!list.empty())
            out += " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"" + list +
                   "\"";
    }
    out += ">";
    // Appends every kept child with the given element name, in stored order. It is called at fixed
    // points so that the children land in schema order.
    auto extras = [&](std::string_view name) {
        for (const auto& [n, xml] : sheet.extras)
            if (n == name)
                out += xml;
    };
    extras("sheetPr");

    // Rows are taken as sorted by index, with cells sorted by column, so front() and back() give
    // each row's column bounds. 0 means unset. Example: row 3 holding B..D and row 7 holding A..B
    // give A3:D7.
    int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
    for (const Row& r : sheet.rows) {
        if (r.cells.empty())
            continue;
        if (!minRow)
            minRow = r.index;
        maxRow = r.index;
        minCol = minCol ? std::min(minCol, r.cells.front().col) : r.cells.front().col;
        maxCol = std::max(maxCol, r.cells.back().col);
    }
    out += "<dimension ref=\"";
    // A sheet without any cells declares A1.
    out += minRow ? rangeName({minRow, minCol, maxRow, maxCol}) : "A1";
    out += "\"/>";
    // The fallback writes one view with workbookViewId 0 and a single selection built from the
    // engine's active cell and selection.
    if (!appendKeptSheetViews(out, sheet, tabSelected)) {
        out += "<sheetViews><sheetView";
        if (tabSelected)
            out += " tabSelected=\"1\"";
        if (sheet.zoom != 100)
            out += " zoomScale=\"" + std::to_string(sheet.zoom) + "\" zoomScaleNormal=\"" + std::to_string(sheet.zoom) +
                   "\"";
        out += " workbookViewId=\"0\"><selection activeCell=\"" + cellName(sheet.activeCell.row, sheet.activeCell.col) +
               "\" sqref=\"" + rangeName(sheet.selection) + "\"/></sheetView></sheetViews>";
    }
    out += "<sheetFormatPr baseColWidth=\"" + std::to_string(sheet.baseColWidth) + "\"";
    // defaultColWidth is written only when it is positive.
    if (sheet.defaultColWidth > 0)
        out += " defaultColWidth=\"" + formatDouble(sheet.defaultColWidth) + "\"";
    out += " defaultRowHeight=\"" + formatDouble(sheet.defaultRowHeight) + "\"/>";
    if (!sheet.columns.empty()) {
        out += "<cols>";
        for (const ColumnInfo& c : sheet.columns) {
            out += "<col min=\"" + std::to_string(c.first) + "\" max=\"" + std::to_string(c.last) + "\"";
            // A width is required by some readers; the default width stands in when none was set.
            out += " width=\"" + formatDouble(c.width > 0 ? c.width : sheet.columnWidth(0)) + "\"";
            if (c.style >= 0)
                out += " style=\"" + std::to_string(c.style) + "\"";
            // customWidth marks only widths that were actually set, not the default written in
            // their place.
            if (c.width > 0)
                out += " customWidth=\"1\"";
            if (c.hidden)
                out += " hidden=\"1\"";
            if (c.outline)
                out += " outlineLevel=\"" + std::to_string(c.outline) + "\"";
            out += "/>";
        }
        out += "</cols>";
    }
    out += "<sheetData>";
    // The plan is made once per sheet, before any row is written, because group numbers and blocks
    // must be known when each master cell is reached.
    const SharedWriting shared = planSharedFormulas(sheet);
    for (const Row& r : sheet.rows) {
        // A negative height or style means unset. A row with no cells, no height, no hidden flag
        // and no style carries nothing and is skipped.
        if (r.cells.empty() && r.height < 0 && !r.hidden && r.style < 0)
            continue;
        out += "<row r=\"";
        char digits[16];
        auto res = std::to_chars(digits, digits + sizeof digits, r.index);
        out.append(digits, res.ptr);
        out += '"';
        if (r.style >= 0)
            out += " s=\"" + std::to_string(r.style) + "\" customFormat=\"1\"";
        if (r.height >= 0) {
            out += " ht=\"";
            appendDouble(out, r.height);
            out += "\" customHeight=\"1\"";
        }
        if (r.hidden)
            out += " hidden=\"1\"";
        // A row kept only for its attributes is self-closed.
        if (r.cells.empty()) {
            out += "/>";
            continue;
        }
        out += '>';
        for (const Cell& c : r.cells)
            appendCell(out, sheet, book, r.index, c, shared);
        out += "</row>";
        // Once the buffer reaches kPiece, the piece is moved to the writer and a fresh buffer with
        // the same reserve is started.
        if (out.size() >= kPiece) {
            writer.appendToPart(std::move(out));
            out = std::string();
            out.reserve(kPiece + 64 * 1024);
        }
    }
    out += "</sheetData>";
    // Kept children named in kExtrasBeforeMerges go between sheetData and mergeCells; the next two
    // lists place the rest around mergeCells and pageSetup.
    for (const char* n : kExtrasBeforeMerges)
        extras(n);
    if (!sheet.merges.empty()) {
        // count is always the number of merge ranges that follow.
        out += "<mergeCells count=\"" + std::to_string(sheet.merges.size()) + "\">";
        for (const RangeRef& m : sheet.merges)
            out += "<mergeCell ref=\"" + rangeName(m) + "\"/>";
        out += "</mergeCells>";
    }
    for (const char* n : kExtrasAfterMerges)
        extras(n);
    const Margins& m = sheet.margins;
    // All six margins are always written, whether or not they differ from the defaults.
    out += "<pageMargins left=\"" + formatDouble(m.left) + "\" right=\"" + formatDouble(m.right) + "\" top=\"" +
           formatDouble(m.top) + "\" bottom=\"" + formatDouble(m.bottom) + "\" header=\"" + formatDouble(m.header) +
           "\" footer=\"" + formatDouble(m.footer) + "\"/>";
    // paperSize is always written and scale only when it differs from 100. Other attributes kept
    // from reading follow, and orientation comes last: 2 gives landscape and any other value gives
    // portrait.
    out += "<pageSetup paperSize=\"" + std::to_string(sheet.pageSetup.paperSize) + "\"";
    if (sheet.pageSetup.scale != 100)
        out += " scale=\"" + std::to_string(sheet.pageSetup.scale) + "\"";
    for (const auto& [n, v] : sheet.pageSetup.otherAttributes) {
        out += ' ' + n + "=\"";
        appendEscaped(out, v, true);
        out += '"';
    }
    out += sheet.pageSetup.orientation == 2 ? " orientation=\"landscape\"/>" : " orientation=\"portrait\"/>";
    for (const char* n : kExtrasAfterPageSetup)
        extras(n);
    out += "</worksheet>";
    // The final piece carries the closing tag; endPart then closes the part.
    writer.appendToPart(std::move(out));
    writer.endPart();
}

} // namespace

// Builds the whole package in one call. It finds the kept parts still reached, then writes content
// types, the root rels and docProps, the workbook and its rels, styles, theme, shared strings,
// each sheet with its rels, and finally the kept parts. The zip comes back from finish().
std::string WorkbookModel::save() const
{
    auto writer = newZipPackage();
    // When the package rels already point to core properties, no core.xml is generated here, and
    // neither its rId2 nor its override is written.
    const bool keepsCore = keepsCoreProperties(packageRels);

    // The kept parts still reached from the package, the workbook or a sheet: a deleted sheet's
    // drawings go with it.
    std::vector<std::string> kept;
    // seen stops duplicates and also stops parts that reach each other from being added again.
    std::unordered_map<std::string, bool> seen;
    auto reach = [&](const std::vector<Relationship>& rels) {
        for (const Relationship& r : rels)
            if (!r.external && parts.count(r.target) && seen.emplace(r.target, true).second)
                kept.push_back(r.target);
    };
    reach(packageRels);
    reach(workbookRels);
    if (!theme.empty())
        reach(themeRels);
    for (const auto& sheet : sheets)
        reach(sheet->rels);
    // kept grows while it is walked by index, so chains of parts are followed to the end; an
    // iterator would be invalidated by push_back.
    for (size_t i = 0; i < kept.size(); ++i)
        reach(parts.at(kept[i]).rels);

    // std::map keeps the Default entries sorted by extension. rels and xml are always present.
    std::map<std::string, std::string> defaults = {{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                                                   {"xml", "application/xml"}};
    std::string keptOverrides;
    for (const std::string& name : kept) {
        const PackagePart& part = parts.at(name);
        const std::string ext = extensionOf(name);
        auto it = defaults.find(ext);
        // A new extension takes its type from defaultContentTypes when that table knows it;
        // otherwise it takes the type of the first kept part that has it. Example: two kept parts
        // ending in .bin with different types: the first sets the default and the second gets an
        // Override.
        if (it == defaults.end() && !ext.empty()) {
            auto known = defaultContentTypes.find(ext);
            it = defaults.emplace(ext, known != defaultContentTypes.end() ? known->second : part.contentType).first;
        }
        // Parts without an extension have no default, so each of them always gets an Override.
        if (it == defaults.end() || it->second != part.contentType) {
            keptOverrides += "<Override PartName=\"/";
            appendEscaped(keptOverrides, name, true);
            keptOverrides += "\" ContentType=\"";
            appendEscaped(keptOverrides, part.contentType, true);
            keptOverrides += "\"/>";
        }
    }
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [ext, type] : defaults) {
        types += "<Default Extension=\"";
        appendEscaped(types, ext, true);
        types += "\" ContentType=\"";
        appendEscaped(types, type, true);
        types += "\"/>";
    }
    // Parts generated here always get explicit overrides, whatever the defaults say.
    types += "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "<Override PartName=\"/xl/sharedStrings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
             "<Override PartName=\"/docProps/app.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    if (!keepsCore)
        types += "<Override PartName=\"/docProps/core.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
    if (!theme.empty())
        types += "<Override PartName=\"/xl/theme/theme1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    // Worksheets are named sheet1..N by their position in sheets. The rels and the saveSheet loop
    // below use the same numbering.
    for (size_t i = 0; i < sheets.size(); ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += keptOverrides;
    types += "</Types>";
    writer->add("[Content_Types].xml", std::move(types));

    // rId1 and rId3 are fixed, and rId2 is added only when core properties are generated. The
    // package's own rels are appended after them as they are.
    std::vector<Relationship> rootRels = {
        {"rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
         "xl/workbook.xml", false},
        {"rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
         "docProps/app.xml", false}};
    if (!keepsCore)
        rootRels.push_back({"rId2",
                            "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                            "docProps/core.xml", false});
    for (const Relationship& r : packageRels)
        rootRels.push_back(r);
    // An empty fromPart leaves the root targets as package paths.
    writer->add("_rels/.rels", relsXml(rootRels, ""));
    if (!keepsCore)
        writer->add(
            "docProps/core.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>Gatherly</dc:creator></cp:coreProperties>");
    writer->add("docProps/app.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                "<Application>Gatherly</Application></Properties>");

    // Returns every kept workbook child with that name, concatenated, or an empty string if there
    // is none.
    auto workbookExtra = [&](std::string_view name) {
        std::string out;
        for (const auto& [n, xml] : workbookExtras)
            if (n == name)
                out += xml;
        return out;
    };
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"";
    wb += kMainNs;
    wb += "\" xmlns:r=\"";
    wb += kRelNs;
    wb += "\"><workbookPr";
    if (date1904)
        wb += " date1904=\"1\"";
    // The tab shown on opening is a visible one: a hidden sheet made active (it was active in the
    // file, or an operation activated it) gives way to the next visible sheet, or the one before.
    size_t shownTab =
        activeTab >= 0 && activeTab < static_cast<int>(sheets.size()) ? static_cast<size_t>(activeTab) : 0;
    bool movedTab = false;
    // An empty state means visible. The search steps outward and tries the next sheet before the
    // previous one. For d greater than shownTab, shownTab - d wraps around as size_t and fails the
    // size check. Example: four sheets, active 1 and 2 hidden, 0 visible: d=1 tries 2, then 0, and
    // picks 0.
    if (!sheets[shownTab]->state.empty()) {
        for (size_t d = 1; d < sheets.size() && !movedTab; ++d)
            for (const size_t i : {shownTab + d, shownTab - d})
                if (i < sheets.size() && sheets[i]->state.empty()) {
                    shownTab = i;
                    movedTab = true;
                    break;
                }
    }
    // Worksheets and the other sheets in one order: each other sheet before the worksheet it stood
    // before. Positions in this order are what the active tab and local names count.
    std::vector<int> worksheetAt(sheets.size()), otherAt(otherSheets.size());
    std::string sheetList;
    std::vector<Relationship> bookRels;
    int position = 0;
    // sheetId is the 1-based position after the increment. The positions recorded just before each
    // call are therefore 0-based. Example: one other sheet before worksheet 0 gives otherAt[0]=0,
    // worksheetAt[0]=1 and sheetIds 1 and 2.
    auto addSheetEntry = [&](const std::string& name, const std::string& state, const std::string& relId) {
        sheetList += "<sheet name=\"";
        appendEscaped(sheetList, name, true);
        sheetList += "\" sheetId=\"" + std::to_string(++position) + "\"";
        if (!state.empty())
            sheetList += " state=\"" + state + "\"";
        sheetList += " r:id=\"" + relId + "\"/>";
    };
    // The loop runs up to sheets.size() inclusive, and before is clamped, so other sheets placed
    // at or past the end come after the last worksheet.
    for (size_t i = 0; i <= sheets.size(); ++i) {
        for (size_t o = 0; o < otherSheets.size(); ++o) {
            if (std::min(otherSheets[o].before, sheets.size()) != i)
                continue;
            otherAt[o] = position;
            addSheetEntry(otherSheets[o].name, otherSheets[o].state, otherSheets[o].relId);
        }
        if (i == sheets.size())
            break;
        const std::string id = std::to_string(i + 1);
        worksheetAt[i] = position;
        // Worksheets take rId1..rIdN, matching their part numbers. Other sheets keep the relId
        // that points into workbookRels.
        addSheetEntry(sheets[i]->name, sheets[i]->state, "rId" + id);
        bookRels.push_back({"rId" + id, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                            "xl/worksheets/sheet" + id + ".xml", false});
    }
    // activeTab counts positions in the combined list, so other sheets placed earlier shift it.
    const int tab = worksheetAt[static_cast<size_t>(shownTab)];
    wb += "/>" + workbookProtection + "<bookViews><workbookView activeTab=\"" + std::to_string(tab) +
          "\"/></bookViews><sheets>" + sheetList + "</sheets>";
    wb += workbookExtra("externalReferences");
    std::string definedNames;
    for (const DefinedName& n : names) {
        int local = -1;
        // A name scoped to a worksheet that is no longer in sheets, or to an other-sheet index out
        // of range, is dropped. A valid scope is turned into a position in the combined list.
        if (n.scope) {
            local = sheetIndexOf(n.scope);
            if (local < 0)
                continue;
            local = worksheetAt[static_cast<size_t>(local)];
        } else if (n.otherScope >= 0) {
            if (n.otherScope >= static_cast<int>(otherSheets.size()))
                continue;
            local = otherAt[static_cast<size_t>(n.otherScope)];
        }
        definedNames += "<definedName name=\"";
        appendEscaped(definedNames, n.name, true);
        definedNames += "\"";
        if (local >= 0)
            definedNames += " localSheetId=\"" + std::to_string(local) + "\"";
        if (n.hidden)
            definedNames += " hidden=\"1\"";
        definedNames += ">";
        appendEscaped(definedNames, n.text, false);
        definedNames += "</definedName>";
    }
    if (!definedNames.empty())
        wb += "<definedNames>" + definedNames + "</definedNames>";
    // Cached values are computed here, but a spreadsheet program should still recalculate on load.
    wb += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>";
    wb += workbookExtra("pivotCaches");
    wb += workbookExtra("extLst");
    wb += "</workbook>";
    writer->add("xl/workbook.xml", std::move(wb));

    const size_t n = sheets.size();
    // Styles, shared strings and theme take rIds N+1, N+2 and N+3, right after the worksheets.
    // workbookRels are appended unchanged.
    bookRels.push_back({"rId" + std::to_string(n + 1),
                        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "xl/styles.xml",
                        false});
    bookRels.push_back({"rId" + std::to_string(n + 2),
                        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
                        "xl/sharedStrings.xml", false});
    if (!theme.empty())
        bookRels.push_back({"rId" + std::to_string(n + 3),
                            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
                            "xl/theme/theme1.xml", false});
    for (const Relationship& r : workbookRels)
        bookRels.push_back(r);
    writer->add("xl/_rels/workbook.xml.rels", relsXml(bookRels, "xl/workbook.xml"));
    writer->add("xl/styles.xml", styles.save());
    if (!theme.empty()) {
        writer->add("xl/theme/theme1.xml", theme);
        // The theme rels part is written only when there is a theme with relationships.
        if (!themeRels.empty())
            writer->add("xl/theme/_rels/theme1.xml.rels", relsXml(themeRels, "xl/theme/theme1.xml"));
    }

    std::string sst;
    // The reserve guesses about 40 bytes of markup per string on top of its text.
    size_t bytes = 0;
    for (const std::string& t : strings.texts)
        bytes += t.size() + 40;
    sst.reserve(bytes + 256);
    sst += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
    sst += kMainNs;
    // count and uniqueCount are both the number of entries in strings.texts.
    sst += "\" count=\"" + std::to_string(strings.texts.size()) + "\" uniqueCount=\"" +
           std::to_string(strings.texts.size()) + "\">";
    for (size_t i = 0; i < strings.texts.size(); ++i) {
        const std::string& t = strings.texts[i];
        // A string with runs is written from its stored run XML verbatim. runs can be shorter than
        // texts.
        if (i < strings.runs.size() && !strings.runs[i].empty()) {
            sst += "<si>" + strings.runs[i] + "</si>";
            continue;
        }
        // A leading or trailing space, or a newline, needs xml:space="preserve"; otherwise a
        // reader may trim the whitespace.
        const bool keepSpace = !t.empty() && (t.front() == ' ' || t.back() == ' ' || t.find('\n') != std::string::npos);
        sst += keepSpace ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendEscaped(sst, t, false);
        sst += "</t></si>";
    }
    sst += "</sst>";
    writer->add("xl/sharedStrings.xml", std::move(sst));

    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::string part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        // If the shown tab moved, only it is selected. Otherwise each visible sheet keeps its own
        // tabSelected flag, so several sheets can be selected at once.
        const bool selected = movedTab ? i == shownTab : sheets[i]->tabSelected && sheets[i]->state.empty();
        saveSheet(*writer, part, *sheets[i], *this, selected);
        if (!sheets[i]->rels.empty())
            writer->add(relsPathFor(part), relsXml(sheets[i]->rels, part));
    }
    // Kept parts are written with their stored bytes under their own names, and their rels are
    // made relative to each part.
    for (const std::string& name : kept) {
        const PackagePart& part = parts.at(name);
        writer->add(name, part.data);
        if (!part.rels.empty())
            writer->add(relsPathFor(name), relsXml(part.rels, name));
    }
    return writer->finish();
}

} // namespace gatherly::xlsx
