// Settling what a sheet copied into another workbook says about the sheets it leaves behind: its
// local names, data validations, conditional formats, hyperlinks to places and chart series; the
// same rules following a sheet that is renamed; and what of a copy names no relationship.

#include "xlsx/sheet_copy_rules.h"

#include "xlsx/formula.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_util.h"

#include <QByteArray>

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_set>

namespace gatherly::xlsx {

namespace {

// The format's limit for a literal list of a data validation.
constexpr size_t kMaxListChars = 255;

// Kinds of rule a reference can sit in. Paired with an Outcome, a kind keys the tallies, and the
// std::map orders them by kind in this declaration order and then by outcome. That pair order is
// the order of the messages that changes() returns.
enum class Kind { Name, Validation, ConditionalFormat, Hyperlink, ChartSeries };
// Listed means a list validation's source became a literal list. Valued means left-behind
// references became cell values. Dropped means the rule was removed; for a chart series only the
// reference goes and its cached values stay.
enum class Outcome { Listed, Valued, Dropped };

// Gives the Korean noun for a kind, which changes() places in each message. The empty result after
// the switch is reached only by a value outside the enum.
QString kindText(Kind kind)
{
    switch (kind) {
    case Kind::Name: return QStringLiteral("이름");
    case Kind::Validation: return QStringLiteral("데이터 유효성");
    case Kind::ConditionalFormat: return QStringLiteral("조건부 서식");
    case Kind::Hyperlink: return QStringLiteral("하이퍼링크");
    case Kind::ChartSeries: return QStringLiteral("차트 계열");
    }
    return {};
}

// Converts UTF-8 to QString using the string's size rather than its terminator.
QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Holds the source sheet, its workbook and the copy's name by reference, so it must not outlive
// them. It rewrites formula texts for the copy and gathers tallies of what it settled across every
// rule, which changes() reads at the end.
class Settler {
public:
    Settler(const Sheet& src, const WorkbookModel& from, const std::string& copyName)
        : m_src(src), m_from(from), m_copyName(copyName)
    {
    }

    // The text with references to the original naming the copy.
    std::string renamed(const std::string& text) const
    {
        // A reference to a sheet always carries '!', so a text without one skips the renaming call
        // and is returned as it stands.
        return text.find('!') == std::string::npos ? text : renameSheetInFormula(text, m_src.name, m_copyName);
    }

    // The sheets other than the copy a formula names ("다른 통합 문서" for another workbook); empty
    // when it names none.
    std::set<std::string> leftBehind(const std::string& text) const
    {
        // sheetReferences sets this flag when a reference reaches into another workbook.
        bool external = false;
        std::set<std::string> sheets;
        for (const SheetReference& r : sheetReferences(text, &external))
            if (!isCopy(r))
                sheets.insert(r.last.empty() ? r.first : r.first + ':' + r.last);
        if (external)
            sheets.insert("다른 통합 문서");
        return sheets;
    }

    // The text with each reference to a sheet left behind replaced by the value of its one cell;
    // nullopt when a reference names more than one cell, spans sheets or another workbook.
    std::optional<std::string> withValues(const std::string& text) const
    {
        bool external = false;
        const std::vector<SheetReference> refs = sheetReferences(text, &external);
        if (external)
            return std::nullopt;
        // Rebuilds the text piece by piece: the part between references is copied and each
        // left-behind reference is swapped for a literal. Slicing from `last` to r.begin relies on
        // the references coming in text order.
        std::string out;
        size_t last = 0;
        for (const SheetReference& r : refs) {
            // References to the copy stay in the text unchanged.
            if (isCopy(r))
                continue;
            if (!r.last.empty())
                return std::nullopt;
            // r.end is where the address starts after the sheet part. For "Data!B2*2" the address
            // runs from 5 to 7. "Data!B2:C3" takes in ":C3" too, so parseCell rejects it and the
            // whole text gets nullopt.
            const size_t end = referenceEnd(text, r.end);
            const std::optional<CellRef> cell = parseCell(std::string_view(text).substr(r.end, end - r.end));
            // The original sheet is never looked up here, because references to it already name
            // the copy.
            const Sheet* sheet = sheetNamed(r.first);
            if (!cell || !sheet)
                return std::nullopt;
            out.append(text, last, r.begin - last);
            out += literal(*sheet, cell->row, cell->col);
            last = end;
        }
        out.append(text, last, std::string::npos);
        return out;
    }

