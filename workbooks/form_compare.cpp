// The form comparison: the differences of each workbook's form from the first one's (rows, columns,
// headings, formulas, merged areas, sizes), said as lines, and the run over the aggregation list.
#include "workbooks/form_compare.h"

#include "workbooks/form_compare_shape.h"
#include "project/text_trim.h"
#include "workbooks/value_check.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace gatherly {

using namespace form_compare_detail;

namespace {

// Lines that open and close each comparison in the log; compareForms writes every workbook's lines
// between them.
const QString kStartLine = QStringLiteral("---서식비교 시작----");
const QString kEndLine = QStringLiteral("---서식비교 종료----");

// One difference. firstShown and otherShown are the first workbook's and this workbook's values,
// as lineOf prints them.
struct Difference {
    QString cell; // empty: a line of its own ("파일: 3행 아래에 ...")
    QString what;
    QString firstShown;
    QString otherShown;
};

// Example: widths 10 and 11.5 differ because 1.5 > 1.0; widths 0 and 0.05 do not, because 0.05 <
// 0.1.
bool differsByMoreThanATenth(double first, double other)
{
    // A tenth of the first workbook's size; sizes near zero (hidden) by a tenth of a unit.
    return std::abs(first - other) > 0.1 * std::max(std::abs(first), 1.0);
}

// Institutions fill their own name or date into title cells written as "기관명: ..."; such a cell
// keeps its label, and only a changed label is a changed heading.
bool sameHeading(const QString& first, const QString& other)
{
    // Example: "기관명: 가람초" and "기관명 : 나래초" count as the same heading, because both labels trim to
    // "기관명". A colon at the very start or no colon on either side means the texts must be equal.
    if (first == other)
        return true;
    const qsizetype a = first.indexOf(QLatin1Char(':'));
    const qsizetype b = other.indexOf(QLatin1Char(':'));
    if (a <= 0 || b <= 0)
        return false;
    const QString label = trimText(first.left(a));
    return !label.isEmpty() && label == trimText(other.left(b));
}

// Maps the first workbook's rows and columns to the other's.
struct SheetMap {
    // first and other point at the two grids that rows and cols were aligned from. Each map has
    // one entry per row or column of the first grid, holding the other's offset, or a negative
    // value when there is no counterpart.
    const Grid* first = nullptr;
    const Grid* other = nullptr;
    AxisChanges rows, cols;

