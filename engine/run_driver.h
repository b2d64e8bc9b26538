#pragma once

#include "engine/run_context.h"

namespace gatherly {

// The run button: refuses an empty list, resets the progress, asks, dispatches to the method's
// routine and refreshes the data-folder list whatever the answer.
void SpeedButton15Click(RunContext& context);

} // namespace gatherly