    // A list validation's source as a literal list ("가,나,다" in quotes): only a block of one sheet
    // left behind holding constants, none with a comma, within the format's 255 characters.
    std::optional<std::string> literalList(const std::string& text) const
    {
        bool external = false;
        const std::vector<SheetReference> refs = sheetReferences(text, &external);
        // The source must be exactly one reference that starts the text, names one sheet and is
        // not the copy.
        if (external || refs.size() != 1 || refs[0].begin != 0 || !refs[0].last.empty() || isCopy(refs[0]))
            return std::nullopt;
        const size_t end = referenceEnd(text, refs[0].end);
        // Anything after the address, such as "Data!A1:A3&x", makes this no plain block.
        if (end != text.size())
            return std::nullopt;
        const std::optional<ParsedRange> range = parseRange(std::string_view(text).substr(refs[0].end));
        const Sheet* sheet = sheetNamed(refs[0].first);
        // Only a block of cells qualifies; other range kinds are refused.
        if (!range || range->kind != RangeKind::Cells || !sheet)
            return std::nullopt;
        std::string items;
        const RangeRef& b = range->range;
        // Reads row by row, then column by column. A block A1:B2 holding 1,2,3,4 gives "1,2,3,4".
        for (int r = b.firstRow; r <= b.lastRow; ++r)
            for (int c = b.firstCol; c <= b.lastCol; ++c) {
                const Cell* cell = sheet->findCell(r, c);
                // Blank cells are skipped, so gaps in the block leave no empty items.
                if (!cell || cell->type == CellType::Empty)
                    continue;
                if (cell->formula >= 0)
                    return std::nullopt; // a computed list may change: no constant stands in for it
                std::string item;
                switch (cell->type) {
                case CellType::Number: item = formatDouble(cell->number); break;
                case CellType::Boolean: item = cell->number != 0 ? "TRUE" : "FALSE"; break;
                // The remaining types here are String and Error, whose text is in the workbook's
                // string pool.
                default: item = m_from.strings.texts[cell->text]; break;
                }
                // The comma separates items and a quote would end the literal, so an item holding
                // either cannot be written this way.
                if (item.find(',') != std::string::npos || item.find('"') != std::string::npos)
                    return std::nullopt;
                items += (items.empty() ? "" : ",") + item;
                // Checked after each item is added. The size counts the UTF-8 bytes of the items
                // without the surrounding quotes.
                if (items.size() > kMaxListChars)
                    return std::nullopt;
            }
        // A block with no values gives no list, so the rule falls through to cell values or being
        // dropped.
        if (items.empty())
            return std::nullopt;
        return '"' + items + '"';
    }

    // Sheets are merged into one set for each kind and outcome, so a message names each sheet once
    // however many rules pointed at it.
    void count(Kind kind, Outcome outcome, const std::set<std::string>& sheets)
    {
        Tally& t = m_tallies[{kind, outcome}];
        ++t.count;
        t.sheets.insert(sheets.begin(), sheets.end());
    }

