/*
 * Drives the main window, Tf_mainform, through its own controls and checks what it shows, writes
 * and asks. The MainForm fixture builds a fresh window per test over a temporary program folder,
 * handing it scripted dialogs, a fixed clock and a recording desktop opener. Scripted answers are
 * taken in the order the window asks, so each test queues them before the click that raises the
 * question, and TearDown fails a test that leaves any unused. Helpers fill a project that passes
 * the save checks, save it, write project files in the ANSI code page, drop files and list the
 * four ways a project gets loaded. Later tests build their own window over a WindowTree or real
 * workbooks for runs, layout, help and drag and drop.
 */
#include "project/project_file.h"
#include "core/ansi_codepage.h"
#include "runs/result_lock.h"
#include "xlsx/xlsx_automation.h"
#include "extras/gui/help_window.h"
#include "shell/gui/main_form.h"
#include "shell/gui/project_handoff.h"
#include "shell/gui/qt_dialogs.h"
#include "shell/gui/run_summary.h"
#include "shell/gui/status_announcer.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/shell/window_tree.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QStatusTipEvent>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// An application slot's occupant that records how it was let go.
class RecordingApplication : public ExcelApplication {
public:
    // Each setDisplayAlerts and quit call in the order made, so the shutdown test can see that
    // alerts were turned on before the instance was quit.
    QStringList calls;
    // When set, quit throws after recording the call, so a test can check that the window still
    // lets go of the other instance and shows the thrown text in a box.
    bool failQuit = false;
    bool displayAlerts() const override { return m_alerts; }
    void setDisplayAlerts(bool on) override
    {
        m_alerts = on;
        // The bool goes through QString::arg as a number, so turning alerts on records "alerts=1",
        // the form the shutdown test compares against.
        calls << QStringLiteral("alerts=%1").arg(on);
    }
    // The other members answer with fixed or empty values; the tests that use this class look only
    // at the alerts and quit calls.
    bool visible() const override { return false; }
    void setVisible(bool) override {}
    void setCutCopyMode(bool) override {}
    void quit() override
    {
        calls << QStringLiteral("quit");
        if (failQuit)
            throw AutomationError(QStringLiteral("응답하지 않습니다."));
    }
    // Null workbook and sheet pointers: nothing here opens a workbook through this instance.
    WorkbookPtr addWorkbook() override { return {}; }
    WorkbookPtr openWorkbook(const QString&) override { return {}; }
    WorkbookPtr activeWorkbook() override { return {}; }
    WorksheetPtr activeSheet() override { return {}; }
    int activeWindowZoom() const override { return 100; }
    void setActiveWindowZoom(int) override {}

private:
    // Starts off, so a recorded "alerts=1" can only come from the window turning alerts on.
    bool m_alerts = false;
};

// Per-test window over a temporary program folder; the members below are the services the window
// is handed.
class MainForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder picker for data starts in Example and the project save and load dialogs start
        // in Project, as the picker and save tests check, so both must exist before the window is
        // built.
        QDir().mkpath(exe.filePath(QStringLiteral("Example")));
        QDir().mkpath(exe.filePath(QStringLiteral("Project")));
        // A data folder with a Korean name, so every path the window builds and shows carries
        // non-ASCII text.
        data = exe.mkdir(QStringLiteral("자료"));
        // Six files, of which only the three ordinary .xlsx names reach the data-folder list: the
        // dot-named one, the one starting "~$" and the text file are left out, giving the "(3)"
        // the tests expect.
        for (const char* name : {"학교1.xlsx", "학교2.xlsx", "b.xlsx", ".숨김.xlsx", "~$학교1.xlsx", "메모.txt"})
            exe.write(QStringLiteral("자료/") + QString::fromUtf8(name), "x");
        MainFormServices services;
        services.dialogs = &dialogs;
        services.clock = &clock;
        services.opener = &opener;
        // Given with a trailing separator, as every test in this file that builds services does.
        services.exeFolder = exe.path() + QLatin1Char('/');
        window = std::make_unique<Tf_mainform>(services);
        window->show();
        // Made active and waited on, so focus changes and focus-out reasons in the keyboard and
        // completion tests behave as on a desktop.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        // An answer left over means the window skipped a question the test scripted for it.
        EXPECT_EQ(dialogs.pendingAnswers(), 0u) << "answers left unused";
        if (window) {
            // Queued for the question the window asks on close; a test that resets the window
            // itself skips this because the pointer is then null.
            dialogs.answerYes();
            window->close();
        }
    }

    // Title A1:P6 with data A7:P10 starting on the row after the title, and a sum range C7:P10
    // inside the data range, so the save goes through without a refusal or a note.
    void fillValidProject()
    {
        window->e_project->setText(QStringLiteral("똠 학교 현황"));
        window->e_datafolder->setText(data);
        window->e_sheet->setText(QStringLiteral("현황"));
        window->e_title->setText(QStringLiteral("A1:P6"));
        window->e_range->setText(QStringLiteral("A7:P10"));
        window->e_comrange->setText(QStringLiteral("C7:P10"));
    }

    // The path is queued before the click because the save button opens its file dialog at once;
    // the path is returned as queued, so a name typed without ".gly" comes back without it.
    QString saveAs(const QString& name)
    {
        const QString path = exe.filePath(QStringLiteral("Project/") + name);
        dialogs.answerPath(path);
        window->SpeedButton29->click();
        return path;
    }

    // Changing the index runs the window's checks for entering the tab, which can refuse and put
    // index 0 back, so tests read currentIndex afterwards.
    void enterAggregationTab() { window->PageControl1->setCurrentIndex(1); }

    QStringList items(const QListWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // Each line ends with CRLF, the last one too, and the text goes through toAnsi before it is
    // written. The fourth line is read as the method number (0 gives A, 2 gives C, 3 gives D in
    // these tests) and a line that is not an integer where one is read stops the load.
    QString writeProject(const QString& name, const QStringList& lines)
    {
        QString text;
        for (const QString& l : lines)
            text += l + QStringLiteral("\r\n");
        // Returns the written file's full path, which the tests hand to the load routes.
        return exe.write(QStringLiteral("Project/") + name, toAnsi(text));
    }

    // A drop of files from a file manager onto `target`; whether it was taken.
    static bool dropFiles(QWidget* target, const QStringList& files)
    {
        // The mime data lives on the stack and outlives both events, which only point at it.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        // The enter event comes first, as in a real drag: a widget that does not accept it never
        // sees the drop, and the helper reports that as not taken.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        // The drop is sent at the same point as the enter, so a widget that picks its place from
        // the position sees one place for both.
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // The routes by which a project gets loaded, each handed the project file and what queues the
    // answer to a question the load may ask (the load button asks it after its file dialog).
    struct LoadRoute {
        // Used with SCOPED_TRACE, so a failure names the route it happened on.
        const char* name;
        // Takes the project path and a callable that queues the answer to the question a load over
        // typed fields may ask; each route calls it at the point where that answer must already be
        // queued.
        std::function<void(const QString&, const std::function<void()>&)> load;
    };
    std::vector<LoadRoute> loadRoutes()
    {
        return {
            {"load button",
             [this](const QString& path, const std::function<void()>& answer) {
                 // The path goes in before the answer because the load button shows its file
                 // dialog first and only then asks about the typed fields.
                 dialogs.answerPath(path);
                 answer();
                 window->SpeedButton4->click();
             }},
            {"drop",
             [this](const QString& path, const std::function<void()>& answer) {
                 answer();
                 // Dropped on the main window itself, where a project file is taken as a load.
                 EXPECT_TRUE(dropFiles(window.get(), {path}));
             }},
            {"hand-over",
             [this](const QString& path, const std::function<void()>& answer) {
                 answer();
                 // The hand-over another running copy makes; processEvents lets anything it posts
                 // run before the route returns and the test reads the window.
                 EXPECT_TRUE(receiveProjectInWindow(*window, path));
                 QApplication::processEvents();
             }},
            {"command line",
             [this](const QString& path, const std::function<void()>& answer) {
                 answer();
                 // guarded turns a failing load into an error box, as the short-file test shows,
                 // rather than an exception leaving the test.
                 window->guarded([&] { window->loadProjectFile(path); });
             }},
        };
    }

    // Declared before window, so these outlive it: members are destroyed in reverse order and the
    // window, destroyed first, never points at a freed service.
    TempFolder exe;
    QString data;
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    // Last member, destroyed first; tests that end the window themselves reset it so TearDown does
    // not try to close it.
    std::unique_ptr<Tf_mainform> window;
};

} // namespace

// A fresh window: project tab shown, default texts and check boxes, and the aggregation tab
// refused until a project is saved.
TEST_F(MainForm, FreshStartShowsTheProjectTabAndRefusesTheAggregationTab)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Gatherly"));
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet1);
    EXPECT_EQ(window->PageControl1->tabText(0), QStringLiteral("프로젝트"));
    EXPECT_EQ(window->PageControl1->tabText(1), QStringLiteral("시트취합"));
    EXPECT_TRUE(window->SpeedButton29->isEnabled());
    EXPECT_EQ(window->StatusPanel[1]->text(), QString());
    // The title range field starts with its first cell's column and row already typed.
    EXPECT_EQ(window->e_title->text(), QStringLiteral("A1:"));
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더"));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일"));
    EXPECT_FALSE(window->CheckBox1->isChecked());
    EXPECT_TRUE(window->CheckBox2->isChecked());

    enterAggregationTab();
    // The refused entry says so once; the window then goes back to the project tab, and that
    // return shows nothing more, hence exactly one dialog.
    EXPECT_EQ(dialogs.messages(), QStringList({"프로젝트 환경을 저장하십시오!"}));
    EXPECT_EQ(window->PageControl1->currentIndex(), 0);
    EXPECT_EQ(dialogs.shown().size(), 1u) << "going back to the project tab runs no checks";
}

