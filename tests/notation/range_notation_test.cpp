#include "project/range_notation.h"

#include <gtest/gtest.h>

using namespace gatherly;

TEST(ColumnLetters, EndsAtIvAfterTheNinthPrefix)
{
    const QStringList& letters = ColumnLetters();
    ASSERT_EQ(letters.size(), 256);
    EXPECT_EQ(letters.at(0), "A");
    EXPECT_EQ(letters.at(25), "Z");
    EXPECT_EQ(letters.at(26), "AA");
    EXPECT_EQ(letters.at(51), "AZ");
    EXPECT_EQ(letters.at(52), "BA");
    EXPECT_EQ(letters.at(233), "HZ");
    EXPECT_EQ(letters.at(234), "IA");
    EXPECT_EQ(letters.at(255), "IV");
}

TEST(ColumnIndex, NamesInAndOutOfTheTable)
{
    EXPECT_EQ(ColumnIndex("A"), 1);
    EXPECT_EQ(ColumnIndex("Z"), 26);
    EXPECT_EQ(ColumnIndex("AA"), 27);
    EXPECT_EQ(ColumnIndex("iv"), 256);
    EXPECT_EQ(ColumnIndex(""), kNoColumn);
    EXPECT_FALSE(ColumnIndex("IW"));
    EXPECT_FALSE(ColumnIndex("AAA"));
    EXPECT_FALSE(ColumnIndex("ALL"));
}

TEST(CellReference, LettersAndDigitsCollectedWhereverTheyStand)
{
    EXPECT_EQ(fGetchar("$B$12"), "B");
    EXPECT_EQ(fGetNum("$B$12"), "12");
    EXPECT_EQ(fGetchar("12B"), "B");
    EXPECT_EQ(fGetNum("12B"), "12");
    EXPECT_EQ(fGetchar(" 가A1 "), "A");
    EXPECT_EQ(fGetNum("A1.5"), "1.5");
    EXPECT_EQ(fGetNum("ALL"), "");
    EXPECT_EQ(rowOf("B12"), 12);
    EXPECT_FALSE(rowOf("A1.5"));
    EXPECT_FALSE(rowOf("P"));
    EXPECT_EQ(rowOf("A2147483647"), 2147483647);
    EXPECT_FALSE(rowOf("A2147483648"));
}

TEST(RangeBounds, SplitsAtTheFirstColon)
{
    auto bounds = RangeBoundsOf("$A$7:$P$10");
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->firstRow, 7);
    EXPECT_EQ(bounds->firstColumn, "A");
    EXPECT_EQ(bounds->lastRow, 10);
    EXPECT_EQ(bounds->lastColumn, "P");
    EXPECT_EQ(bounds->firstColumnIndex, 1);
    EXPECT_EQ(bounds->lastColumnIndex, 16);

    bounds = RangeBoundsOf("7:10");
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->firstColumnIndex, kNoColumn);

    EXPECT_FALSE(RangeBoundsOf("A1:"));     // no last row
    EXPECT_FALSE(RangeBoundsOf("A1P6"));    // no colon: the first corner is empty
    EXPECT_FALSE(RangeBoundsOf("A1.5:P6")); // a full stop does not convert
    EXPECT_FALSE(RangeBoundsOf("A7:IW10")); // past the last column
    EXPECT_EQ(splitCorners("A7:ALL:x"), std::make_pair(QString("A7"), QString("ALL:x")));
    EXPECT_EQ(splitCorners("A7"), std::make_pair(QString(), QString("A7")));
}

TEST(SplitRangeList, ItemsTrimmedAndEmptyItemsKept)
{
    EXPECT_EQ(SplitRangeList(" A7 "), QStringList{" A7 "});
    EXPECT_EQ(SplitRangeList("A7, B5:F10, P10"), (QStringList{"A7", "B5:F10", "P10"}));
    EXPECT_EQ(SplitRangeList("A7,,B9"), (QStringList{"A7", "", "B9"}));
    EXPECT_EQ(SplitRangeList("A7,"), (QStringList{"A7", ""}));
}
