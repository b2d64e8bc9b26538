// The workbook actions and the sheet check as the window reaches them: buttons, shortcuts (from
// either tab), double clicks, and what the lists and captions show afterwards.

#include "xlsx/xlsx_automation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/qt_dialogs.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_home.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

class WorkbookActionsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(exe.filePath(QStringLiteral("Example")));
        QDir().mkpath(exe.filePath(QStringLiteral("Project")));
        data = exe.mkdir(QStringLiteral("자료"));
        fixtures::ReportFormOptions form;
        form.dataRows = 4;
        fixtures::writeReportForm(data + QStringLiteral("/학교1.xlsx"), form);
        fixtures::writeReportForm(data + QStringLiteral("/학교3.xlsx"), form);
        form.sheetName = QStringLiteral("Sheet1");
        fixtures::writeReportForm(data + QStringLiteral("/학교2.xlsx"), form);

        engine = createXlsxAutomation([this](const std::string&, const QString& where) { printed << where; });
        MainFormServices services;
        services.dialogs = &dialogs;
        services.clock = &clock;
        services.opener = &opener;
        services.automation = engine.get();
        services.exeFolder = exe.path() + QLatin1Char('/');
        services.printerProblem = [] { return QString(); };
        window = std::make_unique<Tf_mainform>(services);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

        window->e_project->setText(QStringLiteral("학교 현황"));
        window->e_datafolder->setText(data);
        window->e_sheet->setText(QStringLiteral("학교현황"));
        window->e_title->setText(QStringLiteral("A1:P6"));
        window->e_range->setText(QStringLiteral("A7:P10"));
        window->e_comrange->setText(QStringLiteral("C7:P10"));
        dialogs.answerPath(exe.filePath(QStringLiteral("Project/현황.gly")));
        window->SpeedButton29->click();
        window->PageControl1->setCurrentIndex(1);
        ASSERT_EQ(window->FileListBox1->count(), 3);
        dialogs.clearShown();
    }

    void TearDown() override
    {
        EXPECT_EQ(dialogs.pendingAnswers(), 0u) << "answers left unused";
        dialogs.answerYes();
        window->close();
    }

    QStringList items(const QListWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Selects these rows of the data-folder list; the focus mark on `current`.
    void selectData(std::initializer_list<int> rows, int current)
    {
        window->FileListBox1->clearSelection();
        window->FileListBox1->setCurrentRow(current, QItemSelectionModel::NoUpdate);
        for (int row : rows)
            window->FileListBox1->item(row)->setSelected(true);
    }
    QString path(const QString& name) const { return data + QLatin1Char('/') + name; }
    QStringList memoTexts() const
    {
        QStringList out;
        for (const QString& line : window->memo1->toPlainText().split(QLatin1Char('\n')))
            out << line.mid(20);
        return out;
    }

    TempFolder exe;
    QString data;
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    QStringList printed;
    std::unique_ptr<ExcelAutomation> engine;
    std::unique_ptr<Tf_mainform> window;
};

// With nothing to act on, every action, button and shortcut says so: none does nothing silently.
// Several entries selected with the focus mark on an unselected one count as nothing selected.
TEST_F(WorkbookActionsWindow, NoControlIsSilent)
{
    selectData({0, 1}, 2);
    window->FileListBox1->item(2)->setSelected(false);
    struct Case {
        std::function<void()> trigger;
        QString message;
    };
    const Case cases[] = {
        {[&] { QTest::keyClick(window.get(), Qt::Key_F6); }, QStringLiteral("불러올 엑셀파일을 선택하십시오!")},
        {[&] { QTest::keyClick(window.get(), Qt::Key_F7); }, QStringLiteral("출력할 엑셀파일을 선택하십시오!")},
        {[&] { QTest::keyClick(window.get(), Qt::Key_F8); }, QStringLiteral("삭제할 엑셀파일을 먼저 선택하십시오!")},
        {[&] { QTest::keyClick(window.get(), Qt::Key_F9); },
         QStringLiteral("파일명을 변경할 엑셀파일을 먼저 선택하십시오!")},
        {[&] { window->a_excel1->trigger(); }, QStringLiteral("실행할 엑셀파일을 선택하십시오!")},
        {[&] { window->a_sheetprint1->trigger(); }, QStringLiteral("출력할 엑셀파일을 선택하십시오!")},
        {[&] { window->SpeedButton17->click(); }, QStringLiteral("검사할 파일을 선택하여 옮겨 놓으십시오!")},
        {[&] { window->SpeedButton27->click(); }, QStringLiteral("완료 파일이 등록되어 있지 않습니다!")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message.toStdString());
        dialogs.clearShown();
        test.trigger();
        EXPECT_EQ(dialogs.messages(), QStringList{test.message});
    }
    EXPECT_TRUE(opener.opened().isEmpty());
}

