/*
 * Runs the sheet check from the command line for a saved project, with no window. It loads the
 * project and its log file, refuses method D and a missing data folder, and builds the workbook
 * list from the arguments or from the whole data folder. It then hands that list to
 * SpeedButton17Click with a log whose memo lines go to standard output. Every problem is written
 * to standard error and ends the run with kBatchBadInvocation or kBatchFailed.
 */
#include "workbooks/batch_check.h"

#include "engine/batch_dialogs.h"
#include "engine/xlsx/xlsx_automation.h"
#include "project/project_session.h"
#include "shell/run_log.h"
#include "workbooks/file_lists.h"
#include "workbooks/sheet_check.h"

#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace gatherly {

namespace {

// Adds a newline, writes the line as UTF-8 and flushes at once, so each line appears as soon as it
// is written, even through a pipe.
void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A workbook argument is a file name inside the data folder; a path that leads into the data folder
// counts by its name, a path elsewhere is refused (the check reads only the data folder).
std::optional<QString> workbookName(const QString& argument, const QString& dataFolder)
{
    // A bare name is taken as it stands, without checking that such a file exists.
    if (!argument.contains(QLatin1Char('/')))
        return argument;
    const QFileInfo info(argument);
    // canonicalFilePath is empty for a path that does not exist, so a missing data folder refuses
    // every path argument. A file in a subfolder, such as "data/1지역/x.xlsx", is refused because
    // its parent is not the data folder itself.
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (!folder.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == folder)
        return info.fileName();
    return std::nullopt;
}

} // namespace

int runBatchCheck(const BatchRequest& request)
{
    const QString projectPath = QFileInfo(request.projectPath).absoluteFilePath();
    const ProjectLoad load = loadProject(projectPath);
    if (!load.file.ok) {
        writeLine(stderr, projectPath + QStringLiteral(": 프로젝트 파일을 읽을 수 없습니다. ") + load.file.error);
        return kBatchBadInvocation;
    }
    // A log file that cannot be opened stops the run before anything is checked, as a bad
    // invocation rather than a failed check.
    if (!load.logError.isEmpty()) {
        writeLine(stderr, load.logFilePath + QStringLiteral(": 로그파일을 열 수 없습니다. ") + load.logError);
        return kBatchBadInvocation;
    }
    const ProjectSettings& settings = load.file.settings;

    // The window offers the check only on the aggregation tab, which these refuse.
    if (settings.method == AggregationMethod::D) {
        writeLine(stderr, QStringLiteral("D) 방법은 실행할 수 없습니다."));
        return kBatchFailed;
    }
    if (!QFileInfo(settings.dataFolder).isDir()) {
        writeLine(stderr, settings.dataFolder + QStringLiteral(": 데이터 폴더가 없습니다."));
        return kBatchFailed;
    }

    QStringList list;
    // With no workbook arguments, every workbook of the data folder is used, in
    // listDataFolderWorkbooks order; an IoError from that listing fails the run.
    if (request.workbooks.isEmpty()) {
        try {
            list = listDataFolderWorkbooks(settings.dataFolder);
        } catch (const IoError& error) {
            writeLine(stderr, error.message());
            return kBatchFailed;
        }
    } else {
        for (const QString& argument : request.workbooks) {
            const std::optional<QString> name = workbookName(argument, settings.dataFolder);
            // One argument outside the data folder rejects the whole call, with the usage text
            // after the reason.
            if (!name) {
                writeLine(stderr, argument + QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다."));
                writeLine(stderr, request.usage);
                return kBatchBadInvocation;
            }
            list << *name;
        }
    }

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(load.logFilePath);
    log.setMemoSink([](const QString& line) { writeLine(stdout, line); });
    BatchDialogs dialogs{QString()};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    SheetCheckContext context;
    context.entries = list;
    context.dataFolder = settings.dataFolder;
    context.sheetName = settings.sheetName;
    context.removeFailing = false;   // there is no list to take them out of
    context.log = &log;
    context.dialogs = &dialogs;
    context.automation = automation.get();

    try {
        const SheetCheckOutcome outcome = SpeedButton17Click(context);
        // kBatchDone only when outcome.checked is set and no error was counted; every other
        // outcome exits with kBatchFailed.
        return outcome.checked && outcome.errorCount == 0 ? kBatchDone : kBatchFailed;
    } catch (const std::exception& error) {
        writeLine(stderr, QString::fromStdString(error.what()));
        return kBatchFailed;
    }
}

} // namespace gatherly
