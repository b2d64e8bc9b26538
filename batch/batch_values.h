#pragma once

#include "batch/batch_request.h"

namespace gatherly {

// gatherly --values PROJECT.gly [WORKBOOK ...]: the value check without any display. The list is
// filled as --run fills it; the lines go to the project's log file and to standard output, the same
// lines the window's button writes. Exit status 0 when no workbook holds a non-number where the first
// holds a number, 1 when one does, cannot be read, or the check was refused; 2 for bad arguments.
int runValuesBatch(const BatchRequest& request);

} // namespace gatherly