TEST_F(WorkbookActionsWindow, DoubleClicksAndTheCompletedWorkbookOpen)
{
    auto doubleClick = [](QListWidget* list, int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    };
    doubleClick(window->FileListBox1, 1);
    window->SpeedButton6->click();
    doubleClick(window->ListBox1, 2);
    window->e_completefile->setText(path(QStringLiteral("학교3.xlsx")));
    window->SpeedButton27->click();

    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(opener.opened(), QStringList({path(QStringLiteral("학교2.xlsx")), path(QStringLiteral("학교3.xlsx")),
                                            path(QStringLiteral("학교3.xlsx"))}));
}

// The check of three entries, the second without the sheet: it leaves the list, the caption follows,
// the gauge and the label end at 100 and 3/3, and the memo shows the lines.
TEST_F(WorkbookActionsWindow, SheetCheckTakesOutTheFailingEntry)
{
    window->SpeedButton6->click();
    window->ListBox1->item(0)->setSelected(true); // a selection of the user's does not survive the check
    ASSERT_TRUE(window->CheckBox2->isChecked());
    dialogs.answerYes();
    window->SpeedButton17->click();

    EXPECT_EQ(items(window->ListBox1), QStringList({"학교1.xlsx", "학교3.xlsx"}));
    EXPECT_TRUE(window->ListBox1->selectedItems().isEmpty());
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(2)"));
    EXPECT_EQ(window->Gauge1->value(), 100);
    EXPECT_EQ(window->Label13->text(), QStringLiteral("3/3"));
    EXPECT_EQ(
        memoTexts().mid(1),
        QStringList({QStringLiteral("---시트검사 시작----"), QStringLiteral("검사중입니다........"),
                     QStringLiteral("학교2.xlsx파일에 [학교현황] 이름의 시트가 없습니다!"),
                     QStringLiteral("1개의 오류가 있습니다. 확인하세요!"), QStringLiteral("---시트검사  종료----")}));

    // Not ticked: the entry stays and nothing is selected.
    window->SpeedButton6->click();
    window->CheckBox2->setChecked(false);
    dialogs.answerYes();
    window->SpeedButton17->click();
    EXPECT_EQ(window->ListBox1->count(), 3);
    EXPECT_TRUE(window->ListBox1->selectedItems().isEmpty());
}

