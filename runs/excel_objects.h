#pragma once
// The program-wide automation slots that runs and workbook actions hold until a later run or action
// replaces them; the two application slots are quit at shutdown.

#include "xlsx/automation.h"

namespace gatherly {

struct ExcelObjects {
    ApplicationPtr ResultApp;
    WorkbookPtr ResultBook;
    WorksheetPtr ResultSheet;
    ApplicationPtr SourceApp;
    WorkbookPtr SourceBook;
    WorksheetPtr SourceSheet;
};

// Releasing an application: when the slot holds one, switch its alerts off, quit it and empty the
// slot. An empty slot stays empty.
void releaseApplication(ApplicationPtr& slot);

// Shutdown: quit with alerts on, then empty the slot. Failures propagate (the window shows them).
void quitWithAlerts(ApplicationPtr& slot);

} // namespace gatherly
