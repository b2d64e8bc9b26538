#pragma once

#include "runs/run_context.h"

namespace gatherly {

// The run button: refuses an empty list, resets the progress, asks, dispatches to the method's
// routine and refreshes the data-folder list whatever the answer.
void SpeedButton15Click(RunContext& context);

// The routine of a method, or none for a method that cannot be run.
using RunRoutine = void (*)(RunContext&);
RunRoutine routineFor(AggregationMethod method);

} // namespace gatherly
