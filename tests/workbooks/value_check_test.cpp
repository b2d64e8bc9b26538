// The value check over one form holding each kind of non-number where the other forms hold numbers,
// in the ranges of each method, with what each method's run does with it; the first form judged as
// the others; clean forms with remarks; the order of findings and the line cap, unreadable
// workbooks, refusals; what a text reads as.

#include "xlsx/xlsx_automation.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "workbooks/value_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gatherly::testing {
namespace {

const QString kStart = QStringLiteral("---값검사 시작----");
const QString kEnd = QStringLiteral("---값검사 종료----");
const QString kSheet = QStringLiteral("현황");

class ValueHarness {
public:
    ValueHarness() : automation(createXlsxAutomation())
    {
        data = temp.mkdir(QStringLiteral("data"));
        // Each memo line is kept without its 20-character time stamp, as the window would show it
        // after the stamp.
        log.setLogFilePath(temp.write(QStringLiteral("현황.log")));
        log.setMemoSink([this](const QString& line) { lines << line.mid(20); });
        context.settings.dataFolder = data;
        context.settings.sheetName = kSheet;
        // The default ranges cover rows 1 to 6 as titles and 7 to 10 as data; tests change them as
        // needed.
        context.settings.titleRange = QStringLiteral("A1:E6");
        context.settings.dataRange = QStringLiteral("A7:E10");
        context.log = &log;
        context.dialogs = &dialogs;
        context.automation = automation.get();
    }

    // Writes the form with the given cell overrides and row count, and appends its name to the
    // list the check walks.
    void add(const QString& name, const std::map<QString, QByteArray>& cells = {}, int rows = 4)
    {
        fixtures::writeValueForm(data + QLatin1Char('/') + name, kSheet, cells, rows);
        context.aggregationList << name;
    }

    ValueCheckOutcome press() { return checkValues(context); }

    // The lines between the start line and the summary.
    QStringList cellLines() const
    {
        const qsizetype start = lines.indexOf(kStart);
        // Drops the start line and the last two, the summary and the end line; with the start at 0
        // and five lines, mid(1, 2) gives the two cell lines. With no start line, or fewer than
        // three lines from it, the result is empty.
        return start < 0 || lines.size() < start + 3 ? QStringList() : lines.mid(start + 1, lines.size() - start - 3);
    }

