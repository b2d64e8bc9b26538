#include "project/save_checks.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace gatherly;

namespace {

const char* const kBadTitle = "타이틀 범위 지정이 잘못되었습니다!";
const char* const kBadData = "취합할 자료의 범위가 잘못되었습니다!";
const char* const kBadSum = "합산할 범위 지정이 잘못되었습니다!";
const char* const kOutside = "합산할 범위는 취합할 자료의 범위내에 지정하여야 합니다!";
const char* const kNoSumA = "취합할 자료 범위중 합산할 셀 범위가 지정되어 있지 않습니다! 자료 추가만 합니다!";
const char* const kNoSumC = "합산할 셀 범위가 지정되어 있지 않습니다! 자료 추가만 합니다!";

ProjectSettings project(AggregationMethod method, const char* title, const char* data, const char* sum)
{
    ProjectSettings s;
    s.projectName = QStringLiteral("조사");
    s.dataFolder = QStringLiteral("/data");
    s.sheetName = QStringLiteral("Sheet1");
    s.method = method;
    s.titleRange = QString::fromUtf8(title);
    s.dataRange = QString::fromUtf8(data);
    s.sumRange = QString::fromUtf8(sum);
    return s;
}

struct RangeCase {
    AggregationMethod method;
    const char* title;
    const char* data;
    const char* sum;
    QStringList expected; // every box shown, in order
    bool refused;
};

std::ostream& operator<<(std::ostream& os, const RangeCase& c)
{
    return os << "method " << int(c.method) << " title '" << c.title << "' data '" << c.data << "' sum '" << c.sum
              << "'";
}

class RangeChecks : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeChecks, MessagesInOrder)
{
    const RangeCase& c = GetParam();
    const SaveCheckResult r = checkProjectForSave(project(c.method, c.title, c.data, c.sum));
    QStringList shown;
    for (const SaveCheckMessage& m : r.messages)
        shown << m.text;
    EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(r.refused, c.refused);
}

using M = AggregationMethod;
const QStringList kNone;

INSTANTIATE_TEST_SUITE_P(
    MethodA, RangeChecks,
    ::testing::Values(RangeCase{M::A, "A1:P6", "A7:P10", "C7:P10", kNone, false},
                      RangeCase{M::A, "A1:P6", "$A$7:$P$10", "C7:P10", kNone, false},
                      RangeCase{M::A, "A1:P6", "A7:P10", "A7:P10", kNone, false},
                      RangeCase{M::A, " ", "A7:P10", "", {"타이틀 셀 범위가 지정되어 있지 않습니다!"}, true},
                      RangeCase{M::A, "P1:A6", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A6:P1", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A0:P6", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A1:", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A1P6", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A1.5:P6", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A1:IW6", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "1:6", "A7:P10", "", {kBadTitle}, true},
                      RangeCase{M::A, "A1:P6", "", "", {"취합할 자료의 셀 범위가 지정되어 있지 않습니다!"}, true},
                      RangeCase{M::A, "A1:P6", "A7:", "", {kBadData}, true},
                      RangeCase{M::A, "A1:P6", "A7:P99999999999", "", {kBadData}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "", {kNoSumA}, false},
                      RangeCase{M::A, "A1:P6", "A7:P10", "P7:C10", {kBadSum}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "C10:P7", {kBadSum}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "C0:P10", {kBadSum}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "C7:Q10", {kOutside}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "C6:P10", {kOutside}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "C7:P11", {kOutside}, true},
                      RangeCase{M::A, "A1:P6", "A7:P10", "7:10", {kOutside}, true}));

INSTANTIATE_TEST_SUITE_P(
    MethodB, RangeChecks,
    ::testing::Values(RangeCase{M::B, "A1:P6", "A7:ALL", "nonsense", kNone, false},
                      RangeCase{M::B, "A1:P6", "A7:", "", kNone, false},
                      RangeCase{M::B, "A1:P6", "A7:xyz", "", kNone, false},
                      RangeCase{M::B, "A1:P6", "A0:ALL", "", {kBadData}, true},
                      RangeCase{M::B, "A1:P6", "A7", "", {kBadData}, true},
                      RangeCase{M::B, "A1:P6", "", "", {"취합할 자료의 셀 범위가 지정되어 있지 않습니다!"}, true},
                      RangeCase{M::B, "P1:A6", "A7:ALL", "", {kBadTitle}, true}));

INSTANTIATE_TEST_SUITE_P(MethodC, RangeChecks,
                         ::testing::Values(RangeCase{M::C, "", "", "B5:F10", kNone, false},
                                           RangeCase{M::C, "garbage", "garbage", "7:10", kNone, false},
                                           RangeCase{M::C, "", "", "", {kNoSumC}, false},
                                           RangeCase{M::C, "", "", "F5:B10", {kBadSum}, true},
                                           RangeCase{M::C, "", "", "B10:F5", {kBadSum}, true},
                                           RangeCase{M::C, "", "", "B0:F5", {kBadSum}, true},
                                           RangeCase{M::C, "", "", "B5", {kBadSum}, true}));