    // Produces one Korean sentence per kind and outcome that was counted. The sheets are listed in
    // the set's byte order, joined by ", ".
    QStringList changes() const
    {
        QStringList out;
        for (const auto& [key, tally] : m_tallies) {
            QStringList names;
            for (const std::string& s : tally.sheets)
                names << q(s);
            const QString sheets = names.join(QStringLiteral(", "));
            const QString what = kindText(key.first);
            // Chart series are counted only as Dropped, and their sentence says the stored values
            // were kept.
            if (key.first == Kind::ChartSeries)
                out << QStringLiteral("%1 시트를 가리키는 %2 %3개는 참조를 지우고 저장된 값만 남겼습니다")
                           .arg(sheets, what)
                           .arg(tally.count);
            else if (key.second == Outcome::Listed)
                out << QStringLiteral("%1 시트를 가리키는 %2 %3개를 목록 값으로 바꾸었습니다")
                           .arg(sheets, what)
                           .arg(tally.count);
            else if (key.second == Outcome::Valued)
                out << QStringLiteral("%1 시트를 가리키는 %2 %3개의 참조를 셀 값으로 바꾸었습니다")
                           .arg(sheets, what)
                           .arg(tally.count);
            else
                out << QStringLiteral("%1 시트를 가리키는 %2 %3개를 지웠습니다").arg(sheets, what).arg(tally.count);
        }
        return out;
    }

private:
    // Counts how many rules of one kind ended with one outcome, and the sheets they named.
    struct Tally {
        int count = 0;
        std::set<std::string> sheets;
    };

    // A single-sheet reference to the copy, or a span whose two ends are both the copy.
    bool isCopy(const SheetReference& r) const
    {
        return sameSheetName(r.first, m_copyName) && (r.last.empty() || sameSheetName(r.last, m_copyName));
    }

    // Looks through the source workbook's sheets, skipping the original; null when no such sheet
    // exists.
    const Sheet* sheetNamed(const std::string& name) const
    {
        for (const auto& s : m_from.sheets)
            if (s.get() != &m_src && sameSheetName(s->name, name))
                return s.get();
        return nullptr;
    }

    // Advances over letters, digits, '$' and ':', the characters an address or range may hold.
    // From "$A$1:$B$2+1" it stops at '+'.
    static size_t referenceEnd(const std::string& text, size_t at)
    {
        while (at < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '$' || text[at] == ':'))
            ++at;
        return at;
    }

    // A cell's value as a formula constant: what the cell shows (its cached value for a formula).
    std::string literal(const Sheet& sheet, int row, int col) const
    {
        const Cell* c = sheet.findCell(row, col);
        if (!c)
            return "0";
        switch (c->type) {
        case CellType::Number: return formatDouble(c->number);
        case CellType::Boolean: return c->number != 0 ? "TRUE" : "FALSE";
        case CellType::Error: return m_from.strings.texts[c->text];
        case CellType::String: {
            std::string out = "\"";
            for (char ch : m_from.strings.texts[c->text])
                out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            return out + '"';
        }
        // An empty cell flagged emptyText stands for an empty string, "", not zero.
        case CellType::Empty: return c->emptyText ? "\"\"" : "0";
        }
        return "0";
    }

