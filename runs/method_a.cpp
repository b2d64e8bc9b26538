// Method A: the fixed data block of every listed workbook appended under one copy of the title, and,
// with a sum range, a coloured block of live formulas below the last block that adds up the same
// cell of every block.

#include "runs/methods.h"
#include "runs/range_checks.h"
#include "runs/run_frame.h"
#include "runs/sum_errors.h"

#include <charconv>
#include <vector>

namespace gatherly {

namespace {

const MethodTexts kMethodA{
    QStringLiteral("A00E00 엑셀이 설치되어 있지 않습니다!"),
    QStringLiteral("A00E01 "),
    QStringLiteral("A00E03 기본프린터 설정 오류! 확인하세요!"),
    QStringLiteral("A00E04 기타 알 수 없는 오류 발생!"),
    QStringLiteral("A00E05 "),
    QStringLiteral("A00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! "),
    QStringLiteral("A00E07 오류가 발생하였습니다. 프로젝트를 취소합니다."),
    QStringLiteral("A00E08 "),
    QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요"),
    {},
    {}, // method A never adds to an existing result
};

// The sum cell colour: index 37 of the default palette.
constexpr int kSumColorIndex = 37;
// The longest formula text (without its "=") the file format takes.
constexpr int kMaxFormulaLength = 8192;

struct MethodARanges {
    RangeBounds title;
    RangeBounds data;
    std::optional<RangeBounds> sum;
};

// Range checks, in the order the user meets them; each refusal is a message box and nothing else.
std::optional<MethodARanges> checkRanges(RunContext& context)
{
    const ProjectSettings& settings = context.settings;
    MethodARanges ranges;
    const auto refuse = [&context](const QString& text) {
        context.dialogs->message(text, MessageIcon::Error);
        return std::nullopt;
    };
    const auto title = placeableRange(settings.titleRange);
    if (!title)
        return refuse(QStringLiteral("타이틀 범위 설정이 잘못되었습니다"));
    ranges.title = *title;
    const auto data = placeableRange(settings.dataRange);
    if (!data)
        return refuse(QStringLiteral("Data 범위 설정이 잘못되었습니다"));
    ranges.data = *data;
    if (!settings.sumRange.trimmed().isEmpty()) {
        const auto sum = placeableRange(settings.sumRange);
        // A loaded project was not checked as a saved one is: a sum range reaching outside the data
        // block would add cells of the neighbouring blocks, so it is refused here.
        if (!sum || sum->firstColumnIndex < data->firstColumnIndex || sum->lastColumnIndex > data->lastColumnIndex ||
            sum->firstRow < data->firstRow || sum->lastRow > data->lastRow)
            return refuse(QStringLiteral("수식 적용할 범위 설정이 잘못되었습니다"));
        ranges.sum = *sum;
    }
    return ranges;
}

class MethodA {
public:
    MethodA(RunContext& context, const MethodARanges& ranges)
        : m_frame(context, kMethodA), m_ranges(ranges), m_objects(m_frame.objects()), m_files(context.aggregationList)
    {
        m_nextRow = ranges.title.lastRow - ranges.title.firstRow + 2;
        m_firstBlockRow = m_nextRow;
        m_blockRows = ranges.data.lastRow - ranges.data.firstRow + 1;
        if (ranges.sum) {
            m_sumOffset = ranges.sum->firstRow - ranges.data.firstRow;
            m_sumRows = ranges.sum->lastRow - ranges.sum->firstRow + 1;
            m_sumColumns = ranges.sum->lastColumnIndex - ranges.sum->firstColumnIndex + 1;
            m_sumFormulas.resize(std::size_t(m_sumRows) * std::size_t(m_sumColumns));
            for (int c = ranges.sum->firstColumnIndex; c <= ranges.sum->lastColumnIndex; ++c)
                m_sumLetters.push_back(columnName(c));
        }
    }

    void run()
    {
        m_frame.start();
        if (m_frame.createResultApp() && prepare())
            loop();
        m_frame.end([this] { finish(); });
    }

private:
    QString& sumFormula(int column, int r)
    {
        return m_sumFormulas[std::size_t(r) * std::size_t(m_sumColumns) +
                             std::size_t(column - m_ranges.sum->firstColumnIndex)];
    }

