#include "engine/batch_run.h"

#include "engine/batch_dialogs.h"
#include "engine/run_driver.h"
#include "engine/xlsx/xlsx_automation.h"
#include "project/project_session.h"
#include "shell/run_log.h"
#include "workbooks/file_lists.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace gatherly {

namespace {

constexpr int kSaved = kBatchDone;
constexpr int kNotSaved = kBatchFailed;
constexpr int kBadInvocation = kBatchBadInvocation;

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A workbook argument is a file name inside the data folder; a path that leads into the data
// folder is taken by its name, a path elsewhere is refused (the run reads only the data folder).
std::optional<QString> workbookName(const QString& argument, const QString& dataFolder)
{
    if (!argument.contains(QLatin1Char('/')))
        return argument;
    const QFileInfo info(argument);
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (!folder.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == folder)
        return info.fileName();
    return std::nullopt;
}

// Prints every log line to standard output as the memo shows it.
class StdoutLog {
public:
    explicit StdoutLog(RunLog& log)
    {
        log.setMemoSink([](const QString& line) { writeLine(stdout, line); });
    }
};

} // namespace

int runBatch(const BatchRequest& request)
{
    const QString projectPath = QFileInfo(request.projectPath).absoluteFilePath();
    const ProjectLoad load = loadProject(projectPath);
    if (!load.file.ok) {
        writeLine(stderr, projectPath + QStringLiteral(": 프로젝트 파일을 읽을 수 없습니다. ") + load.file.error);
        return kBadInvocation;
    }
    if (!load.logError.isEmpty()) {
        writeLine(stderr, load.logFilePath + QStringLiteral(": 로그파일을 열 수 없습니다. ") + load.logError);
        return kBadInvocation;
    }
    const ProjectSettings& settings = load.file.settings;

    // What entering the aggregation tab refuses, the batch mode refuses too.
    if (settings.method == AggregationMethod::D) {
        writeLine(stderr, QStringLiteral("D) 방법은 실행할 수 없습니다."));
        return kNotSaved;
    }
    if (!QFileInfo(settings.dataFolder).isDir()) {
        writeLine(stderr, settings.dataFolder + QStringLiteral(": 데이터 폴더가 없습니다."));
        return kNotSaved;
    }
    QDir().mkpath(settings.dataFolder + QStringLiteral("/Result"));

    QStringList list;
    if (request.workbooks.isEmpty()) {
        try {
            list = listDataFolderWorkbooks(settings.dataFolder);
        } catch (const IoError& error) {
            writeLine(stderr, error.message());
            return kNotSaved;
        }
    } else {
        for (const QString& argument : request.workbooks) {
            const std::optional<QString> name = workbookName(argument, settings.dataFolder);
            if (!name) {
                writeLine(stderr, argument + QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다."));
                writeLine(stderr, request.usage);
                return kBadInvocation;
            }
            list << *name;
        }
    }

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(load.logFilePath);
    StdoutLog printer(log);
    const QString outPath =
        request.outPath.isEmpty() ? QString() : QFileInfo(request.outPath).absoluteFilePath();
    BatchDialogs dialogs(outPath);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ExcelObjects objects;

    RunContext context;
    context.settings = settings;
    context.aggregationList = list;
    context.showProcess = false;
    context.protectedPaths = {load.projectFilePath, load.logFilePath};
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.automation = automation.get();
    context.objects = &objects;

    int status = kNotSaved;
    try {
        SpeedButton15Click(context);
        status = context.savedResultPath.isEmpty() ? kNotSaved : kSaved;
    } catch (const std::exception& error) {
        writeLine(stderr, QString::fromStdString(error.what()));
    }
    // Nobody looks at a batch run's instances: let them go.
    for (ApplicationPtr* slot : {&objects.SourceApp, &objects.ResultApp}) {
        try {
            releaseApplication(*slot);
        } catch (const std::exception& error) {
            writeLine(stderr, QString::fromStdString(error.what()));
        }
    }
    return status;
}

} // namespace gatherly
