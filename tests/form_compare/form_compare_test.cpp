// The form comparison over generated report forms: one kind of change per row and method, each found
// at its cell, values never reported; unreadable workbooks, the line cap, progress and refusals.

#include "tests/form_compare/compare_harness.h"
#include "tests/support/qt_printers.h"
#include "workbooks/form_compare_shape.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace gatherly::testing {
namespace {

// One changed form per case: change is applied to school 2 only, while schools 1 and 3 stay as
// generated.
struct ChangeCase {
    const char* name;
    AggregationMethod method;
    const char* dataRange;
    std::function<void(fixtures::ReportFormOptions&)> change;
    // Every difference line of the changed workbook, in order; empty: the change is outside what the
    // method reads.
    QStringList expected;
};

// Lets gtest print the case by its name instead of raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FormChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FormChange, IsReportedAtItsCellAndTheUnchangedCopyIsNot)
{
    const ChangeCase& c = GetParam();
    CompareHarness h;
    h.context.settings.method = c.method;
    h.context.settings.dataRange = QString::fromUtf8(c.dataRange);
    // School 1 is the first file, which every other workbook is compared against. School 3 is an
    // unchanged copy that must give no line.
    h.add(QStringLiteral("학교1.xlsx"), CompareHarness::school(1));
    fixtures::ReportFormOptions changed = CompareHarness::school(2);
    c.change(changed);
    h.add(QStringLiteral("학교2.xlsx"), changed);
    h.add(QStringLiteral("학교3.xlsx"), CompareHarness::school(3));

    const FormCompareOutcome outcome = h.press();

    // No dialog may open during a comparison that finds differences.
    EXPECT_TRUE(h.dialogs.shown().empty());
    EXPECT_EQ(h.differenceLines(), c.expected);
    // differingCount counts workbooks, so a case with three lines (A_deleted_row) still gives 1.
    EXPECT_EQ(outcome.differingCount, c.expected.isEmpty() ? 0 : 1);
    // differingEntries holds 0-based list positions; 학교2 is position 1.
    EXPECT_EQ(outcome.differingEntries, c.expected.isEmpty() ? QList<int>() : QList<int>{1});
    EXPECT_EQ(h.lines.last(), kEnd);
    // The summary is always the line before the end marker.
    EXPECT_EQ(
        h.lines.at(h.lines.size() - 2),
        c.expected.isEmpty()
            ? QStringLiteral("첫 파일(학교1.xlsx)과 서식이 다른 파일이 없습니다")
            : QStringLiteral("첫 파일(학교1.xlsx)과 서식이 다르거나 읽을 수 없는 파일이 1개 있습니다. 확인하세요!"));
}

const QString kOverwrittenTotal =
    QStringLiteral("학교2.xlsx P9: 수식 대신 값이 들어 있습니다 (첫 파일: =SUM(C9:N9), 이 파일: %1)");

// The expected value of the overwritten P9. Data row 2 (row 9, since data starts at row 7) is
// summed over the twelve columns C to N, the range of the first file's =SUM(C9:N9). The sum is
// printed with 15 significant digits in 'g' form, which the comparer must match.
QString overwrittenTotalOfSchool2()
{
    double sum = 0;
    for (int c = 0; c < 12; ++c)
        sum += fixtures::reportFormNumber(CompareHarness::school(2), 2, c);
    return kOverwrittenTotal.arg(QString::number(sum, 'g', 15));
}

// The same unmerged-heading line is expected under methods A, B and C.
const QString kUnmerged =
    QStringLiteral("학교2.xlsx A5:A6: 병합이 풀려 있습니다 (첫 파일: A5:A6 병합, 이 파일: 병합 없음)");
// Widths as the file stores them, with the writer's padding (9.75 and 20 characters typed).
const QString kWiderC = QStringLiteral("학교2.xlsx C열: 열 너비가 다릅니다 (첫 파일: 10.43, 이 파일: 20.71)");

// The default school has four data rows, 7 to 10, hence A7:P10. Option indices are 0-based from
// row 7 and column A: insertedRowAfter 1 reports row 8, deletedRowAt 1 row 8, insertedColumnAfter
// 2 column C, and swappedRowAt 1 row 8 moved to 9. A column of 10.5 instead of 9.75 gives no line,
// while 20 does. Method B treats extra rows as normal, and method E ignores the unlisted A5:A6
// merge.
INSTANTIATE_TEST_SUITE_P(Forms, FormChange,
                         ::testing::Values(
                             ChangeCase{"A_unchanged_copy", AggregationMethod::A, "A7:P10", [](auto&) {}, {}},
                             // Rows and columns inserted, deleted or moved: one line each, and nothing they explain.
                             ChangeCase{"A_inserted_row",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.insertedRowAfter = 1; },
                                        {QStringLiteral("학교2.xlsx: 8행 아래에 행 1개가 삽입되었습니다")}},
                             ChangeCase{"A_deleted_row_inside",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.deletedRowAt = 1; },
                                        {QStringLiteral("학교2.xlsx: 8행이 삭제되었습니다")}},
                             ChangeCase{"A_inserted_column",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.insertedColumnAfter = 2; },
                                        {QStringLiteral("학교2.xlsx: C열 오른쪽에 열 1개가 삽입되었습니다")}},
                             ChangeCase{"A_swapped_rows",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.swappedRowAt = 1; },
                                        {QStringLiteral("학교2.xlsx: 첫 파일의 8행이 9행으로 옮겨졌습니다")}},
                             ChangeCase{"C_inserted_row",
                                        AggregationMethod::C,
                                        "",
                                        [](auto& o) { o.insertedRowAfter = 0; },
                                        {QStringLiteral("학교2.xlsx: 7행 아래에 행 1개가 삽입되었습니다")}},
                             ChangeCase{"A_overwritten_formula",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.overwrittenTotalRow = 2; },
                                        {overwrittenTotalOfSchool2()}},
                             ChangeCase{"A_unmerged_heading",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.unmergedHeading = true; },
                                        {kUnmerged}},
                             ChangeCase{"A_narrower_merged_heading",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.groupHeadingLastColumn = 11; },
                                        {QStringLiteral("학교2.xlsx C5: 병합 범위가 다릅니다 (첫 파일: C5:N5 병합, 이 "
                                                        "파일: C5:L5 병합)")}},
                             ChangeCase{"A_extra_rows_below",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.extraRowsBelow = 2; },
                                        {QStringLiteral("학교2.xlsx A11:P12: 자료 범위 아래에 자료가 있습니다 (첫 "
                                                        "파일: 10행까지, 이 파일: 12행까지)")}},
                             ChangeCase{
                                 "A_renamed_heading",
                                 AggregationMethod::A,
                                 "A7:P10",
                                 [](auto& o) { o.renamedHeading = QStringLiteral("남학생"); },
                                 {QStringLiteral(
                                     "학교2.xlsx D6: 제목 글자가 다릅니다 (첫 파일: \"남\", 이 파일: \"남학생\")")}},
                             ChangeCase{"A_wider_column",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.columnCWidth = 20; },
                                        {kWiderC}},
                             ChangeCase{"A_slightly_wider_column",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.columnCWidth = 10.5; },
                                        {}},
                             ChangeCase{
                                 "A_deleted_row",
                                 AggregationMethod::A,
                                 "A7:P10",
                                 [](auto& o) { o.dataRows = 3; },
                                 {QStringLiteral("학교2.xlsx A10:P10: 자료 범위의 마지막 행이 비어 있습니다 (첫 파일: "
                                                 "10행까지, 이 파일: 9행까지)"),
                                  QStringLiteral("학교2.xlsx P10: 수식 대신 값이 들어 있습니다 (첫 파일: "
                                                 "=SUM(C10:N10), 이 파일: 빈 셀)"),
                                  QStringLiteral("학교2.xlsx 10행: 행 높이가 다릅니다 (첫 파일: 17.25, 이 파일: 15)")}},
                             // Method B takes every row down to the last used one: added rows are its normal case.
                             ChangeCase{"B_extra_rows_below",
                                        AggregationMethod::B,
                                        "A7:ALL",
                                        [](auto& o) { o.extraRowsBelow = 2; },
                                        {}},
                             ChangeCase{"B_unmerged_heading",
                                        AggregationMethod::B,
                                        "A7:ALL",
                                        [](auto& o) { o.unmergedHeading = true; },
                                        {kUnmerged}},
                             ChangeCase{"B_overwritten_formula",
                                        AggregationMethod::B,
                                        "A7:ALL",
                                        [](auto& o) { o.overwrittenTotalRow = 2; },
                                        {overwrittenTotalOfSchool2()}},
                             // Method C compares the whole sheet: the texts above the data and the row labels are the
                             // form.
                             ChangeCase{
                                 "C_renamed_heading",
                                 AggregationMethod::C,
                                 "",
                                 [](auto& o) { o.renamedHeading = QStringLiteral("남학생"); },
                                 {QStringLiteral(
                                     "학교2.xlsx D6: 제목 글자가 다릅니다 (첫 파일: \"남\", 이 파일: \"남학생\")")}},
                             ChangeCase{
                                 "C_reworded_title_and_label",
                                 AggregationMethod::C,
                                 "",
                                 [](auto& o) {
                                     // Method C compares the whole sheet, so the changed title in
                                     // A1 is reported.
                                     o.renamedTitle = QStringLiteral("2026학년도 학교 현황");
                                     // Label row 0 is row 7, so the label in B7 changes.
                                     o.renamedLabelRow = 0;
                                 },
                                 {QStringLiteral(
                                      "학교2.xlsx A1: 제목 글자가 다릅니다 (첫 파일: \"2026학년도 학교 현황 보고서\", "
                                      "이 파일: \"2026학년도 학교 현황\")"),
                                  QStringLiteral(
                                      "학교2.xlsx B7: 행 이름이 다릅니다 (첫 파일: \"1반\", 이 파일: \"1반(합반)\")")}},
                             // A total that leaves out a column, the classic broken return.
                             ChangeCase{"A_short_total",
                                        AggregationMethod::A,
                                        "A7:P10",
                                        [](auto& o) { o.shortTotalRow = 3; },
                                        {QStringLiteral("학교2.xlsx P10: 수식이 다릅니다 (첫 파일: =SUM(C10:N10), 이 "
                                                        "파일: =SUM(C10:M10))")}},
                             ChangeCase{"C_overwritten_formula",
                                        AggregationMethod::C,
                                        "",
                                        [](auto& o) { o.overwrittenTotalRow = 2; },
                                        {overwrittenTotalOfSchool2()}},
                             ChangeCase{"C_unmerged_heading",
                                        AggregationMethod::C,
                                        "",
                                        [](auto& o) { o.unmergedHeading = true; },
                                        {kUnmerged}},
                             // Method E reads the listed cells only.
                             ChangeCase{"E_overwritten_listed_cell",
                                        AggregationMethod::E,
                                        "A7, C8:D9, P9",
                                        [](auto& o) { o.overwrittenTotalRow = 2; },
                                        {overwrittenTotalOfSchool2()}},
                             ChangeCase{"E_wider_listed_column",
                                        AggregationMethod::E,
                                        "A7, C8:D9, P9",
                                        [](auto& o) { o.columnCWidth = 20; },
                                        {kWiderC}},
                             // Texts and a formula changed in the listed cells are said as such, never as rows
                             // inserted.
                             ChangeCase{"E_reworded_listed_cells",
                                        AggregationMethod::E,
                                        "A1, D6, B7, P10",
                                        [](auto& o) {
                                            // Each change here hits one listed cell. The four
                                            // expected lines follow the listed order A1, D6, B7,
                                            // P10, which is also the sheet's row order.
                                            o.renamedTitle = QStringLiteral("2026학년도 학교 현황");
                                            // The heading is at D6.
                                            o.renamedHeading = QStringLiteral("남학생");
                                            // Label row 0 is B7.
                                            o.renamedLabelRow = 0;
                                            // Data row 3 is row 10. Its total now ends at M
                                            // instead of N, so the formula differs without any row
                                            // counting as inserted.
                                            o.shortTotalRow = 3;
                                        },
                                        {QStringLiteral("학교2.xlsx A1: 제목 글자가 다릅니다 (첫 파일: \"2026학년도 "
                                                        "학교 현황 보고서\", "
                                                        "이 파일: \"2026학년도 학교 현황\")"),
                                         QStringLiteral("학교2.xlsx D6: 제목 글자가 다릅니다 (첫 파일: \"남\", 이 "
                                                        "파일: \"남학생\")"),
                                         QStringLiteral("학교2.xlsx B7: 행 이름이 다릅니다 (첫 파일: \"1반\", 이 파일: "
                                                        "\"1반(합반)\")"),
                                         QStringLiteral("학교2.xlsx P10: 수식이 다릅니다 (첫 파일: =SUM(C10:N10), 이 "
                                                        "파일: =SUM(C10:M10))")}},
                             ChangeCase{"E_unmerged_unlisted_heading",
                                        AggregationMethod::E,
                                        "A7, C8:D9, P9",
                                        [](auto& o) { o.unmergedHeading = true; },
                                        {}}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// The first form's formula as the other should hold it once rows and columns were inserted or deleted