    const Sheet& m_src;
    const WorkbookModel& m_from;
    // This is a reference: the caller's string must outlive the Settler.
    const std::string& m_copyName;
    // Ordered by kind, then outcome, which fixes the order of the messages.
    std::map<std::pair<Kind, Outcome>, Tally> m_tallies;
};

// Prints without indentation or declaration. Comparing two such prints shows whether a node's
// content changed.
std::string printed(const pugi::xml_node& node)
{
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// The formula children of a rule (<formula1>, <formula2>, <formula>).
std::vector<pugi::xml_node> formulaChildren(const pugi::xml_node& rule)
{
    // Collects the element children whose local name begins with "formula". Other children are
    // left alone.
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node f = rule.first_child(); f; f = f.next_sibling())
        if (f.type() == pugi::node_element && localName(f).starts_with("formula"))
            out.push_back(f);
    return out;
}

// Settles the formulas of one rule: true to keep it (its formulas rewritten), false to drop it.
bool settleRule(Settler& settler, Kind kind, const pugi::xml_node& rule, bool list)
{
    // Every formula is renamed first. The left-behind sheets are then gathered across all of them,
    // so one rule yields a single tally.
    std::vector<pugi::xml_node> formulas = formulaChildren(rule);
    std::set<std::string> sheets;
    std::vector<std::string> texts;
    for (const pugi::xml_node& f : formulas) {
        texts.push_back(settler.renamed(f.text().get()));
        const std::set<std::string> behind = settler.leftBehind(texts.back());
        sheets.insert(behind.begin(), behind.end());
    }
    // Nothing left behind: the renamed texts are written and the rule is kept.
    if (sheets.empty()) {
        for (size_t i = 0; i < formulas.size(); ++i)
            formulas[i].text().set(texts[i].c_str());
        return true;
    }
    // Only the first formula of a list validation holds its source. A block that cannot be made
    // literal falls through to cell values.
    if (list && !formulas.empty()) {
        if (const std::optional<std::string> items = settler.literalList(texts[0])) {
            formulas[0].text().set(items->c_str());
            settler.count(kind, Outcome::Listed, sheets);
            return true;
        }
    }
    std::vector<std::string> valued;
    for (const std::string& t : texts) {
        std::optional<std::string> v = settler.withValues(t);
        // One formula that cannot be valued drops the whole rule, even when its other formulas
        // could be.
        if (!v) {
            settler.count(kind, Outcome::Dropped, sheets);
            return false;
        }
        valued.push_back(std::move(*v));
    }
    // Texts are written only after every formula was valued, so a kept rule never mixes values
    // with dangling references.
    for (size_t i = 0; i < formulas.size(); ++i)
        formulas[i].text().set(valued[i].c_str());
    settler.count(kind, Outcome::Valued, sheets);
    return true;
}

// A hyperlink's relationship that holds a place in the workbook ("#Other!A2") rather than an
// address: the place's text, and where it starts in the target. Other relationships: nullopt.
std::optional<size_t> placeIn(const Relationship& rel)
{
    if (!rel.type.ends_with("/hyperlink"))
        return std::nullopt;
    if (rel.target.starts_with('#'))
        return 1;
    // Read as a part name, the place was put under the sheet's folder ("xl/worksheets/#Other!A2").
    const size_t at = rel.target.find("/#");
    if (!rel.external && at != std::string::npos && rel.target.find('/', at + 1) == std::string::npos)
        return at + 2;
    return std::nullopt;
}

// Percent-decodes the place, so "%27My%20Sheet%27!A1" reads "'My Sheet'!A1".
std::string decodedPlace(const Relationship& rel, size_t at)
{
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(rel.target.substr(at))).toStdString();
}

// The relationship's target with its place replaced, written as the file wrote it: percent-encoded
// when it was.
void setPlace(Relationship& rel, size_t at, const std::string& place)
{
    const bool encoded = rel.target.find('%', at) != std::string::npos;
    rel.target = rel.target.substr(0, at) +
                 (encoded ? QByteArray::fromStdString(place).toPercentEncoding("!'$:").toStdString() : place);
}

