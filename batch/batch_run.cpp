#include "batch/batch_run.h"

#include "batch/batch_dialogs.h"
#include "batch/batch_project.h"
#include "runs/run_driver.h"
#include "batch/stop_signals.h"
#include "xlsx/xlsx_automation.h"
#include "core/run_log.h"

#include <QDir>
#include <QFileInfo>

namespace gatherly {

namespace {

constexpr int kSaved = kBatchDone;
constexpr int kNotSaved = kBatchFailed;

// Prints every log line to standard output as the memo shows it.
class StdoutLog {
public:
    explicit StdoutLog(RunLog& log)
    {
        log.setMemoSink([](const QString& line) { writeBatchLine(stdout, line); });
    }
};

} // namespace

int runBatch(const BatchRequest& request)
{
    const BatchProject project = prepareBatchProject(request);
    if (project.status != kBatchDone)
        return project.status;
    const ProjectLoad& load = project.load;
    const ProjectSettings& settings = load.file.settings;
    const QStringList& list = project.list;
    QDir().mkpath(settings.dataFolder + QStringLiteral("/Result"));

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(load.logFilePath);
    StdoutLog printer(log);
    const QString outPath = request.outPath.isEmpty() ? QString() : QFileInfo(request.outPath).absoluteFilePath();
    BatchDialogs dialogs(outPath);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    automation->setPasswords(project.passwords);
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
        writeBatchLine(stderr, QString::fromStdString(error.what()));
    }
    // Nobody looks at a batch run's instances: let them go.
    for (ApplicationPtr* slot : {&objects.SourceApp, &objects.ResultApp}) {
        try {
            releaseApplication(*slot);
        } catch (const std::exception& error) {
            writeBatchLine(stderr, QString::fromStdString(error.what()));
        }
    }
    return status;
}

} // namespace gatherly
