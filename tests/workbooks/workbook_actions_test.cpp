/*
 * Tests the workbook actions for the data folder and the aggregation list: opening in the desktop
 * program, printing the report sheet, moving files to the desktop trash, and renaming. Each test
 * builds an ActionWorld, which holds a temp folder, scripted dialogs, a recording opener, an
 * automation engine whose calls can be made to fail by name and count, and the printed and logged
 * output. actionContext() hands all of these to the action under test. Dialog answers are queued
 * before the action runs. Afterwards the test compares the dialog texts and messages, opened
 * paths, printed sheets, log lines and engine call counts.
 */
#include "workbooks/workbook_actions.h"

#include "xlsx/xlsx_automation.h"
#include "tests/support/test_home.h"
#include "tests/workbooks/action_world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// Reads back a printed single-sheet workbook: its sheet names and the orientation of its first sheet.
struct PrintedBook {
    // Sheet names in index order, from 1 to sheetCount.
    QStringList sheets;
    // The raw orientation value of the first sheet's page setup, compared as a number.
    int orientation = 0;
};

// Writes the printed bytes to a temporary file, because the automation opens workbooks only by
// path. A new application is started and quit inside the call, so no instance outlives it.
PrintedBook readPrinted(const PrintedSheet& printed)
{
    TempFolder temp;
    const QString path =
        temp.write(QStringLiteral("printed.xlsx"), QByteArray(printed.bytes.data(), qsizetype(printed.bytes.size())));
    auto automation = createXlsxAutomation();
    ApplicationPtr app = automation->createApplication();
    WorkbookPtr book = app->openWorkbook(path);
    PrintedBook out;
    // Worksheet indices are 1-based, so the loop runs from 1 to sheetCount inclusive.
    for (int i = 1; i <= book->sheetCount(); ++i)
        out.sheets << book->worksheet(i)->name();
    out.orientation = book->worksheet(1)->pageSetup()->orientation();
    app->quit();
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Open

TEST(Excelexecute, OpensInTheDesktopProgramOrSaysItCannot)
{
    // This world only supplies real paths to files on disk. Each case below runs its action in its
    // own fresh world.
    ActionWorld world;
    const QString good = world.path(world.addForm(QStringLiteral("학교1.xlsx")));
    // The damaged workbook exists on disk but is a truncated zip, so the file is found but cannot
    // be opened.
    fixtures::writeHostile(world.path(QStringLiteral("깨짐.xlsx")), fixtures::HostileKind::TruncatedZip);
    // An .xls file with non-workbook bytes. Its case expects it to reach the opener with no
    // message.
    const QString old = world.temp.write(QStringLiteral("자료/완료.xls"), "old binary workbook");

    struct Case {
        const char* label;
        QString filename;
        bool openerAccepts;
        QString message;    // empty: no message
        QStringList opened; // what reached the desktop's program
    };
    // Suffix that the refusal messages add to the full path.
    const QString cannot = QStringLiteral("파일을 열 수 없습니다!");
    // An empty or blank name gets the choose-a-file prompt and nothing is opened. A missing or
    // damaged file gets its path plus the cannot-open text. A declined program offer still records
    // the path as handed to the opener.
    const Case cases[] = {
        {"nothing chosen", QString(), true, QStringLiteral("불러올 엑셀파일을 선택하십시오!"), {}},
        {"blank", QStringLiteral("  "), true, QStringLiteral("불러올 엑셀파일을 선택하십시오!"), {}},
        {"workbook", good, true, QString(), {good}},
        {"missing file",
         world.path(QStringLiteral("없음.xlsx")),
         true,
         world.path(QStringLiteral("없음.xlsx")) + cannot,
         {}},
        {"damaged workbook",
         world.path(QStringLiteral("깨짐.xlsx")),
         true,
         world.path(QStringLiteral("깨짐.xlsx")) + cannot,
         {}},
        {"no program registered", good, false, QString(), {good}},
        {"other spreadsheet file", old, true, QString(), {old}},
        {"missing other file",
         world.path(QStringLiteral("없음.xls")),
         true,
         world.path(QStringLiteral("없음.xls")) + cannot,
         {}},
    };
    // A fresh world per case keeps dialogs, opener records and the result application from
    // carrying over between cases.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        ActionWorld fresh;
        // Decides whether the opener reports that a program took the file.
        fresh.opener.setResult(test.openerAccepts);
        WorkbookActionContext c = fresh.actionContext();

        // With no program for the file type the folder is offered instead (declined here).
        if (!test.openerAccepts)
            fresh.dialogs.answerNo();

        Excelexecute(test.filename, c);

        // The refusal's first line, then the reason where there is one.
        QStringList firstLines;
        // Only the first line is compared, because the reason after the newline comes from the
        // engine.
        for (const QString& m : fresh.dialogs.messages())
            firstLines << m.section(QLatin1Char('\n'), 0, 0);
        EXPECT_EQ(firstLines, test.message.isEmpty() ? QStringList() : QStringList{test.message});
        // Only cannot-open refusals must carry a second line with the reason.
        if (test.message.endsWith(cannot)) {
            EXPECT_TRUE(fresh.dialogs.messages().at(0).contains(QLatin1Char('\n'))) << "the reason is given";
        }
        if (!test.openerAccepts) {
            EXPECT_TRUE(
                fresh.dialogs.texts().join(QLatin1Char('|')).contains(QStringLiteral("여는 프로그램이 없습니다")));
        }
        // The opener records every path handed to it, including when no program accepts it.
        EXPECT_EQ(fresh.opener.opened(), test.opened);
        // A failed open quits the instance it started; a good one leaves it to the user.
        EXPECT_EQ(bool(fresh.objects.ResultApp),
                  test.message.isEmpty() && test.openerAccepts && !test.filename.trimmed().isEmpty());
    }
}