    bool prepare()
    {
        const ProjectSettings& settings = m_frame.settings();
        ExcelObjects& xl = m_objects;
        try {
            m_frame.log(QStringLiteral("타이틀 셀을 적용하고 있습니다!"));
            xl.ResultBook = xl.ResultApp->addWorkbook();
            xl.ResultSheet = xl.ResultBook->worksheet(1);
            const QString resultSheetName = settings.resultSheetName.trimmed();
            xl.ResultApp->activeWorkbook()->worksheet(1)->setName(resultSheetName.isEmpty() ? QStringLiteral("Sheet1")
                                                                                            : settings.resultSheetName);
            m_frame.setProcessVisibility();

            const QString& first = m_files.first();
            try {
                xl.SourceApp = m_frame.createSourceApp();
                xl.SourceBook = xl.SourceApp->openWorkbook(m_frame.readPath(first));
                xl.SourceSheet = xl.SourceBook->worksheet(settings.sheetName);
            } catch (const AutomationError& error) {
                m_frame.fail(m_frame.sheetMissingLine(kMethodA.firstOpenCode, first), error);
                m_frame.clearCutCopyMode(xl.SourceApp);
                m_frame.release(xl.SourceApp);
                return false;
            }

            // The title lands on row 1, in its own first column, whatever its first row in the form.
            xl.SourceSheet->select();
            xl.SourceSheet->range(addressOf(m_ranges.title))->copy();
            xl.ResultSheet->cells(1, m_ranges.title.firstColumnIndex)->select();
            xl.ResultBook->activeSheet()->paste();

            m_frame.log(QStringLiteral("첫번째 서식을 읽어 셀 간격을 적용하고 있습니다.!"));
            const WorksheetPtr resultActive = xl.ResultApp->activeSheet();
            for (int i = 1; i <= m_ranges.title.lastColumnIndex; ++i)
                resultActive->columns(i)->setColumnWidth(xl.SourceSheet->columns(i)->columnWidth());
            const WorksheetPtr sourceActive = xl.SourceApp->activeSheet();
            for (int i = 1; i <= m_ranges.data.lastRow; ++i)
                resultActive->rows(i)->setRowHeight(sourceActive->rows(i)->rowHeight());

            m_frame.log(QStringLiteral("줌.여백.용지.인쇄방향 설정값을 적용하고 있습니다.!"));
            RunFrame::copyZoom(*xl.SourceApp, *xl.ResultApp);
            m_frame.copyPageSetup(*xl.SourceSheet, *xl.ResultApp->activeSheet());
            m_frame.preview();
            return true;
        } catch (const AutomationError&) {
            m_frame.fail(kMethodA.otherPrepare);
            m_frame.clearCutCopyMode(xl.ResultApp);
            m_frame.release(xl.ResultApp);
            m_frame.release(xl.SourceApp);
            return false;
        }
    }

    void loop()
    {
        const ProjectSettings& settings = m_frame.settings();
        ExcelObjects& xl = m_objects;
        const int count = int(m_files.size());
        const QString dataAddress = addressOf(m_ranges.data);
        try {
            for (int i = 0; i < count; ++i) {
                if (m_frame.stopRequested())
                    return;
                const QString& file = m_files.at(i);
                const QString path = m_frame.workbookPath(file);
                m_frame.log(path + QStringLiteral("파일을 수행중입니다"));
                try {
                    xl.SourceBook = xl.SourceApp->openWorkbook(m_frame.readPath(file));
                    xl.SourceApp->setDisplayAlerts(false);
                    xl.SourceApp->setVisible(false);
                    xl.SourceSheet = xl.SourceBook->worksheet(settings.sheetName);
                } catch (const AutomationError& error) {
                    m_frame.fail(m_frame.sheetMissingLine(kMethodA.openCode, file), error);
                    m_frame.release(xl.SourceApp);
                    return;
                }

                // The block keeps its columns: it starts in the same column as in the form.
                xl.SourceSheet->select();
                xl.SourceSheet->range(dataAddress)->copy();
                xl.ResultSheet->activate();
                const RangePtr anchor = xl.ResultSheet->cells(m_nextRow, m_ranges.data.firstColumnIndex);
                anchor->select();
                xl.ResultBook->activeSheet()->paste();
                anchor->select();

                if (m_ranges.sum) {
                    collectSumTerms();
                    addBlockTotals();
                }

                xl.SourceApp->setCutCopyMode(false);
                m_nextRow += m_blockRows;
                xl.SourceBook->close();

                m_frame.progress(i, count);
                m_frame.preview();
            }
            m_frame.release(xl.SourceApp);
        } catch (const AutomationError&) {
            m_frame.fail(kMethodA.otherLoop);
            m_frame.release(xl.SourceApp);
        }
    }

    // Each sum cell collects the address, in the result, of its cell within the block just pasted.
    void collectSumTerms()
    {
        // Appended in place, a term costs no string of its own: "+", the column's letters, the row.
        // A chain past the longest formula the format takes is never written (its total is), so it
        // stops growing there: ten thousand workbooks do not hold megabytes of terms per cell.
        for (int r = 0; r < m_sumRows; ++r) {
            char row[16];
            const auto end = std::to_chars(row, row + sizeof row, m_nextRow + m_sumOffset + r).ptr;
            const QLatin1StringView rowText(row, end - row);
            for (int c = m_ranges.sum->firstColumnIndex; c <= m_ranges.sum->lastColumnIndex; ++c) {
                QString& formula = sumFormula(c, r);
                if (formula.size() > kMaxFormulaLength + 1)
                    continue;
                formula += QLatin1Char('+');
                formula += m_sumLetters[std::size_t(c - m_ranges.sum->firstColumnIndex)];
                formula += rowText;
            }
        }
    }

