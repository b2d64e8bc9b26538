#include "workbooks/form_compare.h"

#include "engine/range_checks.h"
#include "engine/xlsx/cell_address.h"
#include "project/range_notation.h"
#include "project/text_trim.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace gatherly {

namespace {

using xlsx::RangeRef;
using CellKey = std::pair<int, int>; // row, column

// The method's runs look for the last used row from row 65,536 up, as the form's users know it.
constexpr int kLastLineStartRow = 65536;
// The whole-sheet comparison of method C stays within the program's own columns A to IV and the
// rows a run looks at, so a sheet formatted down to its last row cannot make it read millions of
// empty cells.
constexpr int kMaxComparedColumn = 256;

const QString kStartLine = QStringLiteral("---서식비교 시작----");
const QString kEndLine = QStringLiteral("---서식비교 종료----");

// What the project's method reads of the sheet.
struct FormPlan {
    AggregationMethod method = AggregationMethod::A;
    std::optional<RangeRef> title; // A and B
    // A: the data block. B: the first data row and the columns up to the title's last one; the
    // rows are those of each workbook. C: none (the first workbook's used range). E: the listed
    // cells and blocks.
    std::vector<RangeRef> data;
};

RangeRef blockOf(const RangeBounds& bounds)
{
    return RangeRef{bounds.firstRow, bounds.firstColumnIndex, bounds.lastRow, bounds.lastColumnIndex};
}

// A single cell as the method E list names it ("P10", "$B$5").
std::optional<RangeRef> singleCell(const QString& text)
{
    const std::optional<int> row = rowOf(text);
    const std::optional<int> column = ColumnIndex(fGetchar(text).toUpper());
    if (!row || *row < 1 || !column || *column < 1 || *column > kMaxComparedColumn)
        return std::nullopt;
    return RangeRef{*row, *column, *row, *column};
}

// The plan, or the refusal to show (the texts the runs show for the same ranges).
std::optional<FormPlan> planOf(const ProjectSettings& settings, QString& refusal)
{
    FormPlan plan;
    plan.method = settings.method;
    const QString badTitle = QStringLiteral("타이틀 범위 설정이 잘못되었습니다");
    const QString badData = QStringLiteral("Data 범위 설정이 잘못되었습니다");
    switch (settings.method) {
    case AggregationMethod::A: {
        const auto title = placeableRange(settings.titleRange);
        if (!title)
            return refusal = badTitle, std::nullopt;
        const auto data = placeableRange(settings.dataRange);
        if (!data)
            return refusal = badData, std::nullopt;
        plan.title = blockOf(*title);
        plan.data = {blockOf(*data)};
        return plan;
    }
    case AggregationMethod::B: {
        const auto title = placeableRange(settings.titleRange);
        if (!title)
            return refusal = badTitle, std::nullopt;
        const auto first = singleCell(splitCorners(settings.dataRange).first);
        if (!first || !settings.dataRange.contains(QLatin1Char(':')))
            return refusal = badData, std::nullopt;
        plan.title = blockOf(*title);
        plan.data = {RangeRef{first->firstRow, first->firstCol, first->firstRow,
                              std::max(first->firstCol, title->lastColumnIndex)}};
        return plan;
    }
    case AggregationMethod::C: return plan;
    case AggregationMethod::E: {
        for (const QString& raw : SplitRangeList(settings.dataRange)) {
            const QString item = trimText(raw);
            std::optional<RangeRef> block;
            if (!item.contains(QLatin1Char(':')))
                block = singleCell(item);
            else if (const auto bounds = placeableRange(item))
                block = blockOf(*bounds);
            if (!block)
                return refusal = badData, std::nullopt;
            plan.data.push_back(*block);
        }
        return plan;
    }
    case AggregationMethod::D: break;
    }
    refusal = QStringLiteral("취합방법 D는 수정중입니다.");
    return std::nullopt;
}

struct DataCell {
    QString formula; // with its "=", empty for a constant
    QVariant value;  // kept for the line only; never compared
    bool isFormula() const { return !formula.isEmpty(); }
};

// What one workbook's sheet holds within the compared ranges.
struct FormSnapshot {
    std::map<CellKey, QVariant> titleValues; // non-empty cells of the title block
    std::map<CellKey, DataCell> dataCells;   // every cell of the compared data blocks
    std::vector<RangeRef> merges;            // merged areas reaching into the compared blocks
    std::map<int, double> widths;            // columns of the compared blocks
    std::map<int, double> heights;           // rows of the compared blocks
    std::vector<RangeRef> compared;          // the title and data blocks as read
    // Method A: the last used row of the data columns inside the block (its first row − 1 when the
    // block is empty) and anywhere in the sheet.
    int lastRowInBlock = 0;
    int lastRowOfColumns = 0;
    // Method B: the last used row over the title's columns, as the run measures it.
    int lastRow = 0;
};

QString cellName(int row, int column)
{
    return QString::fromStdString(xlsx::cellName(row, column));
}

QString blockName(const RangeRef& block)
{
    return QString::fromStdString(xlsx::rangeName(block));
}

QString columnLabel(int column)
{
    return QString::fromStdString(xlsx::columnName(column)) + QStringLiteral("열");
}

QString rowLabel(int row)
{
    return QString::number(row) + QStringLiteral("행");
}

QString shownValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("빈 셀");
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.isEmpty() ? QStringLiteral("빈 셀") : QLatin1Char('"') + text + QLatin1Char('"');
    }
    default: return value.toString();
    }
}

