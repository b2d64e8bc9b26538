// Runs read the next workbooks while they paste one: what the log, the result and the instances show
// stays what a run that reads each workbook at its turn shows.

#include "runs/run_frame.h"
#include "xlsx/xlsx_automation.h"
#include "tests/runs/run_harness.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace gatherly::testing {
namespace {

// The end line (method C has its own).
const QString kEndWords = QStringLiteral("프로젝트 종료");

QString working(const RunHarness& h, const QString& file)
{
    return h.dataFolder() + QLatin1Char('/') + file + QStringLiteral("파일을 수행중입니다");
}

struct MethodCase {
    const char* name;
    AggregationMethod method;
    const char* dataRange;   // nullptr: the harness's range for the method
    const char* failureCode; // the start of the line that names a workbook that cannot be read
};

void PrintTo(const MethodCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadAheadRun : public ::testing::TestWithParam<MethodCase> {
protected:
    void SetUp() override
    {
        h = std::make_unique<RunHarness>(GetParam().method);
        if (GetParam().dataRange)
            h->context.settings.dataRange = QString::fromUtf8(GetParam().dataRange);
    }
    // Writes bytes that are no workbook under the name of the list entry `file`.
    void spoil(const QString& file) const
    {
        QFile f(h->dataFolder() + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("this is no workbook at all");
    }
    // What opening `file` fails with when nothing reads ahead.
    QString reasonToday(const QString& file) const
    {
        auto engine = createXlsxAutomation();
        try {
            engine->createApplication()->openWorkbook(h->dataFolder() + QLatin1Char('/') + file);
        } catch (const AutomationError& e) {
            return e.message();
        }
        return {};
    }
    QStringList linesNaming(const QString& file) const { return h->runLines().filter(file); }

    std::unique_ptr<RunHarness> h;
};

// Workbook 2 of 5 cannot be read while 3 to 5 can: the run ends at 2 with 2's line and reason, and
// nothing of 3 (read ahead meanwhile) shows in the log or the result.
TEST_P(ReadAheadRun, FailureAtOneWorkbookIsReportedAtItsTurnWithTheNextReadable)
{
    h->addSmallForms(5);
    spoil(QStringLiteral("학교2.xlsx"));
    const QString reason = reasonToday(QStringLiteral("학교2.xlsx"));
    ASSERT_FALSE(reason.isEmpty());
    h->dialogs.answerYes();
    h->press();

    const QStringList lines = h->runLines();
    const qsizetype at = lines.indexOf(working(*h, QStringLiteral("학교2.xlsx")));
    ASSERT_GE(at, 0) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(lines.size(), at + 1);
    EXPECT_TRUE(lines.at(at + 1).startsWith(QString::fromUtf8(GetParam().failureCode)))
        << lines.at(at + 1).toStdString();
    EXPECT_TRUE(lines.contains(reason) || lines.at(at + 1).contains(reason) ||
                GetParam().method == AggregationMethod::E)
        << lines.join(QLatin1Char('\n')).toStdString();
    for (const char* later : {"학교3", "학교4", "학교5"})
        EXPECT_TRUE(linesNaming(QString::fromUtf8(later)).isEmpty()) << later;
    EXPECT_TRUE(lines.last().contains(kEndWords)) << lines.last().toStdString();
    EXPECT_TRUE(h->resultFiles().isEmpty());
    EXPECT_TRUE(h->context.savedResultPath.isEmpty());
    EXPECT_FALSE(h->objects.SourceApp);
    EXPECT_EQ(h->context.failure->workbook, QStringLiteral("학교2.xlsx"));
}

// Stopped before workbook 3 while the reader has filled its queue with 3 and the next: the stop line,
// nothing of 3 on, nothing saved, both instances let go.
TEST_P(ReadAheadRun, StopWithTheQueueFullSavesNothing)
{
    h->addSmallForms(8);
    int asked = 0;
    h->context.stopRequested = [&asked] {
        if (++asked < 3)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the reader fills its queue
        return true;
    };
    h->dialogs.answerYes();
    h->press();

    const QStringList lines = h->runLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(lines.size() - 2), kRunStoppedLine);
    EXPECT_TRUE(lines.last().contains(kEndWords)) << lines.last().toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("파일을 수행중입니다")),
              (QStringList{working(*h, QStringLiteral("학교1.xlsx")), working(*h, QStringLiteral("학교2.xlsx"))}));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(h->resultFiles().isEmpty());
    EXPECT_FALSE(h->objects.SourceApp);
    EXPECT_FALSE(h->objects.ResultApp);
}

// A list of one workbook: nothing to read ahead past it; the run saves its result.
TEST_P(ReadAheadRun, ListOfOneWorkbook)
{
    h->addSmallForms(1);
    const QString saved = h->temp.filePath(QStringLiteral("하나.xlsx"));
    h->dialogs.answerYes().answerPath(saved);
    h->press();

    const QStringList lines = h->runLines();
    EXPECT_TRUE(lines.contains(working(*h, QStringLiteral("학교1.xlsx"))));
    EXPECT_FALSE(h->context.failure) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(h->context.savedResultPath, saved);
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(lines.last().contains(kEndWords)) << lines.last().toStdString();
    h->collectResults();
}

// Every workbook of the list fails to open: the run ends at the first, as it would without reading
// ahead, with the engine's own reason.
TEST_P(ReadAheadRun, WorkbooksFailingToOpenOneAfterAnother)
{
    h->addSmallForms(4);
    for (int i = 1; i <= 4; ++i)
        spoil(QStringLiteral("학교%1.xlsx").arg(i));
    h->dialogs.answerYes();
    h->press();

    const QStringList lines = h->runLines();
    for (const char* later : {"학교2", "학교3", "학교4"})
        EXPECT_TRUE(linesNaming(QString::fromUtf8(later)).isEmpty()) << later;
    EXPECT_FALSE(linesNaming(QStringLiteral("학교1")).isEmpty());
    EXPECT_TRUE(lines.last().contains(kEndWords)) << lines.last().toStdString();
    EXPECT_TRUE(h->resultFiles().isEmpty());
    ASSERT_TRUE(h->context.failure);
    EXPECT_EQ(h->context.failure->workbook, QStringLiteral("학교1.xlsx"));
}

INSTANTIATE_TEST_SUITE_P(Methods, ReadAheadRun,
                         ::testing::Values(MethodCase{"A", AggregationMethod::A, nullptr, "A00E05 학교2.xlsx"},
                                           MethodCase{"B", AggregationMethod::B, nullptr, "B00E04 학교2.xlsx"},
                                           MethodCase{"C", AggregationMethod::C, nullptr, "C00E03 "},
                                           MethodCase{"E", AggregationMethod::E, "C7, D8:E9", "E00E04 학교2.xlsx"}),
                         [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gatherly::testing
