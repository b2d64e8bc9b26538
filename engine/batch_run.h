#pragma once

namespace gatherly {

// True when the arguments ask for the batch mode (--run).
bool isBatchInvocation(int argc, char* argv[]);

// gatherly --run PROJECT.gly [--out RESULT.xlsx] [WORKBOOK ...]: runs without any display.
// Exit status 0 when a result was saved, 1 when the run ended with errors or was refused, 2 for bad
// arguments or a project that cannot be read.
int batchMain(int argc, char* argv[]);

} // namespace gatherly
