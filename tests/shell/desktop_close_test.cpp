// A close during a run on a real X11 desktop: Xvfb and the openbox window manager are started here,
// and the close comes as a user gives it, Alt+F4 through the window manager (typed with xdotool),
// which reaches the program as the WM_DELETE_WINDOW message. On the main window and on the preview it
// must ask whether to stop, stop before the next workbook with the stop line, and save nothing.
// Without Xvfb the program exits with 77, which CTest reports as skipped.

#include "engine/xlsx/xlsx_automation.h"
#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_server.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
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

QString g_xdotool;

// Makes the window the active one and types Alt+F4 on the display, as a user would: the window
// manager turns it into a close request. Returns why not, or empty.
QString pressAltF4On(const QWidget* window)
{
    const QString id = QString::number(window->winId());
    QProcess activate;
    activate.start(g_xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    if (!activate.waitForFinished(5000) || activate.exitCode() != 0)
        return QStringLiteral("xdotool could not activate the window");
    QProcess key;
    key.start(g_xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    if (!key.waitForFinished(5000) || key.exitCode() != 0)
        return QStringLiteral("xdotool could not type Alt+F4");
    // The run goes on at once; give the window manager time to hand the message over.
    QThread::msleep(400);
    return {};
}

TEST(DesktopClose, AltF4DuringARunAsksStopsAndSavesNothing)
{
    for (const bool onPreview : {false, true}) {
        SCOPED_TRACE(onPreview ? "preview" : "main window");
        TempFolder exe;
        const QString data = exe.mkdir(QStringLiteral("자료"));
        constexpr int kWorkbooks = 12;
        for (int i = 1; i <= kWorkbooks; ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = 4;
            options.seed = unsigned(i);
            fixtures::writeReportForm(data + QStringLiteral("/학교%1.xlsx").arg(i, 2, 10, QLatin1Char('0')), options);
        }
        ScriptedDialogs dialogs;
        FixedClock clock;
        RecordingDesktopOpener opener;
        const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
        MainFormServices services;
        services.dialogs = &dialogs;
        services.clock = &clock;
        services.opener = &opener;
        services.automation = automation.get();
        services.exeFolder = exe.path() + QLatin1Char('/');
        Tf_mainform window(services);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.e_project->setText(QStringLiteral("중지"));
        window.e_datafolder->setText(data);
        window.e_sheet->setText(QStringLiteral("학교현황"));
        window.e_title->setText(QStringLiteral("A1:P6"));
        window.e_range->setText(QStringLiteral("A7:P10"));
        dialogs.answerPath(exe.filePath(QStringLiteral("중지.gly")));
        window.SpeedButton29->click();
        window.PageControl1->setCurrentIndex(1);
        window.SpeedButton6->click();
        window.CheckBox1->setChecked(onPreview);

        // Alt+F4 once the window to close is on the screen, early in the run.
        QString pressed;
        QObject::connect(window.Gauge1, &QProgressBar::valueChanged, &window, [&](int value) {
            if (value == 0 || !pressed.isEmpty())
                return;
            QWidget* target = &window;
            if (onPreview) {
                target = window.findChild<QDialog*>(QStringLiteral("ResultPreviewWindow"));
                if (!target || !target->isVisible())
                    return;
                if (!QTest::qWaitForWindowExposed(target))
                    return;
            }
            const QString problem = pressAltF4On(target);
            pressed = problem.isEmpty() ? QStringLiteral("pressed") : problem;
        });
        dialogs.clearShown();
        dialogs.answerYes().answerYes();
        window.SpeedButton15->click();

        ASSERT_EQ(pressed, QStringLiteral("pressed"));
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.runActive());
        EXPECT_TRUE(dialogs.texts().contains(
            QStringLiteral("취합을 실행하고 있습니다. 취합을 중지할까요?\n중지하면 결과를 저장하지 않습니다.")))
            << dialogs.texts().join(QLatin1Char('|')).toStdString();
        const QStringList memo = window.memo1->toPlainText().split(QLatin1Char('\n'));
        EXPECT_LT(memo.filter(QStringLiteral("파일을 수행중입니다")).size(), kWorkbooks);
        ASSERT_GE(memo.size(), 2);
        EXPECT_TRUE(memo.at(memo.size() - 2)
                        .endsWith(QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다.")))
            << memo.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(memo.last().endsWith(QStringLiteral("------------->>프로젝트 종료<<-----------------")));
        EXPECT_TRUE(QDir(data + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(opener.opened().isEmpty());
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);

        // Idle again, the close asks about ending the program.
        QTest::qWait(200);
        dialogs.answerYes();
        window.close();
        EXPECT_EQ(dialogs.last()->text, QStringLiteral("프로그램을 종료할까요?"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    XServer server;
    QString skip = server.start();
    if (skip.isEmpty())
        skip = server.startWindowManager();
    g_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (skip.isEmpty() && g_xdotool.isEmpty())
        skip = QStringLiteral("xdotool is not installed (Debian: xdotool)");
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
