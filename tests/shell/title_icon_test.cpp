// The program's icon in the window's title bar, as a window manager shows it: Xvfb with openbox,
// started here. The main window and, for comparison, a window with a plain grey icon are shown side
// by side; the place of the title bar's icon must show the program icon's colours only in the main
// window's frame. The screenshot is kept in test-artifacts/ of the build for a person to look at.

#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QString g_skipReason;

// Pixels of the icon's green (its sheets, 60,150,90 and 40,96,60): green well above red and blue. Title
// bars, their buttons and the plain icon are grey or blue.
int greenPixels(const QImage& shot, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qGreen(p) > qRed(p) + 25 && qGreen(p) > qBlue(p) + 20)
                ++count;
        }
    return count;
}

// The left end of the title bar, where openbox's layout puts the window's icon.
QRect titleIconPlace(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QRect(frame.left(), frame.top(), std::min(48, frame.width()), client.top() - frame.top());
}

bool waitForFrame(const QWidget& window)
{
    for (int i = 0; i < 100; ++i) {
        if (window.geometry().top() - window.frameGeometry().top() >= 10)
            return true;
        QTest::qWait(50);
    }
    return false;
}

TEST(TitleIcon, TheWindowManagerShowsTheProgramIconInTheTitleBar)
{
    if (!g_skipReason.isEmpty())
        GTEST_SKIP() << g_skipReason.toStdString();
    TempFolder exe;
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    RecordingDesktopOpener opener;
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.resize(600, 400);
    window.show();

    QPixmap grey(32, 32);
    grey.fill(QColor(128, 128, 128));
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Gatherly"));
    plain.setWindowIcon(QIcon(grey));
    plain.resize(300, 200);
    plain.move(650, 10);
    plain.show();

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    ASSERT_TRUE(waitForFrame(window)) << "openbox put no title bar on the window";
    ASSERT_TRUE(waitForFrame(plain));
    // The main window centres itself when shown; its title bar must be on the screen.
    window.move(10, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == QPoint(10, 10); }, 2000));
    QTest::qWait(300);
    ASSERT_GE(window.frameGeometry().top(), 0);

    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString folder = QStringLiteral(GATHERLY_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/title_bar_icon.png");
    EXPECT_TRUE(shot.save(file));
    std::printf("screenshot: %s\n", qPrintable(file));

    // Openbox draws the icon about 10 pixels square; the green is most of it.
    const int green = greenPixels(shot, titleIconPlace(window));
    std::printf("green pixels at the title bar's icon: %d (plain icon: %d)\n", green,
                greenPixels(shot, titleIconPlace(plain)));
    EXPECT_GE(green, 25);
    EXPECT_EQ(greenPixels(shot, titleIconPlace(plain)), 0);

    dialogs.answerYes();
    window.close();
}

} // namespace

int main(int argc, char** argv)
{
    XServer x;
    g_skipReason = x.start(1024, 768, true);
    int status = 0;
    {
        GatherlyApplication app(argc, argv);
        prepareApplication(app);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
