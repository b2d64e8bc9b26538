#pragma once
// The main of a test program that needs a real X11 desktop: Xvfb (and the openbox window manager
// when asked) started for the program's tests and ended with them, the tools they drive looked up,
// and the tests run in the program's own application object. Where any of it is missing the program
// says why and exits with kSkippedExitCode, which CTest reports as skipped.

#include "shell/gui/gatherly_application.h"
#include "tests/support/x_server.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace gatherly::testing {

struct XTestNeeds {
    bool windowManager = false;
    // Each tool's program name, the Debian package that brings it, and where to keep its path.
    struct Tool {
        const char* program;
        const char* package;
        QString* path;
    };
    std::vector<Tool> tools;
};

inline int runTestsOnXServer(int argc, char** argv, const XTestNeeds& needs)
{
    XServer server;
    QString skip = server.start();
    if (skip.isEmpty() && needs.windowManager)
        skip = server.startWindowManager();
    for (const XTestNeeds::Tool& tool : needs.tools) {
        *tool.path = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
        if (skip.isEmpty() && tool.path->isEmpty())
            skip = QStringLiteral("%1 is not installed (Debian: %2)")
                       .arg(QString::fromLatin1(tool.program), QString::fromLatin1(tool.package));
    }
    if (!skip.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(skip));
        return kSkippedExitCode;
    }
    int status = 0;
    {
        GatherlyApplication app(argc, argv);
        prepareApplication(app);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    server.stop();
    return status;
}

} // namespace gatherly::testing