// Settles every rule of one kept sheet element (its XML in `xml`); false when none is left.
// `rels` are the sheet's relationships: a hyperlink kept as one whose target is a place is
// settled like a hyperlink with a location, and its relationship goes with it when it is dropped.
bool settleElement(Settler& settler, std::string& xml, const char* ruleName, Kind kind, std::vector<Relationship>& rels)
{
    pugi::xml_document doc;
    // Whitespace-only text is kept so that reprinting does not lose it.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        return true;
    pugi::xml_node root = doc.document_element();
    bool changed = false;
    int left = 0;
    for (pugi::xml_node rule = root.first_child(); rule;) {
        // The next sibling is taken before the current rule may be removed.
        const pugi::xml_node next = rule.next_sibling();
        if (rule.type() == pugi::node_element && localName(rule) == ruleName) {
            const std::string before = printed(rule);
            if (kind == Kind::Hyperlink) {
                // A location attribute is settled directly. Without one, a relationship whose
                // target is a place is settled instead.
                const std::string location = rule.attribute("location").value();
                if (!location.empty()) {
                    const std::string renamed = settler.renamed(location);
                    const std::set<std::string> sheets = settler.leftBehind(renamed);
                    if (!sheets.empty()) {
                        settler.count(kind, Outcome::Dropped, sheets);
                        root.remove_child(rule);
                        changed = true;
                        rule = next;
                        continue;
                    }
                    // Set even when unchanged; the printed comparison below decides whether
                    // anything changed.
                    rule.attribute("location").set_value(renamed.c_str());
                } else if (const char* id = rule.attribute("r:id").value(); *id) {
                    const auto rel =
                        std::find_if(rels.begin(), rels.end(), [&](const Relationship& r) { return r.id == id; });
                    // An r:id with no matching relationship, or one whose target is an address,
                    // leaves the hyperlink untouched.
                    const std::optional<size_t> at = rel == rels.end() ? std::nullopt : placeIn(*rel);
                    if (at) {
                        const std::string place = decodedPlace(*rel, *at);
                        const std::string renamed = settler.renamed(place);
                        const std::set<std::string> sheets = settler.leftBehind(renamed);
                        if (!sheets.empty()) {
                            settler.count(kind, Outcome::Dropped, sheets);
                            // The relationship goes with its hyperlink, so no relationship is left
                            // that nothing names.
                            rels.erase(rel);
                            root.remove_child(rule);
                            changed = true;
                            rule = next;
                            continue;
                        }
                        // A target whose place did not change keeps its exact encoding.
                        if (renamed != place)
                            setPlace(*rel, *at, renamed);
                    }
                }
            } else if (!settleRule(settler, kind, rule,
                                   kind == Kind::Validation &&
                                       std::string_view(rule.attribute("type").value()) == "list")) {
                root.remove_child(rule);
                changed = true;
                rule = next;
                continue;
            }
            // Compares the printed form before and after to catch rewritten formulas or locations.
            changed = changed || printed(rule) != before;
            ++left;
        }
        rule = next;
    }
    if (!changed)
        return true;
    // Every rule was dropped, so the caller removes the whole element.
    if (left == 0)
        return false;
    // A count attribute, when present, must match the rules kept.
    if (root.attribute("count"))
        root.attribute("count").set_value(left);
    xml = printed(root);
    return true;
}

// Each chart series' reference left behind: the reference goes and its cached values stay, as the
// literal data the format has for them (a number or text cache becomes a literal; a series name
// its cached text; multi-level categories, which have no literal form, go).
bool settleChartSeries(Settler& settler, pugi::xml_document& doc)
{
    bool changed = false;
    for (pugi::xml_node f : chartFormulaElements(doc)) {
        if (!localName(f.parent()).ends_with("Ref"))
            continue;
        const std::string text = f.text().get();
        const std::set<std::string> sheets = settler.leftBehind(text);
        if (sheets.empty())
            continue;
        pugi::xml_node ref = f.parent();
        const std::string refName = ref.name();
        // Gets the namespace prefix from the qualified name: "c:numRef" minus "numRef" leaves
        // "c:".
        const std::string prefix = refName.substr(0, refName.size() - localName(ref).size());
        const std::string_view kind = localName(ref);
        pugi::xml_node holder = ref.parent();
        if (kind == "strRef" && localName(holder) == "tx") {
            pugi::xml_node v = holder.insert_child_before((prefix + "v").c_str(), ref);
            std::string cached;
            for (pugi::xml_node c = ref.first_child(); c; c = c.next_sibling())
                if (localName(c) == "strCache")
                    for (pugi::xml_node pt = c.first_child(); pt; pt = pt.next_sibling())
                        if (localName(pt) == "pt") {
                            // The point's first child holds its value, and its text is taken. No
                            // cached point leaves the name empty.
                            cached = pt.first_child().text().get();
                            break;
                        }
            v.text().set(cached.c_str());
            holder.remove_child(ref);
        } else if (kind == "numRef" || kind == "strRef") {
            const std::string literal = prefix + (kind == "numRef" ? "numLit" : "strLit");
            pugi::xml_node lit = holder.insert_child_before(literal.c_str(), ref);
            for (pugi::xml_node c = ref.first_child(); c; c = c.next_sibling())
                if (localName(c).ends_with("Cache"))
                    for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling())
                        lit.append_copy(k);
            holder.remove_child(ref);
        } else {
            // No literal form: the element that holds the reference goes (categories are optional).
            holder.parent().remove_child(holder);
        }
        settler.count(Kind::ChartSeries, Outcome::Dropped, sheets);
        changed = true;
    }
    return changed;
}

