#include "batch/batch_check.h"

#include "batch/batch_project.h"
#include "workbooks/sheet_check.h"

namespace gatherly {

int runBatchCheck(const BatchRequest& request)
{
    return runBatchCheckMode(request, [](const BatchProject& project, const BatchCheckTools& tools) {
        SheetCheckContext context;
        context.entries = project.list;
        context.dataFolder = project.load.file.settings.dataFolder;
        context.sheetName = project.load.file.settings.sheetName;
        context.removeFailing = false; // there is no list to take them out of
        context.log = &tools.log;
        context.dialogs = &tools.dialogs;
        context.automation = &tools.automation;
        const auto outcome = SpeedButton17Click(context);
        return outcome.checked && outcome.errorCount == 0 ? kBatchDone : kBatchFailed;
    });
}

} // namespace gatherly
