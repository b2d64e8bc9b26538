#include "workbooks/sheet_check.h"

#include "tests/workbooks/action_world.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

const QString kStart = QStringLiteral("---시트검사 시작----");
const QString kBusy = QStringLiteral("검사중입니다........");
const QString kEnd = QStringLiteral("---시트검사  종료----");

// The aggregation list as the window holds it: names, a selection, and the remove-selected button.
struct CheckedList {
    QStringList names;
    std::vector<bool> selected;
    int removals = 0;

    explicit CheckedList(QStringList entries, bool allSelected = false)
        : names(std::move(entries)), selected(std::size_t(names.size()), allSelected)
    {
    }
    void wire(SheetCheckContext& c)
    {
        c.entries = names;
        c.setSelected = [this](int i, bool on) { selected.at(std::size_t(i)) = on; };
        c.removeSelected = [this] {
            ++removals;
            for (int i = int(names.size()) - 1; i >= 0; --i)
                if (selected.at(std::size_t(i))) {
                    names.removeAt(i);
                    selected.erase(selected.begin() + i);
                }
        };
    }
    int selectedCount() const { return int(std::count(selected.begin(), selected.end(), true)); }
};

class SheetCheck : public ::testing::Test {
protected:
    SheetCheckContext context(CheckedList& list, bool removeFailing = true)
    {
        SheetCheckContext c;
        c.dataFolder = world.data;
        c.sheetName = world.sheetName;
        c.removeFailing = removeFailing;
        c.log = &world.log;
        c.dialogs = &world.dialogs;
        c.progress = &world.progress;
        c.automation = &world.automation;
        list.wire(c);
        return c;
    }
    // Forms 학교1..학교3; the second one's sheet has another name.
    QStringList threeFormsSecondWithoutSheet()
    {
        fixtures::ReportFormOptions other = ActionWorld::smallForm();
        other.sheetName = QStringLiteral("Sheet1");
        return {world.addForm(QStringLiteral("학교1.xlsx")), world.addForm(QStringLiteral("학교2.xlsx"), other),
                world.addForm(QStringLiteral("학교3.xlsx"))};
    }

    ActionWorld world;
};

TEST_F(SheetCheck, CleanCheckLogsStartBusyNoErrorsEnd)
{
    CheckedList list({world.addForm(QStringLiteral("학교1.xlsx")), world.addForm(QStringLiteral("학교2.xlsx"))}, true);
    SheetCheckContext c = context(list);
    world.dialogs.answerYes();

    const SheetCheckOutcome outcome = SpeedButton17Click(c);

    EXPECT_TRUE(outcome.checked);
    EXPECT_EQ(outcome.errorCount, 0);
    EXPECT_EQ(world.dialogs.texts(),
              QStringList{QStringLiteral("파일에 [학교현황] 시트가 있는지를 검사합니다. 실행할까요?")});
    const QStringList expected{kStart, kBusy, QStringLiteral("시트명에 오류가 없습니다"), kEnd};
    EXPECT_EQ(world.lines, expected);
    // The file holds the same lines, each with its time stamp.
    EXPECT_EQ(world.logFileLines().size(), 4);
    EXPECT_EQ(world.logFileLines().first(), QStringLiteral("2015-03-01 14:05:09 ") + kStart);
    // Every entry ends unselected, and nothing was removed.
    EXPECT_EQ(list.selectedCount(), 0);
    EXPECT_EQ(list.removals, 0);
    EXPECT_EQ(list.names.size(), 2);
    EXPECT_EQ(world.progress.counters, QStringList({QString(), "1/2", "2/2"}));
}

