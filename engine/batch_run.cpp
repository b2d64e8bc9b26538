#include "engine/batch_run.h"

#include "engine/batch_dialogs.h"
#include "engine/run_driver.h"
#include "engine/stop_signals.h"
#include "engine/xlsx/xlsx_automation.h"
#include "project/project_session.h"
#include "shell/run_log.h"
#include "workbooks/file_lists.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace gatherly {

namespace {

constexpr int kSaved = 0;
constexpr int kNotSaved = 1;
constexpr int kBadInvocation = 2;

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

const QString kUsage = QStringLiteral(
    "사용법: gatherly --run 프로젝트.gly [--out 결과.xlsx] [통합문서 ...]");

struct BatchArguments {
    QString projectPath;
    QString outPath;
    QStringList workbooks;
};

// Empty when the arguments do not make a batch run; the reason is written to standard error.
std::optional<BatchArguments> parseArguments(int argc, char* argv[])
{
    BatchArguments arguments;
    bool haveRun = false;
    bool haveOut = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--run") || argument == QLatin1String("--out")) {
            const bool isRun = argument == QLatin1String("--run");
            if ((isRun && haveRun) || (!isRun && haveOut)) {
                writeLine(stderr, argument + QStringLiteral(" 옵션이 두 번 주어졌습니다."));
                return std::nullopt;
            }
            if (i + 1 >= argc || QString::fromLocal8Bit(argv[i + 1]).isEmpty()) {
                writeLine(stderr, argument + QStringLiteral(" 다음에 파일 경로가 없습니다."));
                return std::nullopt;
            }
            const QString value = QString::fromLocal8Bit(argv[++i]);
            (isRun ? arguments.projectPath : arguments.outPath) = value;
            (isRun ? haveRun : haveOut) = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            writeLine(stderr, argument + QStringLiteral(": 알 수 없는 옵션입니다."));
            return std::nullopt;
        } else {
            arguments.workbooks << argument;
        }
    }
    if (!haveRun) {
        writeLine(stderr, QStringLiteral("--run 다음에 프로젝트 파일을 지정하십시오."));
        return std::nullopt;
    }
    return arguments;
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

bool isBatchInvocation(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--run") == 0)
            return true;
    return false;
}

int batchMain(int argc, char* argv[])
{
    const std::optional<BatchArguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        writeLine(stderr, kUsage);
        return kBadInvocation;
    }

    const QString projectPath = QFileInfo(arguments->projectPath).absoluteFilePath();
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
    if (arguments->workbooks.isEmpty()) {
        try {
            list = listDataFolderWorkbooks(settings.dataFolder);
        } catch (const IoError& error) {
            writeLine(stderr, error.message());
            return kNotSaved;
        }
    } else {
        for (const QString& argument : arguments->workbooks) {
            const std::optional<QString> name = workbookName(argument, settings.dataFolder);
            if (!name) {
                writeLine(stderr, argument + QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다."));
                writeLine(stderr, kUsage);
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
        arguments->outPath.isEmpty() ? QString() : QFileInfo(arguments->outPath).absoluteFilePath();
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

    const StopOnSignals stopSignals;
    context.stopRequested = [&stopSignals] { return stopSignals.requested(); };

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
