// The status view of the aggregation tab on the 1,024 x 768 X server of test_screenshot: the roster
// chosen, every status of a generated collection shown with its counts, the list filled in roster
// order, a run over two files of one institution asking first, the missing list copied and saved.
// The view's picture is kept in test-artifacts/ (the manual's picture is taken from it).

#include "xlsx/xlsx_automation.h"
#include "extras/gui/help_window.h"
#include "project/project_file.h"
#include "shell/gui/main_form.h"
#include "shell/gui/submission_status_panel.h"
#include "tests/fixtures/roster_collection.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

TEST(RosterStatusView, StatusesListFillDuplicateQuestionAndMissingList)
{
    TempFolder temp;
    const QString data = temp.mkdir(QStringLiteral("data"));
    const fixtures::RosterCollection collection = fixtures::writeRosterCollection(data);
    const QString roster = temp.filePath(QStringLiteral("명단.xlsx"));
    fixtures::writeRosterWorkbook(roster, fixtures::rosterRows(collection));
    const QString project = temp.filePath(QStringLiteral("학생현황.gly"));
    ProjectSettings settings;
    settings.projectName = QStringLiteral("학생현황");
    settings.dataFolder = data;
    settings.sheetName = QStringLiteral("학교현황");
    settings.titleRange = QStringLiteral("A1:P6");
    settings.dataRange = QStringLiteral("A7:P10");
    settings.sumRange = QStringLiteral("C7:P10");
    writeProjectFile(project, settings);
    const QByteArray projectBytes = TempFolder::read(project);

    ScriptedDialogs dialogs;
    SystemClock clock;
    RecordingDesktopOpener opener;
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.exeFolder = temp.path() + QLatin1Char('/');
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    services.automation = automation.get();
    Tf_mainform window(services);
    window.loadProjectFile(project);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.PageControl1->setCurrentIndex(1);

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("logTabs"));
    auto* panel = window.findChild<SubmissionStatusPanel*>();
    ASSERT_TRUE(tabs && panel);
    tabs->setCurrentWidget(panel);
    const auto button = [&](const char* name) { return panel->findChild<QToolButton*>(QString::fromLatin1(name)); };

    // Choosing the roster keeps it beside the project and shows the status at once.
    dialogs.answerPath(roster);
    button("rosterChooseButton")->click();
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("학생현황.roster"))));
    EXPECT_EQ(TempFolder::read(project), projectBytes);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("rosterCounts"))->text(),
              QStringLiteral("60곳 중 52곳 제출, 미제출 8, 중복 3, 명단 외 2, 모호 1"));
    auto* view = panel->findChild<QTreeWidget*>(QStringLiteral("rosterStatusView"));
    ASSERT_EQ(view->topLevelItemCount(), 60 + 3);
    EXPECT_EQ(view->topLevelItem(0)->text(0), QStringLiteral("중복"));
    EXPECT_EQ(view->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(view->topLevelItem(59)->text(0), QStringLiteral("미제출"));
    QStringList unmatched;
    for (int i = 60; i < 63; ++i)
        unmatched << view->topLevelItem(i)->text(0);
    unmatched.sort();
    EXPECT_EQ(unmatched, (QStringList{QStringLiteral("명단 외"), QStringLiteral("명단 외"), QStringLiteral("모호")}));
    QTest::qWait(200);
    const QString shot = QStringLiteral(GATHERLY_TEST_ARTIFACTS) + QStringLiteral("/roster_status.png");
    QDir().mkpath(QStringLiteral(GATHERLY_TEST_ARTIFACTS));
    EXPECT_TRUE(panel->grab().save(shot));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(GATHERLY_TEST_ARTIFACTS) + QStringLiteral("/main_window_1024x768_roster.png")));

    // F1 on the view opens the manual's section on the roster, whose picture is in the program.
    EXPECT_EQ(helpTopicOf(view), QStringLiteral("roster"));
    EXPECT_TRUE(manualHtml(QUrl()).contains(QStringLiteral("<a name=\"roster\">")));
    EXPECT_FALSE(QImage(QStringLiteral(":/help/roster_status.png")).isNull());

    // The list filled with the chosen files in roster order.
    button("rosterFillButton")->click();
    ASSERT_EQ(window.ListBox1->count(), 52);
    EXPECT_EQ(window.ListBox1->item(0)->text(), collection.chosen.at(collection.institutions.at(0).rosterName));

    // A list holding two files of one institution: the run asks first; No runs nothing.
    window.SpeedButton6->click();
    dialogs.clearShown();
    dialogs.answerNo();
    window.SpeedButton15->click();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("취합할 파일 목록에 한 기관의 파일이 둘 이상")));
    EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(QLatin1Char('|')).toStdString();

    // The missing list, copied as text and saved as a workbook.
    button("rosterCopyMissingButton")->click();
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 8);
    EXPECT_TRUE(copied.first().startsWith(collection.missing.first()));
    const QString saved = temp.filePath(QStringLiteral("미제출.xlsx"));
    dialogs.answerPath(saved);
    button("rosterSaveMissingButton")->click();
    ApplicationPtr app = automation->createApplication();
    WorkbookPtr book = app->openWorkbook(saved);
    EXPECT_EQ(book->worksheet(1)->cells(2, 1)->value().toString(), collection.missing.first());
    EXPECT_EQ(book->worksheet(1)->cells(9, 1)->value().toString(), collection.missing.last());
    app->quit();

    dialogs.answerYes();
    window.close();
}

} // namespace
