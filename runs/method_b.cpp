// Method B: open-ended data blocks. Each workbook contributes whole rows from the data first row down
// to the last used row of its sheet (over the title's columns), stacked under one title, or appended
// to an existing aggregated workbook that is then saved in place.

#include "runs/last_line.h"
#include "runs/methods.h"
#include "runs/range_checks.h"
#include "runs/run_frame.h"

#include <algorithm>

namespace gatherly {

namespace {

const MethodTexts kMethodB{
    QStringLiteral("B00E00 엑셀이 설치되어 있지 않습니다!"),
    QStringLiteral("B00E01 "),
    QStringLiteral("B00E03 기본프린터 설정 오류! 확인하세요!"),
    QStringLiteral("B00E04 기타오류가 발생하였습니다!"),
    QStringLiteral("B00E04 "),
    QStringLiteral("B00E05 시트명이 잘못되었거나 기타 오류발생! "),
    QStringLiteral("B00E06 오류가 발생하였습니다. 프로젝트를 취소합니다."),
    QStringLiteral("B00E07 "),
    QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요."),
    {},
    QStringLiteral("B00E08 "),
};

struct MethodBRanges {
    RangeBounds title;
    int dataFirstRow = 0;
    int dataFirstColumn = 0;
};

// Only the data range's first corner is read ("A7:ALL"); a colon must stand after it.
std::optional<MethodBRanges> checkRanges(RunContext& context)
{
    const ProjectSettings& settings = context.settings;
    const auto refuse = [&context](const QString& text) {
        context.dialogs->message(text, MessageIcon::Error);
        return std::nullopt;
    };
    MethodBRanges ranges;
    const auto title = placeableRange(settings.titleRange);
    if (!title)
        return refuse(QStringLiteral("타이틀 범위 설정이 잘못되었습니다"));
    ranges.title = *title;
    const QString firstCorner = splitCorners(settings.dataRange).first;
    const auto row = rowOf(firstCorner);
    const auto column = ColumnIndex(fGetchar(firstCorner));
    if (!row || *row < 1 || !column || *column == kNoColumn)
        return refuse(QStringLiteral("Data 범위 설정이 잘못되었습니다"));
    ranges.dataFirstRow = *row;
    ranges.dataFirstColumn = *column;
    return ranges;
}

class MethodB {
public:
    MethodB(RunContext& context, const MethodBRanges& ranges)
        : m_frame(context, kMethodB), m_ranges(ranges), m_objects(m_frame.objects()), m_files(context.aggregationList),
          m_existingResultFile(context.settings.existingResultFile.trimmed())
    {
    }

    void run()
    {
        m_frame.start();
        if (m_frame.createResultApp() && prepare())
            loop();
        m_frame.end([this] { finish(); });
    }

private:
    bool appendsToExisting() const { return !m_existingResultFile.isEmpty(); }

    // The last used row of a sheet over the title's columns, at least 1.
    int lastUsedRow(int (*lastLine)(const ExcelObjects&, int)) const
    {
        int last = 1;
        for (int c = 1; c <= m_ranges.title.lastColumnIndex; ++c)
            last = std::max(last, lastLine(m_objects, c));
        return last;
    }

    bool prepare()
    {
        const ProjectSettings& settings = m_frame.settings();
        ExcelObjects& xl = m_objects;
        try {
            m_frame.log(QStringLiteral("타이틀 셀을 적용하고 있습니다!"));
            if (appendsToExisting()) {
                if (!m_frame.holdExistingResult(m_existingResultFile))
                    return false;
                try {
                    xl.ResultBook = xl.ResultApp->openWorkbook(m_existingResultFile);
                    xl.ResultSheet = RunFrame::existingResultSheet(*xl.ResultBook, settings.resultSheetName);
                    xl.ResultApp->setDisplayAlerts(false);
                } catch (const AutomationError& error) {
                    m_frame.fail(m_existingResultFile +
                                     QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
                                 error);
                    return false;
                }
                m_nextRow = lastUsedRow(GetLastLine1) + 1;
            } else {
                m_nextRow = m_ranges.title.lastRow - m_ranges.title.firstRow + 2;
                if (!prepareNewResult())
                    return false;
            }
            m_frame.setProcessVisibility();
            if (appendsToExisting())
                xl.SourceApp = m_frame.createSourceApp();
            m_frame.preview();
            return true;
        } catch (const AutomationError&) {
            m_frame.fail(kMethodB.otherPrepare);
            m_frame.clearCutCopyMode(xl.ResultApp);
            m_frame.release(xl.ResultApp);
            m_frame.release(xl.SourceApp);
            return false;
        }
    }

