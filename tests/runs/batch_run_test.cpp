// The batch mode through the real executable: the example project of the README, exit statuses, and
// every log line on standard output.

#include "tests/runs/run_harness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

struct BatchResult {
    int exitCode = -1;
    QString out;
    QString err;
};

BatchResult runGatherly(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        ADD_FAILURE() << "gatherly did not finish";
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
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
    const QString logged = QString::fromLocal8Bit(TempFolder::read(copy.temp.filePath(QStringLiteral("Project/Example.log"))));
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
        {"missing workbook ends with errors", {QStringLiteral("--run"), copy.project, QStringLiteral("없는학교.xlsx")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchResult run = runGatherly(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty() && c.exitCode == 2);
    }
    const BatchResult failed = runGatherly({QStringLiteral("--run"), copy.project, QStringLiteral("없는학교.xlsx")});
    EXPECT_TRUE(failed.out.contains(QStringLiteral("A00E01 없는학교.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!")));
    EXPECT_TRUE(QDir(copy.example + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace gatherly::testing
