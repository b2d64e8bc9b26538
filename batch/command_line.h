#pragma once
// The command line: the window (optionally with a project to open), --help, --version and the batch
// modes (--run, ...). Everything but the window ends in runCommandLine without a display, a version
// check, a network request or the single-instance lock.

#include "batch/batch_request.h"

#include <QString>
#include <QStringList>

namespace gatherly {

struct BatchMode;

struct CommandLine {
    enum class Kind { Window, Help, Version, Batch, Bad };
    Kind kind = Kind::Window;
    QString projectToOpen;           // Window: a .gly file to load, or empty
    const BatchMode* mode = nullptr; // Batch
    BatchRequest request;            // Batch
    QString error;                   // Bad: what is wrong, in one line
};

// arguments as the process got them, the program's name first.
CommandLine parseCommandLine(const QStringList& arguments);

// The process's arguments decoded as Qt decodes them, without needing an application object.
QStringList argumentsOf(int argc, char* argv[]);

// Runs what is not the window: prints the usage or the version (exit 0), or the error and the short
// usage on standard error (exit 2), or runs the batch mode and returns its exit status. Needs a
// QCoreApplication.
int runCommandLine(const CommandLine& commandLine);

QString usageText();      // the whole Korean usage (--help)
QString shortUsageText(); // the synopsis printed after an argument error
QString versionText();    // "Gatherly 1.0.0"

} // namespace gatherly
