// Method C: the project sheet of every listed workbook copied whole into the result as a sheet of its
// own, named after its file, and, with a sum range, a total sheet first whose sum range adds the same
// cell over all of them with one 3-D formula filled over the block.
//
// The routine holds one instance of its own for the length of the call; it neither uses nor
// releases the program-wide slots. Sheets always go after the sheet that is last at that moment, so
// a new workbook of one sheet S runs [S] -> [S, total] -> [S, total, W1..Wn] -> [total, W1..Wn].

#include "runs/methods.h"
#include "runs/range_checks.h"
#include "runs/run_frame.h"
#include "runs/sum_errors.h"
#include "xlsx/archive_entry.h"
#include "xlsx/cell_address.h"

namespace gatherly {

namespace {

const MethodTexts kMethodC{
    QStringLiteral("C00E00 엑셀이 설치되어 있지 않습니다!"),
    {},
    {},
    {},
    {},
    {},
    QStringLiteral("C00E06 오류가 발생하였습니다. 프로젝트를 취소합니다."),
    QStringLiteral("C00E07 "),
    QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요."),
    QStringLiteral("---------------프로젝트 종료-------------------"),
    QStringLiteral("C00E08 "),
};

const QString kSumStepFailed = QStringLiteral("합산하는중 오류가 발생하였습니다! 확인하세요!");

// Where the 3-D formula starts: the letters and row of the sum range's first cell, as typed.
struct SumStart {
    QString column;
    int row = 0;
    QString address; // the block the formula is filled over
};

// The run's own check: only the first corner's row must convert. Nothing is logged on a refusal.
bool checkSumRange(RunContext& context, std::optional<SumStart>& start)
{
    const QString& text = context.settings.sumRange;
    if (text.trimmed().isEmpty())
        return true;
    const QString firstCorner = splitCorners(text).first;
    const std::optional<int> row = rowOf(firstCorner);
    if (!row) {
        context.dialogs->message(QStringLiteral("수식 범위 설정이 잘못되었습니다"), MessageIcon::Error);
        return false;
    }
    SumStart sum;
    sum.column = fGetchar(firstCorner);
    sum.row = *row;
    // Blanks or "$" typed around the corners do not reach the engine when the range reads as a
    // block; anything else goes as typed and the engine judges it.
    const std::optional<RangeBounds> bounds = placeableRange(text);
    sum.address = bounds ? addressOf(*bounds) : text.trimmed();
    start = sum;
    return true;
}

class MethodC {
public:
    MethodC(RunContext& context, std::optional<SumStart> sum)
        : m_frame(context, kMethodC), m_sum(std::move(sum)), m_files(context.aggregationList),
          m_existingResultFile(context.settings.existingResultFile.trimmed())
    {
        m_frame.holdResultAppIn(m_app);
        m_frame.readOnEveryCore();
    }

    void run()
    {
        m_frame.start();
        if (m_frame.createResultApp()) {
            // One instance builds the result and reads every form: it reads them ahead.
            m_frame.readAhead(m_app);
            if (prepare())
                loop();
        }
        m_frame.end([this] { finish(); });
    }

private:
    bool addsToExisting() const { return !m_existingResultFile.isEmpty(); }

