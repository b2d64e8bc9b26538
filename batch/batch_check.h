#pragma once

#include "batch/batch_request.h"

namespace gatherly {

// gatherly --check PROJECT.gly [WORKBOOK ...]: the sheet check without any display. The list is
// filled as --run fills it (the names given, or every workbook of the data folder in the list's
// order); log lines go to the project's log file and to standard output. Exit status 0 when no
// workbook failed, 1 when one did or the check was refused (empty list, method D, no data folder,
// no engine), 2 for a workbook outside the data folder or a project that cannot be read.
int runBatchCheck(const BatchRequest& request);

} // namespace gatherly