TEST_F(MainForm, SavedProjectOpensTheAggregationTabWithTheDataFolderWorkbooks)
{
    fillValidProject();
    // The second status panel marks unsaved fields with an asterisk and is cleared by a save.
    EXPECT_EQ(window->StatusPanel[1]->text(), QStringLiteral("*"));
    const QString path = saveAs(QStringLiteral("survey")); // typed without extension

    ASSERT_TRUE(dialogs.last());
    const ShownDialog& save = *dialogs.last();
    EXPECT_EQ(save.title, QStringLiteral("프로젝트 환경 저장"));
    EXPECT_EQ(save.file.defaultSuffix, QStringLiteral("gly"));
    // With no project file yet, the dialog offers the project name plus the default suffix.
    EXPECT_EQ(save.file.fileName, QStringLiteral("똠 학교 현황.gly")) << "a new project is offered under its name";
    EXPECT_EQ(save.file.initialFolder, exe.filePath(QStringLiteral("Project")));
    // The typed name "survey" had no extension; the file on disk got ".gly" from the dialog's
    // default suffix.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".gly")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Gatherly - [똠 학교 현황]"));
    EXPECT_EQ(window->StatusPanel[0]->text(), QStringLiteral("survey.gly 파일로 프로젝트가 저장되었습니다."));
    EXPECT_EQ(window->StatusPanel[1]->text(), QString());
    // The save button is disabled once nothing is left unsaved, and enabled again when a field
    // changes.
    EXPECT_FALSE(window->SpeedButton29->isEnabled());
    // The clock is never set in this test, so the log line carries the FixedClock's own starting
    // time.
    EXPECT_EQ(window->memo1->toPlainText(), QStringLiteral("2015-03-01 14:05:09 똠 학교 현황 프로젝트 생성"));
    // The log file sits beside the project file, with ".log" in place of ".gly".
    EXPECT_EQ(window->logFilePath(), path + QStringLiteral(".log"));

    enterAggregationTab();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join("|").toStdString();
    EXPECT_EQ(window->PageControl1->currentIndex(), 1);
    // Entering the tab reads the data folder: three workbooks, counted in the panel caption.
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(3)"));
    EXPECT_EQ(items(window->FileListBox1), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    // Entering the tab also makes a Result folder inside the data folder.
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/Result")).isDir());

    // Saving again under the same name appends a " 프로젝트 수정" line.
    window->PageControl1->setCurrentIndex(0);
    window->e_sheet->setText(QStringLiteral("현황2"));
    // Five seconds on, 14:05:09 becomes 14:05:14; a second save to the same file adds a line with
    // the later time rather than starting the log again.
    clock.advance(5);
    saveAs(QStringLiteral("survey.gly"));
    EXPECT_EQ(window->memo1->toPlainText(), QStringLiteral("2015-03-01 14:05:09 똠 학교 현황 프로젝트 생성\n"
                                                           "2015-03-01 14:05:14 똠 학교 현황 프로젝트 수정"));
}

TEST_F(MainForm, TabEntryRulesForMethodDAnEmptyAndAMissingFolder)
{
    // A project file may hold method D although a save refuses it: the D check comes first.
    window->loadProjectFile(writeProject(QStringLiteral("d.gly"), {"디", "", "", "3", "0", "s"}));
    // The loaded file's fourth line is 3, method D: the load itself already says D is not ready.
    EXPECT_EQ(dialogs.messages(), QStringList({"취합방법 D는 수정중입니다."}));
    dialogs.clearShown();
    enterAggregationTab();
    // Entering the tab checks D before the folder, so the D refusal comes even though the folder
    // line is empty, and the tab goes back to 0.
    EXPECT_EQ(dialogs.messages(), QStringList({"취합방법 \"D\"는 프로그램 수정중입니다."}));
    EXPECT_EQ(window->PageControl1->currentIndex(), 0);

    dialogs.clearShown();
    // A data folder of a single blank: the tab still opens, but the folder is not read and the
    // caption keeps no count.
    window->loadProjectFile(writeProject(QStringLiteral("empty.gly"), {"빈", " ", "", "0", "0", "s"}));
    enterAggregationTab();
    EXPECT_EQ(dialogs.messages(), QStringList({"취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!"}));
    EXPECT_EQ(window->PageControl1->currentIndex(), 1) << "the tab stays open";
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더")) << "nothing refreshed";

    window->PageControl1->setCurrentIndex(0);
    dialogs.clearShown();
    // A folder that does not exist is refused like D, with the tab back at 0; the file has only
    // five lines and still loads.
    window->loadProjectFile(writeProject(QStringLiteral("gone.gly"), {"없음", exe.filePath("없는폴더"), "", "0", "0"}));
    enterAggregationTab();
    EXPECT_EQ(dialogs.messages(),
              QStringList({"취합할 엑셀파일이 있는 폴더가 잘못 지정되어 있습니다! 폴더위치를 확인하십시오!"}));
    EXPECT_EQ(window->PageControl1->currentIndex(), 0);
}

TEST_F(MainForm, ResultFolderThatCannotBeCreatedReachesTheErrorBox)
{
    // A plain file named Result makes the Result folder impossible to create.
    exe.write(QStringLiteral("자료/Result"), "a file stands in the way");
    window->loadProjectFile(writeProject(QStringLiteral("r.gly"), {"r", data, "", "0", "0", "s"}));
    enterAggregationTab();
    // The failure is an error box, yet the tab stays open and the folder is still read, three
    // workbooks.
    EXPECT_EQ(dialogs.messages(), QStringList({"Result 폴더를 만들수 없습니다!"}));
    EXPECT_EQ(dialogs.last()->icon, MessageIcon::Error);
    EXPECT_EQ(window->PageControl1->currentIndex(), 1);
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(3)"));
}

TEST_F(MainForm, SaveThenLoadGivesBackEveryFieldThroughTheControls)
{
    // Every field the project file holds is set through the controls, so the round trip covers
    // each line.
    fillValidProject();
    window->e_datacount->setText(QStringLiteral("12"));
    window->e_excelfile->setText(QStringLiteral("/기존.xlsx"));
    window->e_excelsheet->setText(QStringLiteral("결과"));
    window->e_completefile->setText(QStringLiteral("/완료.xlsx"));
    // setChecked on the cell button emits no click, while the method is chosen by click as a user
    // would.
    window->rg_cellButtons->button(1)->setChecked(true);
    window->rg_sheetButtons->button(1)->click(); // B
    const ProjectSettings saved = window->currentSettings();
    const QString path = saveAs(QStringLiteral("round.gly"));

    // A saved project is reset without a question; an unsaved one asks, and No keeps everything.
    const std::size_t shownBefore = dialogs.shown().size();
    window->SpeedButton5->click();
    EXPECT_EQ(dialogs.shown().size(), shownBefore);
    // A reset clears every field back to a default ProjectSettings and the window title loses the
    // project name.
    EXPECT_EQ(window->currentSettings(), ProjectSettings{});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Gatherly"));
    // After a reset the project counts as unsaved, so the next new-project click asks.
    EXPECT_TRUE(window->unsavedChanges());
    window->e_project->setText(QStringLiteral("바뀜"));
    dialogs.answerNo();
    window->SpeedButton5->click();
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("새로운 프로젝트를 설정하시겠습니까?"));
    // No to the question keeps the typed name.
    EXPECT_EQ(window->e_project->text(), QStringLiteral("바뀜"));

    // The path for the open dialog, then Yes to the question about throwing away the typed name,
    // in the order the load button asks.
    dialogs.answerPath(path);
    dialogs.answerYes(); // to throw the typed name away
    window->SpeedButton4->click();
    // The load gives back exactly the settings taken before the save, including method B and the
    // second cell button.
    EXPECT_EQ(window->currentSettings(), saved);
    EXPECT_FALSE(window->unsavedChanges());
    // A load leaves the aggregation list empty, so its caption counts zero.
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(0)"));
    // The last open-file dialog among all shown, since questions and messages are recorded too.
    const ShownDialog* open = nullptr;
    for (const ShownDialog& d : dialogs.shown())
        if (d.kind == ShownDialog::Kind::OpenFile)
            open = &d;
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, QStringLiteral("프로젝트 불러오기"));
    EXPECT_EQ(open->file.initialFolder, exe.filePath(QStringLiteral("Project")));

    // After a load the save dialog proposes the loaded file; after a new project, the last save.
    window->e_sheet->setText(QStringLiteral("x"));
    dialogs.answerCancel();
    window->SpeedButton29->click();
    // After a load the offer is the loaded file's full path, not the project name as with a new
    // project.
    EXPECT_EQ(dialogs.last()->file.fileName, path);
}

TEST_F(MainForm, LoadStopsAtALineThatIsNotAnIntegerKeepingTheLinesBefore)
{
    const QString good = writeProject(QStringLiteral("good.gly"), {"좋음", data, "", "2", "0", "s"});
    window->loadProjectFile(good);
    const QString title = window->windowTitle();
    // Three lines only: the fourth, the method number, is missing, so reading stops there.
    const QString bad = writeProject(QStringLiteral("short.gly"), {"짧음", "/짧은", ""});
    dialogs.clearShown();
    window->guarded([&] { window->loadProjectFile(bad); });
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.last()->icon, MessageIcon::Error);
    // Fields read before the failing line stay filled from the bad file.
    EXPECT_EQ(window->e_project->text(), QStringLiteral("짧음"));
    EXPECT_EQ(window->e_datafolder->text(), QStringLiteral("/짧은"));
    // The method is not read, so C from the previous file stays.
    EXPECT_EQ(window->currentSettings().method, AggregationMethod::C);
    EXPECT_EQ(window->windowTitle(), title);
    // The window title and project file remain those of the last good load, while the half-read
    // fields count as unsaved.
    EXPECT_EQ(window->projectFilePath(), good);
    EXPECT_TRUE(window->unsavedChanges());

    dialogs.clearShown();
    // A file that does not exist gives one message and changes no field.
    window->guarded([&] { window->loadProjectFile(exe.filePath(QStringLiteral("없음.gly"))); });
    EXPECT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(window->e_project->text(), QStringLiteral("짧음"));
}

TEST_F(MainForm, MissingLogIsCreatedOnLoadAndClearLogAnswersBothWays)
{
    const QString path = writeProject(QStringLiteral("log.gly"), {"로그", data, "", "0", "0", "s"});
    window->loadProjectFile(path);
    const QString log = exe.filePath(QStringLiteral("Project/log.log"));
    // Loading a project whose log is missing creates an empty log file beside it.
    EXPECT_TRUE(QFileInfo::exists(log));
    EXPECT_TRUE(window->memo1->toPlainText().isEmpty());

    window->SpeedButton21->click();
    EXPECT_TRUE(dialogs.shown().empty()) << "an empty memo asks nothing";

    // flogsave adds a line with the clock's time to the log file and the memo.
    window->runLog().flogsave(QStringLiteral("첫 줄"));
    // No clears the memo but leaves the file, so loading the project again reads the line back.
    dialogs.answerNo();
    window->SpeedButton21->click();
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("로그삭제 여부"));
    // The question names the full log path.
    EXPECT_EQ(dialogs.last()->text, log + QStringLiteral(" 로그파일 내용까지 삭제할까요?"));
    EXPECT_TRUE(window->memo1->toPlainText().isEmpty());
    window->loadProjectFile(path);
    EXPECT_EQ(window->memo1->toPlainText(), QStringLiteral("2015-03-01 14:05:09 첫 줄"));

    // Yes empties the log file as well as the memo.
    dialogs.answerYes();
    window->SpeedButton21->click();
    EXPECT_EQ(QFileInfo(log).size(), 0);
    EXPECT_TRUE(window->memo1->toPlainText().isEmpty());

    // The log file gone: the next line fails with the system's text in the error box, memo unchanged.
    QFile::remove(log);
    window->guarded([&] { window->runLog().flogsave(QStringLiteral("둘째")); });
    EXPECT_EQ(dialogs.last()->icon, MessageIcon::Error);
    EXPECT_TRUE(window->memo1->toPlainText().isEmpty());
}

