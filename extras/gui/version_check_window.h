#pragma once
// compareversion as the window's start runs it: when the answer is slow, a small box says what the
// program waits for (the download runs an event loop, so it paints) and goes away before any message.

#include "extras/version_check.h"

namespace gatherly {

bool compareversionWithWaitBox(VersionCheck check, Dialogs& dialogs, DesktopOpener& opener,
                               const std::function<void()>& bringToFront, int showAfterMs = 700);

} // namespace gatherly
