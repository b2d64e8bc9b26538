#include "engine/run_driver.h"

namespace gatherly {

// Placeholder until the run routines land; the window already calls it.
void SpeedButton15Click(RunContext& context)
{
    if (context.dialogs)
        context.dialogs->message(QStringLiteral("취합 기능을 준비중입니다."));
}

} // namespace gatherly
