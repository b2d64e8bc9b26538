// Operations on whole sheets: a sheet copied into another workbook (or the same one) with its
// formulas, styles, rules, names and images, and formulas that name sheets left behind settled.
#include "xlsx/automation_objects.h"

#include <charconv>
#include <unordered_map>

namespace gatherly::automation_detail {

// A formula of a sheet copied into another workbook may refer to other sheets of its own
// workbook, which the target does not have (or has under the same name with other numbers). Such
// a cell keeps its cached value as a value and a warning names it, so no number changes silently;
// references to the sheet itself follow it to the copy's name.
void XWorksheet::detachFormulas(Sheet& copy, const Sheet& src, const WorkbookModel& from,
                                const std::vector<std::string>& droppedNames)
{
    // Decided once per formula: the cells of a shared group hold one text between them.
    enum Decision : signed char { Undecided, Keep, Detach, DetachLong };
    std::vector<Decision> decided(copy.formulas.size(), Undecided);
    CellFindings findings(m_ref.book().shared().warn), tooLong(m_ref.book().shared().warn);
    for (Row& row : copy.rows)
        for (Cell& c : row.cells) {
            if (c.formula < 0 || static_cast<size_t>(c.formula) >= decided.size())
                continue;
            Decision& decision = decided[static_cast<size_t>(c.formula)];
            if (decision == Keep)
                continue;
            if (decision == Detach || decision == DetachLong) {
                detachCell(copy, row.index, c, src, decision == Detach ? findings : tooLong, decision == DetachLong);
                continue;
            }
            std::string& text = copy.formulas[static_cast<size_t>(c.formula)];
            // Longer than the format's 8,192 characters: a spreadsheet program refuses the file.
            if (text.size() > kMaxFormulaChars) {
                decision = DetachLong;
                detachCell(copy, row.index, c, src, tooLong, true);
                continue;
            }
            bool external = false;
            bool foreign = false;
            for (const SheetReference& r : sheetReferences(text, &external))
                foreign = foreign || !sameSheetName(r.first, src.name) ||
                          (!r.last.empty() && !sameSheetName(r.last, src.name));
            if (!foreign && !external && !from.names.empty()) {
                // Names of the workbook stay behind; names local to the sheet come with it.
                try {
                    for (const std::string& n : Formula::parse(text, &from).names()) {
                        bool local = false;
                        for (const DefinedName& d : from.names)
                            local = local || (d.scope == &src && sameSheetName(d.name, n) &&
                                              std::none_of(droppedNames.begin(), droppedNames.end(),
                                                           [&](const std::string& x) { return sameSheetName(x, n); }));
                        foreign = foreign || !local;
                    }
                } catch (const FormulaError&) {
                    // Functions this engine does not know: the sheet references decide.
                }
            }
            if (!foreign && !external) {
                if (text.find('!') != std::string::npos)
                    text = renameSheetInFormula(text, src.name, copy.name);
                decision = Keep;
                continue;
            }
            decision = Detach;
            detachCell(copy, row.index, c, src, findings, false);
        }
    tooLong.finish([&](long long n) {
        return QStringLiteral("%1 파일 [%2] 시트: 그 밖에 셀 %3개의 수식도 8192자를 넘으므로 계산된 값으로 바꾸어 "
                              "복사하였습니다")
            .arg(m_ref.book().name(), q(src.name))
            .arg(n);
    });
    findings.finish([&](long long n) {
        return QStringLiteral(
                   "%1 파일 [%2] 시트: 그 밖에 셀 %3개의 수식도 다른 시트나 통합 문서를 참조하므로 계산된 값으로 "
                   "바꾸어(값이 없는 셀은 빈 셀로) 복사하였습니다")
            .arg(m_ref.book().name(), q(src.name))
            .arg(n);
    });
}

void XWorksheet::detachCell(Sheet& copy, int row, Cell& c, const Sheet& src, CellFindings& findings, bool tooLong)
{
    if (tooLong)
        findings.add([&] {
            return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 수식이 8192자를 넘으므로 %4")
                .arg(m_ref.book().name(), q(src.name), q(cellName(row, c.col)),
                     c.type == CellType::Empty ? QStringLiteral("계산된 값이 없어 빈 셀로 복사하였습니다")
                                               : QStringLiteral("계산된 값으로 바꾸어 복사하였습니다"));
        });
    // A cached empty text becomes the empty cell it showed: nothing to say.
    else if (!c.emptyText)
        findings.add([&] {
            return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 수식 =%4 은(는) 다른 시트나 통합 문서를 참조하므로 %5")
                .arg(m_ref.book().name(), q(src.name), q(cellName(row, c.col)), q(copy.formulaText(row, c)),
                     c.type == CellType::Empty ? QStringLiteral("계산된 값이 없어 빈 셀로 복사하였습니다")
                                               : QStringLiteral("계산된 값으로 바꾸어 복사하였습니다"));
        });
    copy.arrayRefs.erase(c.formula);
    c.formula = -1;
}

// Carries a sheet into another workbook (or the same one): texts and formats by value, formats of
// conditional formats too, names local to the sheet with it.
void XWorksheet::copySheetAfter(ExcelWorksheet& after)
{
    auto* target = dynamic_cast<XWorksheet*>(&after);
    if (!target)
        fail(QStringLiteral("%1 시트를 복사할 수 없습니다: 대상 시트가 이 엔진의 것이 아닙니다").arg(m_ref.where()));
    const Sheet& src = m_ref.sheet();
    const WorkbookModel& from = m_ref.model();
    Sheet& anchor = target->m_ref.sheet();
    WorkbookModel& to = target->m_ref.model();
    const bool sameBook = &from == &to;

    auto copy = std::make_shared<Sheet>(src);
    copy->tabSelected = false;
    if (!sameBook) {
        std::unordered_map<uint32_t, uint32_t> styleMap, textMap;
        auto mapStyle = [&](uint32_t xf) {
            auto it = styleMap.find(xf);
            if (it == styleMap.end())
                it = styleMap.emplace(xf, to.styles.findOrAdd(from.styles.resolve(xf))).first;
            return it->second;
        };
        for (Row& row : copy->rows) {
            if (row.style >= 0)
                row.style = static_cast<int>(mapStyle(static_cast<uint32_t>(row.style)));
            for (Cell& c : row.cells) {
                c.style = mapStyle(c.style);
                if (c.type == CellType::String || c.type == CellType::Error) {
                    auto it = textMap.find(c.text);
                    if (it == textMap.end())
                        it = textMap.emplace(c.text, to.strings.addFrom(from.strings, c.text)).first;
                    c.text = it->second;
                }
            }
        }
        for (ColumnInfo& col : copy->columns)
            if (col.style >= 0)
                col.style = static_cast<int>(mapStyle(static_cast<uint32_t>(col.style)));
        // Conditional formats refer to differential formats by index.
        // Read by hand, never by a regular expression: the text comes from the file, and an
        // index of any length must neither exhaust the stack nor throw.
        static constexpr std::string_view key = "dxfId=\"";
        for (auto& [name, xml] : copy->extras) {
            if (name != "conditionalFormatting")
                continue;
            std::string out;
            size_t last = 0;
            for (size_t p = xml.find(key); p != std::string::npos; p = xml.find(key, p)) {
                const size_t digits = p + key.size();
                size_t end = digits;
                while (end < xml.size() && xml[end] >= '0' && xml[end] <= '9')
                    ++end;
                if (end == digits || end >= xml.size() || xml[end] != '"') {
                    p = digits;
                    continue;
                }
                uint64_t id = 0;
                const auto parsed = std::from_chars(xml.data() + digits, xml.data() + end, id);
                if (parsed.ec != std::errc() || id >= from.styles.dxfs().size()) {
                    // A format the source does not have: the rule goes without one rather than
                    // naming a format the target may not have either.
                    out.append(xml, last, p - last - (p > 0 && xml[p - 1] == ' ' ? 1 : 0));
                    last = end + 1;
                    p = last;
                    continue;
                }
                const uint32_t mapped = to.styles.findOrAddDxf(from.styles.dxfs()[static_cast<size_t>(id)]);
                out.append(xml, last, p - last);
                out += "dxfId=\"" + std::to_string(mapped) + "\"";
                last = end + 1;
                p = last;
            }
            out.append(xml, last, std::string::npos);
            xml = std::move(out);
        }
    }
    // The copy's name: the original's, or "name (2)", "name (3)", ... as spreadsheet programs do.
    auto taken = [&](const QString& n) {
        for (const auto& s : to.sheets)
            if (q(s->name).compare(n, Qt::CaseInsensitive) == 0)
                return true;
        for (const OtherSheet& o : to.otherSheets)
            if (q(o.name).compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString name = q(src.name);
    for (int k = 2; taken(name); ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        name = q(src.name).left(31 - suffix.size()) + suffix;
    }
    copy->name = name.toStdString();
    // Tables and pivot tables carry workbook-wide names and caches; a second copy of one would make
    // the file invalid, so their cells come as they are and the objects stay behind.
    // Threaded comments hang on the workbook's list of persons and carry ids of their own; the
    // plain comment written beside each of them comes along instead.
    copy->rels.erase(std::remove_if(copy->rels.begin(), copy->rels.end(),
                                    [](const Relationship& r) { return r.type.ends_with("/threadedComment"); }),
                     copy->rels.end());
    const size_t relCount = copy->rels.size();
    copy->rels.erase(std::remove_if(copy->rels.begin(), copy->rels.end(),
                                    [](const Relationship& r) {
                                        return r.type.ends_with("/table") || r.type.ends_with("/pivotTable");
                                    }),
                     copy->rels.end());
    if (copy->rels.size() != relCount) {
        copy->removeExtra("tableParts");
        if (m_ref.book().shared().warn)
            m_ref.book().shared().warn(
                QStringLiteral("%1 파일 [%2] 시트: 표와 피벗 테이블은 시트 복사로 옮기지 않고 셀 내용만 복사하였습니다")
                    .arg(m_ref.book().name(), q(src.name)));
    }
    // Drawings, pictures and comments: copies of their own, under names free in the target.
    to.adoptParts(from, copy->rels);
    // The copy's charts show the copy's cells, as its formulas refer to the copy.
    to.renameSheetInCharts(src.name, copy->name, &copy->rels);
    // Names local to the sheet (print area, print titles) come along, pointing at the copy.
    std::vector<DefinedName> added;
    for (const DefinedName& n : from.names) {
        if (n.scope != &src)
            continue;
        DefinedName d = n;
        d.scope = copy.get();
        added.push_back(std::move(d));
    }
    if (sameBook) {
        const std::string oldRef = quoteSheetName(src.name) + "!";
        const std::string newRef = quoteSheetName(copy->name) + "!";
        for (DefinedName& d : added)
            for (size_t p = d.text.find(oldRef); p != std::string::npos; p = d.text.find(oldRef, p + newRef.size()))
                d.text.replace(p, oldRef.size(), newRef);
    } else {
        // Rules that name sheets left behind are settled; formulas the copy cannot keep become
        // their values. Each kind of change is one line of the log.
        const SettledRules settled = settleSheetsLeftBehind(*copy, src, from, to, added);
        detachFormulas(*copy, src, from, settled.droppedNames);
        if (const WarningSink& warn = m_ref.book().shared().warn)
            for (const QString& change : settled.changes)
                warn(QStringLiteral("%1 파일 [%2] 시트: ").arg(m_ref.book().name(), q(src.name)) + change);
    }
    const int at = to.sheetIndexOf(&anchor) + 1;
    to.sheets.insert(to.sheets.begin() + at, copy);
    // The copy stands right after its anchor, before any chart sheet that followed the anchor.
    for (OtherSheet& o : to.otherSheets)
        if (o.before >= static_cast<size_t>(at))
            ++o.before;
    for (DefinedName& d : added)
        to.names.push_back(std::move(d));
    target->m_ref.book().activate(copy.get());
    if (auto app = target->m_ref.book().app())
        app->setActive(target->m_ref.bookPtr());
}

} // namespace gatherly::automation_detail