    // Title, widths, heights, zoom and page setup from the first listed workbook, which is closed
    // again before the loop.
    bool prepareNewResult()
    {
        const ProjectSettings& settings = m_frame.settings();
        ExcelObjects& xl = m_objects;
        xl.ResultBook = xl.ResultApp->addWorkbook();
        xl.ResultSheet = xl.ResultBook->worksheet(1);
        xl.ResultApp->setVisible(false);
        xl.ResultApp->setDisplayAlerts(false);
        xl.ResultApp->activeWorkbook()->worksheet(1)->setName(
            settings.resultSheetName.trimmed().isEmpty() ? QStringLiteral("Sheet1") : settings.resultSheetName);

        const QString& first = m_files.first();
        try {
            xl.SourceApp = m_frame.createSourceApp();
            xl.SourceBook = xl.SourceApp->openWorkbook(m_frame.readPath(first));
            xl.SourceSheet = xl.SourceBook->worksheet(settings.sheetName);
            xl.SourceApp->setVisible(false);
            xl.SourceApp->setDisplayAlerts(false);
        } catch (const AutomationError& error) {
            m_frame.fail(m_frame.sheetMissingLine(kMethodB.firstOpenCode, first), error);
            m_frame.clearCutCopyMode(xl.SourceApp);
            m_frame.release(xl.SourceApp);
            return false;
        }

        // Pasted onto the whole sheet selected, the title lands at A1 wherever it stood in the form.
        xl.SourceSheet->range(addressOf(m_ranges.title))->copy();
        const WorksheetPtr resultActive = xl.ResultApp->activeSheet();
        resultActive->range(QStringLiteral("Cells"))->select();
        resultActive->paste();

        m_frame.log(QStringLiteral("첫번째 서식을 읽어 셀 간격을 적용하고 있습니다.!"));
        for (int i = 1; i <= m_ranges.title.lastColumnIndex; ++i)
            resultActive->columns(i)->setColumnWidth(xl.SourceSheet->columns(i)->columnWidth());
        const WorksheetPtr sourceActive = xl.SourceApp->activeSheet();
        for (int i = 1; i <= m_ranges.title.lastRow; ++i)
            resultActive->rows(i)->setRowHeight(sourceActive->rows(i)->rowHeight());

        m_frame.log(QStringLiteral("줌.여백.용지.인쇄방향 설정값을 적용하고 있습니다.!"));
        RunFrame::copyZoom(*xl.SourceApp, *xl.ResultApp);
        m_frame.copyPageSetup(*xl.SourceSheet, *xl.ResultApp->activeSheet());

        xl.SourceApp->setCutCopyMode(false);
        xl.SourceBook->close();
        // The loop opens the first workbook again: the reading ahead starts over with it.
        m_frame.readAhead(xl.SourceApp);
        return true;
    }

    void loop()
    {
        const ProjectSettings& settings = m_frame.settings();
        ExcelObjects& xl = m_objects;
        const int count = int(m_files.size());
        try {
            for (int i = 0; i < count; ++i) {
                if (m_frame.stopRequested())
                    return;
                const QString& file = m_files.at(i);
                const QString path = m_frame.workbookPath(file);
                m_frame.log(path + QStringLiteral("파일을 수행중입니다"));
                try {
                    xl.SourceBook = xl.SourceApp->openWorkbook(m_frame.readPath(file));
                    xl.SourceSheet = xl.SourceBook->worksheet(settings.sheetName);
                } catch (const AutomationError& error) {
                    m_frame.fail(m_frame.sheetMissingLine(kMethodB.openCode, file), error);
                    m_frame.release(xl.SourceApp);
                    return;
                }

                xl.SourceSheet->select();
                const int last = lastUsedRow(GetLastLine2);
                // A sheet whose last used row lies above the data first row has no block: it
                // contributes nothing rather than rows of its title.
                if (last >= m_ranges.dataFirstRow) {
                    xl.SourceSheet->rows(QStringLiteral("%1:%2").arg(m_ranges.dataFirstRow).arg(last))->copy();
                    xl.ResultSheet->activate();
                    const RangePtr anchor = xl.ResultSheet->range(QStringLiteral("A%1").arg(m_nextRow));
                    anchor->select();
                    xl.ResultSheet->paste();
                    anchor->select();
                    m_nextRow += last - m_ranges.dataFirstRow + 1;
                }
                xl.SourceApp->setCutCopyMode(false);
                xl.SourceBook->close();

                m_frame.progress(i, count);
                m_frame.preview();
            }
            m_frame.release(xl.SourceApp);
        } catch (const AutomationError&) {
            m_frame.fail(kMethodB.otherLoop);
            m_frame.release(xl.SourceApp);
        }
    }

    void finish()
    {
        m_frame.log(QStringLiteral("취합이 끝났습니다! 저장하십시오."));
        m_objects.ResultSheet->cells(m_nextRow, m_ranges.dataFirstColumn)->select();
        if (appendsToExisting())
            m_frame.saveToExisting(m_existingResultFile);
        else
            m_frame.saveThroughDialog();
        m_frame.showResult();
    }

    RunFrame m_frame;
    MethodBRanges m_ranges;
    ExcelObjects& m_objects;
    const QStringList& m_files;
    const QString m_existingResultFile;
    int m_nextRow = 0;
};

} // namespace

void combination_b(RunContext& context)
{
    const std::optional<MethodBRanges> ranges = checkRanges(context);
    if (!ranges)
        return;
    MethodB(context, *ranges).run();
}

} // namespace gatherly
