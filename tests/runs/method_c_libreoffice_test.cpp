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

} // namespace
} // namespace gatherly::testing