TEST_F(MainForm, MethodFormFollowsTheChosenMethodAndKeepsTexts)
{
    fillValidProject();
    // Button indexes follow the method letters, so index 4 is E.
    window->rg_sheetButtons->button(4)->click(); // E
    EXPECT_FALSE(window->e_title->isEnabled());
    EXPECT_TRUE(window->e_range->isEnabled());
    // E widens the data range to 620 pixels and disables the title and sum range, whose width
    // stays at 190.
    EXPECT_EQ(window->e_range->width(), 620);
    EXPECT_FALSE(window->e_comrange->isEnabled());
    EXPECT_EQ(window->e_comrange->width(), 190);
    window->rg_sheetButtons->button(0)->click();
    EXPECT_TRUE(window->e_title->isEnabled());
    // Back on A the data range returns to 191 pixels and the texts typed earlier are kept.
    EXPECT_EQ(window->e_range->width(), 191);
    EXPECT_EQ(window->e_range->text(), QStringLiteral("A7:P10"));
    EXPECT_EQ(window->e_comrange->text(), QStringLiteral("C7:P10"));
    EXPECT_TRUE(dialogs.shown().empty());

    window->rg_sheetButtons->button(3)->click(); // D
    // Choosing D shows a note yet leaves D chosen, with the sum range widened to 620.
    EXPECT_EQ(dialogs.messages(), QStringList({"취합방법 D는 수정중입니다."}));
    EXPECT_EQ(window->currentSettings().method, AggregationMethod::D);
    EXPECT_EQ(window->e_comrange->width(), 620);
    window->SpeedButton29->click();
    // A save with method D is refused with a different text from the one shown on choosing it.
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("취합방법 \"D\"는 프로그램 수정중입니다."));
}

TEST_F(MainForm, SaveChecksShowNotesAndRefusalsAndMoveFocusForMethodE)
{
    fillValidProject();
    // With the sum range empty the save only notes that rows are added without sums, then goes on
    // to its file dialog, which is cancelled.
    window->e_comrange->clear();
    dialogs.answerCancel();
    window->SpeedButton29->click();
    EXPECT_EQ(dialogs.texts(),
              QStringList({"취합할 자료 범위중 합산할 셀 범위가 지정되어 있지 않습니다! 자료 추가만 합니다!",
                           "프로젝트 환경 저장"}));
    EXPECT_TRUE(window->unsavedChanges()) << "a cancelled save leaves the project unsaved";

    dialogs.clearShown();
    // Method E needs the data range; with it empty the save is refused and the focus moves to the
    // range field, away from the project field where it was.
    window->rg_sheetButtons->button(4)->click();
    window->e_range->clear();
    window->e_project->setFocus();
    window->SpeedButton29->click();
    EXPECT_EQ(dialogs.messages(),
              QStringList({"가져올 셀 범위를 지정하지 않았습니다! 여러 개일 경우 쉽표로 구분하여 입력합니다."}));
    EXPECT_EQ(QApplication::focusWidget(), window->e_range);
}

TEST_F(MainForm, TitleCompletionWhenLeavingTheTitle)
{
    window->e_title->setFocus();
    // Lower case and a two-row title: leaving the field fills the data range with the column B of
    // the title's start and the row after its last, 5 plus 1, in capitals.
    window->e_title->setText(QStringLiteral("b2:k5"));
    window->e_sheet->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(window->e_range->text(), QStringLiteral("B6:"));

    // A message box or another program taking the focus does not leave the field: a save refused
    // with the focus in e_title must not fill the data range behind its box.
    window->e_range->clear();
    window->e_title->setFocus();
    window->e_title->setText(QStringLiteral("A1:P6"));
    // Focus lost to a message box or a popup is not a leave, so no completion happens behind the
    // box.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent away(QEvent::FocusOut, reason);
        QApplication::sendEvent(window->e_title, &away);
        EXPECT_EQ(window->e_range->text(), QString()) << "reason " << int(reason);
    }
    window->e_sheet->setFocus();
    QApplication::processEvents();
    // A real move to another field completes A1:P6 to "A7:".
    EXPECT_EQ(window->e_range->text(), QStringLiteral("A7:"));
}

TEST_F(MainForm, DataFolderPickerAndCompletedFileRegistration)
{
    dialogs.answerPath(data);
    window->SpeedButton16->click();
    // The folder picker is asked with this text and starts in the Example folder.
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("취합할 엑셀파일이 위치한 폴더를 선택하세요"));
    EXPECT_EQ(dialogs.last()->startFolder, exe.filePath(QStringLiteral("Example")));
    EXPECT_EQ(window->e_datafolder->text(), data);
    dialogs.answerCancel();
    window->SpeedButton16->click();
    // A cancelled folder picker keeps the folder already chosen.
    EXPECT_EQ(window->e_datafolder->text(), data);

    dialogs.answerPath(QStringLiteral("/완료.xlsx"));
    window->SpeedButton26->click();
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("프로젝트 완료 파일 등록"));
    // The completed-file dialog starts in the data folder's Result subfolder.
    EXPECT_EQ(dialogs.last()->file.initialFolder, data + QStringLiteral("/Result"));
    EXPECT_EQ(window->e_completefile->text(), QStringLiteral("/완료.xlsx"));
    dialogs.answerCancel();
    window->SpeedButton26->click();
    // Unlike the folder picker, a cancelled completed-file dialog clears the field.
    EXPECT_EQ(window->e_completefile->text(), QString());
}

TEST_F(MainForm, ListsMoveSortAndReorderWithTheirCaptions)
{
    fillValidProject();
    saveAs(QStringLiteral("lists.gly"));
    enterAggregationTab();
    QListWidget* files = window->FileListBox1;
    // Rows 0 and 2 selected; the add button is clicked twice with that selection and the second
    // click adds no duplicates.
    files->item(0)->setSelected(true);
    files->item(2)->setSelected(true);
    window->SpeedButton7->click();
    window->SpeedButton7->click();
    EXPECT_EQ(items(window->ListBox1), QStringList({"학교1.xlsx", "b.xlsx"}));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(2)"));

    window->SpeedButton6->click();
    // Adding all puts in only the missing workbook and the list ends in the data folder's order.
    EXPECT_EQ(items(window->ListBox1), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    // The sort toggle shows whether the list keeps itself sorted.
    EXPECT_TRUE(window->a_sort->isCheckable());
    EXPECT_FALSE(window->a_sort->isChecked());
    window->a_sort->trigger();
    EXPECT_TRUE(window->a_sort->isChecked());
    EXPECT_TRUE(window->aggregationList().sorting());
    window->a_sort->trigger();
    EXPECT_FALSE(window->a_sort->isChecked());
    EXPECT_FALSE(window->aggregationList().sorting());
    window->ListBox1->setCurrentRow(0);
    // Up on the first entry wraps it to the bottom, and the current row follows it to row 2.
    window->a_up->trigger();
    EXPECT_EQ(items(window->ListBox1), QStringList({"학교2.xlsx", "b.xlsx", "학교1.xlsx"}));
    EXPECT_EQ(window->ListBox1->currentRow(), 2);
    // Down on the last entry wraps it back to the top.
    window->a_down->trigger();
    EXPECT_EQ(items(window->ListBox1), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(3)"));

    window->ListBox1->clearSelection();
    window->ListBox1->item(1)->setSelected(true);
    // The remove button takes out the selected entry; the clear button empties the list.
    window->SpeedButton8->click();
    EXPECT_EQ(items(window->ListBox1), QStringList({"학교1.xlsx", "b.xlsx"}));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(2)"));
    window->SpeedButton9->click();
    EXPECT_EQ(window->ListBox1->count(), 0);
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(0)"));

    // A refresh re-reads the folder; an entry whose file vanished stays in the aggregation list.
    window->SpeedButton6->click();
    // A workbook deleted behind the window's back: the refresh counts two in the folder, while the
    // aggregation list keeps all three names.
    QFile::remove(data + QStringLiteral("/b.xlsx"));
    window->SpeedButton19->click();
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(2)"));
    EXPECT_EQ(window->ListBox1->count(), 3);
}

// Excel 97-2003 and OpenDocument workbooks are listed as they are named, and marked in Korean as read
// through a converted copy (painted after the name, and said in the tooltip), in both lists.
TEST_F(MainForm, WorkbooksThatNeedConversionAreListedAndMarked)
{
    exe.write(QStringLiteral("자료/옛학교.xls"), "x");
    exe.write(QStringLiteral("자료/오픈.ods"), "x");
    fillValidProject();
    saveAs(QStringLiteral("convert.gly"));
    enterAggregationTab();
    QListWidget* files = window->FileListBox1;
    // Three .xlsx plus the .xls and .ods written here.
    EXPECT_EQ(files->count(), 5);
    for (int i = 0; i < files->count(); ++i) {
        const QListWidgetItem* item = files->item(i);
        // The tooltip prefix marks exactly the .xls and .ods entries, and no other.
        const bool converted = item->text().endsWith(QStringLiteral(".xls")) || item->text().endsWith(QStringLiteral(".ods"));
        EXPECT_EQ(item->toolTip().startsWith(QStringLiteral("변환 필요")), converted) << item->text().toStdString();
    }
    EXPECT_TRUE(items(files).contains(QStringLiteral("옛학교.xls")));
    // Adding all keeps the mark on the moved entries in the aggregation list.
    window->SpeedButton6->click();
    EXPECT_EQ(window->ListBox1->count(), 5);
    for (int i = 0; i < window->ListBox1->count(); ++i) {
        const QListWidgetItem* item = window->ListBox1->item(i);
        EXPECT_EQ(item->toolTip().startsWith(QStringLiteral("변환 필요")), item->text() == QStringLiteral("오픈.ods") ||
                                                                          item->text() == QStringLiteral("옛학교.xls"))
            << item->text().toStdString();
    }
}

TEST_F(MainForm, ShortcutsWorkOnEitherTabAndMenusListTheirActions)
{
    fillValidProject();
    saveAs(QStringLiteral("keys.gly"));
    enterAggregationTab();
    // Back on the project tab, so the F5 shortcut is shown to reach the data-folder refresh from
    // there.
    window->PageControl1->setCurrentIndex(0);
    exe.write(QStringLiteral("자료/새.xlsx"), "x");
    window->e_project->setFocus();
    QTest::keyClick(window->e_project, Qt::Key_F5);
    // F5 with the focus in a project field re-reads the folder, now four workbooks with the one
    // written after the save.
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(4)"));

    auto texts = [](const QMenu* menu) {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << a->text();
        return out;
    };
    EXPECT_EQ(texts(window->PopupMenu1),
              QStringList({"새로고침", "엑셀파일오픈", "시트출력", "엑셀파일삭제", "파일명변경"}));
    EXPECT_EQ(texts(window->PopupMenu2), QStringList({"소트", "엑셀파일오픈", "시트출력", "위로이동", "아래로이동"}));
    // The five data-folder actions in menu order take F5 to F9 one after the other; Qt's function
    // key codes run consecutively, so Key_F5 + i names each.
    const QAction* keys[] = {window->a_renew, window->a_excel, window->a_sheetprint, window->a_delete,
                             window->a_rename};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(keys[i]->shortcut(), QKeySequence(Qt::Key_F5 + i));
        EXPECT_TRUE(keys[i]->toolTip().endsWith(QStringLiteral(" (F%1)").arg(5 + i)))
            << keys[i]->toolTip().toStdString();
    }
}

// The keyboard: Ctrl+S and Ctrl+O on the project tab, named in the buttons' tooltips; Tab into the
// method group lands on the checked method; Delete takes entries out of the aggregation list; an
// icon button with the focus shows it.
TEST_F(MainForm, KeyboardSavesLoadsMovesIntoTheMethodsAndRemovesEntries)
{
    EXPECT_TRUE(window->SpeedButton29->toolTip().endsWith(QStringLiteral("(Ctrl+S)")));
    EXPECT_TRUE(window->SpeedButton4->toolTip().endsWith(QStringLiteral("(Ctrl+O)")));
    EXPECT_TRUE(window->SpeedButton8->toolTip().endsWith(QStringLiteral("(Delete)")));

    fillValidProject();
    const QString path = exe.filePath(QStringLiteral("Project/keys.gly"));
    // Ctrl+S with the focus in the title field saves through the same file dialog as the button.
    dialogs.answerPath(path);
    window->e_title->setFocus();
    QTest::keyClick(window->e_title, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(window->unsavedChanges());
    window->e_project->setText(QStringLiteral("바뀜"));
    dialogs.answerPath(path);
    // Ctrl+O with an unsaved name asks first; Yes loads back the saved project.
    dialogs.answerYes(); // to throw the typed name away
    window->e_project->setFocus();
    QTest::keyClick(window->e_project, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(window->e_project->text(), QStringLiteral("똠 학교 현황"));
    EXPECT_EQ(window->projectFilePath(), path);

    // Method B is checked without a click, so Tab into the group must land on the checked button
    // and not the first.
    window->rg_sheetButtons->button(1)->setChecked(true);
    dialogs.clearShown();
    window->e_datafolder->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(window->e_datafolder, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == window->rg_sheetButtons->button(1); }));
    // Tab from the checked method leaves the group; Shift+Tab comes back to the checked method.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // One more Tab leaves the group altogether instead of stepping to the next method.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !window->rg_sheetButtons->buttons().contains(
            qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    }));
    QWidget* after = QApplication::focusWidget();
    ASSERT_TRUE(after);
    // The focus is outside the method group box, not on some other child of it.
    EXPECT_FALSE(window->rg_sheet->isAncestorOf(after)) << after->objectName().toStdString();
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == window->rg_sheetButtons->button(1); }));
    window->rg_sheetButtons->button(0)->setChecked(true);

    // A focused icon button looks different from an unfocused one.
    window->SpeedButton29->clearFocus();
    QApplication::processEvents();
    const QImage plain = window->SpeedButton29->grab().toImage();
    window->SpeedButton29->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(window->SpeedButton29->hasFocus());
    EXPECT_NE(window->SpeedButton29->grab().toImage(), plain);

    // The method changes made the project unsaved, and entering the tab refuses that, so it is
    // saved again first.
    dialogs.answerPath(path);
    window->SpeedButton29->click();
    enterAggregationTab();
    window->SpeedButton6->click();
    window->ListBox1->clearSelection();
    window->ListBox1->item(0)->setSelected(true);
    window->ListBox1->setFocus();
    // Delete in the aggregation list removes the selected entry only from the list.
    QTest::keyClick(window->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(items(window->ListBox1), QStringList({"학교2.xlsx", "b.xlsx"}));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/학교1.xlsx"))) << "the file stays";
}