    TempFolder temp;
    QString data;
    FixedClock clock;
    // The clock is declared before the log, so it is built before the log takes it.
    RunLog log{clock};
    ScriptedDialogs dialogs;
    // The automation is built in the constructor's initialiser list, before the body hands its
    // pointer to the context.
    std::unique_ptr<ExcelAutomation> automation;
    ValueCheckContext context;
    QStringList lines;
};

// One of each kind where the other forms hold numbers, and one text under its last data row.
const std::map<QString, QByteArray> kEveryKind = {
    {QStringLiteral("C7"), fixtures::inlineText(QStringLiteral("1,234"))},
    {QStringLiteral("D7"), fixtures::inlineText(QStringLiteral("12명"))},
    {QStringLiteral("E7"), fixtures::inlineText(QStringLiteral(" 5"))},
    {QStringLiteral("C8"), fixtures::inlineText(QStringLiteral("１２"))},
    {QStringLiteral("D8"), fixtures::inlineText(QStringLiteral("'7"))},
    {QStringLiteral("E8"), fixtures::inlineText(QStringLiteral("30"))}, // typed into a cell formatted as text
    {QStringLiteral("C9"), fixtures::inlineText(QStringLiteral("없음"))},
    {QStringLiteral("D9"), fixtures::errorCell("#N/A")},
    {QStringLiteral("E9"), fixtures::errorCell("#DIV/0!")},
    {QStringLiteral("C10"), fixtures::formulaWithoutValue("SUM(B7:B9)")},
    {QStringLiteral("D10"), fixtures::booleanCell(true)},
    {QStringLiteral("E10"), fixtures::inlineText(QString())}, // a cleared cell, as some programs write it
    {QStringLiteral("C11"), fixtures::inlineText(QStringLiteral("3개"))},
};

// PlusChain stands for method A with a sum range, SumFunction for method C, and Copy for every
// method that reads values into the result.
enum class Use { PlusChain, SumFunction, Copy };

// Each kind with what it does under each use, in the order the check lists them: texts and words,
// error values, logical values, empty texts, formulas without values.
struct Holding {
    // The cell, what the check says it holds, and its effect under each use.
    const char* cell;
    const char* what;
    const char* plusChain;
    const char* sumFunction;
    const char* copy;
};

// Effects shared by every text kind, kept once.
const char* const kText = "결과에 글자로 옮겨집니다";
const char* const kLeftOut = "합계에서 빠집니다";
const char* const kValueError = "합계가 #VALUE! 오류가 됩니다";

// The order here is the check's listing order, not cell order, which is why C11 sits among the
// texts before D9.
const std::vector<Holding> kHoldings = {
    {"C7", "글자 '1,234' (숫자 1234로 읽힘)", "합계에 숫자 1234로 더해집니다", kLeftOut, kText},
    {"D7", "글자 '12명' (숫자 12로 읽힘)", kValueError, kLeftOut, kText},
    {"E7", "글자 ' 5' (숫자 5로 읽힘)", "합계에 숫자 5로 더해집니다", kLeftOut, kText},
    {"C8", "글자 '１２' (숫자 12로 읽힘)", kValueError, kLeftOut, kText},
    {"D8", "글자 ''7' (숫자 7로 읽힘)", kValueError, kLeftOut, kText},
    {"E8", "글자 '30' (숫자 30으로 읽힘)", "합계에 숫자 30으로 더해집니다", kLeftOut, kText},
    {"C9", "글자 '없음'", kValueError, kLeftOut, kText},
    {"C11", "글자 '3개' (숫자 3으로 읽힘)", kValueError, kLeftOut, kText},
    {"D9", "오류값 #N/A", "합계가 오류가 됩니다", "합계가 오류가 됩니다", "결과에 오류값으로 옮겨집니다"},
    {"E9", "오류값 #DIV/0!", "합계가 오류가 됩니다", "합계가 오류가 됩니다", "결과에 오류값으로 옮겨집니다"},
    {"D10", "논리값 TRUE", "합계에 숫자 1로 더해집니다", kLeftOut, "결과에 논리값으로 옮겨집니다"},
    {"E10", "빈 글자", "합계에 숫자 0으로 더해집니다", kLeftOut, "결과에 빈 글자로 옮겨집니다"},
    {"C10", "값이 없는 수식 =SUM(B7:B9)", "빈 셀로 붙여넣어져 합계에서 빠집니다",
     "합계 셀에 계산된 값이 저장되지 않습니다", "결과에 빈 셀로 옮겨집니다"},
};

// Keeps only the holdings whose cell the method reports, in the table's order, and writes each as
// 학교2.xlsx, cell, what and the effect chosen by the use.
QStringList expectedLines(const QStringList& cells, Use use)
{
    QStringList out;
    for (const Holding& h : kHoldings) {
        if (!cells.contains(QString::fromLatin1(h.cell)))
            continue;
        const char* effect = use == Use::PlusChain ? h.plusChain : use == Use::SumFunction ? h.sumFunction : h.copy;
        out << QStringLiteral("학교2.xlsx ") + QString::fromLatin1(h.cell) + QStringLiteral(": ") +
                   QString::fromUtf8(h.what) + QStringLiteral(": ") + QString::fromUtf8(effect);
    }
    return out;
}

// The summary line with the flagged file count and cell count filled in.
QString flaggedSummary(int files, int cells)
{
    return QStringLiteral("숫자 자리(대부분의 파일에 숫자가 있는 셀)에 숫자가 아닌 값이 있거나 읽을 수 없는 파일이 "
                          "%1개(셀 %2개) 있습니다. 확인하세요!")
        .arg(files)
        .arg(cells);
}

const QString kCleanSummary =
    QStringLiteral("숫자 자리(대부분의 파일에 숫자가 있는 셀)에 숫자가 아닌 값이 있는 파일이 없습니다");

// One method's settings and the cells it must report.
struct MethodCase {
    const char* name;
    AggregationMethod method;
    const char* dataRange;
    const char* sumRange;
    QStringList cells; // the cells reported
    Use use;
};

// gtest prints each parameter by its case name.
void PrintTo(const MethodCase& c, std::ostream* out)
{
    *out << c.name;
}

// The twelve cells C7 to E10; C11 lies under the last data row and is added only for method B.
const QStringList kBlock = {QStringLiteral("C7"), QStringLiteral("D7"),  QStringLiteral("E7"),  QStringLiteral("C8"),
                            QStringLiteral("D8"), QStringLiteral("E8"),  QStringLiteral("C9"),  QStringLiteral("D9"),
                            QStringLiteral("E9"), QStringLiteral("C10"), QStringLiteral("D10"), QStringLiteral("E10")};

class ValueKinds : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ValueKinds, EachNonNumberIsOneLineWithinWhatTheMethodSumsOrReads)
{
    const MethodCase& c = GetParam();
    ValueHarness h;
    h.context.settings.method = c.method;
    h.context.settings.dataRange = QString::fromUtf8(c.dataRange);
    h.context.settings.sumRange = QString::fromUtf8(c.sumRange);
    h.add(QStringLiteral("학교1.xlsx"));
    h.add(QStringLiteral("학교2.xlsx"), kEveryKind);
    h.add(QStringLiteral("학교3.xlsx"));

