// The main window on a real X server of 1,024 x 768 (Xvfb, started here) with the example project
// loaded: it fits the screen, every text is whole, and a screenshot of each tab is kept beside the
// build's test results (test-artifacts/) for a person to look at.

#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QProcess* g_xvfb = nullptr;
QString g_skipReason;

// Starts Xvfb on the first free display from :91 on; empty on success, else why not.
QString startXvfb()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (Debian: xvfb)");
    for (int display = 91; display < 120; ++display) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            continue;
        auto* process = new QProcess;
        process->setProgram(xvfb);
        process->setArguments({QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(5000)) {
            delete process;
            return QStringLiteral("Xvfb does not start");
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        for (int i = 0; i < 100 && !QFileInfo::exists(socket) && process->state() == QProcess::Running; ++i)
            QThread::msleep(50);
        if (process->state() != QProcess::Running || !QFileInfo::exists(socket)) {
            process->kill();
            process->waitForFinished(2000);
            delete process;
            continue;
        }
        g_xvfb = process;
        qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return {};
    }
    return QStringLiteral("no free display for Xvfb");
}

void stopXvfb()
{
    if (!g_xvfb)
        return;
    g_xvfb->terminate();
    if (!g_xvfb->waitForFinished(5000)) {
        g_xvfb->kill();
        g_xvfb->waitForFinished(2000);
    }
    delete g_xvfb;
    g_xvfb = nullptr;
}

QStringList cutTexts(QWidget* root)
{
    QStringList cut;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
            text = label->text();
        else if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        if (text.isEmpty())
            continue;
        if (w->width() < w->minimumSizeHint().width() || w->width() < w->fontMetrics().horizontalAdvance(text))
            cut << text;
    }
    return cut;
}

QString artifact(const QString& name)
{
    const QString folder = QStringLiteral(GATHERLY_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

TEST(Screenshot, MainWindowAt1024By768WithTheExampleProject)
{
    if (!g_skipReason.isEmpty())
        GTEST_SKIP() << g_skipReason.toStdString();
    TempFolder exe;
    const QString example = exe.mkdir(QStringLiteral("Example"));
    const QString projects = exe.mkdir(QStringLiteral("Project"));
    fixtures::writeExampleWorkbooks(example);
    fixtures::writeExampleProject(projects, example);

    ScriptedDialogs dialogs;
    SystemClock clock;
    RecordingDesktopOpener opener;
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.loadProjectFile(projects + QStringLiteral("/Example.gly"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Timer1Timer();

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(screen.size(), QSize(1024, 768));
    EXPECT_TRUE(screen.contains(window.frameGeometry()));

    const auto shoot = [&](const QString& name) {
        QTest::qWait(200);
        EXPECT_EQ(cutTexts(&window), QStringList()) << name.toStdString();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_EQ(shot.size(), QSize(1024, 768));
        EXPECT_TRUE(shot.save(artifact(name)));
        std::printf("screenshot: %s\n", qPrintable(artifact(name)));
    };
    shoot(QStringLiteral("main_window_1024x768_project.png"));
    window.PageControl1->setCurrentIndex(1);
    window.SpeedButton6->click();
    window.runLog().flogsave(QStringLiteral("예제 학교현황 취합 로그 한 줄"));
    shoot(QStringLiteral("main_window_1024x768_aggregation.png"));
    EXPECT_EQ(window.PageControl1->currentIndex(), 1);
    EXPECT_EQ(window.ListBox1->count(), 5);

    dialogs.answerYes();
    window.close();
}

} // namespace

int main(int argc, char** argv)
{
    g_skipReason = startXvfb();
    int status = 0;
    {
        GatherlyApplication app(argc, argv);
        prepareApplication(app);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    stopXvfb();
    return status;
}
