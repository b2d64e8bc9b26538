// The cell and range operations of the engine: select and copy to its own clipboard, paste (values
// and formats by value, dates moved between date systems), formulas written with their computed
// values, values and fill colours.
#include "xlsx/automation_objects.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace gatherly::automation_detail {

namespace {

// A serial number of a date system as the text "yyyy-mm-dd", with " hh:mm" or " hh:mm:ss" when it
// holds a time of day. The 1900 system counts 1900-02-29, a day that never was, as serial 60.
std::string calendarText(double serial, bool date1904)
{
    long long days = static_cast<long long>(std::floor(serial));
    long long seconds = std::llround((serial - static_cast<double>(days)) * 86400);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    char text[96];
    if (!date1904 && days == 60) {
        std::snprintf(text, sizeof text, "1900-02-29");
    } else {
        // Days since 1970-01-01, then the civil date (Howard Hinnant's algorithm).
        const long long z = days + (date1904 ? 1462 : days < 60 ? 1 : 0) - 25569 + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long d = doy - (153 * mp + 2) / 5 + 1;
        const long long m = mp < 10 ? mp + 3 : mp - 9;
        const long long y = yoe + era * 400 + (m <= 2);
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", y, m, d);
    }
    std::string out = text;
    if (seconds > 0) {
        if (seconds % 60)
            std::snprintf(text, sizeof text, " %02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(text, sizeof text, " %02lld:%02lld", seconds / 3600, seconds / 60 % 60);
        out += text;
    }
    return out;
}

} // namespace

void XRange::select()
{
    Sheet& s = m_ref.sheet();
    const RangeRef& r = m_range.range;
    s.selection = {r.firstRow, r.firstCol, std::min(r.lastRow, kMaxRows), std::min(r.lastCol, kMaxColumns)};
    s.activeCell = {r.firstRow, r.firstCol};
    m_ref.book().activate(&s);
    if (auto app = m_ref.book().app())
        app->setActive(m_ref.bookPtr());
}

void XRange::copyToClipboard()
{
    const Sheet& s = m_ref.sheet();
    const WorkbookModel& m = m_ref.model();
    const RangeRef block = usedBlock();
    checkBlockSize(block);
    auto clip = std::make_shared<Clipboard>();
    clip->rows = block.rows();
    clip->cols = block.cols();
    clip->sourceFile = m_ref.book().name();
    clip->sourceSheet = q(s.name);
    clip->sourceRow = block.firstRow;
    clip->sourceCol = block.firstCol;
    clip->date1904 = m.date1904;
    std::unordered_map<uint32_t, uint32_t> styleMap, textMap;
    auto styleOf = [&](uint32_t xf) {
        auto it = styleMap.find(xf);
        if (it != styleMap.end())
            return it->second;
        const uint32_t id = static_cast<uint32_t>(clip->styles.size());
        clip->styles.push_back(m.styles.resolve(xf));
        styleMap.emplace(xf, id);
        return id;
    };
    auto textOf = [&](uint32_t t) {
        auto it = textMap.find(t);
        if (it != textMap.end())
            return it->second;
        const uint32_t id = static_cast<uint32_t>(clip->strings.size());
        clip->strings.push_back(m.strings.texts[t]);
        clip->runs.push_back(m.strings.runsOf(t));
        textMap.emplace(t, id);
        return id;
    };
    auto it =
        std::lower_bound(s.rows.begin(), s.rows.end(), block.firstRow, [](const Row& r, int v) { return r.index < v; });
    for (; it != s.rows.end() && it->index <= block.lastRow; ++it) {
        if (m_range.kind == RangeKind::Rows && it->height >= 0)
            clip->rowHeights.emplace_back(it->index - block.firstRow, it->height);
        auto c = std::lower_bound(it->cells.begin(), it->cells.end(), block.firstCol,
                                  [](const Cell& x, int v) { return x.col < v; });
        for (; c != it->cells.end() && c->col <= block.lastCol; ++c) {
            ClipCell cc;
            cc.dr = it->index - block.firstRow;
            cc.dc = c->col - block.firstCol;
            cc.type = c->type;
            cc.number = c->number;
            cc.style = styleOf(c->style);
            if (c->type == CellType::String || c->type == CellType::Error)
                cc.text = textOf(c->text);
            // Values, not formulas, travel; a formula nobody calculated has no value to carry.
            cc.missingValue = c->formula >= 0 && c->type == CellType::Empty && !c->emptyText;
            clip->cells.push_back(cc);
        }
    }
    for (const RangeRef& merge : s.merges)
        if (block.contains(merge))
            clip->merges.push_back({merge.firstRow - block.firstRow + 1, merge.firstCol - block.firstCol + 1,
                                    merge.lastRow - block.firstRow + 1, merge.lastCol - block.firstCol + 1});
    m_ref.book().shared().clipboard = std::move(clip);
}

void XWorksheet::pasteClipboard()
{
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    Shared& shared = m_ref.book().shared();
    auto clip = shared.clipboard;
    if (!clip)
        fail(QStringLiteral("%1 시트에 붙여넣을 수 없습니다: 복사한 내용이 없습니다").arg(m_ref.where()));
    const int r0 = s.selection.firstRow;
    const int c0 = s.selection.firstCol;
    const RangeRef target{r0, c0, r0 + clip->rows - 1, c0 + clip->cols - 1};
    if (target.lastRow > kMaxRows || target.lastCol > kMaxColumns)
        fail(QStringLiteral("%1 시트에 붙여넣을 수 없습니다: %2 에서 시작하면 시트 범위를 벗어납니다")
                 .arg(m_ref.where(), q(cellName(r0, c0))));
    std::vector<uint32_t> styles(clip->styles.size());
    for (size_t i = 0; i < styles.size(); ++i)
        styles[i] = m.styles.findOrAdd(clip->styles[i]);
    // Serial numbers of dates count from 1900 or from 1904 (4 years and a day apart): a date from a
    // workbook of the other system keeps its day.
    double dateShift = 0;
    if (clip->date1904 != m.date1904)
        dateShift = clip->date1904 ? 1462 : -1462;
    std::vector<int64_t> texts(clip->strings.size(), -1);
    CellFindings withoutValue(shared.warn), datesAsText(shared.warn);

    s.clear(target);
    s.merges.erase(std::remove_if(s.merges.begin(), s.merges.end(),
                                  [&](const RangeRef& merge) { return merge.intersects(target); }),
                   s.merges.end());
    Row* row = nullptr;
    for (const ClipCell& cc : clip->cells) {
        const int r = r0 + cc.dr;
        if (!row || row->index != r)
            row = &s.row(r);
        Cell& cell = row->at(c0 + cc.dc);
        cell = Cell{};
        cell.col = c0 + cc.dc;
        cell.style = styles[cc.style];
        cell.type = cc.type;
        cell.number = cc.number;
        // Only days move: a time of day, a duration or a plain number is the same in both systems.
        // The 1904 system's first day is serial 0 (1904-01-01); the 1900 system's is serial 1.
        if (dateShift != 0 && cc.type == CellType::Number && cc.number >= (clip->date1904 ? 0 : 1) &&
            StyleTable::showsCalendarDate(clip->styles[cc.style])) {
            cell.number = cc.number + dateShift;
            if (cell.number < 0) {
                // A day before the target's first one has no serial there: its text keeps it.
                const std::string text = calendarText(cc.number, clip->date1904);
                cell.type = CellType::String;
                cell.number = 0;
                cell.text = m.strings.add(text);
                datesAsText.add([&] {
                    return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 날짜 %4 은(는) 붙여넣을 통합 문서의 날짜 "
                                          "체계(1904년부터)에 없어 글자로 붙여넣었습니다")
                        .arg(clip->sourceFile, clip->sourceSheet,
                             q(cellName(clip->sourceRow + cc.dr, clip->sourceCol + cc.dc)), q(text));
                });
            }
        }
        if (cc.type == CellType::String || cc.type == CellType::Error) {
            if (texts[cc.text] < 0)
                texts[cc.text] = m.strings.addRich(clip->strings[cc.text], clip->runs[cc.text]);
            cell.text = static_cast<uint32_t>(texts[cc.text]);
        }
        if (cc.missingValue)
            withoutValue.add([&] {
                return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 수식에 계산된 값이 없어 빈 셀로 붙여넣었습니다")
                    .arg(clip->sourceFile, clip->sourceSheet,
                         q(cellName(clip->sourceRow + cc.dr, clip->sourceCol + cc.dc)));
            });
    }
    withoutValue.finish([&](long long n) {
        return QStringLiteral("%1 파일 [%2] 시트: 그 밖에 셀 %3개도 수식에 계산된 값이 없어 빈 셀로 붙여넣었습니다")
            .arg(clip->sourceFile, clip->sourceSheet)
            .arg(n);
    });
    datesAsText.finish([&](long long n) {
        return QStringLiteral("%1 파일 [%2] 시트: 그 밖에 날짜 %3개도 붙여넣을 통합 문서의 날짜 체계(1904년부터)에 "
                              "없어 글자로 붙여넣었습니다")
            .arg(clip->sourceFile, clip->sourceSheet)
            .arg(n);
    });
    for (const RangeRef& merge : clip->merges)
        s.merges.push_back(
            {merge.firstRow + r0 - 1, merge.firstCol + c0 - 1, merge.lastRow + r0 - 1, merge.lastCol + c0 - 1});
    for (const auto& [dr, height] : clip->rowHeights)
        s.row(r0 + dr).height = height;
    s.selection = target;
    s.activeCell = {r0, c0};
}