// The load button's menu lists the projects last saved or loaded, newest first; choosing one loads it,
// a vanished one is said and dropped; the load dialog starts in the last project's folder.
TEST_F(MainForm, RecentProjectsOnTheLoadButton)
{
    fillValidProject();
    // Saved in Project; the second project goes to another folder, so the load dialog's start
    // folder shows which was last.
    const QString first = saveAs(QStringLiteral("첫째.gly"));
    const QString elsewhere = exe.mkdir(QStringLiteral("다른 곳"));
    const QString second = elsewhere + QStringLiteral("/둘째.gly");
    window->e_project->setText(QStringLiteral("둘째 현황"));
    dialogs.answerPath(second);
    window->SpeedButton29->click();
    ASSERT_TRUE(QFileInfo::exists(second));

    const auto menuTexts = [&] {
        // The helper emits aboutToShow before reading the actions, so the list is the one a user
        // sees on opening the menu.
        emit window->recentProjectsMenu->aboutToShow();
        QStringList texts;
        for (const QAction* a : window->recentProjectsMenu->actions())
            texts << a->text();
        return texts;
    };
    // Each entry is an accelerator number and the project file's base name, the newest first.
    EXPECT_EQ(menuTexts(), QStringList({"&1 둘째", "&2 첫째"}));
    EXPECT_EQ(window->recentProjectsMenu->actions().at(1)->toolTip(), first);

    window->e_project->setText(QStringLiteral("바뀜"));
    dialogs.answerYes(); // to throw the typed name away
    // Choosing the older entry after Yes loads it and moves it to the top of the menu.
    window->recentProjectsMenu->actions().at(1)->trigger();
    EXPECT_EQ(window->projectFilePath(), first);
    EXPECT_EQ(window->e_project->text(), QStringLiteral("똠 학교 현황"));
    EXPECT_EQ(menuTexts(), QStringList({"&1 첫째", "&2 둘째"}));

    // The load dialog opens where the last project is.
    dialogs.clearShown();
    dialogs.answerCancel();
    window->SpeedButton4->click();
    ASSERT_FALSE(dialogs.shown().empty());
    // The load dialog opens in the folder of the last loaded project rather than in Project.
    EXPECT_EQ(dialogs.shown().back().file.initialFolder, QFileInfo(first).absolutePath());

    // The second project's file is removed; its entry is now second and the menu is rebuilt before
    // the choice.
    QFile::remove(second);
    menuTexts();
    dialogs.clearShown();
    window->recentProjectsMenu->actions().at(1)->trigger();
    EXPECT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(window->projectFilePath(), first);
    // Choosing a vanished project gives one message, keeps the current project and drops the
    // entry.
    EXPECT_EQ(menuTexts(), QStringList({"&1 첫째"}));
}

// Beside the count: the time since the run began and an estimate of the time left from its pace.
TEST_F(MainForm, ProgressShowsElapsedAndRemainingTime)
{
    RunContext c = window->makeRunContext();
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0, 0));
    clock.set(start);
    // An empty counter starts the run's clock and clears the time label.
    c.progress->setCounter(QString());
    EXPECT_TRUE(window->runTimeLabel->text().isEmpty());
    clock.set(start.addSecs(30));
    // 30 s for 10 of 100: the pace gives 30 × 90 / 10 = 270 s left, shown as 4:30.
    c.progress->setCounter(QStringLiteral("10/100"));
    EXPECT_EQ(window->runTimeLabel->text(), QStringLiteral("경과 0:30 · 남은 시간 약 4:30"));
    clock.set(start.addSecs(3000));
    // 3,000 s for 50 of 100 leaves 3,000 × 50 / 50 = 3,000 s, shown as 50:00.
    c.progress->setCounter(QStringLiteral("50/100"));
    EXPECT_EQ(window->runTimeLabel->text(), QStringLiteral("경과 50:00 · 남은 시간 약 50:00"));
    clock.set(start.addSecs(3725));
    // At 100 of 100 nothing is left, so only the elapsed 3,725 s is shown, past an hour as
    // 1:02:05.
    c.progress->setCounter(QStringLiteral("100/100"));
    EXPECT_EQ(window->runTimeLabel->text(), QStringLiteral("경과 1:02:05"));
    EXPECT_EQ(window->Label13->text(), QStringLiteral("100/100"));
    // A new run starts its clock again.
    c.progress->setCounter(QString());
    EXPECT_TRUE(window->runTimeLabel->text().isEmpty());
}

TEST_F(MainForm, RefreshOfAVanishedFolderKeepsTheList)
{
    fillValidProject();
    saveAs(QStringLiteral("vanish.gly"));
    enterAggregationTab();
    dialogs.clearShown();
    // The data folder is removed from disk after the tab was entered.
    QDir(data).removeRecursively();
    window->SpeedButton19->click();
    EXPECT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.last()->icon, MessageIcon::Error);
    // The failed refresh is an error box and the list and its caption keep the last good reading.
    EXPECT_EQ(window->FileListBox1->count(), 3);
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(3)"));
}

TEST_F(MainForm, StatusBarPanelsHintsAndClock)
{
    window->resize(1000, 600);
    QApplication::processEvents();
    // Widths are taken from the frame's outer width, so the check holds whatever decorations the
    // platform adds.
    const int outer = window->frameGeometry().width();
    EXPECT_EQ(window->statusPanelWidth(0), int(0.7 * outer));
    EXPECT_EQ(window->statusPanelWidth(1), int(0.1 * outer));
    EXPECT_EQ(window->statusPanelWidth(2), int(0.2 * outer));
    EXPECT_EQ(window->statusPanelWidth(3), 50);
    // Only when the frame has no decorations is the outer width exactly 1000, giving 700, 100 and
    // 200.
    if (outer == 1000) {
        EXPECT_EQ(window->statusPanelWidth(0), 700);
        EXPECT_EQ(window->statusPanelWidth(1), 100);
        EXPECT_EQ(window->statusPanelWidth(2), 200);
    }

    // The hint text after the bar is the one the first panel shows.
    window->DisplayHint(QStringLiteral("짧은|긴 힌트"));
    EXPECT_EQ(window->StatusPanel[0]->text(), QStringLiteral("긴 힌트"));
    // A status tip event, as the mouse over a control sends, shows that control's tip in the first
    // panel.
    QStatusTipEvent tip(window->e_project->statusTip());
    QApplication::sendEvent(window->e_project, &tip);
    EXPECT_EQ(window->StatusPanel[0]->text(), QStringLiteral("프로젝트명(업무명)을 입력합니다."));

    // The save confirmation outlives the hint of the control under the mouse for a few seconds;
    // after that hints show again.
    fillValidProject();
    saveAs(QStringLiteral("notice.gly"));
    const QString saved = QStringLiteral("notice.gly 파일로 프로젝트가 저장되었습니다."); // the file written
    EXPECT_EQ(window->StatusPanel[0]->text(), saved);
    QApplication::sendEvent(window->e_project, &tip);
    EXPECT_EQ(window->StatusPanel[0]->text(), saved);
    // Just after the save the hold timer still has close to its full time; the hint sent meanwhile
    // did not replace the notice.
    EXPECT_GE(window->noticeHold->remainingTime(), Tf_mainform::kNoticeHoldMs - 1000);
    QTimer* hold = window->noticeHold;
    // Shortened to 10 ms and restarted, so the test waits a moment rather than the full hold.
    hold->setInterval(10);
    hold->start();
    EXPECT_TRUE(QTest::qWaitFor([hold] { return !hold->isActive(); }));
    QApplication::sendEvent(window->e_project, &tip);
    EXPECT_EQ(window->StatusPanel[0]->text(), QStringLiteral("프로젝트명(업무명)을 입력합니다."));

    // Called directly instead of waiting for the timer; the fixed time shows in either a 24-hour
    // or a 12-hour form, whichever the locale gives.
    window->Timer1Timer();
    const QString shown = window->StatusPanel[2]->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("14:05:09")) || shown.contains(QStringLiteral("2:05:09")))
        << shown.toStdString();
}