// Recognises a chart part by the suffix of its content type.
bool isChart(const PackagePart& part)
{
    return part.contentType.ends_with("drawingml.chart+xml");
}

} // namespace

SettledRules settleSheetsLeftBehind(Sheet& copy, const Sheet& src, const WorkbookModel& from, WorkbookModel& to,
                                    std::vector<DefinedName>& names)
{
    // Order: local names, then the validation, conditional-format and hyperlink elements, then
    // charts. All three feed one Settler, so the messages cover every step.
    Settler settler(src, from, copy.name);
    SettledRules settled;

    // Names are erased while walking, so the iterator advances only for the names that are kept.
    for (auto it = names.begin(); it != names.end();) {
        const std::string text = settler.renamed(it->text);
        const std::set<std::string> sheets = settler.leftBehind(text);
        if (sheets.empty()) {
            it->text = text;
            ++it;
        } else if (std::optional<std::string> valued = settler.withValues(text)) {
            it->text = std::move(*valued);
            settler.count(Kind::Name, Outcome::Valued, sheets);
            ++it;
        } else {
            settler.count(Kind::Name, Outcome::Dropped, sheets);
            settled.droppedNames.push_back(it->name);
            it = names.erase(it);
        }
    }

    // Maps each element settled here to its rule's element name and kind.
    static const std::pair<const char*, std::pair<const char*, Kind>> kElements[] = {
        {"dataValidations", {"dataValidation", Kind::Validation}},
        {"conditionalFormatting", {"cfRule", Kind::ConditionalFormat}},
        {"hyperlinks", {"hyperlink", Kind::Hyperlink}}};
    for (auto it = copy.extras.begin(); it != copy.extras.end();) {
        bool keep = true;
        for (const auto& [element, rule] : kElements)
            if (it->first == element)
                keep = settleElement(settler, it->second, rule.first, rule.second, copy.rels);
        // An element left with no rules is erased, and erase returns the next element.
        it = keep ? it + 1 : copy.extras.erase(it);
    }

    // The charts the copy reaches (already its own copies in `to`).
    for (const std::string& name : partsReachedFrom(to, copy.rels)) {
        PackagePart& part = to.parts.at(name);
        // A cheap text test, for a prefixed or plain f element, skips charts that hold no formula
        // before any parsing.
        if (isChart(part) && (part.data.find(":f>") != std::string::npos || part.data.find("<f>") != std::string::npos))
            editXmlPart(part.data, [&](pugi::xml_document& doc) { return settleChartSeries(settler, doc); });
    }

    settled.changes = settler.changes();
    return settled;
}

void renameSheetInRules(Sheet& sheet, const std::string& from, const std::string& to)
{
    // Renaming a sheet to its own name changes nothing.
    if (from == to)
        return;
    for (auto& [element, xml] : sheet.extras) {
        // The extension list is searched for formula elements along with the two rule elements.
        // Hyperlinks are searched only for their location attribute.
        const bool formulas = element == "dataValidations" || element == "conditionalFormatting" || element == "extLst";
        // Text without '!' holds no sheet reference, so it is not parsed.
        if ((!formulas && element != "hyperlinks") || xml.find('!') == std::string::npos)
            continue;
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
            continue;
        bool changed = false;
        // Walked without recursion and no deeper than the parser's nesting cap.
        const pugi::xml_node root = doc.document_element();
        int depth = 0;
        // A pre-order walk: down to the first child, otherwise to the next sibling, climbing back
        // up until one is found. Children deeper than kMaxXmlDepth are not visited.
        for (pugi::xml_node n = root; n;) {
            if (n.type() == pugi::node_element) {
                const std::string_view name = localName(n);
                pugi::xml_text text = n.text();
                pugi::xml_attribute location = n.attribute("location");
                // Takes formula elements named "formula..." or "f", compared by local name
                // whatever the prefix.
                if (formulas && (name.starts_with("formula") || name == "f")) {
                    const std::string renamed = renameSheetInFormula(text.get(), from, to);
                    if (renamed != text.get()) {
                        text.set(renamed.c_str());
                        changed = true;
                    }
                } else if (!formulas && name == "hyperlink" && location) {
                    const std::string renamed = renameSheetInFormula(location.value(), from, to);
                    if (renamed != location.value()) {
                        location.set_value(renamed.c_str());
                        changed = true;
                    }
                }
            }
            if (n.first_child() && depth < kMaxXmlDepth) {
                ++depth;
                n = n.first_child();
                continue;
            }
            // Climbs to the nearest ancestor that has a next sibling, without passing the root.
            while (n != root && !n.next_sibling()) {
                n = n.parent();
                --depth;
            }
            // The root's own siblings are never visited.
            n = n == root ? pugi::xml_node() : n.next_sibling();
        }
        if (changed)
            xml = printed(doc.document_element());
    }
    // Hyperlinks whose relationship target is a place are renamed too. This runs for every
    // relationship, independent of the hyperlinks element.
    for (Relationship& rel : sheet.rels) {
        const std::optional<size_t> at = placeIn(rel);
        if (!at)
            continue;
        const std::string place = decodedPlace(rel, *at);
        const std::string renamed = renameSheetInFormula(place, from, to);
        if (renamed != place)
            setPlace(rel, *at, renamed);
    }
}

