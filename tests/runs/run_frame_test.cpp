// The run driver and the frame the methods share: refusals before anything starts, the range checks,
// the save flows with the in-use and protected targets, the preview hooks and a failing log file.

#include "tests/runs/run_harness.h"

#include "runs/run_frame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

const QString kEnd = QStringLiteral("------------->>프로젝트 종료<<-----------------");

TEST(RunDriver, EmptyListIsRefusedWithoutQuestionOrRefresh)
{
    RunHarness h;
    h.press();
    EXPECT_EQ(h.dialogs.texts(), QStringList{QStringLiteral("취합할 파일을 선택하여 옮겨 놓으십시오!")});
    EXPECT_EQ(h.refreshes, 0);
    EXPECT_TRUE(h.lines().isEmpty());
    EXPECT_TRUE(h.progress.gauges.empty());
}

TEST(RunDriver, NoStartsNothingButResetsProgressAndRefreshes)
{
    RunHarness h;
    h.addSmallForms(2);
    h.dialogs.answerNo();
    h.press();
    EXPECT_EQ(h.dialogs.texts(), QStringList{QStringLiteral("프로젝트를 실행할까요?")});
    EXPECT_EQ(h.progress.gauges, std::vector<int>{0});
    EXPECT_EQ(h.progress.counters, QStringList{QString()});
    EXPECT_EQ(h.refreshes, 1);
    EXPECT_TRUE(h.lines().isEmpty());
    EXPECT_FALSE(h.objects.ResultApp);
}