TEST_F(MainForm, CloseAsksAndShutdownQuitsTheHeldApplicationsWithAlertsOn)
{
    auto result = std::make_shared<RecordingApplication>();
    auto source = std::make_shared<RecordingApplication>();
    source->failQuit = true;
    // Both instance slots hold recorders; the source's quit throws.
    window->excelObjects().ResultApp = result;
    window->excelObjects().SourceApp = source;

    dialogs.answerNo();
    window->close();
    // No keeps the window open and lets go of nothing.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(result->calls.isEmpty());
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("프로그램을 종료할까요?"));

    dialogs.answerYes();
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Yes turns alerts on and then quits each instance, the failing one included, and empties both
    // slots.
    EXPECT_EQ(result->calls, QStringList({"alerts=1", "quit"}));
    EXPECT_EQ(source->calls, QStringList({"alerts=1", "quit"}));
    // The text thrown by the failing quit is shown in a box.
    EXPECT_EQ(dialogs.messages(), QStringList({"응답하지 않습니다."}));
    EXPECT_FALSE(window->excelObjects().ResultApp);
    EXPECT_FALSE(window->excelObjects().SourceApp);
    // Reset here so TearDown, which checks for a window, does not close it again.
    window.reset();
}

TEST_F(MainForm, RunContextIsTakenFromTheControls)
{
    fillValidProject();
    saveAs(QStringLiteral("run.gly"));
    enterAggregationTab();
    window->SpeedButton6->click();
    window->CheckBox1->setChecked(true);
    RunContext c = window->makeRunContext();
    EXPECT_EQ(c.settings, window->currentSettings());
    EXPECT_EQ(c.aggregationList, QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    EXPECT_TRUE(c.showProcess);
    EXPECT_EQ(c.protectedPaths, QStringList({window->projectFilePath(), window->logFilePath()}));
    ASSERT_TRUE(c.automation);
    EXPECT_THROW(c.automation->createApplication(), AutomationError) << "no engine given: creation fails";
    c.progress->setGauge(33);
    c.progress->setCounter(QStringLiteral("1/3"));
    EXPECT_EQ(window->Gauge1->value(), 33);
    EXPECT_EQ(window->Label13->text(), QStringLiteral("1/3"));
}

// ---------------------------------------------------------------------------------------------------
// The window on a small Linux desktop: fits 1,024 x 768, every text whole, runs that can be stopped.

namespace {

// Every label, button and check box of the window shows its whole text at the window's size.
QStringList cutTexts(QWidget* root)
{
    // Names each cut text with the widget's width and its minimum size hint.
    QStringList cut;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Hidden widgets are skipped, so each tab is checked while it shows.
        if (!w->isVisible())
            continue;
        QString text;
        // Word-wrapped labels are left out: they can break their text over lines.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
            text = label->text();
        else if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue; // shows its icon; its text is the tooltip's
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        // Widgets of other kinds, and empty texts, are not checked.
        if (text.isEmpty())
            continue;
        // Cut when narrower than the widget's own minimum or than the text's advance in its font.
        if (w->width() < w->minimumSizeHint().width() || w->width() < w->fontMetrics().horizontalAdvance(text))
            cut << text + QStringLiteral(" (%1 < %2)").arg(w->width()).arg(w->minimumSizeHint().width());
    }
    return cut;
}

} // namespace

TEST_F(MainForm, FitsA1024By768ScreenWithEveryTextWhole)
{
    // The minimum size must leave 8 pixels of a 1,024 width and 60 of a 768 height for what
    // surrounds the window.
    EXPECT_LE(window->minimumSizeHint().width(), 1024 - 8);
    EXPECT_LE(window->minimumSizeHint().height(), 768 - 60);
    fillValidProject();
    saveAs(QStringLiteral("fit.gly"));
    // The window is set to exactly those limits before its texts are measured.
    window->resize(1016, 708);
    QApplication::processEvents();
    // Checked on the project tab and then on the aggregation tab, since hidden widgets are
    // skipped.
    EXPECT_EQ(cutTexts(window.get()), QStringList()) << "project tab";
    enterAggregationTab();
    QApplication::processEvents();
    EXPECT_EQ(cutTexts(window.get()), QStringList()) << "aggregation tab";
}

// Each range's example note sits right under its own field, well apart from the next field.
TEST_F(MainForm, RangeNotesBelongToTheirFields)
{
    for (QLineEdit* field : {window->e_range, window->e_comrange}) {
        // Each note is found by the field's object name with "Note" added.
        const QLabel* note = window->findChild<QLabel*>(field->objectName() + QStringLiteral("Note"));
        ASSERT_TRUE(note) << field->objectName().toStdString();
        const QRect f(field->mapTo(window.get(), QPoint(0, 0)), field->size());
        const QRect n(note->mapTo(window.get(), QPoint(0, 0)), note->size());
        // The note's top lies within 6 pixels of its field's bottom and starts at the same left
        // edge.
        EXPECT_LE(std::abs(n.top() - f.bottom()), 6) << field->objectName().toStdString();
        EXPECT_EQ(n.left(), f.left());
    }
    const QRect rangeNote(window->findChild<QLabel*>(QStringLiteral("e_rangeNote"))->mapTo(window.get(), QPoint(0, 0)),
                          window->findChild<QLabel*>(QStringLiteral("e_rangeNote"))->size());
    const int nextTop = window->e_comrange->mapTo(window.get(), QPoint(0, 0)).y();
    // At least 8 pixels between the data range note and the sum range field below it.
    EXPECT_GE(nextTop - rangeNote.bottom(), 8);
}

// Korean glyphs of the lists and the log keep apart from the next line.
TEST_F(MainForm, ListAndLogLinesLeaveRoomForKoreanGlyphs)
{
    fillValidProject();
    saveAs(QStringLiteral("lines.gly"));
    enterAggregationTab();
    window->SpeedButton6->click();
    window->runLog().flogsave(QStringLiteral("똠방각하 한글 줄"));
    window->runLog().flogsave(QStringLiteral("둘째 줄"));
    QApplication::processEvents();
    // The tight height of a sample of Hangul syllables in the list's font is the glyph height the
    // rows must clear.
    const int glyphs = window->ListBox1->fontMetrics().tightBoundingRect(QStringLiteral("똠뷁한글")).height();
    // List rows at least 4 pixels taller than the glyphs, in both lists.
    EXPECT_GE(window->ListBox1->visualItemRect(window->ListBox1->item(0)).height(), glyphs + 4);
    EXPECT_GE(window->FileListBox1->visualItemRect(window->FileListBox1->item(0)).height(), glyphs + 4);
    const QTextBlock last = window->memo1->document()->lastBlock();
    const qreal lineHeight = window->memo1->document()->documentLayout()->blockBoundingRect(last).height();
    // Log lines at least 3 pixels taller than the glyphs.
    EXPECT_GE(lineHeight, glyphs + 3);
}

TEST_F(MainForm, RefreshBeforeAnyDataFolderSaysNoneIsSet)
{
    // The refresh action before any data folder is set says so in a box.
    window->a_renew->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!")});
}

// Tabbing from the title into the completed data range puts the cursor after "A7:", so typing goes on.
TEST_F(MainForm, CompletedRangeIsTypedOnNotReplaced)
{
    window->e_title->setFocus();
    window->e_title->setText(QStringLiteral("A1:P6"));
    QTest::keyClick(window->e_title, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), window->e_range);
    // The completed text is not selected, so typing does not replace it.
    EXPECT_EQ(window->e_range->selectedText(), QString());
    // The cursor sits after the three characters "A7:" and "P10" is appended.
    EXPECT_EQ(window->e_range->cursorPosition(), 3);
    QTest::keyClicks(window->e_range, QStringLiteral("P10"));
    EXPECT_EQ(window->e_range->text(), QStringLiteral("A7:P10"));
}

// The clock of a Korean desktop keeps its whole text at the default size and at 1,024 pixels.
TEST(MainFormClock, KoreanClockFitsItsPanel)
{
    // The default locale is kept and set back at the end, so later tests are not run under the
    // Korean locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    TempFolder exe;
    ScriptedDialogs dialogs;
    FixedClock clock;
    // 22:41 is in the afternoon, so a 12-hour Korean clock carries the afternoon marker the check
    // looks for.
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(22, 41, 22)));
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.exeFolder = exe.path() + QLatin1Char('/');
    {
        Tf_mainform window(services);
        window.show();
        // Checked at a wider size and at the 1,016 width used for a 1,024 screen.
        for (int width : {1130, 1016}) {
            window.resize(width, 700);
            window.Timer1Timer();
            QApplication::processEvents();
            const QLabel* panel = window.StatusPanel[2];
            ASSERT_TRUE(panel->text().contains(QStringLiteral("오후"))) << panel->text().toStdString();
            // The panel's contents width must hold the whole clock text in its font.
            EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
                << width << " " << panel->text().toStdString();
        }
        // Answers the window's closing question.
        dialogs.answerYes();
        window.close();
    }
    QLocale::setDefault(before);
}

