#include "runs/excel_objects.h"

namespace gatherly {

void releaseApplication(ApplicationPtr& slot)
{
    if (!slot)
        return;
    ApplicationPtr app = std::move(slot);
    slot.reset();
    app->setDisplayAlerts(false);
    app->quit();
}

void quitWithAlerts(ApplicationPtr& slot)
{
    if (!slot)
        return;
    ApplicationPtr app = std::move(slot);
    slot.reset();
    app->setDisplayAlerts(true);
    app->quit();
}

} // namespace gatherly