TEST(Excelexecute, EngineThatCannotStart)
{
    ActionWorld world;
    const QString good = world.path(world.addForm(QStringLiteral("학교1.xlsx")));
    // The first CreateObject call fails with this text. The message is expected to be the path,
    // the cannot-open text, a newline, then this text, and the opener is never reached.
    world.automation.failOn(QStringLiteral("CreateObject"), 1, QStringLiteral("시작할 수 없습니다"));
    WorkbookActionContext c = world.actionContext();
    Excelexecute(good, c);
    EXPECT_EQ(world.dialogs.messages(),
              QStringList{good + QStringLiteral("파일을 열 수 없습니다!\n시작할 수 없습니다")});
    EXPECT_TRUE(world.opener.opened().isEmpty());
}

TEST(OpenActions, AggregationListAndCompletedWorkbook)
{
    ActionWorld world;
    const QString first = world.addForm(QStringLiteral("학교1.xlsx"));
    const QString second = world.addForm(QStringLiteral("학교2.xlsx"));
    WorkbookActionContext c = world.actionContext();

    // With an empty list the action asks for a file to be chosen and opens nothing.
    openFromAggregationList(c, {}, 0);
    openFromAggregationList(c, {first, second}, -1); // the mark not moved yet: the first entry
    openFromAggregationList(c, {first, second}, 1);
    // A blank completed-file name counts as none registered.
    openCompletedFile(c, QStringLiteral(" "));
    openCompletedFile(c, world.path(second));

    EXPECT_EQ(world.dialogs.messages(), QStringList({QStringLiteral("실행할 엑셀파일을 선택하십시오!"),
                                                     QStringLiteral("완료 파일이 등록되어 있지 않습니다!")}));
    // The lists hold bare names, but the opener receives full data-folder paths, in call order:
    // index -1 opens the first entry, and index 1 and the completed file both open the second.
    EXPECT_EQ(world.opener.opened(), QStringList({world.path(first), world.path(second), world.path(second)}));
}

// ---------------------------------------------------------------------------------------------------
// Print

class Print : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixtures::ReportFormOptions withCover = ActionWorld::smallForm();
        // A cover sheet placed before the report sheet. The print test expects the read-back to
        // hold only the report sheet.
        withCover.leadingSheets = {QStringLiteral("표지")};
        withCover.institution = QStringLiteral("가람초등학교");
        first = world.addForm(QStringLiteral("학교1.xlsx"), withCover);
        // Written directly as a truncated zip, so the second workbook exists but cannot be opened.
        // Its bare name is kept in the field second.
        fixtures::writeHostile(world.path(QStringLiteral("학교2.xlsx")), fixtures::HostileKind::TruncatedZip);
        third = world.addForm(QStringLiteral("학교3.xlsx"));
        fixtures::ReportFormOptions other = ActionWorld::smallForm();
        // Only the sheet name differs, so this workbook lacks the report sheet.
        other.sheetName = QStringLiteral("Sheet1");
        noSheet = world.addForm(QStringLiteral("시트없음.xlsx"), other);
    }

    ActionWorld world;
    QString first, third, noSheet;
    const QString second = QStringLiteral("학교2.xlsx");
    // Asked once per action, before anything is printed.
    const QString question = QStringLiteral("선택한 엑셀파일의 [학교현황] 시트를 출력할까요?");
};

