#include "batch/batch_values.h"

#include "batch/batch_dialogs.h"
#include "batch/batch_project.h"
#include "engine/xlsx/xlsx_automation.h"
#include "core/run_log.h"
#include "workbooks/value_check.h"

#include <cstdio>

namespace gatherly {

int runValuesBatch(const BatchRequest& request)
{
    const BatchProject project = prepareBatchProject(request);
    if (project.status != kBatchDone)
        return project.status;

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(project.load.logFilePath);
    log.setMemoSink([](const QString& line) { writeBatchLine(stdout, line); });
    BatchDialogs dialogs(QString(), stderr);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    ValueCheckContext context;
    context.settings = project.load.file.settings;
    context.aggregationList = project.list;
    context.log = &log;
    context.dialogs = &dialogs;
    context.automation = automation.get();
    return runBatchStep([&] {
        const ValueCheckOutcome outcome = checkValues(context);
        return outcome.checked && outcome.flaggedCount == 0 ? kBatchDone : kBatchFailed;
    });
}

} // namespace gatherly