namespace {

// Stores a computed value as the cell's cached value.
void storeValue(WorkbookModel& m, Cell& cell, const std::optional<Formula::Value>& v)
{
    cell.type = CellType::Empty;
    cell.number = 0;
    cell.emptyText = false;
    if (!v)
        return;
    switch (v->kind) {
    case Formula::Value::Number:
        cell.type = CellType::Number;
        cell.number = v->number;
        break;
    case Formula::Value::Boolean:
        cell.type = CellType::Boolean;
        cell.number = v->number;
        break;
    case Formula::Value::Text:
        cell.type = CellType::String;
        cell.text = m.strings.add(v->text);
        break;
    case Formula::Value::Error:
        cell.type = CellType::Error;
        cell.text = m.strings.add(v->text);
        break;
    }
}

// The cells of a chain of plain cell references added up ("C7+C37+C67", as the run's sum cells are
// written), in order; nothing when the text is anything else. Such a text is its own canonical form.
std::optional<std::vector<std::pair<int, int>>> plusChainCells(QStringView text)
{
    std::vector<std::pair<int, int>> cells;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        int col = 0, letters = 0;
        while (i < n && text[i] >= QLatin1Char('A') && text[i] <= QLatin1Char('Z') && letters < 3) {
            col = col * 26 + (text[i].unicode() - 'A' + 1);
            ++letters;
            ++i;
        }
        if (letters == 0 || col > kMaxColumns || i >= n || text[i] < QLatin1Char('1') || text[i] > QLatin1Char('9'))
            return std::nullopt;
        int row = 0, digits = 0;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9') && digits < 8) {
            row = row * 10 + (text[i].unicode() - '0');
            ++digits;
            ++i;
        }
        if (row > kMaxRows)
            return std::nullopt;
        cells.emplace_back(row, col);
        if (i == n)
            break;
        if (text[i] != QLatin1Char('+') || i + 1 == n)
            return std::nullopt;
        ++i;
    }
    if (cells.empty())
        return std::nullopt;
    return cells;
}

} // namespace