// around it: here row 3 deleted and two rows inserted below row 5, column B deleted and one column
// inserted right of D, within a grid of rows 1..8 and columns A..F.
TEST(FormCompare, FormulasMoveWithTheRowsAndColumnsInsertedAndDeleted)
{
    using namespace form_compare_detail;
    // Index is the first form's 0-based row and value the other form's 0-based row, with -1 for
    // deleted. First row 3 is gone, rows 4 and 5 become 3 and 4, and rows 6 to 8 become 7 to 9,
    // two rows lower.
    const std::vector<int> rowMap = {0, 1, -1, 2, 3, 6, 7, 8}; // first index -> other index
    // First column B is deleted, C and D move to B and C, and E and F stay, leaving one new column
    // between other C and E.
    const std::vector<int> colMap = {0, -1, 1, 2, 4, 5};
    // AxisMap takes each map by address, so the vectors are declared first and outlive rows and
    // cols.
    const AxisMap rows{1, 1, &rowMap};
    const AxisMap cols{1, 1, &colMap};
    const struct {
        const char* first;
        const char* moved;
    } cases[] = {
        {"=SUM(C7:F7)", "=SUM(B8:F8)"},               // a row below the insertion, columns around it
        {"=SUM(A1:A8)", "=SUM(A1:A9)"},               // a deleted row and two inserted inside
        {"=SUM(A3:A5)", "=SUM(A3:A4)"},               // the deleted first row: the range starts below
        {"=SUM(B1:D1)", "=SUM(B1:C1)"},               // the deleted first column likewise
        {"=$D$5*2", "=$C$4*2"},                       // absolute references move too
        {"=A10+참고!A10", "=A11+참고!A10"},           // below the grid by what it gained; another sheet stays
        {"=A3", "=#REF!"},                            // a single cell deleted
        {"=SUM(D:E)+SUM(6:6)", "=SUM(C:E)+SUM(7:7)"}, // whole columns and rows
        {"=IF(A1=\"B2\",1,0)", "=IF(A1=\"B2\",1,0)"}, // a text that looks like a reference
    };
    // Traced: A1:A8 becomes A1:A9 because row 8 maps to 9. A3:A5 becomes A3:A4 because row 3 is
    // deleted, so the start moves to first row 4, now 3. A10 lies below the grid and moves by the
    // net gain of one row. D:E becomes C:E because D maps to C and E stays. A lone deleted cell
    // becomes #REF!.
    for (const auto& c : cases)
        EXPECT_EQ(movedFormula(QString::fromUtf8(c.first), rows, cols), QString::fromUtf8(c.moved)) << c.first;
    // Normalising uppercases references and function names and removes spaces outside quotes; the
    // quoted text keeps its case and spaces.
    EXPECT_EQ(normalisedFormula(QStringLiteral("=sum( c7 : n7 )&\" a b\"")), QStringLiteral("=SUM(C7:N7)&\" a b\""));
}