// Gathers the sheet's relationship ids, then drops page-setup r:id attributes and kept elements or
// items that name an id not in that set. Returns the number of removals: attributes, whole
// elements and items each count one.
size_t dropUnresolvedRelIds(Sheet& sheet)
{
    std::unordered_set<std::string> ids;
    for (const Relationship& r : sheet.rels)
        ids.insert(r.id);
    // Relationship attributes read as "r:..." whatever prefix the file gave them.
    auto unresolved = [&](const pugi::xml_node& n) {
        // Any attribute named "r:..." counts as naming a relationship, whatever it is called after
        // the prefix.
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (std::string_view(a.name()).starts_with("r:") && !ids.count(a.value()))
                return true;
        return false;
    };
    size_t dropped = 0;
    auto& attributes = sheet.pageSetup.otherAttributes;
    const size_t attributesBefore = attributes.size();
    // Only the r:id attribute of the page setup is checked against the ids.
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&](const auto& a) { return a.first == "r:id" && !ids.count(a.second); }),
                     attributes.end());
    dropped += attributesBefore - attributes.size();
    for (auto it = sheet.extras.begin(); it != sheet.extras.end();) {
        std::string& xml = it->second;
        // An element whose text has no "r:" cannot name a relationship and is not parsed.
        if (xml.find("r:") == std::string::npos) {
            ++it;
            continue;
        }
        pugi::xml_document doc;
        // An element that fails to parse is kept as written.
        if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
            ++it;
            continue;
        }
        pugi::xml_node root = doc.document_element();
        // When the element itself names a missing relationship, it goes whole.
        if (unresolved(root)) {
            ++dropped;
            it = sheet.extras.erase(it);
            continue;
        }
        // The element's own items (a hyperlink, an OLE object, a control), each in its
        // alternative content when it has one: an item naming no relationship goes, and so does
        // the alternative content that held it.
        bool changed = false;
        for (pugi::xml_node item = root.first_child(); item;) {
            const pugi::xml_node next = item.next_sibling();
            // Checks the item and then its whole subtree. One unresolved attribute anywhere drops
            // the entire direct child.
            if (unresolved(item) || item.find_node(unresolved)) {
                root.remove_child(item);
                ++dropped;
                changed = true;
            }
            item = next;
        }
        if (!changed) {
            ++it;
            continue;
        }
        unsigned left = 0;
        // Only element children count, so leftover whitespace does not keep an emptied element
        // alive.
        for (pugi::xml_node item : root.children())
            left += item.type() == pugi::node_element ? 1 : 0;
        // An element emptied of items is erased without adding to the count a second time.
        if (left == 0) {
            it = sheet.extras.erase(it);
            continue;
        }
        // An existing count attribute is updated to the items kept.
        if (root.attribute("count"))
            root.attribute("count").set_value(left);
        xml = printed(root);
        ++it;
    }
    // Zero means nothing in the sheet named a missing relationship.
    return dropped;
}

} // namespace gatherly::xlsx
