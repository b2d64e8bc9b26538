// Method C's total sheet in LibreOffice Calc made to recalculate every formula on load: the 3-D sums
// it computes are the numbers the engine cached. Slow (LibreOffice starts with a fresh profile).

#include "tests/support/libreoffice_csv.h"
#include "tests/runs/run_harness.h"

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

// Sheet names that need no quotes: LibreOffice 7.4 reads a 3-D reference only in that form. (Names
// that must be quoted, such as ones holding a blank, are written as Excel writes them; LibreOffice
// then shows the cached sums, and #NAME? only when made to recalculate.)
TEST(MethodCInLibreOffice, RecalculatedTotalsEqualTheCachedOnes)
{
    RunHarness h(AggregationMethod::C);
    for (int i = 1; i <= 3; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(i);
        h.context.aggregationList << h.addForm(QStringLiteral("학교%1").arg(i) + QStringLiteral(".xlsx"), options);
    }
    h.context.settings.sumRange = QStringLiteral("C7:P10");
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved);

    const auto recalculated = recalculatedByLibreOffice(saved, h.temp.mkdir(QStringLiteral("lo")));
    if (!recalculated)
        GTEST_SKIP() << "LibreOffice is not installed";
    ASSERT_GE(recalculated->size(), 10);
    const EngineReading cached(saved);
    for (int r = 7; r <= 10; ++r)
        for (int c = 3; c <= 14; ++c) {
            double expected = 0;
            for (const QString& file : h.context.aggregationList)
                expected += EngineReading(h.dataFolder() + QLatin1Char('/') + file, QStringLiteral("학교현황"))
                                .value(r, c)
                                .toDouble();
            EXPECT_EQ(cached.value(r, c).toDouble(), expected) << r << "," << c;
            EXPECT_EQ(recalculated->at(r - 1).value(c - 1), QString::number(expected)) << r << "," << c;
        }
}

// A workbook named O'Neil.xlsx among the forms. First in the list, its name opens the 3-D
// reference, quoted with the apostrophe doubled, and the engine's totals are those of all three
// forms. In the middle, the reference needs no quotes, so LibreOffice 7.4 (which reads a quoted 3-D
// reference as #NAME?) recalculates the same totals over the sheet between.
TEST(MethodCInLibreOffice, SheetNameWithApostropheGivesRightTotals)
{
    const QString oneil = QStringLiteral("O'Neil.xlsx");
    for (const bool first : {true, false}) {
        RunHarness h(AggregationMethod::C);
        const QStringList names = first
                                      ? QStringList{oneil, QStringLiteral("학교2.xlsx"), QStringLiteral("학교3.xlsx")}
                                      : QStringList{QStringLiteral("학교1.xlsx"), oneil, QStringLiteral("학교3.xlsx")};
        for (int i = 0; i < names.size(); ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = 4;
            options.seed = unsigned(i + 1);
            h.context.aggregationList << h.addForm(names[i], options);
        }
        h.context.settings.sumRange = QStringLiteral("C7:P10");
        const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
        h.dialogs.answerYes().answerPath(saved);
        h.press();
        ASSERT_EQ(h.context.savedResultPath, saved);
        EXPECT_FALSE(h.lines().contains(QStringLiteral("합산하는중 오류가 발생하였습니다! 확인하세요!")))
            << h.lines().join(QLatin1Char('\n')).toStdString();

        const EngineReading cached(saved);
        EXPECT_EQ(cached.formula(7, 3),
                  first ? QStringLiteral("=SUM('O''Neil:학교3'!C7)") : QStringLiteral("=SUM(학교1:학교3!C7)"));
        auto expected = [&](int r, int c) {
            double sum = 0;
            for (const QString& file : h.context.aggregationList)
                sum += EngineReading(h.dataFolder() + QLatin1Char('/') + file, QStringLiteral("학교현황"))
                           .value(r, c)
                           .toDouble();
            return sum;
        };
        for (int r = 7; r <= 10; ++r)
            for (int c = 3; c <= 14; ++c)
                EXPECT_EQ(cached.value(r, c).toDouble(), expected(r, c)) << r << "," << c;
        if (first)
            continue;

        const auto recalculated = recalculatedByLibreOffice(saved, h.temp.mkdir(QStringLiteral("lo")));
        if (!recalculated)
            GTEST_SKIP() << "LibreOffice is not installed";
        ASSERT_GE(recalculated->size(), 10);
        for (int r = 7; r <= 10; ++r)
            for (int c = 3; c <= 14; ++c)
                EXPECT_EQ(recalculated->at(r - 1).value(c - 1), QString::number(expected(r, c))) << r << "," << c;
    }
}

} // namespace
} // namespace gatherly::testing