// The reverse of the unmerged case: the first file lacks the merge, and the line says so from the
// other side.
TEST(FormCompare, AMergeTheFirstWorkbookLacksIsReported)
{
    CompareHarness h;
    fixtures::ReportFormOptions unmerged = CompareHarness::school(1);
    unmerged.unmergedHeading = true;
    h.add(QStringLiteral("학교1.xlsx"), unmerged);
    h.add(QStringLiteral("학교2.xlsx"), CompareHarness::school(2));

    h.press();

    EXPECT_EQ(h.differenceLines(),
              QStringList{QStringLiteral(
                  "학교2.xlsx A5:A6: 첫 파일에 없는 병합이 있습니다 (첫 파일: 병합 없음, 이 파일: A5:A6 병합)")});
}

// List order: 학교1 (the first file), a missing file, a text file named .xlsx, a workbook without
// the expected sheet, and a matching 학교5. The three bad entries are positions 1, 2 and 3.
TEST(FormCompare, UnreadableWorkbooksAreCountedSelectedAndDoNotStopTheLoop)
{
    CompareHarness h;
    h.add(QStringLiteral("학교1.xlsx"), CompareHarness::school(1));
    h.context.aggregationList << QStringLiteral("없는파일.xlsx");
    h.temp.write(QStringLiteral("data/글.xlsx"), "not a workbook");
    h.context.aggregationList << QStringLiteral("글.xlsx");
    fixtures::ReportFormOptions other = CompareHarness::school(4);
    other.sheetName = QStringLiteral("다른시트");
    h.add(QStringLiteral("학교4.xlsx"), other);
    h.add(QStringLiteral("학교5.xlsx"), CompareHarness::school(5));

    const FormCompareOutcome outcome = h.press();

    const QStringList lines = h.differenceLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    // Only the missing-file line carries the data folder path, and no space separates the name
    // from the message.
    EXPECT_EQ(lines.at(0), h.data + QStringLiteral("/없는파일.xlsx파일이 존재하지 않습니다"));
    // Only the prefix is fixed; the rest is the engine's own error text.
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("글.xlsx파일을 열 수 없습니다. "))) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("학교4.xlsx파일에 [학교현황] 이름의 시트가 없습니다!"));
    EXPECT_EQ(outcome.differingEntries, (QList<int>{1, 2, 3}));
    EXPECT_EQ(h.lines.at(h.lines.size() - 2),
              QStringLiteral("첫 파일(학교1.xlsx)과 서식이 다르거나 읽을 수 없는 파일이 3개 있습니다. 확인하세요!"));
    // Five entries, so the gauge steps by 20 from 0. The counter starts empty and then shows
    // done/total after each entry.
    EXPECT_EQ(h.progress.gauges, (std::vector<int>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(h.progress.counters, (QStringList{QString(), "1/5", "2/5", "3/5", "4/5", "5/5"}));
    // Every workbook it opened is closed again and the instance quit.
    EXPECT_EQ(h.automation.callCount(QStringLiteral("Close")), 3);
    EXPECT_EQ(h.automation.callCount(QStringLiteral("Quit")), 1);
}

// With the first entry unreadable there is no reference form, so 학교1 is never compared. The
// summary still names the missing file as the first file and counts it at position 0.
TEST(FormCompare, AnUnreadableFirstWorkbookEndsTheComparison)
{
    CompareHarness h;
    h.context.aggregationList << QStringLiteral("없는파일.xlsx");
    h.add(QStringLiteral("학교1.xlsx"), CompareHarness::school(1));

    const FormCompareOutcome outcome = h.press();

    EXPECT_EQ(h.lines, (QStringList{kStart, h.data + QStringLiteral("/없는파일.xlsx파일이 존재하지 않습니다"),
                                    QStringLiteral("첫 파일을 읽을 수 없어 서식을 비교할 수 없습니다."),
                                    QStringLiteral("첫 파일(없는파일.xlsx)과 서식이 다르거나 읽을 수 없는 파일이 1개 "
                                                   "있습니다. 확인하세요!"),
                                    kEnd}));
    EXPECT_EQ(outcome.differingEntries, QList<int>{0});
}

// 학교1 has thirty data rows and 학교2 only four. That gives one empty-rows line, 26 missing totals
// and 26 row heights, 53 in all; the first 20 are shown and the last line reports the 33 others.
TEST(FormCompare, AtMostTwentyLinesPerWorkbookThenHowManyMore)
{
    CompareHarness h;
    h.context.settings.dataRange = QStringLiteral("A7:P36");
    fixtures::ReportFormOptions full = CompareHarness::school(1);
    full.dataRows = 30;
    h.add(QStringLiteral("학교1.xlsx"), full);
    // Four rows where thirty are expected: the empty rows, 26 missing totals and 26 row heights.
    h.add(QStringLiteral("학교2.xlsx"), CompareHarness::school(2));

    h.press();

    const QStringList lines = h.differenceLines();
    // The cap's lines plus the one line that reports the remainder.
    ASSERT_EQ(lines.size(), kMaxDifferenceLinesPerWorkbook + 1);
    EXPECT_EQ(lines.first(),
              QStringLiteral(
                  "학교2.xlsx A11:P36: 자료 범위의 마지막 행이 비어 있습니다 (첫 파일: 36행까지, 이 파일: 10행까지)"));
    EXPECT_EQ(lines.last(), QStringLiteral("학교2.xlsx: 그 밖에 33개의 차이가 더 있습니다"));
}

// Each refusal shows exactly one message, reports compared as false and writes no log line, not
// even the start marker.
TEST(FormCompare, RefusalsComeBeforeAnyLogLine)
{
    struct Refusal {
        const char* name;
        std::function<void(CompareHarness&)> setUp;
        QString message;
    };
    const std::vector<Refusal> refusals = {
        {"empty list", [](CompareHarness&) {}, QStringLiteral("비교할 파일을 선택하여 옮겨 놓으십시오!")},
        {"bad title", [](CompareHarness& h) { h.context.settings.titleRange = QStringLiteral("A1:"); },
         QStringLiteral("타이틀 범위 설정이 잘못되었습니다")},
        {"bad cell list",
         [](CompareHarness& h) {
             h.context.settings.method = AggregationMethod::E;
             // The blank item between the commas makes the method E cell list invalid.
             h.context.settings.dataRange = QStringLiteral("A7, ,P10");
         },
         QStringLiteral("Data 범위 설정이 잘못되었습니다")},
        {"no engine",
         [](CompareHarness& h) {
             // The first CreateObject call fails, and its message is appended to the refusal text.
             h.automation.failOn(QStringLiteral("CreateObject"), 1, QStringLiteral("메모리가 부족합니다"));
         },
         QStringLiteral("서식을 비교할 엑셀 엔진을 시작할 수 없습니다. 메모리가 부족합니다")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        CompareHarness h;
        // Every case except the empty list gets one entry, so only its own setUp causes the
        // refusal.
        if (std::string(r.name) != "empty list")
            h.context.aggregationList << QStringLiteral("학교1.xlsx");
        r.setUp(h);
        const FormCompareOutcome outcome = h.press();
        EXPECT_FALSE(outcome.compared);
        EXPECT_EQ(h.dialogs.messages(), QStringList{r.message});
        EXPECT_TRUE(h.lines.isEmpty());
    }
}

} // namespace
} // namespace gatherly::testing
