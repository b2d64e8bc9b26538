#include "batch/batch_compare.h"

#include "batch/batch_project.h"
#include "workbooks/form_compare.h"

namespace gatherly {

int runCompareBatch(const BatchRequest& request)
{
    return runBatchCheckMode(request, [](const BatchProject& project, const BatchCheckTools& tools) {
        FormCompareContext context;
        context.settings = project.load.file.settings;
        context.aggregationList = project.list;
        context.log = &tools.log;
        context.dialogs = &tools.dialogs;
        context.automation = &tools.automation;
        const auto outcome = compareForms(context);
        return outcome.compared && outcome.differingCount == 0 ? kBatchDone : kBatchFailed;
    });
}

} // namespace gatherly