    // A number outside the first grid passes through unchanged; inside it, an entry with no
    // counterpart yields nothing.
    std::optional<int> row(int r) const { return along(rows.map, r, first->firstRow, other->firstRow, first->rows); }
    std::optional<int> col(int c) const { return along(cols.map, c, first->firstCol, other->firstCol, first->cols); }
    // The other's row of the last first row at or above r that has one (r itself below the grid).
    int rowAtOrAbove(int r) const
    {
        // Below the grid, the distance from the last row is kept: if the last row 20 maps to 22,
        // row 25 gives 27.
        if (r > first->lastRow())
            return r - first->lastRow() + rowAtOrAbove(first->lastRow());
        // Inside the grid, the nearest mapped row at or above r is used; if none is mapped up to
        // the grid's top, r itself is returned.
        for (int k = r; k >= first->firstRow; --k)
            if (const auto m = row(k))
                return *m;
        return r;
    }
    // An area of the first sheet in the other's numbering, when both corners have a place there.
    std::optional<RangeRef> area(const RangeRef& a) const
    {
        const auto r1 = row(a.firstRow), r2 = row(a.lastRow), c1 = col(a.firstCol), c2 = col(a.lastCol);
        if (!r1 || !r2 || !c1 || !c2)
            return std::nullopt;
        return RangeRef{*r1, *c1, *r2, *c2};
    }

private:
    static std::optional<int> along(const std::vector<int>& map, int index, int firstStart, int otherStart, int count)
    {
        // Example: both grids start at row 3 and the map is [0, 1, 3]; row 5 (k 2) becomes 3 + 3 =
        // 6.
        const int k = index - firstStart;
        if (k < 0 || k >= count) // outside the grid: as it stands
            return index;
        const int m = map[size_t(k)];
        if (m < 0)
            return std::nullopt;
        return otherStart + m;
    }
};

// Collects one workbook's differences from the first in a fixed order. Row and column changes from
// align come first, then method A's data ends, title texts, merged areas, formulas against
// constants, and finally column widths and row heights. compareForms logs them in this order up to
// its limit per workbook, so the earlier kinds are the ones kept when lines are cut.
std::vector<Difference> differences(const FormPlan& plan, const FormSnapshot& first, const FormSnapshot& other)
{
    std::vector<Difference> out;
    SheetMap map;
    map.first = &first.grid;
    map.other = &other.grid;
    {
        // Every later check reads the other workbook through this mapping, so a row inserted above
        // a block does not make every cell below it differ.
        AlignedAxes axes = align(first.grid, other.grid);
        map.rows = std::move(axes.rows);
        map.cols = std::move(axes.cols);
        for (const QString& line : map.rows.lines + map.cols.lines)
            out.push_back({QString(), line, QString(), QString()});
    }

    if (plan.method == AggregationMethod::A) {
        const RangeRef& block = plan.data.front();
        // The end that counts is the block's last row, or the first workbook's lastRowOfColumns if
        // that is later, carried into the other's numbering. Example: block rows 7 to 36, no row
        // changes, and the other workbook's lastRowOfColumns at 40 reports rows 37 to 40 in the
        // block's columns.
        const int firstEnd = std::max(block.lastRow, first.lastRowOfColumns);
        const int mappedEnd = map.rowAtOrAbove(firstEnd);
        if (other.lastRowOfColumns > mappedEnd)
            out.push_back({blockName({mappedEnd + 1, block.firstCol, other.lastRowOfColumns, block.lastCol}),
                           QStringLiteral("자료 범위 아래에 자료가 있습니다"),
                           rowLabel(firstEnd) + QStringLiteral("까지"),
                           rowLabel(other.lastRowOfColumns) + QStringLiteral("까지")});
        // This check applies only when the first workbook's lastRowInBlock lies inside the block.
        // If the other's lastRowInBlock is short of the first's mapped row, capped at the block's
        // end, the rows from its own last row plus one are reported.
        const int expectedInBlock = std::min(map.rowAtOrAbove(first.lastRowInBlock), block.lastRow);
        if (first.lastRowInBlock >= block.firstRow && other.lastRowInBlock < expectedInBlock) {
            const auto upTo = [&](int row) {
                return row < block.firstRow ? QStringLiteral("자료 없음") : rowLabel(row) + QStringLiteral("까지");
            };
            out.push_back({blockName({other.lastRowInBlock + 1, block.firstCol, expectedInBlock, block.lastCol}),
                           QStringLiteral("자료 범위의 마지막 행이 비어 있습니다"), upTo(first.lastRowInBlock),
                           upTo(other.lastRowInBlock)});
        }
    }

    // Null when the cell's row or column has no counterpart or the other sheet holds no cell
    // there.
    const auto otherCell = [&map, &other](int r, int c) -> const GridCell* {
        const auto mr = map.row(r), mc = map.col(c);
        return mr && mc ? other.grid.at(*mr, *mc) : nullptr;
    };

    if (plan.title) {
        const RangeRef& t = *plan.title;
        for (int r = t.firstRow; r <= t.lastRow; ++r)
            for (int c = t.firstCol; c <= t.lastCol; ++c) {
                if (!map.row(r) || !map.col(c))
                    continue; // deleted: said above
                const GridCell* a = first.grid.at(r, c);
                const GridCell* b = otherCell(r, c);
                const QVariant va = a ? a->value : QVariant();
                const QVariant vb = b ? b->value : QVariant();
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

    // A merged area matters only where it touches a compared block.
    const auto inCompared = [&first](const RangeRef& area) {
        return std::any_of(first.compared.begin(), first.compared.end(),
                           [&area](const RangeRef& block) { return block.intersects(area); });
    };
    // Merged areas by their top-left cell: a sheet holds at most one area per cell.
    const auto byCorner = [](const std::vector<RangeRef>& merges) {
        std::map<CellKey, RangeRef> out;
        for (const RangeRef& m : merges)
            out.emplace(CellKey{m.firstRow, m.firstCol}, m);
        return out;
    };
    const std::map<CellKey, RangeRef> otherMerges = byCorner(other.merges);
    std::map<CellKey, bool> otherSeen;
    const QString merged = QStringLiteral(" 병합");
    const QString notMerged = QStringLiteral("병합 없음");
    for (const auto& [corner, m] : byCorner(first.merges)) {
        if (!inCompared(m))
            continue;
        // Each of the first workbook's areas is looked for at its mapped top-left corner. No area
        // there means the cells were unmerged; an area there with other corners means a different
        // range.
        const std::optional<RangeRef> expected = map.area(m);
        if (!expected)
            continue; // a corner's row or column was deleted: said above
        const auto o = otherMerges.find({expected->firstRow, expected->firstCol});
        if (o == otherMerges.end()) {
            out.push_back({blockName(m), QStringLiteral("병합이 풀려 있습니다"), blockName(m) + merged, notMerged});
            continue;
        }
        // Matched corners are marked, so the loop below reports only the other workbook's leftover
        // areas.
        otherSeen[o->first] = true;
        if (!(o->second == *expected))
            out.push_back({cellName(m.firstRow, m.firstCol), QStringLiteral("병합 범위가 다릅니다"),
                           blockName(m) + merged, blockName(o->second) + merged});
    }
    // The other's merged areas with no counterpart, in the first's numbering where they have one.
    std::map<int, int> rowBack, colBack;
    // Inverse maps from the other's row or column number to the first's, built from every mapped
    // entry.
    for (int k = 0; k < first.grid.rows; ++k)
        if (const int m = map.rows.map[size_t(k)]; m >= 0)
            rowBack[other.grid.firstRow + m] = first.grid.firstRow + k;
    for (int k = 0; k < first.grid.cols; ++k)
        if (const int m = map.cols.map[size_t(k)]; m >= 0)
            colBack[other.grid.firstCol + m] = first.grid.firstCol + k;
    for (const auto& [corner, m] : otherMerges) {
        if (otherSeen.count(corner))
            continue;
        const auto r = rowBack.find(m.firstRow), c = colBack.find(m.firstCol);
        if (r == rowBack.end() || c == colBack.end())
            continue; // in inserted rows or columns: said above
        // A leftover area keeps its size and is placed at its corner's place in the first sheet;
        // it is reported only if it touches a compared block there.
        const RangeRef back{r->second, c->second, r->second + (m.lastRow - m.firstRow),
                            c->second + (m.lastCol - m.firstCol)};
        if (inCompared(back))
            out.push_back(
                {blockName(m), QStringLiteral("첫 파일에 없는 병합이 있습니다"), notMerged, blockName(m) + merged});
    }

    // Formulas against constants in the data blocks (method B: the rows both workbooks hold).
    for (size_t b = plan.title ? 1 : 0; b < first.compared.size(); ++b) {
        // With a title, compared block 0 is left out of this check; for method B, the rows stop at
        // the other workbook's lastRow.
        const RangeRef& block = first.compared[b];
        const int lastRow =
            plan.method == AggregationMethod::B ? std::min(block.lastRow, other.lastRow) : block.lastRow;
        for (int r = block.firstRow; r <= lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c) {
                const GridCell* f = first.grid.at(r, c);
                const GridCell* o = otherCell(r, c);
                // Cells the first workbook lacks are skipped, and a cell the other lacks counts as
                // an empty constant. Two different formulas are not a difference here; only a
                // formula against a constant is.
                if (!f || !map.row(r) || !map.col(c))
                    continue;
                const GridCell empty;
                const GridCell& cell = o ? *o : empty;
                if (f->isFormula() == cell.isFormula())
                    continue;
                // A formula is shown as its text, a constant through shownValue.
                const auto shown = [](const GridCell& d) { return d.isFormula() ? d.formula : shownValue(d.value); };
                out.push_back({cellName(r, c),
                               f->isFormula() ? QStringLiteral("수식 대신 값이 들어 있습니다")
                                              : QStringLiteral("값 대신 수식이 들어 있습니다"),
                               shown(*f), shown(cell)});
            }
    }

    // Widths and heights of the compared blocks' columns and rows, each once, in order.
    std::map<int, bool> columns, rows;
    // std::map gathers each column and row once and in ascending order, even where blocks overlap.
    for (const RangeRef& block : first.compared) {
        for (int c = block.firstCol; c <= block.lastCol; ++c)
            columns[c] = true;
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            rows[r] = true;
    }
    for (const auto& [column, _] : columns) {
        const auto mc = map.col(column);
        const int fk = column - first.grid.firstCol;
        // Sizes are compared only for columns and rows that lie inside both grids, since widths
        // and heights are indexed by grid offset.
        if (!mc || fk < 0 || fk >= first.grid.cols)
            continue;
        const int ok = *mc - other.grid.firstCol;
        if (ok < 0 || ok >= other.grid.cols)
            continue;
        const double a = first.grid.widths[size_t(fk)], b = other.grid.widths[size_t(ok)];
        if (differsByMoreThanATenth(a, b))
            out.push_back({columnLabel(column), QStringLiteral("열 너비가 다릅니다"), shownSize(a), shownSize(b)});
    }
    for (const auto& [row, _] : rows) {
        // For method B, rows below the other workbook's lastRow are skipped unless they lie within
        // the title.
        if (plan.method == AggregationMethod::B && row > other.lastRow && row > plan.title->lastRow)
            continue;
        const auto mr = map.row(row);
        const int fk = row - first.grid.firstRow;
        if (!mr || fk < 0 || fk >= first.grid.rows)
            continue;
        const int ok = *mr - other.grid.firstRow;
        if (ok < 0 || ok >= other.grid.rows)
            continue;
        const double a = first.grid.heights[size_t(fk)], b = other.grid.heights[size_t(ok)];
        if (differsByMoreThanATenth(a, b))
            out.push_back({rowLabel(row), QStringLiteral("행 높이가 다릅니다"), shownSize(a), shownSize(b)});
    }
    return out;
}

QString lineOf(const QString& fileName, const Difference& d)
{
    // With a cell, the line reads "NAME CELL: WHAT (첫 파일: FIRST, 이 파일: OTHER)"; without one, only
    // "NAME: WHAT".
    if (d.cell.isEmpty())
        return fileName + QStringLiteral(": ") + d.what;
    return fileName + QLatin1Char(' ') + d.cell + QStringLiteral(": ") + d.what + QStringLiteral(" (첫 파일: ") +
           d.firstShown + QStringLiteral(", 이 파일: ") + d.otherShown + QLatin1Char(')');
}

// Quits the comparison's own instance however the loop ends; its workbooks are read only.
class ApplicationGuard {
public:
    explicit ApplicationGuard(ApplicationPtr app) : m_app(std::move(app)) {}
    // Errors are swallowed because a destructor that throws while an exception is unwinding ends
    // the program.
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

// Compares each workbook of the aggregation list with the first one and logs each workbook's
// differences. An empty list, a plan that planOf refuses, or an engine that cannot start gives a
// message and leaves compared false. After that, the start line is logged and each workbook is
// opened, read with readForm and closed in turn. Only AutomationError is caught per workbook; any
// other exception leaves the function, and the guard still quits the instance.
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
        // Any exception while the engine starts or the read-ahead is set up ends the run here,
        // before the start line, with compared still false.
        created = context.automation->createApplication();
        created->setVisible(false);
        created->setDisplayAlerts(false);
        // The next forms are read while one is compared.
        QStringList paths;
        // The read-ahead is given the data-folder paths, while the workbooks themselves are opened
        // through sources.readPath.
        for (const QString& name : names)
            paths << context.settings.dataFolder + QLatin1Char('/') + name;
        created->readAhead(paths, ExcelApplication::ReadAheadCores::All);
    } catch (const std::exception& error) {
        const auto* automationError = dynamic_cast<const AutomationError*>(&error);
        context.dialogs->message(
            QStringLiteral("서식을 비교할 엑셀 엔진을 시작할 수 없습니다. ") +
                (automationError ? automationError->message() : QString::fromStdString(error.what())),
            MessageIcon::Error);
        return outcome;
    }
    // From here on, every way out of the function quits the instance.
    ApplicationGuard app(created);
    outcome.compared = true;
    RunLog& log = *context.log;
    log.flogsave(kStartLine);
    // Prepared after the start line, so whatever prepareSources writes to the log falls inside the
    // comparison's lines.
    const ConvertedSources sources = prepareSources(context.settings.dataFolder, names, log, context.conversion);

    const QString sheetName = context.settings.sheetName;
    std::optional<FormSnapshot> first;
    const int n = int(names.size());
    for (int k = 0; k < n; ++k) {
        const QString& name = names.at(k);
        const QString path = context.settings.dataFolder + QLatin1Char('/') + name;
        QStringList lines;
        std::optional<FormSnapshot> snap;
        // Existence is checked on the data-folder path, but the workbook is opened from readPath,
        // which for a converted format is the converted copy.
        if (!QFileInfo(path).isFile()) {
            lines << path + QStringLiteral("파일이 존재하지 않습니다");
        } else {
            WorkbookPtr book;
            try {
                book = (*app).openWorkbook(sources.readPath(context.settings.dataFolder, name));
            } catch (const AutomationError& error) {
                lines << name + QStringLiteral("파일을 열 수 없습니다. ") + error.message();
            }
            if (book) {
                WorksheetPtr sheet;
                try {
                    sheet = book->worksheet(sheetName);
                } catch (const AutomationError&) {
                    // A missing sheet arrives as an AutomationError from worksheet and becomes one
                    // of this workbook's lines, not a failed run.
                    lines << name + QStringLiteral("파일에 [") + trimText(sheetName) +
                                 QStringLiteral("] 이름의 시트가 없습니다!");
                }
                if (sheet) {
                    try {
                        // readForm gets the first workbook's snapshot for every later workbook,
                        // and null for the first.
                        snap = readForm(*sheet, *plan, first ? &*first : nullptr);
                    } catch (const AutomationError& error) {
                        lines << name + QStringLiteral("파일의 서식을 읽을 수 없습니다. ") + error.message();
                    }
                }
                // Closing is attempted whenever the workbook opened, even if its sheet or form
                // could not be read.
                try {
                    book->close();
                } catch (const AutomationError&) {
                    // Opened read only: closing it cannot lose anything.
                }
            }
        }

        // Only workbook 0 can become the reference. If it cannot be read, it gets its lines and is
        // counted, and the loop stops after it because nothing can be compared.
        if (k == 0) {
            if (snap)
                first = std::move(snap);
            else
                lines << QStringLiteral("첫 파일을 읽을 수 없어 서식을 비교할 수 없습니다.");
        } else if (snap) {
            for (const Difference& d : differences(*plan, *first, *snap))
                lines << lineOf(name, d);
        }

        // Any line, whether a difference or a reading problem, counts the workbook as differing
        // and records its index. Lines beyond kMaxDifferenceLinesPerWorkbook are replaced by one
        // closing line giving their count.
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
            // Percent done, multiplied in 64 bits before dividing: with n 3, after the second
            // workbook, 200 / 3 gives 66.
            context.progress->setGauge(int((k + 1) * 100LL / n));
            context.progress->setCounter(QString::number(k + 1) + QLatin1Char('/') + QString::number(n));
        }
        if (!first)
            break;
    }

    // The summary names the first workbook even when it could not be read; in that case the count
    // is 1.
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
