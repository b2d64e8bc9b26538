#include "batch/batch_values.h"

#include "batch/batch_project.h"
#include "workbooks/value_check.h"

namespace gatherly {

int runValuesBatch(const BatchRequest& request)
{
    return runBatchCheckMode(request, [](const BatchProject& project, const BatchCheckTools& tools) {
        ValueCheckContext context;
        context.settings = project.load.file.settings;
        context.aggregationList = project.list;
        context.log = &tools.log;
        context.dialogs = &tools.dialogs;
        context.automation = &tools.automation;
        const auto outcome = checkValues(context);
        return outcome.checked && outcome.flaggedCount == 0 ? kBatchDone : kBatchFailed;
    });
}

} // namespace gatherly