INSTANTIATE_TEST_SUITE_P(
    MethodE, RangeChecks,
    ::testing::Values(RangeCase{M::E, "", "A7, B5:F10, P10", "", kNone, false},
                      RangeCase{M::E, "", "A7,,B9", "", kNone, false},
                      RangeCase{M::E, "", "zz, 가나", "", kNone, false},
                      RangeCase{M::E, "", "A7, F10:B5", "", {"F10:B5 취합할 자료의 범위가 잘못되었습니다!"}, true},
                      RangeCase{
                          M::E, "", "B5:F10, A0:A3, Q1:P1", "", {"A0:A3 취합할 자료의 범위가 잘못되었습니다!"}, true},
                      RangeCase{M::E, "", "5:10", "", {"5:10 취합할 자료의 범위가 잘못되었습니다!"}, true}));

} // namespace

TEST(SaveChecks, FieldChecksComeFirstInTheirOrder)
{
    ProjectSettings s = project(AggregationMethod::D, "P1:A6", "", "");
    s.projectName.clear();
    EXPECT_EQ(checkProjectForSave(s).refusal(), QStringLiteral("취합방법 \"D\"는 프로그램 수정중입니다."));
    s.method = AggregationMethod::A;
    EXPECT_EQ(checkProjectForSave(s).refusal(), QStringLiteral("프로젝트명(업무명)이 없습니다!"));
    s.projectName = QStringLiteral("\t조사 ");
    s.dataFolder = QStringLiteral("  ");
    EXPECT_EQ(checkProjectForSave(s).refusal(),
              QStringLiteral("취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!"));
    s.dataFolder = QStringLiteral("/data");
    s.sheetName.clear();
    EXPECT_EQ(checkProjectForSave(s).refusal(), QStringLiteral("취합할 시트명을 입력하지 않았습니다!"));
}

TEST(SaveChecks, NotesAreInformationalAndMethodEBlankMovesFocus)
{
    const SaveCheckResult a = checkProjectForSave(project(AggregationMethod::A, "A1:P6", "A7:P10", ""));
    ASSERT_EQ(a.messages.size(), 1);
    EXPECT_EQ(a.messages.first().icon, MessageIcon::Information);
    EXPECT_FALSE(a.focusDataRange);

    const SaveCheckResult e = checkProjectForSave(project(AggregationMethod::E, "", " ", ""));
    EXPECT_TRUE(e.refused);
    EXPECT_TRUE(e.focusDataRange);
    EXPECT_EQ(e.refusal(),
              QStringLiteral("가져올 셀 범위를 지정하지 않았습니다! 여러 개일 경우 쉽표로 구분하여 입력합니다."));
    EXPECT_EQ(e.messages.first().icon, MessageIcon::Error);
}

#include "project/method_form.h"

TEST(MethodForm, TableOfEnabledStatesAndWidths)
{
    struct Row {
        AggregationMethod method;
        bool title, data;
        int dataWidth;
        bool sum;
        int sumWidth;
        bool notice;
    };
    const Row rows[] = {
        {AggregationMethod::A, true, true, 191, true, 191, false},
        {AggregationMethod::B, true, true, 191, false, 191, false},
        {AggregationMethod::C, false, false, 191, true, 191, false},
        {AggregationMethod::D, false, false, 190, true, 620, true},
        {AggregationMethod::E, false, true, 620, false, 190, false},
    };
    for (const Row& r : rows) {
        const MethodForm f = methodForm(r.method);
        SCOPED_TRACE(int(r.method));
        EXPECT_EQ(f.titleEnabled, r.title);
        EXPECT_EQ(f.dataEnabled, r.data);
        EXPECT_EQ(f.dataWidth, r.dataWidth);
        EXPECT_EQ(f.sumEnabled, r.sum);
        EXPECT_EQ(f.sumWidth, r.sumWidth);
        EXPECT_EQ(f.notice.isEmpty(), !r.notice);
    }
    EXPECT_EQ(methodForm(AggregationMethod::D).notice, QStringLiteral("취합방법 D는 수정중입니다."));
}

TEST(MethodForm, TitleCompletion)
{
    struct Case {
        AggregationMethod method;
        const char* title;
        const char* data;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {AggregationMethod::A, "A1:P6", "", QStringLiteral("A7:")},
        {AggregationMethod::B, "A1:P6", " ", QStringLiteral("A7:ALL")},
        {AggregationMethod::A, "b2:k5", "", QStringLiteral("B6:")},
        {AggregationMethod::A, "$C$3:$F$9", "", QStringLiteral("C10:")},
        {AggregationMethod::A, "A1:", "", std::nullopt},
        {AggregationMethod::A, "A1P6", "", std::nullopt},
        {AggregationMethod::A, "A1:P6.5", "", std::nullopt},
        {AggregationMethod::A, "A1:P2147483647", "", std::nullopt},
        {AggregationMethod::A, "  ", "", std::nullopt},
        {AggregationMethod::A, "A1:P6", "A7:P10", std::nullopt},
        {AggregationMethod::C, "A1:P6", "", std::nullopt},
        {AggregationMethod::D, "A1:P6", "", std::nullopt},
        {AggregationMethod::E, "A1:P6", "", std::nullopt},
    };
    for (const Case& c : cases) {
        ProjectSettings s;
        s.method = c.method;
        s.titleRange = QString::fromUtf8(c.title);
        s.dataRange = QString::fromUtf8(c.data);
        EXPECT_EQ(completedDataRange(s), c.expected) << c.title;
    }
}