void XRange::writeFormula(const QString& text)
{
    if (!text.startsWith(QLatin1Char('='))) {
        setValue(text);
        return;
    }
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    const RangeRef block = m_range.range;
    checkBlockSize(block);
    // A sum of plain cells over numbers and empty cells (a run's sum cells) needs no parse: its value
    // is added up here in the order a calculation adds it, with the same result to the last bit.
    if (block.rows() == 1 && block.cols() == 1 && size_t(text.size()) - 1 <= kMaxFormulaChars) {
        if (const auto cells = plusChainCells(QStringView(text).mid(1))) {
            double total = 0;
            bool plain = true;
            // The terms mostly go down the sheet a block at a time: each row is looked for from the
            // last one found onwards, in steps that double, rather than over the whole sheet.
            auto from = s.rows.cbegin();
            const auto byIndex = [](const Row& r, int v) { return r.index < v; };
            for (size_t k = 0; k < cells->size() && plain; ++k) {
                const int wanted = (*cells)[k].first;
                if (from == s.rows.cend() || from->index > wanted) {
                    from = std::lower_bound(s.rows.cbegin(), s.rows.cend(), wanted, byIndex);
                } else {
                    auto step = s.rows.cend() - from;
                    std::ptrdiff_t reach = 1;
                    while (reach < step && (from + reach)->index < wanted)
                        reach *= 2;
                    const auto last = reach < step ? from + reach + 1 : s.rows.cend();
                    from = std::lower_bound(from, last, wanted, byIndex);
                }
                const Row* row = from != s.rows.cend() && from->index == wanted ? &*from : nullptr;
                const Cell* c = row ? row->find((*cells)[k].second) : nullptr;
                // An empty cell adds 0; the first term's number is the total so far as it is.
                if (!c || (c->type == CellType::Empty && c->formula < 0))
                    total = k == 0 ? 0.0 : total + 0.0;
                else if (c->type == CellType::Number)
                    total = k == 0 ? c->number : total + c->number;
                else
                    plain = false; // texts, truths, errors and formulas without a value: calculated
            }
            if (plain) {
                Cell& cell = s.cell(block.firstRow, block.firstCol);
                s.setFormulaText(cell, text.mid(1).toStdString());
                storeValue(m, cell, Formula::Value{Formula::Value::Number, total, {}});
                return;
            }
        }
    }
    Formula formula = [&] {
        try {
            return Formula::parse(text.mid(1).toStdString(), &m);
        } catch (const FormulaError& e) {
            fail(QStringLiteral("%1 시트 %2: 수식 %3 을(를) 쓸 수 없습니다: %4")
                     .arg(m_ref.where(), q(rangeName(block)), text, e.cause()));
        }
    }();
    // Work out every cell's text first, so a fill that runs off the sheet changes nothing.
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(block.rows()) * static_cast<size_t>(block.cols()));
    try {
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c)
                texts.push_back(formula.text(r - block.firstRow, c - block.firstCol));
    } catch (const FormulaError& e) {
        fail(QStringLiteral("%1 시트 %2: 수식 %3 을(를) 채울 수 없습니다: %4")
                 .arg(m_ref.where(), q(rangeName(block)), text, e.cause()));
    }
    size_t i = 0;
    for (int r = block.firstRow; r <= block.lastRow; ++r)
        for (int c = block.firstCol; c <= block.lastCol; ++c) {
            auto value = formula.evaluate(m, s, r - block.firstRow, c - block.firstCol);
            Cell& cell = s.cell(r, c);
            s.setFormulaText(cell, std::move(texts[i++]));
            storeValue(m, cell, value);
        }
}