// During a run the close box of the main window, or of the preview, asks whether to stop; Yes ends
// the run before its next workbook with a line of its own, the instances let go and nothing saved.
TEST(MainFormRun, CloseDuringARunAsksAndStops)
{
    // Run once with the request on the main window and once on the preview window.
    for (const bool fromPreview : {false, true}) {
        SCOPED_TRACE(fromPreview ? "preview" : "main window");
        WindowTree tree;
        tree.writeForms(4);
        TempFolder& exe = tree.exe;
        const QString& data = tree.data;
        ScriptedDialogs dialogs;
        Tf_mainform window(tree.services(dialogs));
        window.show();
        window.e_project->setText(QStringLiteral("중지"));
        window.e_datafolder->setText(data);
        window.e_sheet->setText(QStringLiteral("학교현황"));
        window.e_title->setText(QStringLiteral("A1:P6"));
        window.e_range->setText(QStringLiteral("A7:P10"));
        dialogs.answerPath(exe.filePath(QStringLiteral("중지.gly")));
        window.SpeedButton29->click();
        window.PageControl1->setCurrentIndex(1);
        window.SpeedButton6->click();
        // The process check box makes the run show the preview window the second pass closes.
        window.CheckBox1->setChecked(fromPreview);

        // The close request arrives while the first workbook is gathered.
        bool requested = false;
        // The first nonzero gauge value means a workbook is being gathered; the close is posted
        // once, with requested stopping repeats.
        QObject::connect(window.Gauge1, &QProgressBar::valueChanged, &window, [&](int value) {
            if (value == 0 || requested)
                return;
            requested = true;
            QWidget* target = &window;
            if (fromPreview)
                target = window.findChild<QDialog*>(QStringLiteral("ResultPreviewWindow"));
            ASSERT_TRUE(target);
            // Posted with a zero timer, so the close arrives from the event loop the run turns and
            // not inside the gauge's signal.
            QTimer::singleShot(0, target, &QWidget::close);
        });
        dialogs.clearShown();
        // One Yes to run the project, one to stop it when the close asks.
        dialogs.answerYes().answerYes();
        window.SpeedButton15->click();

        EXPECT_TRUE(requested);
        // Stopping the run does not close the window.
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.runActive());
        EXPECT_TRUE(dialogs.texts().contains(
            QStringLiteral("취합을 실행하고 있습니다. 취합을 중지할까요?\n중지하면 결과를 저장하지 않습니다.")));
        const QStringList memo = window.memo1->toPlainText().split(QLatin1Char('\n'));
        // Only one workbook was started before the stop, so the progress line appears once.
        EXPECT_EQ(memo.filter(QStringLiteral("파일을 수행중입니다")).size(), 1);
        ASSERT_GE(memo.size(), 2);
        // The stop line comes just before the closing line of the project.
        EXPECT_TRUE(
            memo.at(memo.size() - 2)
                .endsWith(QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다.")));
        EXPECT_TRUE(memo.last().endsWith(QStringLiteral("------------->>프로젝트 종료<<-----------------")));
        EXPECT_FALSE(window.excelObjects().ResultApp);
        EXPECT_FALSE(window.excelObjects().SourceApp);
        // Nothing was saved and nothing was opened.
        EXPECT_TRUE(QDir(data + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(tree.opener.opened().isEmpty());
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);
        // After the run the close box asks about ending the program again.
        dialogs.answerYes();
        window.close();
        EXPECT_EQ(dialogs.last()->text, QStringLiteral("프로그램을 종료할까요?"));
    }
}

// A failed run says in a box which workbook failed, the engine's reason and what to do, and selects
// that workbook in the list.
TEST(MainFormRun, FailedRunExplainsItselfAndSelectsTheWorkbook)
{
    TempFolder exe;
    const QString data = exe.mkdir(QStringLiteral("자료"));
    for (int i = 1; i <= 3; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(i);
        if (i == 2)
            options.sheetName = QStringLiteral("다른시트");
        fixtures::writeReportForm(data + QStringLiteral("/학교%1.xlsx").arg(i), options);
    }
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    // Real workbook automation, so the run truly reads the files.
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = automation.get();
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.show();
    window.e_project->setText(QStringLiteral("실패"));
    window.e_datafolder->setText(data);
    window.e_sheet->setText(QStringLiteral("학교현황"));
    window.e_title->setText(QStringLiteral("A1:P6"));
    window.e_range->setText(QStringLiteral("A7:P10"));
    dialogs.answerPath(exe.filePath(QStringLiteral("실패.gly")));
    window.SpeedButton29->click();
    window.PageControl1->setCurrentIndex(1);
    window.SpeedButton6->click();
    dialogs.clearShown();
    // A single Yes for the run question; the failure ends the run before any save dialog.
    dialogs.answerYes();
    window.SpeedButton15->click();

    ASSERT_FALSE(dialogs.messages().isEmpty());
    const ShownDialog* box = dialogs.last();
    EXPECT_EQ(box->kind, ShownDialog::Kind::Message);
    EXPECT_EQ(box->icon, MessageIcon::Error);
    EXPECT_TRUE(box->text.contains(QStringLiteral("통합문서: 학교2.xlsx"))) << box->text.toStdString();
    EXPECT_TRUE(box->text.contains(QStringLiteral("시트검사"))) << box->text.toStdString();
    EXPECT_TRUE(box->text.contains(QStringLiteral("까닭: "))) << box->text.toStdString();
    // The box carries the engine's code for the failure, checked as it stands.
    EXPECT_TRUE(box->text.contains(QStringLiteral("A00E05"))) << box->text.toStdString();
    // The failing workbook is the one selected in the aggregation list, alone.
    const QList<QListWidgetItem*> selected = window.ListBox1->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->text(), QStringLiteral("학교2.xlsx"));
    EXPECT_TRUE(QDir(data + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());

    // A long log reads whole: its lines wrap at the view's edge, and the view follows the newest line.
    window.resize(1016, 708);
    // 120 long lines, far more than the view shows, each longer than its width.
    for (int i = 0; i < 120; ++i)
        window.runLog().flogsave(QStringLiteral("%1 번째 줄: ").arg(i) + QString(60, QChar(0xD55C)));
    QApplication::processEvents();
    // No horizontal scroll range: the lines wrap at the view's edge.
    EXPECT_EQ(window.memo1->horizontalScrollBar()->maximum(), 0);
    const QScrollBar* vertical = window.memo1->verticalScrollBar();
    EXPECT_GT(vertical->maximum(), 0);
    // The vertical bar rests at its end, on the newest line.
    EXPECT_EQ(vertical->value(), vertical->maximum());
    dialogs.answerYes();
    window.close();
}

// A saved result becomes the project's last result, kept in the saved project file without making
// the project unsaved; the aggregation tab's buttons open it and its folder.
// On a dark theme the one-colour glyphs (▶ run, the move arrows, ✕ exit) are drawn in the theme's
// text colour rather than black, which would nearly vanish.
TEST(MainFormLook, GlyphIconsFollowADarkTheme)
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    // Active and inactive groups are both darkened, so the window's look does not depend on
    // whether it has the focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(32, 32, 32));
        dark.setColor(group, QPalette::Button, QColor(40, 40, 40));
        dark.setColor(group, QPalette::ButtonText, QColor(235, 235, 235));
    }
    QApplication::setPalette(dark);
    {
        WindowTree tree;
        ScriptedDialogs dialogs;
        Tf_mainform window(tree.services(dialogs));
        for (const QToolButton* b : {window.SpeedButton15, window.SpeedButton6, window.SpeedButton7,
                                     window.SpeedButton8, window.SpeedButton9, window.SpeedButton3}) {
            // The icon drawn at 16 by 16 pixels.
            const QImage image = b->icon().pixmap(16, 16).toImage();
            int lightest = 0;
            // Among mostly opaque pixels, the grey value of the lightest.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 128)
                        lightest = std::max(lightest, qGray(image.pixel(x, y)));
            // Above 200 means the glyph was drawn in the light text colour; a black glyph would
            // stay near 0.
            EXPECT_GT(lightest, 200) << b->objectName().toStdString();
        }
    }
    // The application palette is set back for the tests after this one.
    QApplication::setPalette(before);
}

TEST(RunSummary, FilesRowsAndTimeInWords)
{
    // Counts take thousands separators, and 12 s stays in seconds.
    EXPECT_EQ(runSummaryLine(1501, 45036, 12), QStringLiteral("1,501개 파일, 45,036행을 취합했습니다 (12초)"));
    // Without a row count the rows part is left out; 125 s reads as 2 minutes 5 seconds.
    EXPECT_EQ(runSummaryLine(201, std::nullopt, 125), QStringLiteral("201개 파일을 취합했습니다 (2분 5초)"));
    // 3,600 s is exactly an hour, and no zero minutes or seconds are added.
    EXPECT_EQ(runSummaryLine(3, 10, 3600), QStringLiteral("3개 파일, 10행을 취합했습니다 (1시간)"));
    EXPECT_EQ(runSummaryLine(1, 7, 0), QStringLiteral("1개 파일, 7행을 취합했습니다 (0초)"));
}

TEST(MainFormRun, SavedResultIsRegisteredAndOpensFromTheAggregationTab)
{
    WindowTree tree;
    tree.writeForms(2);
    TempFolder& exe = tree.exe;
    const QString& data = tree.data;
    ScriptedDialogs dialogs;
    Tf_mainform window(tree.services(dialogs));
    window.show();
    window.e_project->setText(QStringLiteral("결과"));
    window.e_datafolder->setText(data);
    window.e_sheet->setText(QStringLiteral("학교현황"));
    window.e_title->setText(QStringLiteral("A1:P6"));
    window.e_range->setText(QStringLiteral("A7:P10"));
    const QString project = exe.filePath(QStringLiteral("결과.gly"));
    dialogs.answerPath(project);
    window.SpeedButton29->click();
    window.PageControl1->setCurrentIndex(1);
    ASSERT_EQ(window.PageControl1->currentIndex(), 1);

    // Before any run there is nothing to open: both buttons say so.
    dialogs.clearShown();
    window.lastResultButton->click();
    window.resultFolderButton->click();
    // Before any run, both buttons show the same message that no completed file is registered.
    EXPECT_EQ(dialogs.texts(), QStringList(2, QStringLiteral("완료 파일이 등록되어 있지 않습니다!")));

    window.SpeedButton6->click();
    const QString result = data + QStringLiteral("/Result/현황.xlsx");
    // Yes to the run, then the path for its save dialog at the end.
    dialogs.answerYes().answerPath(result);
    window.SpeedButton15->click();
    ASSERT_TRUE(QFileInfo::exists(result));
    // The run ends with one line in words, in the log and the status bar, and told to a screen reader.
    const QString summary = QStringLiteral("2개 파일, 14행을 취합했습니다 (0초)");
    EXPECT_EQ(window.StatusPanel[0]->text(), summary);
    EXPECT_TRUE(window.memo1->toPlainText().endsWith(summary)) << window.memo1->toPlainText().toStdString();
    EXPECT_EQ(window.statusAnnouncer->text(), summary);
    const auto offered = std::find_if(dialogs.shown().begin(), dialogs.shown().end(), [](const ShownDialog& d) {
        return d.kind == ShownDialog::Kind::SaveFile && d.title == QStringLiteral("취합엑셀 파일 저장");
    });
    ASSERT_NE(offered, dialogs.shown().end());
    // The offered name joins the project name, a word for the aggregation and the clock's date.
    EXPECT_EQ(offered->file.fileName, QStringLiteral("결과 취합 2015-03-01.xlsx"));
    EXPECT_EQ(window.e_completefile->text(), result);
    // Registering the result writes it into the project file and leaves the project saved.
    EXPECT_FALSE(window.unsavedChanges());
    EXPECT_EQ(readProjectFile(project).settings.completedFile, result);

    tree.opener.setResult(true);
    const qsizetype before = tree.opener.opened().size();
    window.lastResultButton->click();
    window.resultFolderButton->click();
    // Each button hands its path to the opener: the result file, then its folder.
    EXPECT_EQ(tree.opener.opened().mid(before), QStringList({result, data + QStringLiteral("/Result")}));

    // A folder the desktop cannot open is named.
    tree.opener.setResult(false);
    dialogs.clearShown();
    window.resultFolderButton->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    // When the opener fails, the message names the folder and gives the reason.
    EXPECT_TRUE(dialogs.texts().first().startsWith(data + QStringLiteral("/Result 폴더를 열 수 없습니다. ")));
    EXPECT_TRUE(dialogs.texts().first().contains(QStringLiteral("파일 관리자"))) << "and why";
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
    dialogs.answerYes();
    window.close();
}

