#pragma once
// One routine per aggregation method. Each takes everything it reads and acts through from the run
// context, so the window, the batch mode and the tests run the same code.

#include "runs/run_context.h"

namespace gatherly {

// A: the fixed data block of every workbook appended under one title, with an optional coloured
// block of live sum formulas below.
void combination_a(RunContext& context);

// B: open-ended blocks (whole rows from the data first row to each sheet's last used row) appended
// under one title, or onto an existing aggregated workbook.
void combination_b(RunContext& context);

// C: the project sheet of every workbook copied whole into the result as a sheet of its own, named
// after its file, with a total sheet first whose sum range adds the same cell over all of them.
void combination_c(RunContext& context);

// E: chosen cells and blocks of every workbook side by side, one band of rows per workbook under a
// header row.
void combination_e(RunContext& context);

} // namespace gatherly
