// Forms as schools return them, with a remarks column ("비고", inside the data block) that
// respondents fill with a few words in random rows: under every method, 300 unchanged forms give no
// line, and each change of the form gives exactly the one line that names it.

#include "tests/form_compare/compare_harness.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace gatherly::testing {
namespace {

struct MethodCase {
    const char* name;
    AggregationMethod method;
    const char* dataRange;
    // Method B's returns are as long as each school needs: 1 to 30 data rows.
    bool varyingLengths = false;
};

void PrintTo(const MethodCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemarkedForms : public ::testing::TestWithParam<MethodCase> {
protected:
    void SetUp() override
    {
        h.context.settings.method = GetParam().method;
        h.context.settings.dataRange = QString::fromUtf8(GetParam().dataRange);
        h.context.settings.sumRange = QStringLiteral("C7:P36");
    }

    static fixtures::ReportFormOptions remarked(int seed, int dataRows = 30)
    {
        fixtures::ReportFormOptions options = CompareHarness::school(seed);
        options.dataRows = dataRows;
        options.remarksSeed = unsigned(seed);
        return options;
    }

    static QString name(int i) { return QStringLiteral("학교%1.xlsx").arg(i, 3, 10, QLatin1Char('0')); }

    CompareHarness h;
};

TEST_P(RemarkedForms, UnchangedFormsGiveNoLine)
{
    for (int i = 1; i <= 300; ++i)
        h.add(name(i), remarked(i, GetParam().varyingLengths ? 1 + (i * 7) % 30 : 30));

    const FormCompareOutcome outcome = h.press();

    EXPECT_EQ(h.differenceLines(), QStringList());
    EXPECT_EQ(outcome.differingCount, 0);
    EXPECT_EQ(h.lines.at(h.lines.size() - 2), QStringLiteral("첫 파일(학교001.xlsx)과 서식이 다른 파일이 없습니다"));
}

TEST_P(RemarkedForms, EachChangeIsTheOneLineNamingIt)
{
    struct Change {
        std::function<void(fixtures::ReportFormOptions&)> apply;
        QString line; // after the file name
    };
    const std::vector<Change> changes = {
        {[](auto& o) { o.insertedRowAfter = 3; }, QStringLiteral(": 10행 아래에 행 1개가 삽입되었습니다")},
        {[](auto& o) {
             o.insertedRowAfter = 3;
             o.insertedRowCount = 2;
         },
         QStringLiteral(": 10행 아래에 행 2개가 삽입되었습니다")},
        {[](auto& o) { o.insertedColumnAfter = 2; }, QStringLiteral(": C열 오른쪽에 열 1개가 삽입되었습니다")},
        {[](auto& o) { o.deletedRowAt = 5; }, QStringLiteral(": 12행이 삭제되었습니다")},
        {[](auto& o) { o.renamedHeading = QStringLiteral("남학생"); },
         QStringLiteral(" D6: 제목 글자가 다릅니다 (첫 파일: \"남\", 이 파일: \"남학생\")")},
        {[](auto& o) { o.shortTotalRow = 3; },
         QStringLiteral(" P10: 수식이 다릅니다 (첫 파일: =SUM(C10:N10), 이 파일: =SUM(C10:M10))")},
        {[](auto& o) { o.groupHeadingLastColumn = 11; },
         QStringLiteral(" C5: 병합 범위가 다릅니다 (첫 파일: C5:N5 병합, 이 파일: C5:L5 병합)")},
    };
    // Each change on a few returns whose remarks stand in other rows.
    const int copies = 3;
    h.add(name(1), remarked(1));
    QStringList expected;
    int i = 2;
    for (const Change& change : changes)
        for (int copy = 0; copy < copies; ++copy, ++i) {
            fixtures::ReportFormOptions options = remarked(i);
            change.apply(options);
            expected << h.add(name(i), options) + change.line;
        }

    const FormCompareOutcome outcome = h.press();

    EXPECT_EQ(h.differenceLines(), expected);
    EXPECT_EQ(outcome.differingCount, int(changes.size()) * copies);
}

INSTANTIATE_TEST_SUITE_P(Methods, RemarkedForms,
                         ::testing::Values(MethodCase{"A", AggregationMethod::A, "A7:P36"},
                                           MethodCase{"B", AggregationMethod::B, "A7:ALL", true},
                                           MethodCase{"C", AggregationMethod::C, ""},
                                           MethodCase{"E", AggregationMethod::E, "A1:P6, B7:B36, P7:P36"}),
                         [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gatherly::testing
