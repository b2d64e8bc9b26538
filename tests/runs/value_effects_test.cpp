// The value check and the run over the same forms: what each of the check's lines says the run will
// do with a cell is what the saved result holds, under method A (sum cells of "+" chains), C (SUM
// over the copied sheets) and B (the rows pasted as values).

#include "tests/runs/run_harness.h"
#include "runs/sum_errors.h"
#include "workbooks/value_check.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace gatherly::testing {
namespace {

// Every form is written under this sheet name by writeValueForm, so the check and the run look up
// the same sheet in each of the three files.
const QString kSheet = QStringLiteral("학교현황");

// One of each kind in the second of three forms, in C7:E10; the others hold 10*row+column.
const std::map<QString, QByteArray> kOdd = {
    {QStringLiteral("C7"), fixtures::inlineText(QStringLiteral("1,234"))},
    {QStringLiteral("D7"), fixtures::inlineText(QStringLiteral("12명"))},
    {QStringLiteral("E7"), fixtures::inlineText(QStringLiteral(" 12 "))},
    {QStringLiteral("C8"), fixtures::inlineText(QStringLiteral("(123)"))},
    {QStringLiteral("D8"), fixtures::inlineText(QStringLiteral("3/4"))},
    {QStringLiteral("E8"), fixtures::inlineText(QStringLiteral("12%"))},
    {QStringLiteral("C9"), fixtures::inlineText(QStringLiteral("없음"))},
    {QStringLiteral("D9"), fixtures::errorCell("#N/A")},
    {QStringLiteral("E9"), fixtures::inlineText(QString())},
    {QStringLiteral("C10"), fixtures::formulaWithoutValue("SUM(B7:B9)")},
    {QStringLiteral("D10"), fixtures::booleanCell(true)},
    {QStringLiteral("E10"), fixtures::inlineText(QStringLiteral("15\u00A0"))},
};

// The expected sum of a cell from the two plain forms, which each hold 10*row+column: D8 is row 8,
// column 4, so 2 × 84 = 168.
double others(int row, int column)
{
    return 2.0 * (10 * row + column);
}

// Where a form's cell and its sum land in the saved result.
struct Layout {
    // Maps a form's index in the list (0-based), a source row and a column to the value the result
    // holds for that cell; an empty function makes the test use an invalid QVariant.
    std::function<QVariant(const EngineReading&, int form, int row, int column)> pasted;
    // Maps a source cell to the value of its sum cell in the result, or is empty where the method
    // writes no sum.
    std::function<QVariant(const EngineReading&, int row, int column)> sum;
};

// One method under test, with the layout that tells where its values land.
struct MethodCase {
    const char* name;
    AggregationMethod method;
    Layout layout;
};

// Lets gtest print the parameter by its name in test names and failure messages.
void PrintTo(const MethodCase& c, std::ostream* out)
{
    *out << c.name;
}

// Title rows 1..6, then each form's four rows in list order; A's sum block after the last.
const Layout kAppended{
    [](const EngineReading& r, int form, int row, int column) { return r.value(7 + 4 * form + row - 7, column); },
    [](const EngineReading& r, int row, int column) { return r.value(19 + row - 7, column); }};

// Has no state of its own; each instance builds its own harness from the parameter.
class StatedEffects : public ::testing::TestWithParam<MethodCase> {};

TEST_P(StatedEffects, AreWhatTheRunDoes)
{
    const MethodCase& c = GetParam();
    RunHarness h(c.method);
    h.context.settings.titleRange = QStringLiteral("A1:E6");
    // Method B pastes rows as values, so it gets no sum range.
    if (c.method != AggregationMethod::B)
        h.context.settings.sumRange = QStringLiteral("C7:E10");
    if (c.method == AggregationMethod::A)
        h.context.settings.dataRange = QStringLiteral("A7:E10");
    // The forms are listed in order 학교1..3, so the odd cells of the second form are entry 1.
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("학교%1.xlsx").arg(i);
        fixtures::writeValueForm(h.dataFolder() + QLatin1Char('/') + name, kSheet,
                                 i == 2 ? kOdd : std::map<QString, QByteArray>{});
        h.context.aggregationList << name;
    }

