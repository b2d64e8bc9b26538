/*
 * Runs the form comparison from the command line for a saved project. It loads the project and its
 * log file, checks the data folder, and takes the workbooks named as arguments or else all of the
 * data folder's. It passes them with the project's settings to compareForms, and the log's memo
 * lines go to standard output. The exit is kBatchDone only when the comparison ran and no workbook
 * was counted as differing or unreadable. Load problems and bad arguments give
 * kBatchBadInvocation; everything else gives kBatchFailed.
 */
#include "workbooks/batch_compare.h"

#include "engine/batch_dialogs.h"
#include "engine/xlsx/xlsx_automation.h"
#include "project/project_session.h"
#include "shell/run_log.h"
#include "workbooks/file_lists.h"
#include "workbooks/form_compare.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace gatherly {

namespace {

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A workbook argument is a file name inside the data folder; a path that leads into the data
// folder is taken by its name, a path elsewhere is refused (the comparison reads only that folder).
std::optional<QString> workbookName(const QString& argument, const QString& dataFolder)
{
    // Bare names pass unchecked. A path must have the data folder itself as its canonical parent,
    // so a file in a subfolder, or any path when the data folder is missing, is refused.
    if (!argument.contains(QLatin1Char('/')))
        return argument;
    const QFileInfo info(argument);
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (!folder.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == folder)
        return info.fileName();
    return std::nullopt;
}

} // namespace

int runCompareBatch(const BatchRequest& request)
{
    std::FILE* const out = stdout;
    std::FILE* const err = stderr;
    const QString projectPath = QFileInfo(request.projectPath).absoluteFilePath();
    const ProjectLoad load = loadProject(projectPath);
    if (!load.file.ok) {
        writeLine(err, projectPath + QStringLiteral(": 프로젝트 파일을 읽을 수 없습니다. ") + load.file.error);
        return kBatchBadInvocation;
    }
    if (!load.logError.isEmpty()) {
        writeLine(err, load.logFilePath + QStringLiteral(": 로그파일을 열 수 없습니다. ") + load.logError);
        return kBatchBadInvocation;
    }
    const ProjectSettings& settings = load.file.settings;
    // Unlike the sheet check, no method is refused here; compareForms decides through planOf
    // whether the ranges can be compared.
    if (!QFileInfo(settings.dataFolder).isDir()) {
        writeLine(err, settings.dataFolder + QStringLiteral(": 데이터 폴더가 없습니다."));
        return kBatchFailed;
    }

    QStringList list;
    if (request.workbooks.isEmpty()) {
        try {
            list = listDataFolderWorkbooks(settings.dataFolder);
        } catch (const IoError& error) {
            writeLine(err, error.message());
            return kBatchFailed;
        }
    } else {
        // A single argument outside the data folder ends the call with the reason and the usage
        // text, and nothing is compared.
        for (const QString& argument : request.workbooks) {
            const std::optional<QString> name = workbookName(argument, settings.dataFolder);
            if (!name) {
                writeLine(err, argument + QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다."));
                writeLine(err, request.usage);
                return kBatchBadInvocation;
            }
            list << *name;
        }
    }

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(load.logFilePath);
    log.setMemoSink([out](const QString& line) { writeLine(out, line); });
    BatchDialogs dialogs(QString(), err);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    FormCompareContext context;
    // All of the settings are copied in, because compareForms reads the data folder and the sheet
    // name from them and passes them to planOf.
    context.settings = settings;
    context.aggregationList = list;
    context.log = &log;
    context.dialogs = &dialogs;
    context.automation = automation.get();
    try {
        const FormCompareOutcome outcome = compareForms(context);
        // kBatchDone needs compared to be set, which means the list, the plan and the engine start
        // were all accepted, and no workbook counted as differing.
        return outcome.compared && outcome.differingCount == 0 ? kBatchDone : kBatchFailed;
    } catch (const std::exception& error) {
        const auto* io = dynamic_cast<const IoError*>(&error);
        writeLine(err, io ? io->message() : QString::fromStdString(error.what()));
        return kBatchFailed;
    }
}

} // namespace gatherly