    // The check is run once over the three forms.
    const ValueCheckOutcome outcome = h.press();

    // No dialog is shown when the check can run.
    EXPECT_TRUE(h.dialogs.shown().empty());
    const QStringList expected = expectedLines(c.cells, c.use);
    EXPECT_EQ(h.cellLines(), expected);
    EXPECT_TRUE(outcome.checked);
    // Only entry 1, 학교2, is flagged, and the cell count equals the number of expected lines.
    EXPECT_EQ(outcome.flaggedEntries, QList<int>{1});
    EXPECT_EQ(outcome.cellCount, expected.size());
    QStringList listed;
    for (const ValueFinding& finding : outcome.findings)
        listed << finding.line();
    EXPECT_EQ(listed, expected);
    // The summary is the line just before the end line.
    EXPECT_EQ(h.lines.at(h.lines.size() - 2), flaggedSummary(1, int(expected.size())));
    EXPECT_EQ(h.lines.last(), kEnd);
}

// A with a column sum range reports only D; A without one falls back to copying the data block; C
// sums with SUM; E's list C7, D9:E10 expands to C7, D9, E9, D10, E10, reported in table order.
INSTANTIATE_TEST_SUITE_P(
    Methods, ValueKinds,
    ::testing::Values(
        MethodCase{"A_sum_range", AggregationMethod::A, "A7:E10", "C7:E10", kBlock, Use::PlusChain},
        MethodCase{"A_one_sum_column",
                   AggregationMethod::A,
                   "A7:E10",
                   "D7:D10",
                   {QStringLiteral("D7"), QStringLiteral("D8"), QStringLiteral("D9"), QStringLiteral("D10")},
                   Use::PlusChain},
        MethodCase{"A_without_sum_range_the_data_block", AggregationMethod::A, "A7:E10", "", kBlock, Use::Copy},
        // B reads down to each form's last row: row 11 is judged by its column.
        MethodCase{"B_open_rows", AggregationMethod::B, "A7:ALL", "", kBlock + QStringList{QStringLiteral("C11")},
                   Use::Copy},
        MethodCase{"C_sum_range", AggregationMethod::C, "", "C7:E10", kBlock, Use::SumFunction},
        MethodCase{"E_listed_cells",
                   AggregationMethod::E,
                   "C7, D9:E10",
                   "",
                   {QStringLiteral("C7"), QStringLiteral("D9"), QStringLiteral("E9"), QStringLiteral("D10"),
                    QStringLiteral("E10")},
                   Use::Copy}));

