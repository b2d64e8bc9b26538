// Method A's sum cells over texts that a recalculating program takes as numbers ("1,234", " 12 ",
// "(123)", "12%", a no-break space, the empty text) and a word: the values the engine cached are the
// ones LibreOffice Calc computes when made to recalculate the saved result.

#include "tests/support/libreoffice_csv.h"
#include "tests/runs/run_harness.h"

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

TEST(MethodAInLibreOffice, SumsOverTextNumbersAreTheRecalculatedOnes)
{
    RunHarness h;
    // The title takes rows 1 to 6 and each form's data block takes four rows. The sum range covers
    // only columns C to E of those rows.
    h.context.settings.titleRange = QStringLiteral("A1:E6");
    h.context.settings.dataRange = QStringLiteral("A7:E10");
    h.context.settings.sumRange = QStringLiteral("C7:E10");
    // Only these nine cells become inline texts. Every other cell keeps the fixture's number,
    // which is 10 * row + column.
    const std::map<QString, QByteArray> texts = {
        {QStringLiteral("C7"), fixtures::inlineText(QStringLiteral("1,234"))},
        {QStringLiteral("D7"), fixtures::inlineText(QStringLiteral(" 12 "))},
        {QStringLiteral("E7"), fixtures::inlineText(QStringLiteral("(123)"))},
        {QStringLiteral("C8"), fixtures::inlineText(QStringLiteral("12,345.6"))},
        {QStringLiteral("D8"), fixtures::inlineText(QStringLiteral("12%"))},
        {QStringLiteral("E8"), fixtures::inlineText(QStringLiteral("1,200"))},
        {QStringLiteral("C9"), fixtures::inlineText(QStringLiteral("15\u00A0"))},
        {QStringLiteral("D9"), fixtures::inlineText(QString())},
        {QStringLiteral("E9"), fixtures::inlineText(QStringLiteral("abc"))},
    };
    // Three forms make every sum a three-term chain. Only the second form (i == 2) carries the
    // texts, so each sum mixes one text with two plain numbers.
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("학교%1.xlsx").arg(i);
        fixtures::writeValueForm(h.dataFolder() + QLatin1Char('/') + name, QStringLiteral("학교현황"),
                                 i == 2 ? texts : std::map<QString, QByteArray>{});
        h.context.aggregationList << name;
    }
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved);

    const auto recalculated = recalculatedByLibreOffice(saved, h.temp.mkdir(QStringLiteral("lo")));
    if (!recalculated)
        GTEST_SKIP() << "LibreOffice is not installed";
    // Six title rows, three four-row blocks (7 to 18) and the four sum rows 19 to 22 need at least
    // 22 CSV lines.
    ASSERT_GE(recalculated->size(), 22);
    // The values the engine cached in the saved file, read without recalculating.
    const EngineReading cached(saved);
    // The sum block from row 19: the other two forms add 2 * (10 * row + column) to each cell.
    const std::map<QString, double> expected = {
        {QStringLiteral("C19"), 1234 + 146}, {QStringLiteral("D19"), 12 + 148},
        {QStringLiteral("E19"), -123 + 150}, {QStringLiteral("C20"), 12345.6 + 166},
        {QStringLiteral("D20"), 0.12 + 168}, {QStringLiteral("E20"), 1200 + 170},
        {QStringLiteral("C21"), 15 + 186},   {QStringLiteral("D21"), 0 + 188},
    };
    // Walks the sum block C19:E22. For example, C19 is 1234 from the text in the second form plus
    // 2 * 73 (10 * 7 + 3) from the other two forms, which gives 1380.
    for (int r = 19; r <= 22; ++r)
        for (int c = 3; c <= 5; ++c) {
            // Offsets from 'A' give single-letter columns, which is enough for C to E.
            const QString cell = QString(QLatin1Char(char('A' + c - 1))) + QString::number(r);
            SCOPED_TRACE(cell.toStdString());
            const QVariant value = cached.value(r, c);
            // CSV rows and fields start at zero, hence r - 1 and c - 1. A missing field comes back
            // as an empty string, which then fails the number check below.
            const QString shown = recalculated->at(r - 1).value(c - 1);
            // E21 sums E9, where the second form holds the word abc. Both the cache and
            // LibreOffice must show the error rather than a number.
            if (cell == QStringLiteral("E21")) {
                EXPECT_EQ(value.toString(), QStringLiteral("#VALUE!"));
                EXPECT_EQ(shown, QStringLiteral("#VALUE!"));
                continue;
            }
            // Every other sum cell must be cached as a double that equals LibreOffice's figure.
            // Row 22 has no texts, so it is checked only against LibreOffice and is absent from
            // expected.
            ASSERT_EQ(value.typeId(), QMetaType::Double) << value.toString().toStdString();
            bool number = false;
            const double recalculatedValue = shown.toDouble(&number);
            ASSERT_TRUE(number) << shown.toStdString();
            EXPECT_DOUBLE_EQ(value.toDouble(), recalculatedValue);
            const auto known = expected.find(cell);
            if (known != expected.end()) {
                EXPECT_DOUBLE_EQ(value.toDouble(), known->second);
            }
        }
}

} // namespace
} // namespace gatherly::testing
