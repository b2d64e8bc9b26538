#include "batch/batch_run.h"

#include "batch/batch_dialogs.h"
#include "batch/batch_project.h"
#include "batch/batch_status.h"
#include "workbooks/file_lists.h"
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
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    automation->setPasswords(project.passwords);

    // With a roster, the run takes each institution's chosen file in roster order when no workbooks
    // are named, and never takes two files of one institution unasked.
    QStringList list = project.list;
    QStringList rosterLines;
    const BatchRoster roster = loadBatchRoster(request, project, *automation);
    if (roster.status != kBatchDone)
        return roster.status;
    if (roster.roster) {
        const int status = runBatchStep([&] {
            const SubmissionStatus submissions = collectSubmissionStatus(
                *roster.roster, settings.dataFolder, listDataFolderWorkbooks(settings.dataFolder), settings.sheetName,
                roster.identityCell, *automation);
            if (request.workbooks.isEmpty())
                list = submissions.chosenFiles();
            const auto twice = institutionsListedTwice(*roster.roster, submissions, list);
            if (!twice.isEmpty() && !request.allowDuplicates) {
                for (const auto& [institution, files] : twice)
                    writeBatchLine(stderr, institution + QStringLiteral(": 한 기관의 파일이 둘 이상 있습니다(") +
                                               files.join(QStringLiteral(", ")) + QStringLiteral(")."));
                writeBatchLine(stderr, QStringLiteral("실행하지 않습니다. 모두 취합하려면 --allow-duplicates 를 "
                                                      "주십시오."));
                return kNotSaved;
            }
            rosterLines = runLogLines(*roster.roster, submissions, list);
            return kBatchDone;
        });
        if (status != kBatchDone)
            return status;
    }
    QDir().mkpath(settings.dataFolder + QStringLiteral("/Result"));

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(load.logFilePath);
    StdoutLog printer(log);
    const QString outPath = request.outPath.isEmpty() ? QString() : QFileInfo(request.outPath).absoluteFilePath();
    BatchDialogs dialogs(outPath);
    ExcelObjects objects;

    RunContext context;
    context.settings = settings;
    context.aggregationList = list;
    context.rosterLines = rosterLines;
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
        // The existing result the run was to update, left as it was, is no success, even with its
        // rows saved under another name.
        status = context.savedResultPath.isEmpty() || !context.existingResultKept.isEmpty() ? kNotSaved : kSaved;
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
