// The about box and the main window's start need one QApplication (offscreen, set by CTest).
#include "shell/gui/gatherly_application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gatherly::GatherlyApplication app(argc, argv);
    QApplication::setFont(gatherly::programFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