// Two decimals at most: widths as files store them carry the padding's long fractions.
QString shownSize(double size)
{
    QString text = QString::number(size, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

int lastUsedRow(ExcelWorksheet& sheet, int fromRow, int firstColumn, int lastColumn)
{
    int last = 1;
    for (int c = firstColumn; c <= lastColumn; ++c)
        last = std::max(last, sheet.cells(fromRow, c)->endUpRow());
    return last;
}

// Reads a sheet. `first` is the first workbook's snapshot when this is another workbook: method B
// then reads only the rows both hold, method C the first workbook's used range.
FormSnapshot readForm(ExcelWorksheet& sheet, const FormPlan& plan, const FormSnapshot* first)
{
    FormSnapshot snap;
    std::vector<RangeRef> data = plan.data;
    switch (plan.method) {
    case AggregationMethod::A: {
        const RangeRef& block = data.front();
        snap.lastRowOfColumns = lastUsedRow(sheet, xlsx::kMaxRows, block.firstCol, block.lastCol);
        const int inBlock = lastUsedRow(sheet, block.lastRow, block.firstCol, block.lastCol);
        snap.lastRowInBlock = inBlock >= block.firstRow ? inBlock : block.firstRow - 1;
        break;
    }
    case AggregationMethod::B: {
        snap.lastRow = lastUsedRow(sheet, kLastLineStartRow, 1, plan.title->lastCol);
        RangeRef& block = data.front();
        block.lastRow = first ? std::min(snap.lastRow, first->lastRow) : snap.lastRow;
        if (block.lastRow < block.firstRow)
            data.clear();
        break;
    }
    case AggregationMethod::C:
        if (first) {
            data = first->compared;
        } else {
            const auto used = xlsx::parseRange(sheet.usedRange()->address().toStdString());
            if (used) {
                RangeRef block = used->range;
                block.lastCol = std::min(block.lastCol, kMaxComparedColumn);
                block.lastRow = std::min(block.lastRow, kLastLineStartRow);
                if (block.firstCol <= block.lastCol && block.firstRow <= block.lastRow)
                    data = {block};
            }
        }
        break;
    case AggregationMethod::D:
    case AggregationMethod::E: break;
    }

    if (plan.title) {
        const RangeRef& t = *plan.title;
        for (int r = t.firstRow; r <= t.lastRow; ++r)
            for (int c = t.firstCol; c <= t.lastCol; ++c) {
                const QVariant value = sheet.cells(r, c)->value();
                if (value.isValid() && !value.isNull())
                    snap.titleValues[{r, c}] = value;
            }
        snap.compared.push_back(t);
    }
    for (const RangeRef& block : data) {
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c) {
                const RangePtr cell = sheet.cells(r, c);
                DataCell d;
                d.formula = cell->formula();
                if (!d.isFormula())
                    d.value = cell->value();
                snap.dataCells.emplace(CellKey{r, c}, std::move(d));
            }
        snap.compared.push_back(block);
    }
    for (const RangeRef& block : snap.compared) {
        for (int c = block.firstCol; c <= block.lastCol; ++c)
            if (!snap.widths.count(c))
                snap.widths[c] = sheet.columns(c)->columnWidth();
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            if (!snap.heights.count(r))
                snap.heights[r] = sheet.rows(r)->rowHeight();
    }
    for (const QString& area : sheet.mergeAreas())
        if (const auto merge = xlsx::parseRange(area.toStdString());
            merge && std::any_of(snap.compared.begin(), snap.compared.end(),
                                 [&merge](const RangeRef& block) { return block.intersects(merge->range); }))
            snap.merges.push_back(merge->range);
    return snap;
}

struct Difference {
    QString cell;
    QString what;
    QString firstShown;
    QString otherShown;
};

bool differsByMoreThanATenth(double first, double other)
{
    // A tenth of the first workbook's size; sizes near zero (hidden) by a tenth of a unit.
    return std::abs(first - other) > 0.1 * std::max(std::abs(first), 1.0);
}

// Institutions fill their own name or date into title cells written as "기관명: ..."; such a cell
// keeps its label, and only a changed label is a changed heading.
bool sameHeading(const QString& first, const QString& other)
{
    if (first == other)
        return true;
    const qsizetype a = first.indexOf(QLatin1Char(':'));
    const qsizetype b = other.indexOf(QLatin1Char(':'));
    if (a <= 0 || b <= 0)
        return false;
    const QString label = trimText(first.left(a));
    return !label.isEmpty() && label == trimText(other.left(b));
}

std::vector<Difference> differences(const FormPlan& plan, const FormSnapshot& first, const FormSnapshot& other)
{
    std::vector<Difference> out;

    if (plan.method == AggregationMethod::A) {
        const RangeRef& block = plan.data.front();
        const int firstEnd = std::max(block.lastRow, first.lastRowOfColumns);
        if (other.lastRowOfColumns > firstEnd)
            out.push_back({blockName({firstEnd + 1, block.firstCol, other.lastRowOfColumns, block.lastCol}),
                           QStringLiteral("자료 범위 아래에 자료가 있습니다"),
                           rowLabel(firstEnd) + QStringLiteral("까지"),
                           rowLabel(other.lastRowOfColumns) + QStringLiteral("까지")});
        if (other.lastRowInBlock < first.lastRowInBlock) {
            const auto upTo = [&](int row) {
                return row < block.firstRow ? QStringLiteral("자료 없음") : rowLabel(row) + QStringLiteral("까지");
            };
            out.push_back({blockName({other.lastRowInBlock + 1, block.firstCol, first.lastRowInBlock, block.lastCol}),
                           QStringLiteral("자료 범위의 마지막 행이 비어 있습니다"), upTo(first.lastRowInBlock),
                           upTo(other.lastRowInBlock)});
        }
    }

    if (plan.title) {
        const RangeRef& t = *plan.title;
        for (int r = t.firstRow; r <= t.lastRow; ++r)
            for (int c = t.firstCol; c <= t.lastCol; ++c) {
                const auto a = first.titleValues.find({r, c});
                const auto b = other.titleValues.find({r, c});
                const QVariant va = a == first.titleValues.end() ? QVariant() : a->second;
                const QVariant vb = b == other.titleValues.end() ? QVariant() : b->second;
                // A text of blanks only is no heading.
                const bool textA = va.typeId() == QMetaType::QString && !isBlank(va.toString());
                const bool textB = vb.typeId() == QMetaType::QString && !isBlank(vb.toString());
                if (!textA && !textB)
                    continue;
                if (textA && textB && sameHeading(trimText(va.toString()), trimText(vb.toString())))
                    continue;
                out.push_back({cellName(r, c), QStringLiteral("제목 글자가 다릅니다"), shownValue(va), shownValue(vb)});
            }
    }

    const auto inCompared = [&other](const RangeRef& area) {
        return std::any_of(other.compared.begin(), other.compared.end(),
                           [&area](const RangeRef& block) { return block.intersects(area); });
    };
    // Merged areas by their top-left cell: a sheet holds at most one area per cell.
    const auto byCorner = [](const std::vector<RangeRef>& merges) {
        std::map<CellKey, RangeRef> out;
        for (const RangeRef& m : merges)
            out.emplace(CellKey{m.firstRow, m.firstCol}, m);
        return out;
    };
    const std::map<CellKey, RangeRef> firstMerges = byCorner(first.merges);
    const std::map<CellKey, RangeRef> otherMerges = byCorner(other.merges);
    const QString merged = QStringLiteral(" 병합");
    const QString notMerged = QStringLiteral("병합 없음");
    for (const auto& [corner, m] : firstMerges) {
        if (!inCompared(m))
            continue;
        const auto o = otherMerges.find(corner);
        if (o == otherMerges.end())
            out.push_back({blockName(m), QStringLiteral("병합이 풀려 있습니다"), blockName(m) + merged, notMerged});
        else if (!(o->second == m))
            out.push_back({cellName(m.firstRow, m.firstCol), QStringLiteral("병합 범위가 다릅니다"),
                           blockName(m) + merged, blockName(o->second) + merged});
    }
    for (const auto& [corner, m] : otherMerges)
        if (inCompared(m) && !firstMerges.count(corner))
            out.push_back(
                {blockName(m), QStringLiteral("첫 파일에 없는 병합이 있습니다"), notMerged, blockName(m) + merged});

    for (const auto& [key, cell] : other.dataCells) {
        const auto f = first.dataCells.find(key);
        if (f == first.dataCells.end() || f->second.isFormula() == cell.isFormula())
            continue;
        const auto shown = [](const DataCell& d) { return d.isFormula() ? d.formula : shownValue(d.value); };
        out.push_back({cellName(key.first, key.second),
                       f->second.isFormula() ? QStringLiteral("수식 대신 값이 들어 있습니다")
                                             : QStringLiteral("값 대신 수식이 들어 있습니다"),
                       shown(f->second), shown(cell)});
    }

    for (const auto& [column, width] : other.widths) {
        const auto f = first.widths.find(column);
        if (f != first.widths.end() && differsByMoreThanATenth(f->second, width))
            out.push_back(
                {columnLabel(column), QStringLiteral("열 너비가 다릅니다"), shownSize(f->second), shownSize(width)});
    }
    for (const auto& [row, height] : other.heights) {
        const auto f = first.heights.find(row);
        if (f != first.heights.end() && differsByMoreThanATenth(f->second, height))
            out.push_back(
                {rowLabel(row), QStringLiteral("행 높이가 다릅니다"), shownSize(f->second), shownSize(height)});
    }
    return out;
}

QString lineOf(const QString& fileName, const Difference& d)
{
    return fileName + QLatin1Char(' ') + d.cell + QStringLiteral(": ") + d.what + QStringLiteral(" (첫 파일: ") +
           d.firstShown + QStringLiteral(", 이 파일: ") + d.otherShown + QLatin1Char(')');
}

// Quits the comparison's own instance however the loop ends; its workbooks are read only.
class ApplicationGuard {
public:
    explicit ApplicationGuard(ApplicationPtr app) : m_app(std::move(app)) {}
    ~ApplicationGuard()
    {
        try {
            m_app->setDisplayAlerts(false);
            m_app->quit();
        } catch (const std::exception&) {
            // Nothing was changed in it; there is nothing to lose.
        }
    }
    ExcelApplication& operator*() const { return *m_app; }

private:
    ApplicationPtr m_app;
};

} // namespace