TEST(ValueCheck, CleanFormsWithRemarksLabelsEmptyCellsAndEmptyFormulaTextsGiveNoLine)
{
    ValueHarness h;
    h.context.settings.method = AggregationMethod::B;
    h.context.settings.titleRange = QStringLiteral("A1:F6");
    h.context.settings.dataRange = QStringLiteral("A7:ALL");
    const QStringList remarks = {QStringLiteral("전입 포함"), QStringLiteral("휴직 1명"), QStringLiteral("-"),
                                 QStringLiteral("3월 기준"), QStringLiteral("확인 필요")};
    // Twelve forms whose differences are all allowed, so no line is expected.
    for (int i = 1; i <= 12; ++i) {
        // Remarks in column F, a few words in different rows of different forms; a relabelled row; an
        // emptied number; a formula whose value is the empty text; the forms differ in length.
        std::map<QString, QByteArray> cells;
        // i % 4 picks a row from 7 to 10 and i % 5 picks the remark; form 1 gets 휴직 1명 in F8.
        cells[QStringLiteral("F%1").arg(7 + i % 4)] = fixtures::inlineText(remarks.at(i % remarks.size()));
        // Every third form has a second remark, one row further on, wrapping from 10 back to 7.
        if (i % 3 == 0)
            cells[QStringLiteral("F%1").arg(7 + (i + 1) % 4)] = fixtures::inlineText(remarks.at((i + 2) % 5));
        if (i == 2)
            cells[QStringLiteral("A8")] = fixtures::inlineText(QStringLiteral("기타"));
        // A raw fragment that ends the cell without a value: the emptied number.
        if (i == 3)
            cells[QStringLiteral("B7")] = QByteArray("/>");
        if (i == 4)
            cells[QStringLiteral("C8")] = QByteArray(R"( t="str"><f>IF(B8&gt;0,"",B8)</f><v></v></c>)");
        // Names are padded to two digits, 학교01 to 학교12, and row counts run from 2 to 4.
        h.add(QStringLiteral("학교%1.xlsx").arg(i, 2, 10, QLatin1Char('0')), cells, 2 + i % 3);
    }
    const ValueCheckOutcome outcome = h.press();
    EXPECT_EQ(outcome.flaggedCount, 0);
    EXPECT_TRUE(outcome.findings.isEmpty());
    EXPECT_EQ(h.lines, (QStringList{kStart, kCleanSummary, kEnd}));
}

// The first form is judged as any other: where most forms hold numbers, its texts and empty texts
// are reported too; a place where two forms of three hold texts is no number place.
TEST(ValueCheck, TheFirstFormIsJudgedByWhatMostFormsHold)
{
    ValueHarness h;
    h.context.settings.sumRange = QStringLiteral("B7:E10");
    // E9 holds text in two of three forms, so it is no number place and neither text is reported;
    // C7 and D8 differ only in the first form and are reported.
    h.add(QStringLiteral("학교1.xlsx"), {{QStringLiteral("C7"), fixtures::inlineText(QStringLiteral("1,234"))},
                                         {QStringLiteral("D8"), fixtures::inlineText(QString())},
                                         {QStringLiteral("E9"), fixtures::inlineText(QStringLiteral("없음"))}});
    h.add(QStringLiteral("학교2.xlsx"), {{QStringLiteral("E9"), fixtures::inlineText(QStringLiteral("해당 없음"))}});
    h.add(QStringLiteral("학교3.xlsx"));
    const ValueCheckOutcome outcome = h.press();
    EXPECT_EQ(
        h.cellLines(),
        (QStringList{QStringLiteral("학교1.xlsx C7: 글자 '1,234' (숫자 1234로 읽힘): 합계에 숫자 1234로 더해집니다"),
                     QStringLiteral("학교1.xlsx D8: 빈 글자: 합계에 숫자 0으로 더해집니다")}));
    // The first form, entry 0, is the one flagged.
    EXPECT_EQ(outcome.flaggedEntries, QList<int>{0});
}