// Files dropped from a file manager: workbooks onto the data-folder list are offered to be copied in,
// never over a file of the same name; a project file dropped onto the window loads it.
TEST_F(MainForm, DroppedWorkbooksAreCopiedInAndADroppedProjectLoads)
{
    fillValidProject();
    const QString project = saveAs(QStringLiteral("drop.gly"));
    enterAggregationTab();
    const QString outside = exe.mkdir(QStringLiteral("밖"));
    const QString fresh = exe.write(QStringLiteral("밖/새 학교.xlsx"), "new");
    const QString same = exe.write(QStringLiteral("밖/학교1.xlsx"), "other");
    // A pointer to the static helper, so the calls below read as drops.
    const auto drop = &MainForm::dropFiles;

    dialogs.clearShown();
    dialogs.answerYes();
    // Yes to copying in; the new workbook is copied, while the one named like an existing file is
    // refused and said in a message.
    EXPECT_TRUE(drop(window->FileListBox1->viewport(), {fresh, same}));
    EXPECT_EQ(TempFolder::read(data + QStringLiteral("/새 학교.xlsx")), QByteArray("new"));
    EXPECT_EQ(TempFolder::read(data + QStringLiteral("/학교1.xlsx")), QByteArray("x")) << "never over a file";
    EXPECT_TRUE(items(window->FileListBox1).contains(QStringLiteral("새 학교.xlsx")));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().at(0).contains(QStringLiteral("학교1.xlsx: 같은 이름의 파일")));
    // The aggregation list does not take files from a file manager.
    EXPECT_FALSE(drop(window->ListBox1->viewport(), {fresh})) << "workbooks go to the data-folder list only";

    window->e_project->setText(QStringLiteral("바뀜"));
    dialogs.answerYes(); // to throw the typed name away
    // A project file dropped on the window asks about the typed name and, on Yes, loads.
    EXPECT_TRUE(drop(window.get(), {project}));
    EXPECT_EQ(window->e_project->text(), QStringLiteral("똠 학교 현황"));
    EXPECT_EQ(window->projectFilePath(), project);
}

// A project loaded while the aggregation tab shows, by any route, does what entering the tab does:
// the new project's workbooks are listed (not the previous folder's), and its result folder is made.
// Loaded while the project tab shows, the previous project's list is gone too, so F6 to F9 cannot act
// on it.
TEST_F(MainForm, ALoadReadsTheLoadedProjectsFolderWhateverItsRoute)
{
    fillValidProject();
    const QString first = saveAs(QStringLiteral("첫째.gly"));
    const QString other = exe.mkdir(QStringLiteral("다른자료"));
    for (const char* name : {"가.xlsx", "나.xlsx"})
        exe.write(QStringLiteral("다른자료/") + QString::fromUtf8(name), "x");
    // Nine lines: method 0, A, with sheet and ranges and an empty sum range, so the tab opens
    // without a refusal.
    const QString second =
        writeProject(QStringLiteral("둘째.gly"), {"둘째", other, "", "0", "0", "현황", "A1:P6", "A7:P10", ""});

    for (const LoadRoute& route : loadRoutes()) {
        SCOPED_TRACE(route.name);
        // The Result folder is removed before each route, so its creation by the load is seen each
        // time.
        QDir(other + QStringLiteral("/Result")).removeRecursively();
        // The first project is saved or freshly loaded, with nothing typed, so these loads ask
        // nothing and take no answer.
        route.load(first, [] {});
        enterAggregationTab();
        ASSERT_EQ(window->PageControl1->currentIndex(), 1);
        window->SpeedButton6->click();
        ASSERT_EQ(items(window->FileListBox1), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));

        // Loaded while the aggregation tab shows: the data list comes from the new folder and the
        // aggregation list is emptied.
        route.load(second, [] {});
        EXPECT_EQ(window->projectFilePath(), second);
        EXPECT_EQ(window->PageControl1->currentIndex(), 1);
        EXPECT_EQ(items(window->FileListBox1), QStringList({"가.xlsx", "나.xlsx"}));
        EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(2)"));
        // The list's accessible name carries the same count as the caption.
        EXPECT_EQ(window->FileListBox1->accessibleName(), QStringLiteral("Data폴더(2)"));
        EXPECT_EQ(window->ListBox1->count(), 0);
        EXPECT_TRUE(QFileInfo(other + QStringLiteral("/Result")).isDir());

        window->PageControl1->setCurrentIndex(0);
        // Loaded while the project tab shows: the data list is emptied rather than refilled.
        route.load(first, [] {});
        EXPECT_EQ(window->FileListBox1->count(), 0) << "the previous project's workbooks stay listed";
        EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더"));
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join("|").toStdString();
}

// Loading over fields typed and not saved asks first, by any route, as a new project does; No keeps
// them and loads nothing. A load over nothing typed (a fresh start, a saved or loaded project) asks
// nothing.
TEST_F(MainForm, ALoadOverTypedFieldsAsksFirstWhateverItsRoute)
{
    const QString project = writeProject(QStringLiteral("불러올.gly"), {"불러올", data, "", "1", "0", "현황"});
    // The question ends with the project path after a line break.
    const QString kQuestion = QStringLiteral("저장하지 않은 프로젝트 내용이 있습니다. 저장하지 않고 다음 프로젝트를 "
                                             "불러올까요?\n") +
                              project;
    for (const LoadRoute& route : loadRoutes()) {
        SCOPED_TRACE(route.name);
        // A new project asks while the project is unsaved (at start); nothing is typed after it, so
        // the next load would ask nothing.
        if (window->unsavedChanges())
            dialogs.answerYes();
        window->SpeedButton5->click();
        window->e_project->setText(QStringLiteral("입력 중"));
        window->e_sheet->setText(QStringLiteral("시트"));
        dialogs.clearShown();
        // No: the question is a yes/no one and nothing is read, so the method stays A, while the
        // file's method line is 1.
        route.load(project, [&] { dialogs.answerNo(); });
        ASSERT_FALSE(dialogs.shown().empty());
        const ShownDialog& question = dialogs.shown().back();
        EXPECT_EQ(question.kind, ShownDialog::Kind::YesNo);
        EXPECT_EQ(question.text, kQuestion);
        EXPECT_EQ(window->e_project->text(), QStringLiteral("입력 중"));
        EXPECT_TRUE(window->unsavedChanges());
        EXPECT_EQ(window->currentSettings().method, AggregationMethod::A) << "nothing was read";

        // Yes: the file is read in place of the typed fields.
        route.load(project, [&] { dialogs.answerYes(); });
        EXPECT_EQ(window->e_project->text(), QStringLiteral("불러올"));
        EXPECT_EQ(window->projectFilePath(), project);

        // Loaded and untouched: the next load asks nothing.
        dialogs.clearShown();
        // Right after a load nothing is typed, so any dialog shown must not be a yes/no question.
        route.load(project, [] {});
        for (const ShownDialog& shown : dialogs.shown())
            EXPECT_NE(shown.kind, ShownDialog::Kind::YesNo) << shown.text.toStdString();
    }
}