FormCompareOutcome compareForms(const FormCompareContext& context)
{
    FormCompareOutcome outcome;
    const QStringList& names = context.aggregationList;
    if (names.isEmpty()) {
        context.dialogs->message(QStringLiteral("비교할 파일을 선택하여 옮겨 놓으십시오!"));
        return outcome;
    }
    QString refusal;
    const std::optional<FormPlan> plan = planOf(context.settings, refusal);
    if (!plan) {
        context.dialogs->message(refusal, MessageIcon::Error);
        return outcome;
    }
    if (context.progress) {
        context.progress->setGauge(0);
        context.progress->setCounter(QString());
    }

    ApplicationPtr created;
    try {
        created = context.automation->createApplication();
        created->setVisible(false);
        created->setDisplayAlerts(false);
    } catch (const std::exception& error) {
        const auto* automationError = dynamic_cast<const AutomationError*>(&error);
        context.dialogs->message(
            QStringLiteral("서식을 비교할 엑셀 엔진을 시작할 수 없습니다. ") +
                (automationError ? automationError->message() : QString::fromStdString(error.what())),
            MessageIcon::Error);
        return outcome;
    }
    ApplicationGuard app(created);
    outcome.compared = true;
    RunLog& log = *context.log;
    log.flogsave(kStartLine);

    const QString sheetName = context.settings.sheetName;
    std::optional<FormSnapshot> first;
    const int n = int(names.size());
    for (int k = 0; k < n; ++k) {
        const QString& name = names.at(k);
        const QString path = context.settings.dataFolder + QLatin1Char('/') + name;
        QStringList lines;
        std::optional<FormSnapshot> snap;
        if (!QFileInfo(path).isFile()) {
            lines << path + QStringLiteral("파일이 존재하지 않습니다");
        } else {
            WorkbookPtr book;
            try {
                book = (*app).openWorkbook(path);
            } catch (const AutomationError& error) {
                lines << name + QStringLiteral("파일을 열 수 없습니다. ") + error.message();
            }
            if (book) {
                WorksheetPtr sheet;
                try {
                    sheet = book->worksheet(sheetName);
                } catch (const AutomationError&) {
                    lines << name + QStringLiteral("파일에 [") + trimText(sheetName) +
                                 QStringLiteral("] 이름의 시트가 없습니다!");
                }
                if (sheet) {
                    try {
                        snap = readForm(*sheet, *plan, first ? &*first : nullptr);
                    } catch (const AutomationError& error) {
                        lines << name + QStringLiteral("파일의 서식을 읽을 수 없습니다. ") + error.message();
                    }
                }
                try {
                    book->close();
                } catch (const AutomationError&) {
                    // Opened read only: closing it cannot lose anything.
                }
            }
        }

        if (k == 0) {
            if (snap)
                first = std::move(snap);
            else
                lines << QStringLiteral("첫 파일을 읽을 수 없어 서식을 비교할 수 없습니다.");
        } else if (snap) {
            for (const Difference& d : differences(*plan, *first, *snap))
                lines << lineOf(name, d);
        }

        if (!lines.isEmpty()) {
            ++outcome.differingCount;
            outcome.differingEntries << k;
            const int shown = std::min(int(lines.size()), kMaxDifferenceLinesPerWorkbook);
            for (int i = 0; i < shown; ++i)
                log.flogsave(lines.at(i));
            if (lines.size() > shown)
                log.flogsave(name + QStringLiteral(": 그 밖에 %1개의 차이가 더 있습니다").arg(lines.size() - shown));
        }
        if (context.progress) {
            context.progress->setGauge(int((k + 1) * 100LL / n));
            context.progress->setCounter(QString::number(k + 1) + QLatin1Char('/') + QString::number(n));
        }
        if (!first)
            break;
    }

    const QString firstName = QStringLiteral("첫 파일(") + names.first() + QStringLiteral(")과 ");
    if (outcome.differingCount == 0)
        log.flogsave(firstName + QStringLiteral("서식이 다른 파일이 없습니다"));
    else
        log.flogsave(firstName + QStringLiteral("서식이 다르거나 읽을 수 없는 파일이 %1개 있습니다. 확인하세요!")
                                     .arg(outcome.differingCount));
    log.flogsave(kEndLine);
    return outcome;
}

} // namespace gatherly
