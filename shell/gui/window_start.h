#pragma once
// The window mode's start: the single-instance lock (a project for a copy that already runs is handed
// to it), the installed or portable layout, the main window and its services, the project named on the
// command line or the first start's example, the event loop.

#include <QString>

namespace gatherly {

// Runs the window until it closes; the process's exit status.
int runWindow(int argc, char* argv[], const QString& projectToOpen);

} // namespace gatherly
