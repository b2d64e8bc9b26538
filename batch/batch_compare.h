#pragma once
// gatherly --compare PROJECT.gly [WORKBOOK ...]: the form comparison without any display. The log
// lines go to the project's log file and to standard output, as the window's memo shows them.

#include "batch/batch_request.h"

namespace gatherly {

// Workbooks are file names in the project's data folder (a path leading into it is taken by its
// name); none means every workbook of the folder, in the data-folder list's order. Exit status 0
// when every workbook matches the first, 1 when one differs, cannot be read or lacks the sheet, or
// the comparison was refused, 2 for a workbook outside the data folder or a project that cannot be
// read.
int runCompareBatch(const BatchRequest& request);

} // namespace gatherly