    bool failExisting()
    {
        m_frame.fail(m_existingResultFile +
                     QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"));
        return false;
    }

    bool prepare()
    {
        // The result workbook is made (or the existing one opened) inside the instance's guard.
        if (addsToExisting()) {
            try {
                // A source workbook, the project or its log is never the workbook written to.
                if (m_frame.isRunInput(m_existingResultFile))
                    return failExisting();
                if (!m_frame.holdExistingResult(m_existingResultFile))
                    return false;
                m_book = m_app->openWorkbook(m_existingResultFile);
                // The sums go to the workbook's first sheet: unless that is the total sheet, it is
                // some institution's sheet, whose cells the formulas would overwrite.
                if (m_sum && !firstSheetIsTotal())
                    return failExisting();
            } catch (const AutomationError&) {
                return failExisting();
            }
        } else {
            try {
                m_book = m_app->addWorkbook();
                m_book->worksheet(1);
            } catch (const AutomationError&) {
                m_frame.fail(kMethodC.noExcel);
                return false;
            }
            if (m_sum && !prepareTotalSheet())
                return false;
        }
        try {
            m_frame.setProcessVisibility();
        } catch (const AutomationError& error) {
            m_frame.fail(QStringLiteral("C00E02 ") + error.message());
            m_frame.clearCutCopyMode(m_app);
            m_frame.release(m_app);
            return false;
        }
        return true;
    }

    QString totalSheetName() const
    {
        const ProjectSettings& settings = m_frame.settings();
        const QString resultSheetName = settings.resultSheetName.trimmed();
        return resultSheetName.isEmpty() ? settings.sheetName.trimmed() + QStringLiteral("집계") : resultSheetName;
    }

    bool firstSheetIsTotal() const
    {
        if (m_book->sheetCount() < 2)
            return false;
        // The name as entered first: a sheet's name may end in a blank.
        const QString first = m_book->sheet(1)->name();
        const QString entered = m_frame.settings().resultSheetName;
        return (!entered.trimmed().isEmpty() && first.compare(entered, Qt::CaseInsensitive) == 0) ||
               first.compare(totalSheetName(), Qt::CaseInsensitive) == 0;
    }

    // A copy of the first workbook's sheet, after the sheet that is last now, named as the total
    // sheet. The first workbook stays open: its pass gets it back from the instance.
    bool prepareTotalSheet()
    {
        const ProjectSettings& settings = m_frame.settings();
        try {
            const WorkbookPtr first = m_app->openWorkbook(m_frame.readPath(m_files.first()));
            const WorksheetPtr sheet = first->worksheet(settings.sheetName);
            sheet->copyAfter(*m_book->worksheet(m_book->sheetCount()));
            m_book->worksheet(2)->setName(totalSheetName());
            return true;
        } catch (const AutomationError& error) {
            m_frame.fail(QStringLiteral("C00E01 ") + error.message());
            m_frame.release(m_app);
            return false;
        }
    }

    void loop()
    {
        const ProjectSettings& settings = m_frame.settings();
        const int count = int(m_files.size());
        for (int i = 0; i < count; ++i) {
            if (m_frame.stopRequested())
                return;
            const QString& file = m_files.at(i);
            const QString path = m_frame.workbookPath(file);
            try {
                m_frame.log(path + QStringLiteral("파일을 수행중입니다"));
                WorkbookPtr book;
                WorksheetPtr sheet;
                try {
                    book = m_app->openWorkbook(m_frame.readPath(file));
                    sheet = book->worksheet(settings.sheetName);
                } catch (const AutomationError& error) {
                    m_frame.fail(QStringLiteral("C00E03 ") + error.message());
                    m_frame.release(m_app);
                    return;
                }
                WorksheetPtr copy;
                try {
                    sheet->select();
                    sheet->copyAfter(*m_book->worksheet(m_book->sheetCount()));
                    copy = m_book->activeSheet();
                    // The file name less its extension (".xlsx", ".xls", ".ods" ...); a name the format
                    // refuses (too long, a character it forbids, a repeat in other letter case) ends
                    // the run here. A workbook of a subfolder or an archive is named by its own file name.
                    copy->setName(workbookStem(workbookLeafName(file)));
                    book->close();
                } catch (const AutomationError& error) {
                    m_frame.fail(QStringLiteral("C00E04 ") + error.message());
                    m_frame.release(m_app);
                    return;
                }
                m_frame.progress(i, count);
                m_frame.preview(*copy);
            } catch (const AutomationError& error) {
                m_frame.fail(QStringLiteral("C00E05 ") + error.message());
                m_frame.release(m_app);
                return;
            }
        }
    }

    // A total that came out as an error value names the sheets whose cells carried an error into the
    // sum (a sum skips texts, so only error values break it): each sheet's workbook and cell.
    void logSumErrors(ExcelWorksheet& total)
    {
        const auto block = xlsx::parseRange(m_sum->address.toStdString());
        if (!block)
            return;
        const xlsx::RangeRef& area = block->range;
        const int sheets = m_book->sheetCount();
        // This run's sheets are the last ones, in list order; sheets before them came with an
        // existing result file.
        const int firstOfRun = sheets - int(m_files.size()) + 1;
        SumErrorReport report;
        for (int r = area.firstRow; r <= std::min(area.lastRow, xlsx::kMaxRows); ++r)
            for (int c = area.firstCol; c <= std::min(area.lastCol, xlsx::kMaxColumns); ++c) {
                const QVariant value = total.cells(r, c)->value();
                if (!isErrorValue(value))
                    continue;
                const QString cell = QString::fromStdString(xlsx::cellName(r, c));
                QList<SumErrorSource> sources;
                for (int s = 2; s <= sheets; ++s) {
                    QVariant held = m_book->sheet(s)->cells(r, c)->value();
                    if (isErrorValue(held))
                        sources.append({(s >= firstOfRun ? m_files.at(s - firstOfRun) : m_book->sheet(s)->name()) +
                                            QLatin1Char(' ') + cell,
                                        std::move(held)});
                }
                report.add(cell, value.toString(), sources);
            }
        report.logTo([this](const QString& line) { m_frame.log(line); });
    }

    // The sum step: a failure in it is logged and the result is saved as far as it got.
    void writeSums()
    {
        try {
            if (!addsToExisting())
                m_book->worksheet(1)->deleteSheet();
            const WorksheetPtr total = m_book->sheet(1);
            total->unprotect();
            const QString first = m_book->sheet(2)->name();
            const QString last = m_book->sheet(m_book->sheetCount())->name();
            // Inside the quotes an apostrophe of a name is doubled, as the file format writes it
            // ('O''Neil'); left single, it would end the name there.
            auto quoted = [](QString name) { return name.replace(QLatin1Char('\''), QStringLiteral("''")); };
            total->range(m_sum->address)
                ->setFormula(QStringLiteral("=Sum('") + quoted(first) + QLatin1Char(':') + quoted(last) +
                             QStringLiteral("'!") + m_sum->column + QString::number(m_sum->row) + QLatin1Char(')'));
            m_app->setVisible(false);
            logSumErrors(*total);
            m_frame.log(QStringLiteral("취합이 끝났습니다! 저장하십시오."));
        } catch (const AutomationError&) {
            m_frame.log(kSumStepFailed);
        }
    }

    void finish()
    {
        if (m_sum)
            writeSums();
        else if (!addsToExisting())
            m_book->worksheet(1)->deleteSheet();
        if (addsToExisting())
            m_frame.saveToExisting(m_existingResultFile);
        else
            m_frame.saveThroughDialog();
        m_frame.showResult();
    }

    // Declared before the frame, which may still quit the instance when it goes.
    ApplicationPtr m_app;
    WorkbookPtr m_book;
    RunFrame m_frame;
    std::optional<SumStart> m_sum;
    const QStringList& m_files;
    const QString m_existingResultFile;
};

} // namespace

void combination_c(RunContext& context)
{
    std::optional<SumStart> sum;
    if (!checkSumRange(context, sum))
        return;
    MethodC(context, std::move(sum)).run();
}

} // namespace gatherly
