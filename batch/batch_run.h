#pragma once

#include "batch/batch_request.h"

namespace gatherly {

// gatherly --run PROJECT.gly [--out RESULT.xlsx] [WORKBOOK ...]: runs without any display.
// Exit status 0 when a result was saved, 1 when the run ended with errors or was refused, 2 for a
// workbook outside the data folder or a project that cannot be read.
int runBatch(const BatchRequest& request);

} // namespace gatherly