// Three entries, the second without the sheet, with and without "시트검사후 오류파일 자동제외".
TEST_F(SheetCheck, SecondWithoutSheetIsRemovedOnlyWhenTicked)
{
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        world.lines.clear();
        world.progress = RecordingProgress{};
        const QStringList names = threeFormsSecondWithoutSheet();
        CheckedList list(names, true);
        SheetCheckContext c = context(list, ticked);
        world.dialogs.answerYes();

        const SheetCheckOutcome outcome = SpeedButton17Click(c);

        EXPECT_EQ(outcome.errorCount, 1);
        EXPECT_EQ(outcome.failing, QList<int>{1});
        const QStringList expected{kStart, kBusy, QStringLiteral("학교2.xlsx파일에 [학교현황] 이름의 시트가 없습니다!"),
                                   QStringLiteral("1개의 오류가 있습니다. 확인하세요!"), kEnd};
        EXPECT_EQ(world.lines, expected);
        EXPECT_EQ(world.progress.gauges, std::vector<int>({0, 33, 66, 100}));
        EXPECT_EQ(world.progress.counters, QStringList({QString(), "1/3", "2/3", "3/3"}));
        if (ticked) {
            EXPECT_EQ(list.names, QStringList({names[0], names[2]}));
            EXPECT_EQ(list.removals, 1);
        } else {
            EXPECT_EQ(list.names, names);
            EXPECT_EQ(list.removals, 0);
        }
        EXPECT_EQ(list.selectedCount(), 0);
    }
}

// A deleted file and a damaged workbook: both counted, each with its own line, and both taken out of
// the list (a run would stop at either).
TEST_F(SheetCheck, MissingFileAndDamagedWorkbookBothGo)
{
    const QString good = world.addForm(QStringLiteral("학교1.xlsx"));
    const QString gone = world.addForm(QStringLiteral("학교2.xlsx"));
    ASSERT_TRUE(QFile::remove(world.path(gone)));
    fixtures::writeHostile(world.path(QStringLiteral("학교3.xlsx")), fixtures::HostileKind::TruncatedZip);
    world.temp.write(QStringLiteral("자료/메모.xlsx"), "이것은 통합 문서가 아닙니다");
    CheckedList list({good, gone, QStringLiteral("학교3.xlsx"), QStringLiteral("메모.xlsx")});
    SheetCheckContext c = context(list);
    world.dialogs.answerYes();

    const SheetCheckOutcome outcome = SpeedButton17Click(c);

    EXPECT_EQ(outcome.errorCount, 3);
    EXPECT_EQ(outcome.missing, QList<int>{1});
    EXPECT_EQ(outcome.failing, QList<int>({2, 3}));
    const QStringList expected{kStart,
                               kBusy,
                               world.path(gone) + QStringLiteral("파일이 존재하지 않습니다"),
                               QStringLiteral("학교3.xlsx파일에 [학교현황] 이름의 시트가 없습니다!"),
                               QStringLiteral("메모.xlsx파일에 [학교현황] 이름의 시트가 없습니다!"),
                               QStringLiteral("3개의 오류가 있습니다. 확인하세요!"),
                               kEnd};
    EXPECT_EQ(world.lines, expected);
    EXPECT_EQ(list.names, QStringList({good}));
    EXPECT_EQ(world.dialogs.messages(), QStringList());
}