// While LibreOffice converts an .xls entry for the check, the window goes on handling its events (a
// timer fires in the middle of it), and the file it could not convert is named with the reason.
TEST_F(WorkbookActionsWindow, WindowKeepsGoingWhileLibreOfficeConvertsForACheck)
{
    exe.write(QStringLiteral("자료/옛양식.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    const QString office = exe.write(QStringLiteral("bin/soffice"), "#!/bin/sh\nsleep 1\n");
    QFile::setPermissions(office, QFile::permissions(office) | QFile::ExeOwner);
    const QByteArray oldOffice = qgetenv("GATHERLY_SOFFICE");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("GATHERLY_SOFFICE", QFile::encodeName(office));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(exe.filePath(QStringLiteral("cache"))));
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_EQ(window->FileListBox1->count(), 4);
    window->SpeedButton6->click();

    bool checking = false;
    bool firedWhileChecking = false;
    QTimer::singleShot(300, window.get(), [&] { firedWhileChecking = checking; });
    dialogs.answerYes();
    checking = true;
    window->SpeedButton17->click();
    checking = false;
    qputenv("GATHERLY_SOFFICE", oldOffice);
    qputenv("XDG_CACHE_HOME", oldCache);
    if (oldOffice.isNull())
        qunsetenv("GATHERLY_SOFFICE");
    if (oldCache.isNull())
        qunsetenv("XDG_CACHE_HOME");

    EXPECT_TRUE(firedWhileChecking);
    EXPECT_TRUE(memoTexts().contains(QStringLiteral(
        "옛양식.xls: 변환할 수 없어 읽지 않습니다. LibreOffice가 변환하지 못했습니다(손상되었거나 암호가 걸린 파일)")))
        << memoTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(WorkbookActionsWindow, PrintFromBothLists)
{
    selectData({0, 2}, 0);
    dialogs.answerYes();
    QTest::keyClick(window.get(), Qt::Key_F7);
    EXPECT_EQ(printed.size(), 2);
    EXPECT_EQ(memoTexts().mid(1), QStringList({path(QStringLiteral("학교1.xlsx")) + QStringLiteral(" 출력완료!"),
                                               path(QStringLiteral("학교3.xlsx")) + QStringLiteral(" 출력완료!")}));

    // From the aggregation list: the selected entries only, nothing logged, a workbook without the sheet
    // told and passed.
    window->SpeedButton6->click();
    window->ListBox1->clearSelection();
    window->ListBox1->item(1)->setSelected(true);
    window->ListBox1->item(2)->setSelected(true);
    dialogs.clearShown();
    dialogs.answerYes();
    window->a_sheetprint1->trigger();
    EXPECT_EQ(printed.size(), 3);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("학교2.xlsx에는 [학교현황] 시트가 없거나 파일이 존재하지 않습니다")});
    EXPECT_EQ(memoTexts().size(), 3);
}

