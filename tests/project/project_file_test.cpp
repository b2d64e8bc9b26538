#include "project/project_file.h"
#include "project/project_session.h"
#include "core/ansi_codepage.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace gatherly;
using gatherly::testing::FixedClock;
using gatherly::testing::TempFolder;

namespace {

ProjectSettings everyFieldSet()
{
    ProjectSettings s;
    s.projectName = QStringLiteral("똠방각하 학교 현황");
    s.dataFolder = QStringLiteral("/home/사용자/자료");
    s.fileCount = QStringLiteral("12");
    s.method = AggregationMethod::E;
    s.rangeMode = 1;
    s.sheetName = QStringLiteral("학교현황");
    s.titleRange = QStringLiteral("A1:P6");
    s.dataRange = QStringLiteral("A7, B5:F10, P10");
    s.sumRange = QStringLiteral("C7:P10");
    s.existingResultFile = QStringLiteral("/tmp/기존.xlsx");
    s.resultSheetName = QStringLiteral("결과");
    s.completedFile = QStringLiteral("/tmp/완료.xlsx");
    return s;
}

QByteArray lines(const QStringList& texts)
{
    QString joined;
    for (const QString& t : texts)
        joined += t + QStringLiteral("\r\n");
    return toAnsi(joined);
}

} // namespace

TEST(ProjectFile, SaveThenLoadGivesBackAllTwelveFieldsInCodePage949)
{
    TempFolder dir;
    const QString path = dir.filePath(QStringLiteral("survey.gly"));
    const ProjectSettings saved = everyFieldSet();
    writeProjectFile(path, saved);

    const QByteArray bytes = TempFolder::read(path);
    // 똠 is 8C 63 in code page 949; every line ends in CR LF, no byte-order mark.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x8C\x63", 2)));
    EXPECT_EQ(bytes.count("\r\n"), 12);
    EXPECT_EQ(bytes.count('\n'), 12);
    EXPECT_TRUE(bytes.contains("\r\n4\r\n1\r\n"));

    const ProjectFileResult loaded = readProjectFile(path);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.settings, saved);
}

TEST(ProjectFile, EmptyFieldsAreEmptyLinesAndLineBreaksNeverShiftLines)
{
    ProjectSettings s;
    s.projectName = QStringLiteral("둘\r\n째");
    EXPECT_EQ(projectFileBytes(s), lines({"둘 째", "", "", "0", "0", "", "A1:", "", "", "", "", ""}));
}