    // What each sum cell adds up, block by block as the blocks are pasted: its cell in the block
    // just pasted, numbers only (as pasted, in the result's date system). Written where a chain is
    // too long to be a formula; read from the pasted block while it is at hand, not by sweeping
    // the whole result for each sum cell at the end.
    void addBlockTotals()
    {
        RangeBounds block = *m_ranges.sum;
        block.firstRow = m_nextRow + m_sumOffset;
        block.lastRow = block.firstRow + m_sumRows - 1;
        const std::vector<double> numbers = m_objects.ResultSheet->range(addressOf(block))->numbers();
        if (m_sumTotals.empty())
            m_sumTotals.assign(m_sumFormulas.size(), 0.0);
        for (int r = 0; r < m_sumRows; ++r)
            for (int c = 0; c < m_sumColumns; ++c)
                m_sumTotals[std::size_t(r) * std::size_t(m_sumColumns) + std::size_t(c)] +=
                    numbers[std::size_t(r) * std::size_t(m_sumColumns) + std::size_t(c)];
    }

    // What the sum cell (c, r) adds up: its cell in every block pasted, numbers only.
    double blockTotal(int column, int r) const
    {
        if (m_sumTotals.empty())
            return 0;
        return m_sumTotals[std::size_t(r) * std::size_t(m_sumColumns) +
                           std::size_t(column - m_ranges.sum->firstColumnIndex)];
    }

    // A sum cell whose "+" chain came out as an error value names the blocks whose cells broke it:
    // each block's workbook and the cell in its form.
    void logSumErrors()
    {
        SumErrorReport report;
        ExcelWorksheet& sheet = *m_objects.ResultSheet;
        for (int c = m_ranges.sum->firstColumnIndex; c <= m_ranges.sum->lastColumnIndex; ++c)
            for (int r = 0; r < m_sumRows; ++r) {
                const QVariant total = sheet.cells(m_nextRow + m_sumOffset + r, c)->value();
                if (!isErrorValue(total))
                    continue;
                QList<SumErrorSource> sources;
                int block = 0;
                for (int row = m_firstBlockRow + m_sumOffset + r; row < m_nextRow; row += m_blockRows, ++block) {
                    QVariant held = sheet.cells(row, c)->value();
                    if (breaksAPlusChain(held))
                        sources.append({m_files.at(block) + QLatin1Char(' ') + columnName(c) +
                                            QString::number(m_ranges.sum->firstRow + r),
                                        std::move(held)});
                }
                report.add(columnName(c) + QString::number(m_nextRow + m_sumOffset + r), total.toString(), sources);
            }
        report.logTo([this](const QString& line) { m_frame.log(line); });
    }

    void finish()
    {
        ExcelObjects& xl = m_objects;
        int totalsAsValues = 0;
        if (m_ranges.sum) {
            // The sum block stands where one more block would: at NextRow, shifted by the sum
            // range's place inside the data block.
            xl.ResultSheet->cells(m_nextRow, m_ranges.sum->firstColumnIndex)->select();
            for (int c = m_ranges.sum->firstColumnIndex; c <= m_ranges.sum->lastColumnIndex; ++c)
                for (int r = 0; r < m_sumRows; ++r) {
                    const RangePtr cell = xl.ResultSheet->cells(m_nextRow + m_sumOffset + r, c);
                    cell->setInteriorColorIndex(kSumColorIndex);
                    const QString terms = sumFormula(c, r).mid(1);
                    if (terms.size() <= kMaxFormulaLength) {
                        cell->setFormula(QLatin1Char('=') + terms);
                    } else {
                        cell->setValue(blockTotal(c, r));
                        ++totalsAsValues;
                    }
                }
            // Past about a thousand workbooks a sum cell's formula outgrows what the file format
            // takes; its total is written as a number then, rather than losing the whole result.
            logSumErrors();
            if (totalsAsValues > 0)
                m_frame.log(QStringLiteral("합산 수식이 %1자를 넘어 %2개 셀에는 합계값을 기록하였습니다.")
                                .arg(kMaxFormulaLength)
                                .arg(totalsAsValues));
            m_frame.log(QStringLiteral("취합이 끝났습니다! 저장하십시오."));
        } else {
            m_frame.log(QStringLiteral("취합이 끝났습니다! 합산할 범위를 지정하지 않았습니다! 저장하십시오."));
        }
        m_frame.preview();
        m_frame.saveThroughDialog();
        m_frame.showResult();
    }

    RunFrame m_frame;
    MethodARanges m_ranges;
    ExcelObjects& m_objects;
    const QStringList& m_files;
    int m_nextRow = 0;
    int m_firstBlockRow = 0;
    int m_blockRows = 0;
    int m_sumOffset = 0;
    int m_sumRows = 0;
    int m_sumColumns = 0;
    std::vector<QString> m_sumFormulas;
    std::vector<double> m_sumTotals; // as m_sumFormulas
    std::vector<QString> m_sumLetters; // each sum column's letters
};

} // namespace

void combination_a(RunContext& context)
{
    const std::optional<MethodARanges> ranges = checkRanges(context);
    if (!ranges)
        return;
    MethodA(context, *ranges).run();
}

} // namespace gatherly