// The lookup uses the sheet name as typed (a trailing space counts); the log shows it trimmed. An
// empty name finds no sheet in any workbook.
TEST_F(SheetCheck, SheetNameIsLookedUpUntrimmedAndShownTrimmed)
{
    fixtures::ReportFormOptions spaced = ActionWorld::smallForm();
    spaced.sheetName = QStringLiteral("학교현황 ");
    const QString withSpace = world.addForm(QStringLiteral("공백.xlsx"), spaced);
    const QString plain = world.addForm(QStringLiteral("보통.xlsx"));

    struct Case {
        const char* label;
        QString sheetName;
        QStringList failingLines;
    };
    const Case cases[] = {
        {"trailing space",
         QStringLiteral("학교현황 "),
         {QStringLiteral("보통.xlsx파일에 [학교현황] 이름의 시트가 없습니다!")}},
        {"empty",
         QString(),
         {QStringLiteral("공백.xlsx파일에 [] 이름의 시트가 없습니다!"),
          QStringLiteral("보통.xlsx파일에 [] 이름의 시트가 없습니다!")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        world.lines.clear();
        CheckedList list({withSpace, plain});
        SheetCheckContext c = context(list, false);
        c.sheetName = test.sheetName;
        world.dialogs.answerYes();

        SpeedButton17Click(c);

        EXPECT_EQ(world.dialogs.shown().back().text, QStringLiteral("파일에 [") + test.sheetName +
                                                         QStringLiteral("] 시트가 있는지를 검사합니다. 실행할까요?"));
        EXPECT_EQ(world.lines.mid(2, test.failingLines.size()), test.failingLines);
        EXPECT_EQ(world.lines.size(), 4 + test.failingLines.size());
    }
}

TEST_F(SheetCheck, RefusalsAndTheAnswerNo)
{
    // An empty list: a message and nothing in the log.
    CheckedList empty({});
    SheetCheckContext c = context(empty);
    EXPECT_FALSE(SpeedButton17Click(c).checked);
    EXPECT_EQ(world.dialogs.messages(), QStringList{QStringLiteral("검사할 파일을 선택하여 옮겨 놓으십시오!")});
    EXPECT_TRUE(world.lines.isEmpty());
    EXPECT_TRUE(world.progress.gauges.empty());

    // No: only the end line, the gauge at 0, the list as it was.
    CheckedList list({world.addForm(QStringLiteral("학교1.xlsx"))}, true);
    c = context(list);
    world.dialogs.answerNo();
    EXPECT_FALSE(SpeedButton17Click(c).checked);
    EXPECT_EQ(world.lines, QStringList{kEnd});
    EXPECT_EQ(world.progress.gauges, std::vector<int>{0});
    EXPECT_EQ(list.selectedCount(), 1);
    EXPECT_EQ(world.automation.callCount(QStringLiteral("CreateObject")), 0);
}

// The engine cannot be started (or refuses its first settings): the message, the start lines
// without an end line, the list untouched, the gauge at 0 and the label empty.
TEST_F(SheetCheck, EngineThatCannotStart)
{
    for (const char* operation : {"CreateObject", "Visible", "DisplayAlerts"}) {
        SCOPED_TRACE(operation);
        ActionWorld fresh;
        fresh.automation.failOn(QString::fromLatin1(operation), 1, QStringLiteral("시작할 수 없습니다"));
        CheckedList list({fresh.addForm(QStringLiteral("학교1.xlsx"))}, true);
        SheetCheckContext c;
        c.dataFolder = fresh.data;
        c.sheetName = fresh.sheetName;
        c.log = &fresh.log;
        c.dialogs = &fresh.dialogs;
        c.progress = &fresh.progress;
        c.automation = &fresh.automation;
        list.wire(c);
        fresh.dialogs.answerYes();

        EXPECT_FALSE(SpeedButton17Click(c).checked);

        EXPECT_EQ(fresh.dialogs.messages(), QStringList{QStringLiteral("엑셀이 설치되어 있지 않습니다!")});
        EXPECT_EQ(fresh.lines, QStringList({kStart, kBusy}));
        EXPECT_EQ(list.selectedCount(), 1);
        EXPECT_EQ(fresh.progress.gauges, std::vector<int>{0});
        EXPECT_EQ(fresh.progress.counters, QStringList{QString()});
    }
}

// A workbook without the sheet stays open in the check's instance until the end, and the instance
// is quit with its alerts off.
TEST_F(SheetCheck, InstanceIsQuitWithAlertsOff)
{
    const QStringList names = threeFormsSecondWithoutSheet();
    CheckedList list(names);
    SheetCheckContext c = context(list);
    world.dialogs.answerYes();

    SpeedButton17Click(c);

    EXPECT_EQ(world.automation.callCount(QStringLiteral("CreateObject")), 1);
    EXPECT_EQ(world.automation.callCount(QStringLiteral("Workbooks.Open")), 3);
    EXPECT_EQ(world.automation.callCount(QStringLiteral("Close")), 2);
    EXPECT_EQ(world.automation.callCount(QStringLiteral("Quit")), 1);
    // Visible off, alerts off at the start; alerts off again before Quit.
    EXPECT_EQ(world.automation.callCount(QStringLiteral("DisplayAlerts")), 2);
}

} // namespace