// Three selected, the second cannot be opened: the first is printed and logged, the engine's error
// ends the action, the third is not printed, and no instance is left behind.
TEST_F(Print, DataFolderPrintEndsAtAWorkbookThatCannotBeOpened)
{
    WorkbookActionContext c = world.actionContext();
    world.dialogs.answerYes();
    try {
        // The current file is a full path, while the selection holds bare names.
        printFromDataFolder(c, world.path(first), {first, second, third});
        ADD_FAILURE() << "the error of the second workbook did not end the action";
    } catch (const AutomationError& error) {
        EXPECT_TRUE(error.message().contains(second)) << error.message().toStdString();
    }
    ASSERT_EQ(world.printed.size(), 1u);
    const PrintedBook book = readPrinted(world.printed[0]);
    EXPECT_EQ(book.sheets, QStringList{QStringLiteral("학교현황")});
    // The orientation value the print step is expected to set on the printed sheet.
    EXPECT_EQ(book.orientation, 2);
    // Only the printed workbook is logged, with its full path.
    EXPECT_EQ(world.lines, QStringList{world.path(first) + QStringLiteral(" 출력완료!")});
    EXPECT_EQ(world.dialogs.texts(), QStringList{question});
    EXPECT_FALSE(world.objects.ResultApp);
    // One engine start and one quit per workbook attempted: the second workbook's instance is quit
    // even though it failed, and the third is never started.
    EXPECT_EQ(world.automation.callCount(QStringLiteral("CreateObject")), 2);
    EXPECT_EQ(world.automation.callCount(QStringLiteral("Quit")), 2);
}

// A missing sheet and a failing printer are told per workbook and the next one is tried; the failing
// printer is named by its own text, not as a missing sheet.
TEST_F(Print, DataFolderPrintGoesOnPastAMissingSheetOrAFailedPrint)
{
    // A separate world, so the fixture's damaged and sheetless files are not part of this
    // selection.
    ActionWorld failing;
    const QString a = failing.addForm(QStringLiteral("학교1.xlsx"));
    const QString b = failing.addForm(QStringLiteral("학교3.xlsx"));
    // Only the first PrintOut call fails, so workbook a is reported with this text and b still
    // prints.
    failing.automation.failOn(QStringLiteral("PrintOut"), 1,
                              QStringLiteral("학교1.xlsx [학교현황] 시트를 인쇄할 수 없습니다: 용지 걸림"));
    // The immediately invoked lambda builds the options in place.
    fixtures::writeReportForm(failing.path(QStringLiteral("시트없음.xlsx")), [] {
        fixtures::ReportFormOptions o = ActionWorld::smallForm();
        o.sheetName = QStringLiteral("Sheet1");
        return o;
    }());
    WorkbookActionContext c = failing.actionContext();
    failing.dialogs.answerYes();

    // a is the current file and heads the selection.
    printFromDataFolder(c, failing.path(a), {a, QStringLiteral("시트없음.xlsx"), b});

    // Messages come in selection order. The printer's own text is shown as it is, followed by the
    // short missing-sheet message.
    EXPECT_EQ(failing.dialogs.messages(),
              QStringList({QStringLiteral("학교1.xlsx [학교현황] 시트를 인쇄할 수 없습니다: 용지 걸림"),
                           QStringLiteral("시트없음.xlsx에는 [학교현황] 시트가 없습니다")}));
    EXPECT_EQ(failing.printed.size(), 1u);
    // A failed print is not logged. Only b, which printed, is.
    EXPECT_EQ(failing.lines, QStringList{failing.path(b) + QStringLiteral(" 출력완료!")});
    // Each of the three workbooks' instances is quit, including the one that failed to print.
    EXPECT_EQ(failing.automation.callCount(QStringLiteral("Quit")), 3);
}