// F8 and F9 on the project tab act on the data-folder list's selection; the lists and both captions
// follow.
TEST_F(WorkbookActionsWindow, DeleteAndRenameFromTheProjectTab)
{
    TestHome home(exe);
    window->SpeedButton6->click();
    window->PageControl1->setCurrentIndex(0);

    selectData({0, 1}, 0);
    dialogs.answerYes();
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("선택한 엑셀파일을 삭제할까요? (휴지통에 보관)\n\n학교1.xlsx\n학교2.xlsx")});
    EXPECT_EQ(items(window->FileListBox1), QStringList{"학교3.xlsx"});
    EXPECT_EQ(items(window->ListBox1), QStringList{"학교3.xlsx"});
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(1)"));
    EXPECT_EQ(window->Panel10->text(), QStringLiteral("취합할 파일(1)"));
    EXPECT_TRUE(QFileInfo::exists(home.trash + QStringLiteral("/files/학교1.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(home.trash + QStringLiteral("/info/학교2.xlsx.trashinfo")));

    selectData({0}, 0);
    dialogs.answerText(QStringLiteral("가람초"));
    QTest::keyClick(window.get(), Qt::Key_F9);
    EXPECT_EQ(items(window->FileListBox1), QStringList{"가람초.xlsx"});
    EXPECT_EQ(items(window->ListBox1), QStringList{"가람초.xlsx"});
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(1)"));
    EXPECT_EQ(window->PageControl1->currentIndex(), 0);
}

// The desktop opener asks the desktop's registry before it starts anything: a workbook type without a
// program is refused, so the action can say the file cannot be opened.
TEST(QtDesktopOpener, RefusesAFileTypeWithoutAProgram)
{
    TempFolder temp;
    const QString bin = temp.mkdir(QStringLiteral("bin"));
    const QString workbook = temp.write(QStringLiteral("학교1.xlsx"), "x");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    auto fakeXdgMime = [&](const QByteArray& answer) {
        QFile script(bin + QStringLiteral("/xdg-mime"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n[ \"$1 $2 $3\" = \"query default "
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\" ] "
                     "&& printf '" +
                     answer + "'\nexit 0\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };

    fakeXdgMime("");
    EXPECT_FALSE(desktopHasProgramFor(workbook));
    EXPECT_FALSE(QtDesktopOpener().open(workbook));
    fakeXdgMime("calc.desktop\\n");
    EXPECT_TRUE(desktopHasProgramFor(workbook));
    qputenv("PATH", path);
}

} // namespace

// A zip archive of Korean names and a subfolder: the archive's workbooks are listed at once, the
// subfolder's when "하위 폴더 포함" is ticked (a choice kept beside the project); F6 opens a read-only
// copy from the cache, F8 and F9 refuse the entry by name, and the sheet check reads it in place.
// The archive is never changed.
TEST_F(WorkbookActionsWindow, ArchivesAndSubfoldersInTheLists)
{
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(exe.filePath(QStringLiteral("cache"))));
    fixtures::ReportFormOptions form;
    form.dataRows = 4;
    fixtures::writeReportForm(exe.filePath(QStringLiteral("scratch.xlsx")), form);
    const QByteArray formBytes = TempFolder::read(exe.filePath(QStringLiteral("scratch.xlsx")));
    fixtures::writeRawNameZip(path(QStringLiteral("보관함.zip")),
                              {fixtures::koreanWindowsEntry(QStringLiteral("학교4.xlsx"), formBytes)});
    const QByteArray archive = TempFolder::read(path(QStringLiteral("보관함.zip")));
    exe.write(QStringLiteral("자료/1지역/학교5.xlsx"), formBytes);
    exe.write(QStringLiteral("자료/Result/이전결과.xlsx"), formBytes);

    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(items(window->FileListBox1),
              QStringList({"학교1.xlsx", "학교2.xlsx", "학교3.xlsx", "보관함.zip › 학교4.xlsx"}));
    ASSERT_FALSE(window->subfoldersCheck->isChecked());
    EXPECT_EQ(window->subfoldersCheck->accessibleName(), QStringLiteral("하위 폴더 포함"));
    window->subfoldersCheck->click();
    EXPECT_EQ(items(window->FileListBox1),
              QStringList({"학교1.xlsx", "학교2.xlsx", "학교3.xlsx", "1지역/학교5.xlsx", "보관함.zip › 학교4.xlsx"}));
    EXPECT_EQ(window->Panel9->text(), QStringLiteral("Data폴더(5)"));
    EXPECT_EQ(TempFolder::read(exe.filePath(QStringLiteral("Project/현황.listing"))), QByteArray("subfolders=1\n"));

    selectData({4}, 4);
    QTest::keyClick(window.get(), Qt::Key_F6);
    ASSERT_EQ(opener.opened().size(), 1);
    const QString copy = opener.opened().first();
    EXPECT_TRUE(copy.startsWith(exe.filePath(QStringLiteral("cache/Gatherly/extracted/")))) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/학교4.xlsx")));
    EXPECT_EQ(TempFolder::read(copy), formBytes);
    EXPECT_FALSE(QFileInfo(copy).permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));

    for (const auto& [key, what] : {std::pair{Qt::Key_F8, "휴지통으로 옮길"}, std::pair{Qt::Key_F9, "이름을 바꿀"}}) {
        dialogs.clearShown();
        QTest::keyClick(window.get(), key);
        EXPECT_EQ(
            dialogs.messages(),
            QStringList{
                QStringLiteral(
                    "압축 파일 안의 통합문서는 %1 수 없습니다(압축 파일은 바꾸지 않습니다).\n보관함.zip › 학교4.xlsx")
                    .arg(QString::fromUtf8(what))});
    }

    // The sheet check reads the entry and the subfolder's workbook in place; 학교2 lacks the sheet.
    window->SpeedButton6->click();
    window->CheckBox2->setChecked(false);
    dialogs.answerYes();
    window->SpeedButton17->click();
    EXPECT_TRUE(memoTexts().contains(QStringLiteral("1개의 오류가 있습니다. 확인하세요!")))
        << memoTexts().join('\n').toStdString();
    EXPECT_EQ(TempFolder::read(path(QStringLiteral("보관함.zip"))), archive);

    // The choice comes back with the project.
    window->subfoldersCheck->setChecked(false);
    EXPECT_EQ(TempFolder::read(exe.filePath(QStringLiteral("Project/현황.listing"))), QByteArray("subfolders=0\n"));
    exe.write(QStringLiteral("Project/현황.listing"), "subfolders=1\n");
    window->PageControl1->setCurrentIndex(0);
    window->loadProjectFile(exe.filePath(QStringLiteral("Project/현황.gly")));
    EXPECT_TRUE(window->subfoldersCheck->isChecked());
    if (cache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cache);
}