    // The check gets the same settings and list as the run, so its stated effects refer to the
    // same cells.
    ValueCheckContext check;
    check.settings = h.context.settings;
    check.aggregationList = h.context.aggregationList;
    check.log = &h.log;
    check.dialogs = &h.dialogs;
    check.automation = &h.automation;
    const ValueCheckOutcome outcome = checkValues(check);
    // One finding for each odd cell, 12 in all; the plain forms must raise none.
    ASSERT_EQ(outcome.findings.size(), qsizetype(kOdd.size()));

    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved) << h.runLines().join(QLatin1Char('\n')).toStdString();
    const EngineReading result(saved);

    for (const ValueFinding& finding : outcome.findings) {
        SCOPED_TRACE((finding.line()).toStdString());
        // Only the second form holds odd values.
        ASSERT_EQ(finding.entry, 1);
        // A finding's cell is one column letter and a row: "C10" gives row 10.
        const int row = finding.cell.mid(1).toInt();
        // 'C' becomes column 3; only C..E occur here.
        const int column = finding.cell.at(0).unicode() - u'A' + 1;
        // Under kAppended, form 1's row r lands at r + 4 and its sum at r + 12: D8 is read at D12
        // and D20.
        const QVariant pasted = c.layout.pasted ? c.layout.pasted(result, 1, row, column) : QVariant();
        const QVariant sum = c.layout.sum ? c.layout.sum(result, row, column) : QVariant();
        const QString& effect = finding.effect;
        // Captures the number the check says is added; an effect adding 12 at E7 expects 150 + 12
        // = 162.
        static const QRegularExpression addedAs(QStringLiteral("^합계에 숫자 (-?[0-9.]+)(으로|로) 더해집니다$"));
        if (const QRegularExpressionMatch added = addedAs.match(effect); added.hasMatch()) {
            // The sum must stay a number, not become text.
            EXPECT_EQ(sum.typeId(), QMetaType::Double);
            EXPECT_DOUBLE_EQ(sum.toDouble(), others(row, column) + added.captured(1).toDouble());
        } else if (effect == QStringLiteral("합계가 #VALUE! 오류가 됩니다")) {
            EXPECT_EQ(sum.toString(), QStringLiteral("#VALUE!"));
        } else if (effect == QStringLiteral("합계가 오류가 됩니다")) {
            EXPECT_TRUE(isErrorValue(sum)) << sum.toString().toStdString();
        } else if (effect == QStringLiteral("합계에서 빠집니다")) {
            EXPECT_EQ(sum.typeId(), QMetaType::Double);
            EXPECT_DOUBLE_EQ(sum.toDouble(), others(row, column));
        } else if (effect == QStringLiteral("빈 셀로 붙여넣어져 합계에서 빠집니다")) {
            EXPECT_FALSE(pasted.isValid());
            EXPECT_DOUBLE_EQ(sum.toDouble(), others(row, column));
        } else if (effect == QStringLiteral("합계 셀에 계산된 값이 저장되지 않습니다")) {
            // The result's sum cell is read without a computed value, as the effect says.
            EXPECT_FALSE(sum.isValid()) << sum.toString().toStdString();
        } else if (effect == QStringLiteral("결과에 글자로 옮겨집니다")) {
            EXPECT_EQ(pasted.typeId(), QMetaType::QString);
            EXPECT_FALSE(pasted.toString().isEmpty());
            EXPECT_FALSE(isErrorValue(pasted));
        } else if (effect == QStringLiteral("결과에 빈 글자로 옮겨집니다")) {
            // An empty string is told apart from an empty cell, which is an invalid QVariant.
            EXPECT_EQ(pasted, QVariant(QString()));
        } else if (effect == QStringLiteral("결과에 오류값으로 옮겨집니다")) {
            EXPECT_TRUE(isErrorValue(pasted));
        } else if (effect == QStringLiteral("결과에 논리값으로 옮겨집니다")) {
            EXPECT_EQ(pasted.typeId(), QMetaType::Bool);
        } else if (effect == QStringLiteral("결과에 빈 셀로 옮겨집니다")) {
            EXPECT_FALSE(pasted.isValid());
        } else {
            // A wording with no branch fails, so a new effect cannot pass unchecked.
            ADD_FAILURE() << "no check for this effect";
        }
    }
}

// B has no sum lookup; C copies whole sheets, so nothing is pasted and each sum sits at the source
// cell's own address.
INSTANTIATE_TEST_SUITE_P(
    Methods, StatedEffects,
    ::testing::Values(MethodCase{"A_plus_chains", AggregationMethod::A, kAppended},
                      MethodCase{"B_pasted_rows", AggregationMethod::B, Layout{kAppended.pasted, {}}},
                      MethodCase{"C_sum_over_sheets",
                                 AggregationMethod::C,
                                 {[](const EngineReading&, int, int, int) { return QVariant(); },
                                  [](const EngineReading& r, int row, int column) { return r.value(row, column); }}}));

} // namespace
} // namespace gatherly::testing
