#pragma once
// The roster in the batch mode: gatherly --status, and what --run does with a roster.

#include "batch/batch_project.h"
#include "batch/batch_request.h"
#include "workbooks/submission_status.h"

#include <optional>

namespace gatherly {

struct BatchRoster {
    // kBatchDone when the mode may go on; otherwise the exit status, the reason already on standard
    // error.
    int status = kBatchDone;
    std::optional<Roster> roster; // none when neither --roster nor the project's side file names one
    QString identityCell;
};

// The roster of --roster (taken from the working folder) or of the project's side file, and the
// identity cell of --id-cell or of the side file. A roster that is named but cannot be read is refused
// by name (exit status 2).
BatchRoster loadBatchRoster(const BatchRequest& request, const BatchProject& project, ExcelAutomation& automation);

// gatherly --status PROJECT.gly [--roster FILE] [--id-cell CELL] [WORKBOOK ...]: one line per
// institution and per file outside the roster, then the counts. Exit status 0 when every institution
// sent exactly one file and no file is outside the roster or ambiguous, 1 otherwise, 2 without a
// roster or with one that cannot be read.
int runStatusBatch(const BatchRequest& request);

} // namespace gatherly
