// The program's entry: the command line chooses the window or one of the batch modes.

#include "batch/command_line.h"
#include "core/process_setup.h"
#include "shell/gui/window_start.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    gatherly::setUpProcess(argv);
    const gatherly::CommandLine commandLine = gatherly::parseCommandLine(gatherly::argumentsOf(argc, argv));
    if (commandLine.kind == gatherly::CommandLine::Kind::Window)
        return gatherly::runWindow(argc, argv, commandLine.projectToOpen);

    // --help, --version, bad arguments and the batch modes: no display, no version check, no network,
    // no single-instance lock.
    QCoreApplication app(argc, argv);
    return gatherly::runCommandLine(commandLine);
}
