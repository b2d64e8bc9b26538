#include "workbooks/file_lists.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace gatherly;
using gatherly::testing::TempFolder;

// The Korean collation puts Hangul before Latin letters and ignores letter case; .xls and .ods
// workbooks are listed too (they are read through a converted copy).
TEST(DataFolderList, WorkbooksOnlyInKoreanOrderCaseIgnored)
{
    TempFolder dir;
    for (const char* name : {"학교2.xlsx", "가람초.xlsx", "b.XLSX", "A.xlsx", "c.xls", "notes.txt", ".hidden.xlsx",
                             "~$가람초.xlsx", "나래중.xlsx", "a1.xlsx", "xlsx", "매크로.xlsm", "옛.ODS", "ods", ".숨은.ods"})
        dir.write(QString::fromUtf8(name), "x");
    dir.mkdir(QStringLiteral("folder.xlsx"));
    dir.mkdir(QStringLiteral("Result"));

    EXPECT_EQ(listDataFolderWorkbooks(dir.path()),
              QStringList({"가람초.xlsx", "나래중.xlsx", "매크로.xlsm", "옛.ODS", "학교2.xlsx", "A.xlsx", "a1.xlsx", "b.XLSX",
                           "c.xls"}));
}

TEST(DataFolderList, MissingFolderIsAnError)
{
    TempFolder dir;
    EXPECT_THROW(listDataFolderWorkbooks(dir.filePath(QStringLiteral("gone"))), IoError);
    EXPECT_TRUE(listDataFolderWorkbooks(dir.path()).isEmpty());
}

TEST(DataFolderList, Captions)
{
    EXPECT_EQ(dataFolderCaptionAtStart(), QStringLiteral("Data폴더"));
    EXPECT_EQ(dataFolderCaptionWithCount(3), QStringLiteral("Data폴더(3)"));
    EXPECT_EQ(aggregationCaptionAtStart(), QStringLiteral("취합할 파일"));
    EXPECT_EQ(aggregationCaptionWithCount(0), QStringLiteral("취합할 파일(0)"));
}

TEST(AggregationList, MoveSelectedSkipsNamesPresentInAnyCase)
{
    AggregationList list;
    EXPECT_EQ(list.moveSelected({"b.xlsx", "a.xlsx"}), 2);
    EXPECT_EQ(list.moveSelected({"b.xlsx", "a.xlsx"}), 0);
    EXPECT_EQ(list.moveSelected({"A.XLSX", "c.xlsx"}), 1);
    EXPECT_EQ(list.names(), QStringList({"b.xlsx", "a.xlsx", "c.xlsx"}));
}

TEST(AggregationList, MoveAllDropsTheManualOrder)
{
    AggregationList list;
    list.moveSelected({"c.xlsx", "z.xlsx"});
    list.moveAll({"a.xlsx", "b.xlsx", "c.xlsx"});
    EXPECT_EQ(list.names(), QStringList({"a.xlsx", "b.xlsx", "c.xlsx"}));
}

TEST(AggregationList, RemoveSelectedFromAnyIndexes)
{
    AggregationList list;
    list.moveAll({"a", "b", "c", "d"});
    list.removeAt({0, 2, 2, 9});
    EXPECT_EQ(list.names(), QStringList({"b", "d"}));
    list.removeAt({});
    EXPECT_EQ(list.count(), 2);
}

TEST(AggregationList, UpAndDownWrapAround)
{
    struct Case {
        const char* op;
        int current;
        QStringList after;
        int focus;
    };
    const Case cases[] = {
        {"up", 0, {"B", "C", "A"}, 2},   {"down", 2, {"C", "A", "B"}, 0}, {"up", 1, {"B", "A", "C"}, 0},
        {"down", 0, {"B", "A", "C"}, 1}, {"up", -1, {"B", "C", "A"}, 2}, // no focus mark yet: the first entry is
                                                                         // current
    };
    for (const Case& c : cases) {
        AggregationList list;
        list.moveAll({"A", "B", "C"});
        const int focus = QString(c.op) == "up" ? list.up(c.current) : list.down(c.current);
        EXPECT_EQ(list.names(), c.after) << c.op << " " << c.current;
        EXPECT_EQ(focus, c.focus) << c.op << " " << c.current;
    }

    AggregationList one;
    one.moveAll({"only"});
    EXPECT_EQ(one.up(0), 0);
    EXPECT_EQ(one.down(0), 0);
    EXPECT_EQ(one.names(), QStringList({"only"}));
    AggregationList empty;
    EXPECT_EQ(empty.up(0), -1);
    EXPECT_EQ(empty.down(0), -1);
}

