#include "batch/batch_check.h"

#include "batch/batch_dialogs.h"
#include "batch/batch_project.h"
#include "engine/xlsx/xlsx_automation.h"
#include "core/run_log.h"
#include "workbooks/sheet_check.h"

namespace gatherly {

int runBatchCheck(const BatchRequest& request)
{
    const BatchProject project = prepareBatchProject(request);
    if (project.status != kBatchDone)
        return project.status;
    const ProjectSettings& settings = project.load.file.settings;

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(project.load.logFilePath);
    log.setMemoSink([](const QString& line) { writeBatchLine(stdout, line); });
    BatchDialogs dialogs{QString()};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    SheetCheckContext context;
    context.entries = project.list;
    context.dataFolder = settings.dataFolder;
    context.sheetName = settings.sheetName;
    context.removeFailing = false; // there is no list to take them out of
    context.log = &log;
    context.dialogs = &dialogs;
    context.automation = automation.get();

    return runBatchStep([&] {
        const SheetCheckOutcome outcome = SpeedButton17Click(context);
        return outcome.checked && outcome.errorCount == 0 ? kBatchDone : kBatchFailed;
    });
}

} // namespace gatherly