TEST_F(MainForm, WorkbooksDragBetweenTheListsAndWithinTheAggregationList)
{
    fillValidProject();
    saveAs(QStringLiteral("drag.gly"));
    enterAggregationTab();
    QListWidget* files = window->FileListBox1;
    QListWidget* list = window->ListBox1;
    ASSERT_EQ(items(files), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    // What the view hands to a drag, and what it does with a drop before a row (-1: below the last).
    const auto drag = [](QListWidget* from, const QList<int>& rows) {
        QModelIndexList indexes;
        for (const int r : rows)
            indexes << from->model()->index(r, 0);
        return std::unique_ptr<QMimeData>(from->model()->mimeData(indexes));
    };
    // A drop straight on the model with a move action; row -1 means after the last entry.
    const auto dropOn = [](QListWidget* onto, const std::unique_ptr<QMimeData>& mime, int row) {
        return onto->model()->dropMimeData(mime.get(), Qt::MoveAction, row, 0, QModelIndex());
    };
    const auto selected = [&] {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                names << list->item(i)->text();
        return names;
    };
    const auto notice = [&] { return window->StatusPanel[0]->text(); };

    // From the data folder: added in the list's order at the drop's place, then selected.
    EXPECT_TRUE(dropOn(list, drag(files, {2, 0}), -1));
    EXPECT_EQ(items(list), QStringList({"학교1.xlsx", "b.xlsx"}));
    EXPECT_EQ(selected(), QStringList({"학교1.xlsx", "b.xlsx"}));
    // Dropped before row 1: 학교1 is present and passed over, 학교2 goes in at the place, and only it
    // is selected.
    EXPECT_TRUE(dropOn(list, drag(files, {0, 1}), 1)) << "the new one goes in, the present one is passed over";
    EXPECT_EQ(items(list), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    EXPECT_EQ(selected(), QStringList({"학교2.xlsx"}));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(3)"));
    // The notice counts the entry passed over.
    EXPECT_TRUE(notice().contains(QStringLiteral("1개는 이미 있습니다"))) << notice().toStdString();

    // Drops that would change nothing are refused and say why.
    const struct {
        const char* label;
        QListWidget* from;
        QList<int> rows;
        QListWidget* onto;
        int row;
        const char* why;
    } refused[] = {
        {"all present", files, {0}, list, 0, "이미 취합할 파일 목록에 있습니다"},
        {"within the data folder", files, {1}, files, 0, "취합할 파일 목록으로 끌어다 놓으십시오"},
        {"onto its own place", list, {1}, list, 2, "순서가 바뀌지 않습니다"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.label);
        window->StatusPanel[0]->clear();
        // Each refused drop returns false, leaves the list as it was and says why in the status
        // bar.
        EXPECT_FALSE(dropOn(r.onto, drag(r.from, r.rows), r.row));
        EXPECT_EQ(items(list), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
        EXPECT_TRUE(notice().contains(QString::fromUtf8(r.why))) << notice().toStdString();
    }
    // A drag of another running copy's list is not taken.
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The payload of the window's own drag format with the next process id, so it reads as
        // coming from another running copy.
        out << qint64(QCoreApplication::applicationPid() + 1) << qint32(WorkbookListSide::DataFolder) << QList<int>{0}
            << QStringList{QStringLiteral("남의.xlsx")};
        auto foreign = std::make_unique<QMimeData>();
        foreign->setData(QString::fromLatin1(kWorkbookDragMimeType), bytes);
        EXPECT_FALSE(dropOn(list, foreign, 0));
        EXPECT_EQ(list->count(), 3);
    }

    // Within the list: the entries move together; a sorted list stops sorting and its toggle says so.
    EXPECT_TRUE(dropOn(list, drag(list, {2}), 0));
    EXPECT_EQ(items(list), QStringList({"b.xlsx", "학교1.xlsx", "학교2.xlsx"}));
    EXPECT_EQ(selected(), QStringList({"b.xlsx"}));
    window->a_sort->trigger();
    ASSERT_TRUE(window->a_sort->isChecked());
    EXPECT_EQ(items(list), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    // From the sorted list, 학교1 and b are placed before b's old row: 학교2 then the moved pair in
    // their order.
    EXPECT_TRUE(dropOn(list, drag(list, {0, 2}), 2));
    EXPECT_EQ(items(list), QStringList({"학교2.xlsx", "학교1.xlsx", "b.xlsx"}));
    // A moved entry ends sorting and the toggle is unchecked to match.
    EXPECT_FALSE(window->a_sort->isChecked());
    EXPECT_FALSE(window->aggregationList().sorting());
    EXPECT_EQ(window->aggregationList().names(), items(list));

    // Back onto the data-folder list: taken out of the aggregation list, the files stay.
    EXPECT_TRUE(dropOn(files, drag(list, {0, 2}), 0));
    EXPECT_EQ(items(list), QStringList({"학교1.xlsx"}));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(1)"));
    EXPECT_EQ(files->count(), 3);
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(3)"));

    // Through the view's drag events: the pointer's half of an entry decides the place, and a place
    // where nothing would happen is refused while the drag hovers there.
    const auto mime = drag(files, {2});
    const QRect first = list->visualItemRect(list->item(0));
    // Both actions offered, as the lists' own drags do.
    const Qt::DropActions kOffered = Qt::MoveAction | Qt::CopyAction; // what the lists' drags offer
    const auto hover = [&](const QPoint& at) {
        QDragMoveEvent move(at, kOffered, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        return move.isAccepted();
    };
    QDragEnterEvent enter(first.center(), kOffered, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Two pixels into the first entry is its upper half, so the drop goes before it.
    EXPECT_TRUE(hover(first.topLeft() + QPoint(4, 2)));
    QDropEvent dropped(QPointF(first.topLeft() + QPoint(4, 2)), kOffered, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // Copy, not move: the data list keeps its entries.
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction) << "the source list keeps its entries";
    EXPECT_EQ(items(list), QStringList({"b.xlsx", "학교1.xlsx"}));
    EXPECT_EQ(items(files), QStringList({"학교1.xlsx", "학교2.xlsx", "b.xlsx"}));
    window->StatusPanel[0]->clear();
    QDragEnterEvent again(first.center(), kOffered, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &again);
    // Over the entry now in the list the hover is refused, and the reason is shown while the drag
    // hovers.
    EXPECT_FALSE(hover(first.center())) << "b.xlsx is in the list already";
    EXPECT_TRUE(notice().contains(QStringLiteral("이미 취합할 파일 목록에 있습니다"))) << notice().toStdString();
}

// F1 in a modal dialog of the program opens the manual at the topic of the work that showed it, over
// the dialog, which stays up and takes its answer; the manual stays open after the dialog.
TEST(MainFormHelp, F1InAModalDialogOpensTheManualAtItsTopicOverTheDialog)
{
    TempFolder exe;
    // Real Qt dialogs, so a modal event loop runs and F1 reaches it.
    QtDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    dialogs.setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const struct {
        const char* name;
        QToolButton* button;
        QString topic;
    } cases[] = {
        {"run", window.SpeedButton15, help_topic::kRun},
        {"sheet check", window.SpeedButton17, help_topic::kSheetCheck},
        {"form comparison", window.formCompareButton, help_topic::kFormCompare},
        {"value check", window.valueCheckButton, help_topic::kValueCheck},
        {"project save refused", window.SpeedButton29, help_topic::kProject},
        {"project save dialog", window.SpeedButton29, help_topic::kProject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case fills a project that passes the checks, so the save shows its file dialog
        // instead of a refusal.
        if (c.name == std::string("project save dialog")) {
            // A project that passes its checks: the file dialog comes.
            window.e_project->setText(QStringLiteral("도움말"));
            window.e_datafolder->setText(exe.mkdir(QStringLiteral("자료")));
            window.e_sheet->setText(QStringLiteral("현황"));
            window.e_title->setText(QStringLiteral("A1:P6"));
            window.e_range->setText(QStringLiteral("A7:P10"));
            window.e_comrange->setText(QStringLiteral("C7:P10"));
        }
        QString firstDialog;
        QString topic;
        bool overTheDialog = false;
        bool dialogStayed = false;
        bool seen = false;
        // Polled every 20 ms while the modal loop runs; a modal dialog seen for the first time
        // gets F1.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal)
                return;
            if (!seen) {
                seen = true;
                firstDialog = QString::fromLatin1(modal->metaObject()->className());
                // F1 to the dialog's focus widget, or to the dialog when nothing in it has the
                // focus.
                QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_F1);
                HelpWindow* help = window.helpWindowIfShown();
                if (help && help->isVisible()) {
                    topic = help->currentTopic();
                    // The manual must be a window of its own parented to the dialog, so it shows
                    // over it.
                    overTheDialog = help->parentWidget() == modal && help->isWindow();
                }
                // The dialog must still be up and modal after F1.
                dialogStayed = modal->isVisible() && QApplication::activeModalWidget() == modal;
            }
            // Each tick rejects the dialog, so it ends and the click returns.
            modal->reject(); // the dialog still answers
        });
        poll.start();
        c.button->click();
        poll.stop();
        ASSERT_TRUE(seen) << "no modal dialog";
        EXPECT_EQ(firstDialog, c.name == std::string("project save dialog") ? QStringLiteral("QFileDialog")
                                                                            : QStringLiteral("QMessageBox"));
        EXPECT_EQ(topic, c.topic);
        EXPECT_TRUE(overTheDialog);
        EXPECT_TRUE(dialogStayed);
        HelpWindow* help = window.helpWindowIfShown();
        ASSERT_TRUE(help);
        // Once the dialog is gone the manual is parented to the main window again and stays open.
        EXPECT_EQ(help->parentWidget(), &window) << "back with the window once the dialog closed";
        EXPECT_TRUE(help->isVisible());
        help->close();
    }
    window.hide();
}

// A run that finds its result held by another run waits for it, and the window goes on meanwhile: a
// close during the wait asks whether to stop, and Yes ends the wait at once with nothing written.
TEST(MainFormRun, CloseWhileWaitingForAHeldResultStopsTheWaitAtOnce)
{
    WindowTree tree;
    tree.writeForms(2);
    TempFolder& exe = tree.exe;
    const QString& data = tree.data;
    const QString existing = exe.filePath(QStringLiteral("누적.xlsx"));
    // The existing result a method B run adds to; its bytes are kept to show it was not written.
    fixtures::writeReportForm(existing, {});
    const QByteArray before = TempFolder::read(existing);
    ScriptedDialogs dialogs;
    Tf_mainform window(tree.services(dialogs));
    window.show();
    window.e_project->setText(QStringLiteral("기다림"));
    window.e_datafolder->setText(data);
    window.rg_sheetButtons->button(1)->click(); // B, adding to an existing result
    window.e_sheet->setText(QStringLiteral("학교현황"));
    window.e_title->setText(QStringLiteral("A1:P6"));
    window.e_range->setText(QStringLiteral("A7:P10"));
    window.e_excelfile->setText(existing);
    window.e_excelsheet->setText(QStringLiteral("학교현황"));
    dialogs.answerPath(exe.filePath(QStringLiteral("기다림.gly")));
    window.SpeedButton29->click();
    window.PageControl1->setCurrentIndex(1);
    window.SpeedButton6->click();
    ASSERT_EQ(window.aggregationList().count(), 2);

    // Another run holds the result for longer than the wait.
    const ResultLock::Attempt other = ResultLock::acquire(existing, std::chrono::milliseconds(0), tree.clock.now());
    ASSERT_TRUE(other.lock);
    bool closed = false;
    // After 400 ms, well inside the wait, the window is asked to close.
    QTimer::singleShot(400, &window, [&] {
        closed = true;
        window.close();
    });
    dialogs.clearShown();
    // The run question, then the stop question the close asks.
    dialogs.answerYes().answerYes(); // run it; stop it
    QElapsedTimer waited;
    waited.start();
    window.SpeedButton15->click();
    const qint64 elapsed = waited.elapsed();

    EXPECT_TRUE(closed) << "the window took its events during the wait";
    // Less than 4 s, so the stop ended the wait early.
    EXPECT_LT(elapsed, 4000) << "the wait of 5 s ended at the stop";
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.runActive());
    EXPECT_EQ(dialogs.pendingAnswers(), 0u) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    const QString memo = window.memo1->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다.")))
        << memo.toStdString();
    // Neither the held-file line nor a workbook's progress line reached the log.
    EXPECT_FALSE(memo.contains(QStringLiteral("다른 곳에서 사용하고 있습니다"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("파일을 수행중입니다"))) << memo.toStdString();
    EXPECT_EQ(TempFolder::read(existing), before);
    EXPECT_TRUE(QDir(data + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
    // The stop does not take the other run's lock away.
    EXPECT_TRUE(QFileInfo::exists(other.lock->lockFilePath())) << "the other run's lock stays";
    dialogs.answerYes();
    window.close();
}