TEST(AggregationList, SortToggleSortsOnceAndKeepsOrderWhenSwitchedOff)
{
    AggregationList list;
    list.moveSelected({"다.xlsx", "b.xlsx", "가.xlsx", "A.xlsx"});
    list.toggleSort();
    EXPECT_TRUE(list.sorting());
    EXPECT_EQ(list.names(), QStringList({"가.xlsx", "다.xlsx", "A.xlsx", "b.xlsx"}));
    list.moveSelected({"나.xlsx", "c.xlsx"});
    EXPECT_EQ(list.names(), QStringList({"가.xlsx", "나.xlsx", "다.xlsx", "A.xlsx", "b.xlsx", "c.xlsx"}));
    // Up and down still move the current entry while sorting is on.
    list.up(0);
    EXPECT_EQ(list.names().last(), "가.xlsx");
    list.toggleSort();
    EXPECT_FALSE(list.sorting());
    EXPECT_EQ(list.names().last(), "가.xlsx");
    list.moveSelected({"B0.xlsx"});
    EXPECT_EQ(list.names().last(), "B0.xlsx");
}

TEST(AggregationList, ExactNameMaintenance)
{
    AggregationList list;
    list.moveAll({"a.xlsx", "A.xlsx", "b.xlsx"});
    list.renameExact("a.xlsx", "새.xlsx");
    EXPECT_EQ(list.names(), QStringList({"새.xlsx", "A.xlsx", "b.xlsx"}));
    list.removeExact("A.xlsx");
    EXPECT_EQ(list.names(), QStringList({"새.xlsx", "b.xlsx"}));
}

TEST(AggregationList, InsertAtAddsAtThePlaceInTheGivenOrderWithoutDuplicates)
{
    const struct {
        const char* label;
        QStringList before;
        bool sorting;
        QStringList names;
        int row;
        QStringList after;
        QList<int> added;
    } cases[] = {
        {"into the middle", {"a", "b", "c"}, false, {"y", "x"}, 1, {"a", "y", "x", "b", "c"}, {1, 2}},
        {"at the front", {"a", "b"}, false, {"x"}, 0, {"x", "a", "b"}, {0}},
        {"past the end", {"a", "b"}, false, {"x"}, 7, {"a", "b", "x"}, {2}},
        {"present in another case", {"a.xlsx", "b"}, false, {"A.XLSX", "x", "X"}, 0, {"x", "a.xlsx", "b"}, {0}},
        {"nothing new", {"a", "b"}, false, {"b", "a"}, 1, {"a", "b"}, {}},
        {"sorted place while sorting", {"a", "c"}, true, {"d", "b"}, 0, {"a", "b", "c", "d"}, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AggregationList list;
        if (c.sorting)
            list.toggleSort();
        list.moveSelected(c.before);
        EXPECT_EQ(list.insertAt(c.names, c.row), c.added);
        EXPECT_EQ(list.names(), c.after);
        EXPECT_EQ(list.sorting(), c.sorting);
    }
}

TEST(AggregationList, MoveRowsTakesTheEntriesTogetherBeforeTheDropRow)
{
    const struct {
        const char* label;
        QList<int> rows;
        int before;
        QStringList after;
        QList<int> moved;
    } cases[] = {
        {"one down", {0}, 3, {"b", "c", "a", "d", "e"}, {2}},
        {"one up", {3}, 1, {"a", "d", "b", "c", "e"}, {1}},
        {"to the end", {1}, -1, {"a", "c", "d", "e", "b"}, {4}},
        {"to the front", {4}, 0, {"e", "a", "b", "c", "d"}, {0}},
        {"onto itself", {2}, 2, {"a", "b", "c", "d", "e"}, {2}},
        {"just after itself", {2}, 3, {"a", "b", "c", "d", "e"}, {2}},
        {"apart rows gather in their order", {4, 0, 2}, 2, {"b", "a", "c", "e", "d"}, {1, 2, 3}},
        {"rows around the drop row", {1, 3}, 2, {"a", "b", "d", "c", "e"}, {1, 2}},
        {"out-of-range rows ignored", {9, -1, 1}, 0, {"b", "a", "c", "d", "e"}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AggregationList list;
        list.moveAll({"a", "b", "c", "d", "e"});
        EXPECT_EQ(list.moveRows(c.rows, c.before), c.moved);
        EXPECT_EQ(list.names(), c.after);
    }
}