TEST_F(Print, RefusalsBeforeAnythingIsPrinted)
{
    // No current file; the answer No; no printer; an engine that cannot start.
    WorkbookActionContext c = world.actionContext();
    // With no current file the action stops at the choose-a-file message before any question.
    printFromDataFolder(c, QString(), {first});
    EXPECT_EQ(world.dialogs.messages(), QStringList{QStringLiteral("출력할 엑셀파일을 선택하십시오!")});

    world.dialogs.answerNo();
    // Declining the question ends the action without a message, so messages() still holds one
    // entry here.
    printFromDataFolder(c, world.path(first), {first});

    const QString noPrinter = QStringLiteral("기본 프린터가 설정되어 있지 않아 인쇄할 수 없습니다");
    // A non-empty printer problem refuses both print actions with that text. The lambda captures
    // noPrinter by reference, and noPrinter lives until the test ends.
    c.printerProblem = [&] { return noPrinter; };
    printFromDataFolder(c, world.path(first), {first});
    printFromAggregationList(c, {first}, {first});
    // mid(1) skips the choose-a-file message from the first call.
    EXPECT_EQ(world.dialogs.messages().mid(1), QStringList({noPrinter, noPrinter}));

    // An empty string means there is no printer problem.
    c.printerProblem = [] { return QString(); };
    world.automation.failOn(QStringLiteral("CreateObject"), 1, QStringLiteral("엔진을 시작할 수 없습니다"));
    // One Yes for each of the two actions that follow.
    world.dialogs.answerYes().answerYes();
    EXPECT_THROW(printFromDataFolder(c, world.path(first), {first}), AutomationError);
    // The count is taken across this world's CreateObject calls. The first call was used by the
    // previous action, so the second action's start is call 2.
    world.automation.failOn(QStringLiteral("CreateObject"), 2, QStringLiteral("엔진을 시작할 수 없습니다"));
    EXPECT_THROW(printFromAggregationList(c, {first}, {first}), AutomationError);

    // Neither engine failure printed or logged anything.
    EXPECT_TRUE(world.printed.empty());
    EXPECT_TRUE(world.lines.isEmpty());
}

// The aggregation print needs only a non-empty list, logs nothing, and reports a workbook that cannot
// be opened or lacks the sheet with its longer message and goes on.
TEST_F(Print, AggregationPrintGoesOnAndLogsNothing)
{
    WorkbookActionContext c = world.actionContext();
    // An empty list is refused before the question, whatever the selection holds.
    printFromAggregationList(c, {}, {});
    EXPECT_EQ(world.dialogs.messages(), QStringList{QStringLiteral("출력할 엑셀파일을 선택하십시오!")});

    // Clears the recorded dialogs so the next check sees only the next action's texts.
    world.dialogs.clearShown();
    world.dialogs.answerYes();
    printFromAggregationList(c, {first, third}, {}); // entries, none selected: asked, nothing printed
    EXPECT_EQ(world.dialogs.texts(), QStringList{question});
    EXPECT_TRUE(world.printed.empty());

    world.dialogs.clearShown();
    world.dialogs.answerYes();
    // The selection holds the damaged workbook, a good one, a sheetless one and a name with no
    // file. Only third can print.
    printFromAggregationList(c, {first, second, third, noSheet, QStringLiteral("없음.xlsx")},
                             {second, third, noSheet, QStringLiteral("없음.xlsx")});
    // All three kinds of failure share this longer wording.
    const QString longer = QStringLiteral("] 시트가 없거나 파일이 존재하지 않습니다");
    EXPECT_EQ(world.dialogs.messages(), QStringList({second + QStringLiteral("에는 [학교현황") + longer,
                                                     noSheet + QStringLiteral("에는 [학교현황") + longer,
                                                     QStringLiteral("없음.xlsx에는 [학교현황") + longer}));
    ASSERT_EQ(world.printed.size(), 1u);
    // The printed record's location is expected to begin with the workbook's name.
    EXPECT_TRUE(world.printed[0].where.startsWith(third));
    EXPECT_TRUE(world.lines.isEmpty());
    // No result application is left behind after the aggregation print.
    EXPECT_FALSE(world.objects.ResultApp);
}

// ---------------------------------------------------------------------------------------------------
// Delete to the desktop trash

class Delete : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each file's content is "workbook " plus its name, so the trashed copy can later be
        // matched byte for byte.
        for (const char* name : {"가.xlsx", "나.xlsx", "다.xlsx", "라.xlsx"})
            world.temp.write(QStringLiteral("자료/") + QString::fromUtf8(name), QByteArray("workbook ") + name);
        // The list holds 라, 가 and 다 in that order. 나 is in the folder but not in the list.
        aggregation.moveAll({QStringLiteral("라.xlsx"), QStringLiteral("가.xlsx"), QStringLiteral("다.xlsx")});
    }
    QString trashInfoPath(const QString& trashedName) const
    {
        // The info record of a trashed file is its trashed name plus ".trashinfo" under info/.
        return home.trash + QStringLiteral("/info/") + trashedName + QStringLiteral(".trashinfo");
    }

    ActionWorld world;
    TestHome home{world.temp};
    AggregationList aggregation;
    // The names of the selected files follow this question.
    const QString question = QStringLiteral("선택한 엑셀파일을 삭제할까요? (휴지통에 보관)");
};

