// The main window on a real X server of 1,024 x 768 (Xvfb, started here) with the example project
// loaded: it fits the screen, every text is whole, and a screenshot of each tab is kept beside the
// build's test results (test-artifacts/) for a person to look at.

#include "xlsx/xlsx_automation.h"
#include "extras/gui/help_window.h"
#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "shell/gui/qt_dialogs.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/shell/x_test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAction>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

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
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    services.automation = automation.get();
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

    // A run that fails at a damaged workbook: the workbook is selected, the log says why.
    exe.write(QStringLiteral("Example/손상된 학교.xlsx"), "이것은 통합문서가 아닙니다");
    window.a_renew->trigger();
    window.SpeedButton9->click();
    window.SpeedButton6->click();
    dialogs.answerYes();
    window.SpeedButton15->click();
    ASSERT_FALSE(dialogs.messages().isEmpty());
    EXPECT_TRUE(dialogs.messages().last().contains(QStringLiteral("손상된 학교.xlsx")));
    shoot(QStringLiteral("main_window_1024x768_failed_run.png"));
    for (int i = 1; i <= 60; ++i)
        window.runLog().flogsave(QStringLiteral("%1번째 줄: 긴 로그 줄은 창의 오른쪽 끝에서 다음 줄로 이어지고, "
                                                "창은 언제나 마지막 줄을 보여 줍니다.")
                                     .arg(i));
    shoot(QStringLiteral("main_window_1024x768_long_log.png"));

    // The manual, opened offline at the topic of the tab that has the focus.
    window.memo1->setFocus();
    window.SpeedButton1->click();
    HelpWindow* help = window.helpWindowIfShown();
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->currentTopic(), help_topic::kLogCodes);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(help->frameGeometry()));
    shoot(QStringLiteral("help_manual_log_codes.png"));
    help->close();

    // F1 on each tab opens the manual at that tab's topic.
    const struct {
        int tab;
        QWidget* focus;
        QString topic;
        const char* shot;
    } tabs[] = {
        {1, window.ListBox1, help_topic::kAggregation, "help_manual_f1_aggregation_tab.png"},
        {0, window.e_project, help_topic::kProject, "help_manual_f1_project_tab.png"},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.shot);
        window.PageControl1->setCurrentIndex(t.tab);
        window.activateWindow();
        // The manual just closed held the input focus: F1 is a shortcut of the window, which takes
        // it only once the X server has handed the focus back.
        (void)QTest::qWaitForWindowActive(&window);
        t.focus->setFocus();
        QApplication::processEvents();
        QTest::keyClick(t.focus, Qt::Key_F1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
        EXPECT_EQ(help->currentTopic(), t.topic);
        shoot(QString::fromLatin1(t.shot));
        help->close();
    }

    // F1 in a message box: the manual over the box, at the box's topic, the box still up.
    const std::unique_ptr<QMessageBox> box =
        makeMessageBox(QMessageBox::Critical, QStringLiteral("취합 오류"),
                       QStringLiteral("취합 중에 오류가 나서 취합을 취소하였습니다. 결과는 저장하지 않았습니다."),
                       QMessageBox::Ok, &window);
    box->setProperty(kHelpTopicProperty, help_topic::kRun);
    bool boxStayed = false;
    QTimer::singleShot(0, box.get(), [&] {
        if (QTest::qWaitForWindowExposed(box.get())) {
            box->move(10, 200); // both to be seen side by side
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.get(), Qt::Key_F1);
            if (QTest::qWaitForWindowExposed(help)) {
                EXPECT_EQ(help->currentTopic(), help_topic::kRun);
                help->setGeometry(470, 40, 540, 600);
                shoot(QStringLiteral("help_manual_f1_in_message_box.png"));
            }
            boxStayed = box->isVisible();
        }
        box->accept();
    });
    box->exec();
    EXPECT_TRUE(boxStayed);
    help->close();

    dialogs.answerYes();
    window.close();
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnXServer(argc, argv, {});
}