// A workbook saved by a script: many formulas without values and one word. The word comes first in
// the log, which caps the lines; the outcome keeps every finding for the window.
TEST(ValueCheck, WordsComeBeforeFormulasWithoutValuesAndTheOutcomeKeepsThemAll)
{
    ValueHarness h;
    h.context.settings.dataRange = QStringLiteral("A7:E12");
    h.context.settings.sumRange = QStringLiteral("B7:E12");
    // Six data rows, matching the ranges A7:E12 and B7:E12.
    h.add(QStringLiteral("학교1.xlsx"), {}, 6);
    std::map<QString, QByteArray> cells;
    for (int r = 7; r <= 12; ++r)
        for (const char* c : {"B", "C", "D", "E"})
            cells[QString::fromLatin1(c) + QString::number(r)] = fixtures::formulaWithoutValue("ROW()*2");
    // E12 becomes a word, leaving 23 formulas without values and one word in 학교2.
    cells[QStringLiteral("E12")] = fixtures::inlineText(QStringLiteral("abc"));
    h.add(QStringLiteral("학교2.xlsx"), cells, 6);
    h.add(QStringLiteral("학교3.xlsx"), {}, 6);

    const ValueCheckOutcome outcome = h.press();

    const QStringList lines = h.cellLines();
    // 24 findings with 4 left over means the cap shows 20 lines, plus one line for the rest.
    ASSERT_EQ(lines.size(), kMaxValueLinesPerWorkbook + 1);
    EXPECT_EQ(lines.first(), QStringLiteral("학교2.xlsx E12: 글자 'abc': 합계가 #VALUE! 오류가 됩니다"));
    EXPECT_EQ(lines.at(1),
              QStringLiteral("학교2.xlsx B7: 값이 없는 수식 =ROW()*2: 빈 셀로 붙여넣어져 합계에서 빠집니다"));
    EXPECT_EQ(lines.last(), QStringLiteral("학교2.xlsx: 그 밖에 4개의 셀이 더 있습니다"));
    ASSERT_EQ(outcome.findings.size(), 24);
    // The word comes first; the formulas follow row by row from B7, so the last is D12, since E12
    // is the word.
    EXPECT_EQ(outcome.findings.first().cell, QStringLiteral("E12"));
    EXPECT_EQ(outcome.findings.last().cell, QStringLiteral("D12"));
    // The cell count covers every finding, not only the lines shown.
    EXPECT_EQ(outcome.cellCount, 24);
}

