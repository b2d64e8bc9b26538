// The window tests need one QApplication for the whole run (offscreen, set by CTest). Called with
// --hold-lock FOLDER, the binary instead takes the single-instance lock there and waits to be killed,
// so a test can leave a lock behind a dead process.
#include "shell/gui/gatherly_application.h"
#include "shell/single_instance.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0) {
        const gatherly::SingleInstance held = gatherly::acquireSingleInstance(QString::fromLocal8Bit(argv[2]));
        std::printf("%s\n", held.state == gatherly::InstanceLock::Acquired ? "locked" : "failed");
        std::fflush(stdout);
        QThread::sleep(60);
        return 0;
    }
    // Never a real display, also when the build lists the tests outside CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gatherly::GatherlyApplication app(argc, argv);
    QApplication::setFont(gatherly::programFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