struct LineCase {
    const char* name;
    QStringList fileLines;
    AggregationMethod methodBefore;
    int modeBefore;
    bool ok;
    int failedLine;
    AggregationMethod method;
    int mode;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectFileLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProjectFileLines, MethodAndModeConversions)
{
    const LineCase& c = GetParam();
    TempFolder dir;
    const QString path = dir.write(QStringLiteral("p.gly"), lines(c.fileLines));
    ProjectSettings before;
    before.projectName = QStringLiteral("이전");
    before.sheetName = QStringLiteral("이전시트");
    before.method = c.methodBefore;
    before.rangeMode = c.modeBefore;

    const ProjectFileResult r = readProjectFile(path, before);
    EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
    EXPECT_EQ(r.failedLine, c.failedLine);
    EXPECT_EQ(r.settings.method, c.method);
    EXPECT_EQ(r.settings.rangeMode, c.mode);
    // Lines before the failing one are taken; lines after it are not.
    EXPECT_EQ(r.settings.projectName, c.fileLines.value(0));
    if (!c.ok) {
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(r.settings.sheetName, QStringLiteral("이전시트"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectFileLines,
    ::testing::Values(
        LineCase{"line4_is_3_selects_D",
                 {"p", "d", "", "3", "0", "s"},
                 AggregationMethod::A,
                 0,
                 true,
                 0,
                 AggregationMethod::D,
                 0},
        LineCase{"line4_is_7_keeps_method",
                 {"p", "d", "", "7", "0", "s"},
                 AggregationMethod::C,
                 0,
                 true,
                 0,
                 AggregationMethod::C,
                 0},
        LineCase{"line4_negative_keeps_method",
                 {"p", "d", "", "-1", "1"},
                 AggregationMethod::B,
                 0,
                 true,
                 0,
                 AggregationMethod::B,
                 1},
        LineCase{"mode_2_gives_1", {"p", "d", "", "1", "2"}, AggregationMethod::A, 0, true, 0, AggregationMethod::B, 1},
        LineCase{
            "mode_5_keeps_mode", {"p", "d", "", "0", "5"}, AggregationMethod::A, 1, true, 0, AggregationMethod::A, 1},
        LineCase{"three_lines_fail_at_4", {"p", "d", ""}, AggregationMethod::C, 1, false, 4, AggregationMethod::C, 1},
        LineCase{
            "four_lines_fail_at_5", {"p", "d", "", "4"}, AggregationMethod::A, 1, false, 5, AggregationMethod::E, 1},
        LineCase{"text_in_line_4_fails",
                 {"p", "d", "", "B", "0"},
                 AggregationMethod::A,
                 0,
                 false,
                 4,
                 AggregationMethod::A,
                 0},
        LineCase{"fraction_in_line_5_fails",
                 {"p", "d", "", "2", "0.5"},
                 AggregationMethod::A,
                 0,
                 false,
                 5,
                 AggregationMethod::C,
                 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ProjectFile, MissingLinesReadEmptyAndExtraLinesAreIgnored)
{
    TempFolder dir;
    const QString shortPath = dir.write(QStringLiteral("short.gly"), lines({"p", "d", "", "1", "0", "시트"}));
    ProjectSettings before = everyFieldSet();
    const ProjectFileResult r = readProjectFile(shortPath, before);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.settings.sheetName, QStringLiteral("시트"));
    EXPECT_EQ(r.settings.titleRange, QString());
    EXPECT_EQ(r.settings.completedFile, QString());

    QStringList long14 = {"p", "d", "", "1", "0", "s", "t", "r", "u", "x", "y", "z", "extra", "more"};
    const ProjectFileResult l = readProjectFile(dir.write(QStringLiteral("long.gly"), lines(long14)));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.settings.completedFile, QStringLiteral("z"));
}

TEST(ProjectFile, UnreadableFileChangesNothing)
{
    TempFolder dir;
    const ProjectSettings before = everyFieldSet();
    const ProjectFileResult r = readProjectFile(dir.filePath(QStringLiteral("없음.gly")), before);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedLine, 0);
    EXPECT_TRUE(r.error.contains(QStringLiteral("없음.gly")));
    // The reason in the program's own Korean, not the system's English.
    EXPECT_TRUE(r.error.endsWith(QStringLiteral(": 파일이나 폴더가 없습니다"))) << r.error.toStdString();
    EXPECT_EQ(r.settings, before);
}

// A data folder written relative to the project file's folder is the folder it names from there, so
// a copied install reads its own Example/; an absolute or empty one stays as written.
TEST(ProjectFile, RelativeDataFolderIsResolvedFromTheProjectFolder)
{
    TempFolder dir;
    dir.mkdir(QStringLiteral("Project"));
    const QString project = dir.filePath(QStringLiteral("Project/p.gly"));
    const struct {
        QString written;
        QString read;
    } cases[] = {
        {QStringLiteral("../Example"), dir.filePath(QStringLiteral("Example"))},
        {QStringLiteral("자료"), dir.filePath(QStringLiteral("Project/자료"))},
        {QStringLiteral("./a/../자료"), dir.filePath(QStringLiteral("Project/자료"))},
        {QStringLiteral("/home/사용자/자료"), QStringLiteral("/home/사용자/자료")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        QFile::remove(project);
        dir.write(QStringLiteral("Project/p.gly"),
                  lines({QStringLiteral("p"), c.written, QString(), QStringLiteral("0"), QStringLiteral("0")}));
        const ProjectFileResult r = readProjectFile(project);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.settings.dataFolder, c.read);
    }
}

TEST(ProjectFile, FailedSaveKeepsThePreviousFile)
{
    TempFolder dir;
    const QString path = dir.filePath(QStringLiteral("keep.gly"));
    writeProjectFile(path, everyFieldSet());
    const QByteArray before = TempFolder::read(path);

    // A file-size limit makes the write fail part-way, also for a user whom permissions do not stop.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tiny = old;
    tiny.rlim_cur = 16;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    ProjectSettings changed = everyFieldSet();
    changed.projectName = QStringLiteral("바뀐 이름");
    EXPECT_THROW(writeProjectFile(path, changed), IoError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(TempFolder::read(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"keep.gly"}));
    EXPECT_THROW(writeProjectFile(dir.filePath(QStringLiteral("no/such/folder/x.gly")), changed), IoError);
}

TEST(ProjectFile, LogPathReplacesTheLastFourCharacters)
{
    EXPECT_EQ(logFilePathFor(QStringLiteral("/work/survey.gly")), QStringLiteral("/work/survey.log"));
    EXPECT_EQ(logFilePathFor(QStringLiteral("/work/survey.txt")), QStringLiteral("/work/survey.log"));
    EXPECT_EQ(logFilePathFor(QStringLiteral("ab")), QStringLiteral(".log"));
}

TEST(ProjectSession, SaveCreatesThenAppendsProjectLinesOnlyToTheFile)
{
    TempFolder dir;
    FixedClock clock;
    const QString log = dir.filePath(QStringLiteral("survey.log"));
    const QString first = recordProjectSave(log, QStringLiteral("똠 조사"), clock);
    EXPECT_EQ(first, QStringLiteral("2015-03-01 14:05:09 똠 조사 프로젝트 생성\r\n"));
    clock.advance(61);
    const QString second = recordProjectSave(log, QStringLiteral("똠 조사"), clock);
    EXPECT_TRUE(second.endsWith(QStringLiteral("2015-03-01 14:06:10 똠 조사 프로젝트 수정\r\n")));
    EXPECT_EQ(TempFolder::read(log), toAnsi(second));
}

TEST(ProjectSession, LoadCreatesAMissingLogAndReadsAnExistingOne)
{
    TempFolder dir;
    const QString path = dir.filePath(QStringLiteral("survey.gly"));
    writeProjectFile(path, everyFieldSet());

    ProjectLoad load = loadProject(path);
    ASSERT_TRUE(load.file.ok);
    EXPECT_EQ(load.logFilePath, dir.filePath(QStringLiteral("survey.log")));
    EXPECT_TRUE(QFileInfo::exists(load.logFilePath));
    EXPECT_EQ(QFileInfo(load.logFilePath).size(), 0);
    EXPECT_TRUE(load.logText.isEmpty());
    EXPECT_TRUE(load.logError.isEmpty());

    // A log that carries a byte-order mark is read as what the mark says.
    dir.write(QStringLiteral("survey.log"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("줄 하나\r\n").toUtf8());
    load = loadProject(path);
    EXPECT_EQ(load.logText, QStringLiteral("줄 하나\r\n"));
}

TEST(ProjectSession, LogThatCannotBeCreatedIsReportedAfterTheSettingsAreRead)
{
    TempFolder dir;
    const QString path = dir.filePath(QStringLiteral("survey.gly"));
    writeProjectFile(path, everyFieldSet());
    dir.mkdir(QStringLiteral("survey.log")); // a folder stands where the log should be
    const ProjectLoad load = loadProject(path);
    EXPECT_TRUE(load.file.ok);
    EXPECT_FALSE(load.logError.isEmpty());
    EXPECT_THROW(recordProjectSave(load.logFilePath, QStringLiteral("x"), FixedClock()), IoError);
}