TEST_F(Delete, SelectedFilesGoToTheTrashAndLeaveTheList)
{
    // A space, "%" and Hangul: the trash's record escapes them as a URL path does.
    world.temp.write(QStringLiteral("자료/마 50%.xlsx"), "workbook 마 50%.xlsx");
    WorkbookActionContext c = world.actionContext();
    world.dialogs.answerYes();
    // 나 is selected but not in the list, so its removal must not need an entry.
    const QStringList selected{QStringLiteral("가.xlsx"), QStringLiteral("나.xlsx"), QStringLiteral("다.xlsx"),
                               QStringLiteral("마 50%.xlsx")};

    // True means files were moved.
    EXPECT_TRUE(deleteFromDataFolder(c, world.path(QStringLiteral("나.xlsx")), selected, aggregation));

    // The question, a blank line, then each selected name on its own line in selection order.
    EXPECT_EQ(world.dialogs.texts(),
              QStringList{question + QStringLiteral("\n\n가.xlsx\n나.xlsx\n다.xlsx\n마 50%.xlsx")});
    // 가 and 다 leave the list. 라 stays, and 나 was never in it.
    EXPECT_EQ(aggregation.names(), QStringList{QStringLiteral("라.xlsx")});
    EXPECT_EQ(listDataFolderWorkbooks(world.data), QStringList{QStringLiteral("라.xlsx")});
    QStringList logged;
    for (const QString& name : selected) {
        SCOPED_TRACE(name.toStdString());
        // Restorable: the bytes in files/, the original path and the time in info/.
        EXPECT_EQ(TempFolder::read(home.trash + QStringLiteral("/files/") + name),
                  QByteArray("workbook ") + name.toUtf8());
        // The info record is split into lines. A header, a Path line and a date line are expected
        // first.
        const QList<QByteArray> info = TempFolder::read(trashInfoPath(name)).split('\n');
        ASSERT_GE(info.size(), 3);
        EXPECT_EQ(info[0], "[Trash Info]");
        EXPECT_EQ(info[1], "Path=" + QUrl::toPercentEncoding(world.path(name), "/"));
        EXPECT_EQ(QUrl::fromPercentEncoding(info[1].mid(5)), world.path(name));
        // mid(13) skips "DeletionDate=", which is 13 characters. mid(5) above skips "Path=".
        EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(info[2].mid(13)), Qt::ISODate).isValid())
            << info[2].toStdString();
        logged << world.path(name) + QStringLiteral(" 휴지통으로 이동");
    }
    EXPECT_EQ(world.lines, logged);
    // Each line in the log file must end with the logged text. Any prefix before it is not
    // checked.
    const QStringList inFile = world.logFileLines();
    ASSERT_EQ(inFile.size(), logged.size());
    for (qsizetype i = 0; i < logged.size(); ++i)
        EXPECT_TRUE(inFile[i].endsWith(logged[i])) << inFile[i].toStdString();
}