void XRange::setValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1Char('='))) {
        setFormula(value.toString());
        return;
    }
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    const RangeRef block = m_range.kind == RangeKind::Cells ? m_range.range : usedBlock();
    checkBlockSize(block);
    Cell proto;
    switch (value.typeId()) {
    case QMetaType::UnknownType: break;
    case QMetaType::Bool:
        proto.type = CellType::Boolean;
        proto.number = value.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        proto.type = CellType::Number;
        proto.number = value.toDouble();
        break;
    default: {
        const QString t = value.toString();
        if (!t.isEmpty()) {
            proto.type = CellType::String;
            proto.text = m.strings.add(t.toStdString());
        }
    }
    }
    for (int r = block.firstRow; r <= block.lastRow; ++r)
        for (int c = block.firstCol; c <= block.lastCol; ++c) {
            Cell& cell = s.cell(r, c);
            const uint32_t style = cell.style;
            cell = proto;
            cell.col = c;
            cell.style = style;
        }
}

void XRange::setInteriorColorIndex(int index)
{
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    const RangeRef block = m_range.kind == RangeKind::Cells ? m_range.range : usedBlock();
    checkBlockSize(block);
    std::string fill;
    // xlNone and xlAutomatic clear the fill; 1 to 56 are the default palette, stored as indexed
    // colours 8 to 63 (index 37 is RGB 153,204,255).
    if (index == -4142 || index == -4105 || index == 0)
        fill = "<fill><patternFill patternType=\"none\"/></fill>";
    else if (index >= 1 && index <= 56)
        fill = "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"" + std::to_string(index + 7) +
               "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    else
        fail(QStringLiteral("%1 시트: 색 번호 %2 은(는) 팔레트(1~56)에 없습니다").arg(m_ref.where()).arg(index));
    const uint32_t fillId = m.styles.findOrAddFill(fill);
    std::unordered_map<uint32_t, uint32_t> done;
    for (int r = block.firstRow; r <= block.lastRow; ++r)
        for (int c = block.firstCol; c <= block.lastCol; ++c) {
            Cell& cell = s.cell(r, c);
            auto it = done.find(cell.style);
            if (it == done.end()) {
                CellXf xf = m.styles.xf(cell.style);
                xf.fillId = fillId;
                it = done.emplace(cell.style, m.styles.findOrAddXf(xf)).first;
            }
            cell.style = it->second;
        }
}

} // namespace gatherly::automation_detail