TEST(ValueCheck, CapsLinesPerWorkbookAndReportsUnreadableWorkbooks)
{
    ValueHarness h;
    h.context.settings.dataRange = QStringLiteral("A7:E12");
    h.context.settings.sumRange = QStringLiteral("B7:E12");
    h.add(QStringLiteral("학교1.xlsx"), {}, 6);
    std::map<QString, QByteArray> texts;
    for (int r = 7; r <= 12; ++r)
        for (const char* c : {"B", "C", "D", "E"})
            texts[QString::fromLatin1(c) + QString::number(r)] = fixtures::inlineText(QStringLiteral("x"));
    h.add(QStringLiteral("학교2.xlsx"), texts, 6);
    // A name with no file behind it.
    h.context.aggregationList << QStringLiteral("없음.xlsx");
    fixtures::writeValueForm(h.data + QStringLiteral("/다른시트.xlsx"), QStringLiteral("Sheet1"), {}, 6);
    h.context.aggregationList << QStringLiteral("다른시트.xlsx");

    const ValueCheckOutcome outcome = h.press();

    const QStringList cells = h.cellLines();
    // 20 capped cell lines, one line for the rest, then one line per unreadable workbook.
    ASSERT_EQ(cells.size(), 23);
    EXPECT_EQ(cells.at(0), QStringLiteral("학교2.xlsx B7: 글자 'x': 합계가 #VALUE! 오류가 됩니다"));
    EXPECT_EQ(cells.at(20), QStringLiteral("학교2.xlsx: 그 밖에 4개의 셀이 더 있습니다"));
    // The missing-file line carries the full path; the sheet line only the file name.
    EXPECT_EQ(cells.at(21), h.data + QStringLiteral("/없음.xlsx파일이 존재하지 않습니다"));
    EXPECT_EQ(cells.at(22), QStringLiteral("다른시트.xlsx파일에 [현황] 이름의 시트가 없습니다!"));
    // Unreadable workbooks are flagged too, but the cell count still counts only the 24 cells.
    EXPECT_EQ(outcome.flaggedEntries, (QList<int>{1, 2, 3}));
    EXPECT_EQ(outcome.cellCount, 24);
}

TEST(ValueCheck, RefusesWithAMessageAndNoLogLine)
{
    struct Case {
        const char* name;
        AggregationMethod method;
        const char* sumRange;
        bool emptyList;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty list", AggregationMethod::A, "C7:E10", true, "검사할 파일을 선택하여 옮겨 놓으십시오!"},
        {"bad sum range", AggregationMethod::A, "C7:", false, "수식 적용할 범위 설정이 잘못되었습니다"},
        {"method C without sums", AggregationMethod::C, "", false, "합산할 범위를 지정하지 않아 검사할 셀이 없습니다"},
        {"method D", AggregationMethod::D, "", false, "취합방법 D는 수정중입니다."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueHarness h;
        h.context.settings.method = c.method;
        h.context.settings.sumRange = QString::fromUtf8(c.sumRange);
        if (!c.emptyList)
            h.add(QStringLiteral("학교1.xlsx"));
        const ValueCheckOutcome outcome = h.press();
        EXPECT_FALSE(outcome.checked);
        EXPECT_EQ(h.dialogs.texts(), QStringList{QString::fromUtf8(c.message)});
        // A refusal writes not even the start line.
        EXPECT_TRUE(h.lines.isEmpty());
    }
}

TEST(ValueCheck, WhatATextReadsAs)
{
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    // Commas count only in groups of three digits after the first group; full-width digits and
    // comma, a leading apostrophe, surrounding spaces (the ideographic one included) and a
    // trailing unit are passed over; a percent divides by 100.
    const std::vector<Case> cases = {
        {"1,234", 1234},
        {"1,234,567.5", 1234567.5},
        {"  12 ", 12},
        {"１，２３４", 1234},
        {"'42", 42},
        {"12명", 12},
        {"3.5 kg", 3.5},
        {"-7", -7},
        {"50%", 0.5},
        {"\u3000８", 8},
        {"12,34", std::nullopt},
        {"1,2345", std::nullopt},
        {"없음", std::nullopt},
        {"1-2", std::nullopt},
        {"", std::nullopt},
        {"12.5.3", std::nullopt},
        {"-", std::nullopt},
        {",5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> read = numberReadFrom(QString::fromUtf8(c.text));
        // Asserting first means the value is dereferenced only when both sides hold one.
        ASSERT_EQ(read.has_value(), c.number.has_value());
        if (read) {
            // EXPECT_DOUBLE_EQ allows the rounding of 1234567.5 and 0.5 within four units in the
            // last place.
            EXPECT_DOUBLE_EQ(*read, *c.number);
        }
    }
}

} // namespace
} // namespace gatherly::testing