// The question names up to ten files and counts the rest.
TEST(DeleteQuestion, NamesTenFilesAndCountsTheRest)
{
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("학교%1.xlsx").arg(i);
    // Twelve names: ten are listed and two are counted.
    const QString text = deleteQuestion(names);
    EXPECT_TRUE(text.startsWith(QStringLiteral("선택한 엑셀파일을 삭제할까요? (휴지통에 보관)\n\n학교1.xlsx\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n학교10.xlsx\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("학교11.xlsx")));
    // 12 − 10 = 2 left over, with the total of 12 shown as well.
    EXPECT_TRUE(text.endsWith(QStringLiteral("외 2개 (모두 12개)"))) << text.toStdString();
    // Ten names give the question's two newlines plus nine between names, so 11 in all: no
    // trailing newline and no count line.
    EXPECT_EQ(deleteQuestion(names.first(10)).count(QLatin1Char('\n')), 11);
}

// The current file alone is tested before the question; in use means a lock file beside it or a lock
// on it.
TEST_F(Delete, RefusalsNameTheCause)
{
    const QString current = world.path(QStringLiteral("가.xlsx"));
    WorkbookActionContext c = world.actionContext();
    // An empty current file refuses even with a selection present.
    EXPECT_FALSE(deleteFromDataFolder(c, QString(), {QStringLiteral("가.xlsx")}, aggregation));
    // A missing current file is refused before the selection is looked at, so an empty selection
    // still gives the missing-file message.
    EXPECT_FALSE(deleteFromDataFolder(c, world.path(QStringLiteral("없음.xlsx")), {}, aggregation));

    // A lock file beside the workbook marks it as in use.
    const QString lockFile = world.temp.write(QStringLiteral("자료/.~lock.가.xlsx#"), "user,host");
    EXPECT_FALSE(deleteFromDataFolder(c, current, {QStringLiteral("가.xlsx")}, aggregation));
    // Removed so that the flock case below is refused by the lock alone.
    QFile::remove(lockFile);

    // An exclusive non-blocking flock held on the file is the second way of being in use. The
    // descriptor is closed afterwards so the later steps can ask the question.
    const int fd = ::open(QFile::encodeName(current).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(deleteFromDataFolder(c, current, {QStringLiteral("가.xlsx")}, aggregation));
    ::close(fd);

    world.dialogs.answerNo();
    // Answering No returns false and leaves the file and the list as they were.
    EXPECT_FALSE(deleteFromDataFolder(c, current, {QStringLiteral("가.xlsx")}, aggregation));

    const QString inUse = QStringLiteral("선택한 엑셀파일 [가.xlsx]은 현재 실행중입니다.");
    // inUse appears twice, once for the lock file and once for the flock.
    EXPECT_EQ(world.dialogs.texts(), QStringList({QStringLiteral("삭제할 엑셀파일을 먼저 선택하십시오!"),
                                                  QStringLiteral("선택한 엑셀파일은 존재하지 않습니다!"), inUse, inUse,
                                                  question + QStringLiteral("\n\n가.xlsx")}));
    EXPECT_TRUE(QFileInfo::exists(current));
    EXPECT_EQ(aggregation.count(), 3);
}

// A selected file that cannot go to the trash (here: another program holds it) stays, keeps its
// aggregation entry, and is named; the others go.
TEST_F(Delete, FileThatStaysKeepsItsEntryAndIsNamed)
{
    // Only 다 gets a lock file, so only 다 cannot go to the trash.
    world.temp.write(QStringLiteral("자료/.~lock.다.xlsx#"), "user,host");
    WorkbookActionContext c = world.actionContext();
    world.dialogs.answerYes();

    // The action still returns true because 가 was moved.
    EXPECT_TRUE(deleteFromDataFolder(c, world.path(QStringLiteral("가.xlsx")),
                                     {QStringLiteral("가.xlsx"), QStringLiteral("다.xlsx")}, aggregation));

    // 가 leaves the list. 라 and the kept 다 stay in their original order.
    EXPECT_EQ(aggregation.names(), QStringList({QStringLiteral("라.xlsx"), QStringLiteral("다.xlsx")}));
    EXPECT_TRUE(QFileInfo::exists(world.path(QStringLiteral("다.xlsx"))));
    EXPECT_FALSE(QFileInfo::exists(world.path(QStringLiteral("가.xlsx"))));
    // A single message, naming only the file that stayed.
    ASSERT_EQ(world.dialogs.messages().size(), 1);
    EXPECT_TRUE(world.dialogs.messages()[0].contains(QStringLiteral("다.xlsx")));
    EXPECT_FALSE(world.dialogs.messages()[0].contains(QStringLiteral("가.xlsx")));
}

// With no home trash to be had (its folder cannot be made), the file stays where it was rather than
// ending up in a "files" folder beside the program.
TEST_F(Delete, NoTrashFolderLeavesTheFileInPlace)
{
    // A plain file where the share folder belongs, so nothing beneath it can be made a folder, and
    // XDG_DATA_HOME is pointed below it.
    const QString blocker = world.temp.write(QStringLiteral("home/.local/share"), "a file where a folder belongs");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/sub")));
    // An empty current directory, so any trash folders made relative to it would show up under
    // working/.
    const QString working = world.temp.mkdir(QStringLiteral("working"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(working);
    // Called directly with a full path. The current directory is restored right after, before the
    // checks.
    const bool moved = DeleteFileWithUndo(world.path(QStringLiteral("가.xlsx")));
    QDir::setCurrent(before);

    EXPECT_FALSE(moved);
    // The file keeps its original bytes.
    EXPECT_EQ(TempFolder::read(world.path(QStringLiteral("가.xlsx"))), QByteArray("workbook 가.xlsx"));
    EXPECT_FALSE(QFileInfo::exists(working + QStringLiteral("/files/가.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(working + QStringLiteral("/info/가.xlsx.trashinfo")));
}

// ---------------------------------------------------------------------------------------------------
// Rename

class Rename : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Distinct contents let a renamed file be traced by what it holds.
        world.temp.write(QStringLiteral("자료/학교1.xlsx"), "one");
        world.temp.write(QStringLiteral("자료/학교2.xlsx"), "two");
        // 학교1.xlsx sits at index 1 between 학교2.xlsx and 기타.xlsx, which has no file, so the tests
        // can check the entry is replaced in place.
        aggregation.moveAll({QStringLiteral("학교2.xlsx"), QStringLiteral("학교1.xlsx"), QStringLiteral("기타.xlsx")});
    }
    bool rename(const QString& answer)
    {
        // The text answer must be queued before the action shows its input box.
        world.dialogs.answerText(answer);
        WorkbookActionContext c = world.actionContext();
        return renameInDataFolder(c, world.path(QStringLiteral("학교1.xlsx")), aggregation);
    }

    ActionWorld world;
    AggregationList aggregation;
};

TEST_F(Rename, NewNameGetsTheExtensionAndKeepsTheEntryInPlace)
{
    // A bare answer gets ".xlsx" added, and the file keeps its bytes.
    EXPECT_TRUE(rename(QStringLiteral("가람초")));
    EXPECT_EQ(TempFolder::read(world.path(QStringLiteral("가람초.xlsx"))), QByteArray("one"));
    EXPECT_FALSE(QFileInfo::exists(world.path(QStringLiteral("학교1.xlsx"))));
    // The renamed entry keeps index 1.
    EXPECT_EQ(aggregation.names(),
              QStringList({QStringLiteral("학교2.xlsx"), QStringLiteral("가람초.xlsx"), QStringLiteral("기타.xlsx")}));
    // The first dialog shown is the input box. Its prompt keeps its trailing spaces, and its
    // initial text is the name without the extension.
    const ShownDialog& box = world.dialogs.shown().front();
    EXPECT_EQ(box.title, QStringLiteral("엑셀파일명 변경"));
    EXPECT_EQ(box.text, QStringLiteral("새로운 파일명을 입력하세요!   "));
    EXPECT_EQ(box.initialText, QStringLiteral("학교1"));
}

// A macro-enabled workbook keeps its ".xlsm": the input box shows the name without it.
TEST_F(Rename, MacroEnabledWorkbookKeepsItsExtension)
{
    world.temp.write(QStringLiteral("자료/매크로.xlsm"), "macro");
    // The added entry ends up last in the list, which the check at the end relies on.
    aggregation.moveSelected({QStringLiteral("매크로.xlsm")});
    world.dialogs.answerText(QStringLiteral("다솜초"));
    WorkbookActionContext c = world.actionContext();
    EXPECT_TRUE(renameInDataFolder(c, world.path(QStringLiteral("매크로.xlsm")), aggregation));
    EXPECT_EQ(world.dialogs.shown().front().initialText, QStringLiteral("매크로"));
    EXPECT_EQ(TempFolder::read(world.path(QStringLiteral("다솜초.xlsm"))), QByteArray("macro"));
    EXPECT_EQ(aggregation.names().last(), QStringLiteral("다솜초.xlsm"));
}

// An answer that already ends with ".xlsx" gets a second one; keeping the preset (or Cancel) leaves the
// file as it was; the full old name changes nothing without a word; an empty answer is told.
TEST_F(Rename, PresetCancelFullNameAndExtension)
{
    world.dialogs.answerCancel();
    WorkbookActionContext c = world.actionContext();
    // Cancel returns true and changes nothing.
    EXPECT_TRUE(renameInDataFolder(c, world.path(QStringLiteral("학교1.xlsx")), aggregation));
    // Answering with the preset name returns true and leaves the file as it was.
    EXPECT_TRUE(rename(QStringLiteral("학교1")));
    EXPECT_EQ(TempFolder::read(world.path(QStringLiteral("학교1.xlsx"))), QByteArray("one"));

    // The full old name returns false with no message. The only message checked below comes from
    // the empty answer.
    EXPECT_FALSE(rename(QStringLiteral("학교1.xlsx")));
    EXPECT_FALSE(rename(QString()));
    EXPECT_EQ(world.dialogs.messages(), QStringList{QStringLiteral("파일명을 입력하지 않았습니다!")});

    // An answer that already has ".xlsx" still gets one added, giving 가람.xlsx.xlsx in the same
    // list slot.
    EXPECT_TRUE(rename(QStringLiteral("가람.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(world.path(QStringLiteral("가람.xlsx.xlsx"))));
    EXPECT_EQ(aggregation.names().at(1), QStringLiteral("가람.xlsx.xlsx"));
}

// Onto an existing file, out of the folder, hidden, or with a control character: refused with the same
// error and its reason on the next line, and nothing changes.
TEST_F(Rename, RefusedAnswersChangeNothing)
{
    // A real subfolder, so "a/b" names a place that exists inside the data folder and is still
    // refused as outside it.
    world.temp.mkdir(QStringLiteral("자료/a"));
    // Each refused answer is paired with a word its reason line must contain.
    const std::pair<QString, QString> answers[] = {{QStringLiteral("학교2"), QStringLiteral("이미 있습니다")},
                                                   {QStringLiteral("../x"), QStringLiteral("밖")},
                                                   {QStringLiteral("a/b"), QStringLiteral("밖")},
                                                   {QStringLiteral(".x"), QStringLiteral("숨김")},
                                                   {QStringLiteral("..\\x"), QStringLiteral("밖")},
                                                   {QStringLiteral("가\n나"), QStringLiteral("제어 문자")},
                                                   {QStringLiteral("~$학교1"), QStringLiteral("임시 파일")}};
    // A snapshot of the temp root, hidden entries included, to show that no answer created
    // anything outside the data folder.
    const QStringList before =
        QDir(world.temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const auto& [answer, reason] : answers) {
        SCOPED_TRACE(answer.toStdString());
        // Cleared so that messages() holds only this attempt's message.
        world.dialogs.clearShown();
        EXPECT_FALSE(rename(answer));
        ASSERT_EQ(world.dialogs.messages().size(), 1);
        const QStringList lines = world.dialogs.messages().at(0).split(QLatin1Char('\n'));
        EXPECT_EQ(lines.at(0), QStringLiteral("파일명을 변경할 수 없습니다!"));
        EXPECT_TRUE(lines.value(1).contains(reason)) << world.dialogs.messages().at(0).toStdString();
        EXPECT_EQ(world.dialogs.shown().back().icon, MessageIcon::Error);
    }
    EXPECT_EQ(TempFolder::read(world.path(QStringLiteral("학교1.xlsx"))), QByteArray("one"));
    EXPECT_EQ(TempFolder::read(world.path(QStringLiteral("학교2.xlsx"))), QByteArray("two"));
    // The data folder keeps only the subfolder and the two original files, with no hidden or
    // partly renamed entries.
    EXPECT_EQ(QDir(world.data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("a"), QStringLiteral("학교1.xlsx"), QStringLiteral("학교2.xlsx")}));
    EXPECT_EQ(QDir(world.temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The list entry is unchanged after every refusal.
    EXPECT_EQ(aggregation.names().at(1), QStringLiteral("학교1.xlsx"));
}

TEST_F(Rename, RefusalsBeforeTheInputBox)
{
    WorkbookActionContext c = world.actionContext();
    // Each refusal comes before the input box, so only the three messages below are shown.
    EXPECT_FALSE(renameInDataFolder(c, QString(), aggregation));
    EXPECT_FALSE(renameInDataFolder(c, world.path(QStringLiteral("없음.xlsx")), aggregation));
    // An owner file named "~$" plus the workbook's name marks the workbook as in use for renaming.
    world.temp.write(QStringLiteral("자료/~$학교1.xlsx"), "owner");
    EXPECT_FALSE(renameInDataFolder(c, world.path(QStringLiteral("학교1.xlsx")), aggregation));
    EXPECT_EQ(world.dialogs.texts(),
              QStringList({QStringLiteral("파일명을 변경할 엑셀파일을 먼저 선택하십시오!"),
                           QStringLiteral("선택한 엑셀파일은 존재하지 않습니다!"),
                           QStringLiteral("선택한 엑셀파일 [학교1.xlsx]은 현재 실행중입니다.")}));
}

} // namespace
