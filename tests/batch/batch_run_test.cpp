// The batch mode through the real executable: the example project of the README, exit statuses, and
// every log line on standard output.

#include "tests/runs/run_harness.h"
#include "tests/support/run_program.h"
#include "project/project_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

using BatchResult = ProgramResult;

BatchResult runGatherly(const QStringList& arguments)
{
    return runProgram(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
}

// A copy of the portable install's Example/ and Project/ in a temporary folder, the project pointing
// at the copy: the runs write Result/ and the log, which must not touch the build tree.
struct ExampleCopy {
    ExampleCopy()
    {
        example = temp.mkdir(QStringLiteral("Example"));
        temp.mkdir(QStringLiteral("Project"));
        project = temp.filePath(QStringLiteral("Project/Example.gly"));
        fixtures::writeExampleWorkbooks(example);
        fixtures::writeExampleProject(temp.filePath(QStringLiteral("Project")), example);
    }
    // The method B project of the portable install: same workbooks, data A7:ALL, no sum block.
    QString projectB() const { return temp.filePath(QStringLiteral("Project/Example-B.gly")); }
    TempFolder temp;
    QString example;
    QString project;
};

QStringList exampleSchools()
{
    return {QStringLiteral("가람초등학교"), QStringLiteral("나래초등학교"), QStringLiteral("다솜초등학교"),
            QStringLiteral("라온초등학교"), QStringLiteral("마루초등학교")};
}

// The result read by openpyxl holds every value of every source's data block, in list order.
void expectEverySourceValue(const QString& result, const QString& example, const QStringList& order)
{
    const QJsonObject out = readWithOpenpyxl(result);
    const QJsonObject cells = out.value(QStringLiteral("cells")).toObject();
    int row = 7;
    for (const QString& school : order) {
        const QJsonObject source =
            readWithOpenpyxl(example + QLatin1Char('/') + school + QStringLiteral(".xlsx"), QStringLiteral("학교현황"))
                .value(QStringLiteral("cells"))
                .toObject();
        for (int r = 7; r <= 10; ++r, ++row)
            for (char column = 'A'; column <= 'P'; ++column) {
                const QString from = QChar::fromLatin1(column) + QString::number(r);
                const QString to = QChar::fromLatin1(column) + QString::number(row);
                EXPECT_EQ(cells.value(to).toObject().value(QStringLiteral("v")),
                          source.value(from).toObject().value(QStringLiteral("v")))
                    << school.toStdString() << " " << to.toStdString();
            }
    }
}

TEST(BatchMode, MethodAOnTheExampleProjectWithOut)
{
    ExampleCopy copy;
    const QString out = copy.temp.filePath(QStringLiteral("취합.xlsx"));
    const BatchResult run = runGatherly({QStringLiteral("--run"), copy.project, QStringLiteral("--out"), out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    expectEverySourceValue(out, copy.example, exampleSchools());

    // Standard output carries every log line, the log file the same lines.
    QStringList printed = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : printed)
        line = line.mid(20);
    EXPECT_EQ(printed.first(), QStringLiteral("---------------프로젝트 실행-------------------"));
    EXPECT_TRUE(printed.contains(out + QStringLiteral("으로 저장하였습니다.")));
    EXPECT_EQ(printed.last(), QStringLiteral("------------->>프로젝트 종료<<-----------------"));
    const QString logged =
        QString::fromLocal8Bit(TempFolder::read(copy.temp.filePath(QStringLiteral("Project/Example.log"))));
    EXPECT_EQ(logged.count(QStringLiteral("\r\n")), printed.size());
}

TEST(BatchMode, MethodBWithNamedWorkbooksAndTimeStampedName)
{
    ExampleCopy copy;
    const BatchResult run = runGatherly({QStringLiteral("--run"), copy.projectB(), QStringLiteral("마루초등학교.xlsx"),
                                         copy.example + QStringLiteral("/가람초등학교.xlsx")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList results = QDir(copy.example + QStringLiteral("/Result")).entryList(QDir::Files);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}\\.xlsx$")).match(results.first()).hasMatch());
    expectEverySourceValue(copy.example + QStringLiteral("/Result/") + results.first(), copy.example,
                           {QStringLiteral("마루초등학교"), QStringLiteral("가람초등학교")});
    EXPECT_TRUE(run.out.contains(QStringLiteral("저장을 취소하였습니다!")));
}

TEST(BatchMode, ExitStatuses)
{
    ExampleCopy copy;
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
    };
    const std::vector<Case> cases{
        {"no project", {QStringLiteral("--run")}, 2},
        {"unknown option", {QStringLiteral("--run"), copy.project, QStringLiteral("--fast")}, 2},
        {"unreadable project", {QStringLiteral("--run"), copy.temp.filePath(QStringLiteral("없음.gly"))}, 2},
        {"workbook outside the data folder", {QStringLiteral("--run"), copy.project, QStringLiteral("/tmp/x.xlsx")}, 2},
        {"missing workbook ends with errors",
         {QStringLiteral("--run"), copy.project, QStringLiteral("없는학교.xlsx")},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchResult run = runGatherly(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty() && c.exitCode == 2);
    }
    // A result that cannot be written is reported with its reason and not tried again.
    const BatchResult unwritable = runGatherly({QStringLiteral("--run"), copy.project, QStringLiteral("--out"),
                                                copy.temp.filePath(QStringLiteral("없는폴더/결과.xlsx"))});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains(QStringLiteral("파일이나 폴더가 없습니다"))) << unwritable.err.toStdString();
    EXPECT_TRUE(unwritable.out.contains(QStringLiteral("A00E08 ")));
    const BatchResult failed = runGatherly({QStringLiteral("--run"), copy.project, QStringLiteral("없는학교.xlsx")});
    EXPECT_TRUE(failed.out.contains(
        QStringLiteral("A00E01 없는학교.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!")));
    EXPECT_TRUE(QDir(copy.example + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
}

// An existing result the run was to update but cannot write over (a read-only file) keeps its
// bytes and is named with its cause; the rows go to a time-stamped file, and the run exits 1: the
// result it was asked to update is unchanged.
TEST(BatchMode, ExistingResultNotUpdatedIsNoSuccess)
{
    ExampleCopy copy;
    const QString existing = copy.temp.filePath(QStringLiteral("existing.xlsx"));
    ASSERT_EQ(runGatherly({QStringLiteral("--run"), copy.projectB(), QStringLiteral("--out"), existing}).exitCode, 0);
    ProjectFileResult project = readProjectFile(copy.projectB());
    ASSERT_TRUE(project.ok) << project.error.toStdString();
    project.settings.existingResultFile = existing;
    project.settings.resultSheetName = QStringLiteral("Sheet1");
    writeProjectFile(copy.projectB(), project.settings);
    ASSERT_TRUE(QFile::setPermissions(existing, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = TempFolder::read(existing);

    const BatchResult run = runGatherly({QStringLiteral("--run"), copy.projectB()});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_EQ(TempFolder::read(existing), before);
    EXPECT_TRUE(run.out.contains(existing + QStringLiteral("파일을 고치지 못했습니다(읽기 전용 파일입니다)")))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("읽기 전용 파일입니다"))) << run.err.toStdString();
    EXPECT_EQ(QDir(copy.example + QStringLiteral("/Result")).entryList(QDir::Files).size(), 1);
}

// The example project names its data folder relative to itself: a copy of the install, moved
// elsewhere, reads and saves in its own Example/.
TEST(BatchMode, MovedInstallUsesItsOwnExampleFolder)
{
    ExampleCopy copy;
    const QString moved = copy.temp.filePath(QStringLiteral("옮긴곳"));
    ASSERT_TRUE(QDir().mkpath(moved));
    ASSERT_TRUE(QDir().rename(copy.example, moved + QStringLiteral("/Example")));
    ASSERT_TRUE(QDir().rename(copy.temp.filePath(QStringLiteral("Project")), moved + QStringLiteral("/Project")));
    const BatchResult run = runGatherly({QStringLiteral("--run"), moved + QStringLiteral("/Project/Example.gly")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QDir(moved + QStringLiteral("/Example/Result")).entryList(QDir::Files).size(), 1);
}

// SIGTERM (or SIGINT) during a run stops it before the next workbook: its own line, the end line,
// nothing saved, exit status 1.
TEST(BatchMode, TerminateStopsTheRunWithoutSaving)
{
    ExampleCopy copy;
    QStringList arguments{QStringLiteral("--run"), copy.project};
    // Long enough that the signal arrives while workbooks are still being read.
    for (int i = 0; i < 2000; ++i)
        arguments << QStringLiteral("가람초등학교.xlsx");
    QProcess process;
    process.start(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
    QByteArray out;
    while (!out.contains(QStringLiteral("파일을 수행중입니다").toUtf8()) && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains(QStringLiteral("파일을 수행중입니다").toUtf8()));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2)
                    .endsWith(QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다.")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("------------->>프로젝트 종료<<-----------------")));
    EXPECT_LT(lines.filter(QStringLiteral("파일을 수행중입니다")).size(), 2000);
    EXPECT_TRUE(QDir(copy.example + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace gatherly::testing