struct RangeCase {
    const char* name;
    AggregationMethod method;
    const char* title;
    const char* data;
    const char* sum;
    const char* message;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RangeCheck : public ::testing::TestWithParam<RangeCase> {};

// A refused range shows its box and nothing else happens: no log line, no instance.
TEST_P(RangeCheck, RefusesBeforeAnythingStarts)
{
    const RangeCase& c = GetParam();
    RunHarness h(c.method);
    h.addSmallForms(1);
    h.context.settings.titleRange = QString::fromUtf8(c.title);
    h.context.settings.dataRange = QString::fromUtf8(c.data);
    h.context.settings.sumRange = QString::fromUtf8(c.sum);
    h.dialogs.answerYes();
    h.press();
    EXPECT_EQ(h.dialogs.messages(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_TRUE(h.lines().isEmpty());
    EXPECT_FALSE(h.objects.ResultApp);
    EXPECT_EQ(h.refreshes, 1);
}

const char* const kTitle = "타이틀 범위 설정이 잘못되었습니다";
const char* const kData = "Data 범위 설정이 잘못되었습니다";
const char* const kSum = "수식 적용할 범위 설정이 잘못되었습니다";
constexpr auto A = AggregationMethod::A;
constexpr auto B = AggregationMethod::B;

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeCheck,
    ::testing::Values(RangeCase{"A_TitleIncomplete", A, "A1:", "A7:P10", "", kTitle},    // incomplete default
                      RangeCase{"A_TitlePastIV", A, "A1:IW6", "A7:P10", "", kTitle},     // past the 256 columns
                      RangeCase{"A_TitleWithoutColumn", A, "1:6", "A7:P10", "", kTitle}, // no column at all
                      RangeCase{"A_DataWithoutLastRow", A, "A1:P6", "A7:P", "", kData},
                      RangeCase{"A_DataRowWithStop", A, "A1:P6", "A7:P1.5", "", kData},
                      RangeCase{"A_DataUpwards", A, "A1:P6", "A10:P7", "", kData}, // rows upwards
                      RangeCase{"A_SumWithoutLastRow", A, "A1:P6", "A7:P10", "C7:P", kSum},
                      RangeCase{"A_SumRightOfData", A, "A1:P6", "A7:P10", "C7:Q10", kSum}, // outside the data columns
                      RangeCase{"A_SumAboveData", A, "A1:P6", "A7:P10", "C5:P10", kSum},   // above the data rows
                      RangeCase{"A_SumTallerThanBlock", A, "A1:P6", "A7:P10", "C7:P11", kSum}, // taller than a block
                      RangeCase{"B_TitleIncomplete", B, "A1:", "A7:ALL", "", kTitle},
                      RangeCase{"B_DataWithoutColon", B, "A1:P6", "A7", "", kData}, // no colon
                      RangeCase{"B_DataWithoutFirstCell", B, "A1:P6", ":ALL", "", kData},
                      RangeCase{"B_DataPastIV", B, "A1:P6", "IW7:ALL", "", kData},
                      RangeCase{"B_DataRowZero", B, "A1:P6", "A0:ALL", "", kData}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

struct SaveHarness : RunHarness {
    SaveHarness()
    {
        addSmallForms(1);
        context.settings.sumRange.clear();
    }
    QString chosen(const QString& name) const { return temp.filePath(name); }
};

TEST(SaveResult, ChosenFreeTargetIsSavedAndOpened)
{
    SaveHarness h;
    const QString target = h.chosen(QStringLiteral("결과.xlsx"));
    h.dialogs.answerYes().answerPath(target);
    h.press();
    EXPECT_EQ(h.runLines().mid(h.runLines().size() - 3),
              (QStringList{QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요"),
                           target + QStringLiteral("으로 저장하였습니다."), kEnd}));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(h.opener.opened(), QStringList{target});
    EXPECT_TRUE(h.resultFiles().isEmpty());
}

// Targets that must not be written over: the message, then the time-stamped name; the target keeps
// its bytes.
TEST(SaveResult, InUseOrProtectedTargetsGetTheMessageAndTheTimeStampedName)
{
    struct Case {
        const char* name;
        std::function<QString(SaveHarness&)> prepare;
    };
    const std::vector<Case> cases{
        {"LibreOffice lock file",
         [](SaveHarness& h) {
             const QString target = h.temp.write(QStringLiteral("열린파일.xlsx"), "open elsewhere");
             h.temp.write(QStringLiteral(".~lock.열린파일.xlsx#"), "user,host");
             return target;
         }},
        {"office owner file",
         [](SaveHarness& h) {
             const QString target = h.temp.write(QStringLiteral("보고.xlsx"), "open elsewhere");
             h.temp.write(QStringLiteral("~$보고.xlsx"), "owner");
             return target;
         }},
        {"listed source workbook", [](SaveHarness& h) { return h.dataFolder() + QStringLiteral("/학교1.xlsx"); }},
        {"project log file", [](SaveHarness& h) { return h.context.protectedPaths.at(1); }},
        {"project file through ..", [](SaveHarness& h) { return h.dataFolder() + QStringLiteral("/../학교현황.gly"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h;
        const QString target = c.prepare(h);
        const QByteArray before = TempFolder::read(target);
        h.dialogs.answerYes().answerPath(target);
        h.press();
        EXPECT_EQ(h.dialogs.messages(), QStringList{target + QStringLiteral(" 파일이 실행중입니다!")});
        if (target == h.log.logFilePath())
            EXPECT_FALSE(TempFolder::read(target).startsWith("PK")); // still the log, grown by the run
        else
            EXPECT_EQ(TempFolder::read(target), before);
        EXPECT_EQ(h.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
        EXPECT_EQ(h.runLines().mid(h.runLines().size() - 2),
                  (QStringList{h.stampedResult() + QStringLiteral("파일로 저장하였습니다."), kEnd}));
    }
}

TEST(SaveResult, XlsChoiceIsSavedAsXlsx)
{
    SaveHarness h;
    const QString chosen = h.chosen(QStringLiteral("옛형식.xls"));
    h.dialogs.answerYes().answerPath(chosen);
    h.press();
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_TRUE(QFileInfo::exists(chosen + QLatin1Char('x')));
    EXPECT_TRUE(h.runLines().contains(chosen + QStringLiteral("x으로 저장하였습니다.")));
    EXPECT_EQ(readWithOpenpyxl(chosen + QLatin1Char('x')).value(QStringLiteral("max_row")).toInt(), 10);
}

TEST(SaveResult, TwoRunsInOneSecondKeepBothResults)
{
    SaveHarness h;
    h.dialogs.answerYes().answerCancel().answerYes().answerCancel();
    h.press();
    h.press();
    EXPECT_EQ(h.resultFiles(),
              (QStringList{QStringLiteral("20150301140509.xlsx"), QStringLiteral("20150301140509_2.xlsx")}));
}

// A save that fails tells why (in Korean) and offers the save dialog again, in the documents folder;
// only a cancel there discards the result, with the method's finishing code and no second box.
TEST(SaveResult, FailedSaveIsOfferedAgain)
{
    struct Case {
        const char* name;
        bool firstChosen; // a name in a missing folder, else the dialog cancelled and no Result folder
        bool retryChosen; // a writable name, else cancel
    };
    const Case cases[] = {{"chosen then retried", true, true},
                          {"chosen then cancelled", true, false},
                          {"time-stamped then retried", false, true},
                          {"time-stamped then cancelled", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h;
        const QString failing = c.firstChosen ? h.chosen(QStringLiteral("없는폴더/결과.xlsx")) : h.stampedResult();
        if (!c.firstChosen)
            QDir(h.resultFolder()).removeRecursively();
        const QString retry = h.chosen(QStringLiteral("다시/결과.xlsx"));
        h.temp.mkdir(QStringLiteral("다시"));
        h.dialogs.answerYes();
        if (c.firstChosen)
            h.dialogs.answerPath(failing);
        else
            h.dialogs.answerCancel();
        if (c.retryChosen)
            h.dialogs.answerPath(retry);
        else
            h.dialogs.answerCancel();
        h.press();

        ASSERT_EQ(h.dialogs.messages().size(), 1);
        const QString why = h.dialogs.messages().first();
        EXPECT_TRUE(why.startsWith(failing + QStringLiteral(" 파일로 저장할 수 없습니다: 파일이나 폴더가 없습니다")))
            << why.toStdString();
        const ShownDialog& offered = *h.dialogs.last();
        EXPECT_EQ(offered.kind, ShownDialog::Kind::SaveFile);
        EXPECT_EQ(offered.file.title, QStringLiteral("취합엑셀 파일 저장"));
        EXPECT_EQ(offered.file.fileName, QFileInfo(failing).fileName());
        EXPECT_TRUE(QFileInfo(offered.file.initialFolder).isDir());
        EXPECT_NE(offered.file.initialFolder, h.resultFolder());
        if (c.retryChosen) {
            EXPECT_EQ(h.runLines().mid(h.runLines().size() - 3),
                      (QStringList{QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요"),
                                   retry + QStringLiteral("으로 저장하였습니다."), kEnd}));
            EXPECT_EQ(h.context.savedResultPath, retry);
            EXPECT_EQ(h.opener.opened(), QStringList{retry});
        } else {
            EXPECT_TRUE(h.runLines().at(h.runLines().size() - 2).startsWith(QStringLiteral("A00E08 ") + failing));
            EXPECT_EQ(h.runLines().last(), kEnd);
            EXPECT_TRUE(h.context.savedResultPath.isEmpty());
            EXPECT_FALSE(h.objects.ResultApp);
            EXPECT_FALSE(QFileInfo::exists(retry));
        }
    }
}

// When no desktop program takes the saved result, the log and a question name the file, and Yes
// asks for its folder.
TEST(SaveResult, ResultNobodyOpensIsNamedAndItsFolderOffered)
{
    SaveHarness h;
    h.opener.setResult(false);
    const QString target = h.chosen(QStringLiteral("결과.xlsx"));
    h.dialogs.answerYes().answerPath(target).answerYes();
    h.press();
    EXPECT_EQ(h.runLines().mid(h.runLines().size() - 3),
              (QStringList{target + QStringLiteral("으로 저장하였습니다."),
                           target + QStringLiteral(" 파일을 열 프로그램을 찾지 못했습니다."), kEnd}));
    const QStringList questions = h.dialogs.texts().filter(QStringLiteral("저장된 폴더를 열까요?"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(target));
    EXPECT_EQ(h.opener.opened(), (QStringList{target, h.temp.path()}));
    // This desktop opens no folder either: that is said too.
    ASSERT_EQ(h.dialogs.messages().size(), 1);
    EXPECT_TRUE(h.dialogs.messages().first().startsWith(h.temp.path() + QStringLiteral(" 폴더를 열 수 없습니다. ")));
    EXPECT_TRUE(h.dialogs.messages().first().contains(QStringLiteral("파일 관리자"))) << "and why";
    EXPECT_TRUE(h.objects.ResultApp);
}

// Stopping before the next workbook: a line of its own, both instances let go, nothing saved and no
// save dialog.
TEST(RunFrame, StopEndsBeforeTheNextWorkbookAndSavesNothing)
{
    RunHarness h;
    h.addSmallForms(3);
    int asked = 0;
    h.context.stopRequested = [&asked] { return ++asked > 1; };
    h.dialogs.answerYes();
    h.press();
    const QStringList lines = h.runLines();
    EXPECT_EQ(lines.filter(QStringLiteral("파일을 수행중입니다")).size(), 1);
    EXPECT_EQ(
        lines.mid(lines.size() - 2),
        (QStringList{QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다."), kEnd}));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(h.objects.ResultApp);
    EXPECT_FALSE(h.objects.SourceApp);
    EXPECT_TRUE(h.resultFiles().isEmpty());
    EXPECT_TRUE(h.context.savedResultPath.isEmpty());
    EXPECT_EQ(h.dialogs.texts(), QStringList{QStringLiteral("프로젝트를 실행할까요?")});
    EXPECT_EQ(h.refreshes, 1);
}

TEST(RunFrame, PreviewFollowsTheRunAndClosesWithIt)
{
    RunHarness h;
    h.addSmallForms(3);
    h.context.showProcess = true;
    QList<int> lastRows;
    int closed = 0;
    h.context.showResultSheet = [&](ExcelWorksheet& sheet) {
        lastRows << sheet.range(QStringLiteral("C65536"))->endUpRow();
    };
    h.context.closePreview = [&] { ++closed; };
    h.dialogs.answerYes().answerCancel();
    h.press();
    // After the title, after each of the three blocks, and with the sum block.
    EXPECT_EQ(lastRows, (QList<int>{6, 10, 14, 18, 22}));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(h.runLines().at(1), QStringLiteral("취합완성본 엑셀파일을 실행합니다!"));
}

// A log file that cannot be written reaches the caller; the run's instances do not outlive it and
// the data-folder list is still refreshed.
TEST(RunFrame, LogFailureReleasesInstances)
{
    RunHarness h;
    h.addSmallForms(2);
    // The file goes away once both instances are held.
    h.context.showProcess = true;
    h.context.showResultSheet = [&h](ExcelWorksheet&) { QFile::remove(h.log.logFilePath()); };
    h.dialogs.answerYes();
    EXPECT_THROW(h.press(), LogIoError);
    EXPECT_FALSE(h.objects.ResultApp);
    EXPECT_FALSE(h.objects.SourceApp);
    EXPECT_EQ(h.refreshes, 1);
}

TEST(RunFrame, ResultTargetSuffixes)
{
    EXPECT_EQ(resultTargetFor(QStringLiteral("/a/b.xls")), QStringLiteral("/a/b.xlsx"));
    EXPECT_EQ(resultTargetFor(QStringLiteral("/a/b.XLS")), QStringLiteral("/a/b.XLSx"));
    EXPECT_EQ(resultTargetFor(QStringLiteral("/a/b")), QStringLiteral("/a/b.xlsx"));
    EXPECT_EQ(resultTargetFor(QStringLiteral("/a/b.xlsx")), QStringLiteral("/a/b.xlsx"));
}

// Methods C and E stop the same way before their next workbook.
TEST(RunFrame, StopEndsMethodsCAndEBeforeTheNextWorkbook)
{
    for (const AggregationMethod method : {AggregationMethod::C, AggregationMethod::E}) {
        SCOPED_TRACE(int(method));
        RunHarness h;
        h.addSmallForms(3);
        h.context.settings.method = method;
        h.context.settings.sumRange.clear();
        if (method == AggregationMethod::E)
            h.context.settings.dataRange = QStringLiteral("A1, C7");
        int asked = 0;
        h.context.stopRequested = [&asked] { return ++asked > 1; };
        h.dialogs.answerYes();
        h.press();
        const QStringList lines = h.runLines();
        EXPECT_EQ(lines.filter(QStringLiteral("파일을 수행중입니다")).size(), 1);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.at(lines.size() - 2),
                  QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다."));
        EXPECT_FALSE(h.objects.ResultApp);
        EXPECT_FALSE(h.objects.SourceApp);
        EXPECT_TRUE(h.resultFiles().isEmpty());
        EXPECT_TRUE(h.context.savedResultPath.isEmpty());
    }
}

// A result sheet whose name ends in a blank (or holds the characters XML escapes) is found by the
// name as entered: a later run of B or E appends to the sheet the first run named.
TEST(RunFrame, ExistingResultSheetIsFoundByItsExactName)
{
    for (const AggregationMethod method : {AggregationMethod::B, AggregationMethod::E})
        for (const QString& name : {QStringLiteral("R "), QStringLiteral("& & \" > < ")}) {
            SCOPED_TRACE(int(method));
            SCOPED_TRACE(name.toStdString());
            RunHarness first(method);
            first.addSmallForms(1);
            first.context.settings.resultSheetName = name;
            if (method == AggregationMethod::E)
                first.context.settings.dataRange = QStringLiteral("A1, C7");
            const QString saved = first.temp.filePath(QStringLiteral("결과.xlsx"));
            first.dialogs.answerYes().answerPath(saved);
            first.press();
            ASSERT_EQ(first.context.savedResultPath, saved);
            const int rowsBefore = readWithOpenpyxl(saved, name).value(QStringLiteral("max_row")).toInt();

            RunHarness later(method);
            later.addSmallForms(1);
            later.context.settings.resultSheetName = name;
            later.context.settings.existingResultFile = saved;
            later.context.settings.dataRange = first.context.settings.dataRange;
            later.dialogs.answerYes();
            later.press();
            EXPECT_EQ(later.context.savedResultPath, saved) << later.runLines().join(QLatin1Char('\n')).toStdString();
            const QJsonObject result = readWithOpenpyxl(saved, name);
            EXPECT_EQ(result.value(QStringLiteral("sheets")).toArray().size(), 1);
            EXPECT_GT(result.value(QStringLiteral("max_row")).toInt(), rowsBefore);
            later.collectResults();
        }
}

// An existing result the run cannot write over (a read-only file) keeps its bytes; the message names
// the real cause (a read-only file is no file in use), the rows go to the time-stamped name, and the
// run says it did not update the result (the batch mode's exit status follows it).
TEST(SaveResult, ReadOnlyExistingResultIsNamedAndNotCountedAsUpdated)
{
    RunHarness first(AggregationMethod::B);
    first.addSmallForms(1);
    const QString existing = first.temp.filePath(QStringLiteral("결과.xlsx"));
    first.dialogs.answerYes().answerPath(existing);
    first.press();
    ASSERT_EQ(first.context.savedResultPath, existing);

    RunHarness later(AggregationMethod::B);
    later.addSmallForms(1);
    later.context.settings.existingResultFile = existing;
    later.context.settings.resultSheetName = QStringLiteral("Sheet1");
    ASSERT_TRUE(QFile::setPermissions(existing, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = TempFolder::read(existing);
    later.dialogs.answerYes();
    later.press();
    const QString cause = QStringLiteral("읽기 전용 파일입니다");
    EXPECT_EQ(later.dialogs.messages(), QStringList{existing + QStringLiteral(" 파일에 쓸 수 없습니다: ") + cause});
    EXPECT_EQ(TempFolder::read(existing), before);
    EXPECT_EQ(later.context.existingResultKept, cause);
    EXPECT_EQ(later.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
    EXPECT_TRUE(later.runLines().contains(
        existing + QStringLiteral("파일을 고치지 못했습니다(%1). 취합한 내용은 새 파일로 저장합니다.").arg(cause)))
        << later.runLines().join(QLatin1Char('\n')).toStdString();
    QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace
} // namespace gatherly::testing
