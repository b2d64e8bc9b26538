// Two batch runs of method B adding to one existing result at the same time (real processes): the
// result holds both runs' rows, or the first run's with the second refused, never a lost update;
// their lines share the project log without mixing. A run killed while it holds the result leaves a
// lock that the next run takes over.

#include "core/ansi_codepage.h"
#include "runs/result_lock.h"
#include "tests/runs/run_harness.h"
#include "tests/support/run_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace gatherly::testing {
namespace {

using namespace std::chrono_literals;

const QString kGaram = QStringLiteral("가람초등학교.xlsx");

// The example workbooks and a method B project that adds to `result.xlsx` in the temporary folder.
struct HoldWorld {
    HoldWorld()
    {
        example = temp.mkdir(QStringLiteral("Example"));
        fixtures::writeExampleWorkbooks(example);
        result = temp.filePath(QStringLiteral("result.xlsx"));
        base = temp.filePath(QStringLiteral("base.xlsx"));
        project = temp.filePath(QStringLiteral("추가.gly"));
        log = temp.filePath(QStringLiteral("추가.log"));
        QByteArray bytes;
        for (const QString& line : {QStringLiteral("결과에 추가"), example, QString(), QStringLiteral("1"),
                                    QStringLiteral("0"), QStringLiteral("학교현황"), QStringLiteral("A1:P6"),
                                    QStringLiteral("A7:ALL"), QString(), result, QStringLiteral("Sheet1"), QString()})
            bytes += toAnsi(line) + "\r\n";
        temp.write(QStringLiteral("추가.gly"), bytes);
        temp.write(QStringLiteral("추가.log"));
        // The existing result: a new method B result of one workbook, made by a project without it.
        bytes.replace(toAnsi(result), QByteArray());
        const QString first = temp.write(QStringLiteral("처음.gly"), bytes);
        temp.write(QStringLiteral("처음.log"));
        const ProgramResult made = runProgram(QStringLiteral(GATHERLY_EXECUTABLE),
                                              {QStringLiteral("--run"), first, QStringLiteral("--out"), base, kGaram});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    }

    void resetResult() const
    {
        QFile::remove(result);
        EXPECT_TRUE(QFile::copy(base, result));
        QFile::setPermissions(result, QFile::ReadOwner | QFile::WriteOwner);
        temp.write(QStringLiteral("추가.log"));
    }

    QStringList runArguments(const QStringList& workbooks) const
    {
        return QStringList{QStringLiteral("--run"), project} + workbooks;
    }

    TempFolder temp;
    QString example;
    QString result;
    QString base;
    QString project;
    QString log;
};

// Every row of a result from row 7 down, each as the text of its values.
QStringList dataRows(const QString& path)
{
    const EngineReading book(path);
    int last = 0;
    for (char column = 'A'; column <= 'P'; ++column)
        last = std::max(last, book.sheet->range(QChar::fromLatin1(column) + QStringLiteral("65536"))->endUpRow());
    QStringList rows;
    for (int r = 7; r <= last; ++r) {
        QStringList values;
        for (int c = 1; c <= 16; ++c)
            values << book.value(r, c).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList textsOf(const QString& lines, const QString& separator)
{
    QStringList texts;
    for (const QString& line : lines.split(separator, Qt::SkipEmptyParts)) {
        // "yyyy-MM-dd hh:mm:ss text", whole: a line of one run never carries a piece of the other's.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S")).match(line).hasMatch())
            << line.toStdString();
        texts << line.mid(20);
    }
    return texts;
}

struct Finished {
    int exitCode = -1;
    QString out;
};

Finished finish(QProcess& process)
{
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

TEST(HeldResult, TwoRunsAddingToOneResultAtOnceNeverLoseRows)
{
    HoldWorld world;
    const QStringList firstBooks{kGaram, QStringLiteral("나래초등학교.xlsx")};
    const QStringList secondBooks{QStringLiteral("다솜초등학교.xlsx"), QStringLiteral("라온초등학교.xlsx"),
                                  QStringLiteral("마루초등학교.xlsx")};
    const QString gly = QStringLiteral(GATHERLY_EXECUTABLE);

    // The rows each run adds, from one run alone.
    const QStringList baseRows = dataRows(world.base);
    QStringList added[2];
    for (int i = 0; i < 2; ++i) {
        world.resetResult();
        ASSERT_EQ(runProgram(gly, world.runArguments(i == 0 ? firstBooks : secondBooks)).exitCode, 0);
        added[i] = dataRows(world.result).mid(baseRows.size());
        ASSERT_FALSE(added[i].isEmpty());
    }

    int bothSaved = 0;
    int secondRefused = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        world.resetResult();
        QProcess runs[2];
        runs[0].start(gly, world.runArguments(firstBooks));
        runs[1].start(gly, world.runArguments(secondBooks));
        const Finished done[2] = {finish(runs[0]), finish(runs[1])};

        const QStringList rows = dataRows(world.result);
        if (done[0].exitCode == 0 && done[1].exitCode == 0) {
            ++bothSaved;
            EXPECT_TRUE(rows == baseRows + added[0] + added[1] || rows == baseRows + added[1] + added[0])
                << rows.size() << " rows";
        } else {
            ++secondRefused;
            ASSERT_TRUE((done[0].exitCode == 0) != (done[1].exitCode == 0)) << done[0].exitCode << done[1].exitCode;
            const int saved = done[0].exitCode == 0 ? 0 : 1;
            const Finished& refused = done[1 - saved];
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_TRUE(refused.out.contains(QStringLiteral("B00E08 ") + world.result +
                                             QStringLiteral("파일을 다른 곳에서 사용하고 있습니다: Gatherly(")))
                << refused.out.toStdString();
            EXPECT_EQ(rows, baseRows + added[saved]);
        }
        // The log holds every line both runs printed, each whole.
        QStringList logged = textsOf(decodeTextFile(TempFolder::read(world.log)), QStringLiteral("\r\n"));
        QStringList printed = textsOf(done[0].out, QStringLiteral("\n")) + textsOf(done[1].out, QStringLiteral("\n"));
        std::sort(logged.begin(), logged.end());
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(logged, printed);
        EXPECT_FALSE(QFile::exists(world.temp.filePath(QStringLiteral(".~lock.result.xlsx#"))));
    }
    std::printf("20 rounds: both runs saved %d times, one run refused %d times\n", bothSaved, secondRefused);
}

// A result that another run holds past the wait: the refused run names the file and the holder in
// its coded line (also in the log), writes nothing and exits 1.
TEST(HeldResult, HeldPastTheWaitIsRefused)
{
    HoldWorld world;
    world.resetResult();
    const ResultLock::Attempt holder = ResultLock::acquire(world.result, 0ms, QDateTime::currentDateTime());
    ASSERT_TRUE(holder.lock);
    const QByteArray before = TempFolder::read(world.result);
    const ProgramResult refused =
        runProgram(QStringLiteral(GATHERLY_EXECUTABLE), world.runArguments({QStringLiteral("나래초등학교.xlsx")}));
    EXPECT_EQ(refused.exitCode, 1);
    const QString line = QStringLiteral("B00E08 ") + world.result +
                         QStringLiteral("파일을 다른 곳에서 사용하고 있습니다: Gatherly(사용자 ");
    EXPECT_TRUE(refused.out.contains(line)) << refused.out.toStdString();
    EXPECT_TRUE(decodeTextFile(TempFolder::read(world.log)).contains(line));
    EXPECT_FALSE(refused.out.contains(QStringLiteral("파일을 수행중입니다")));
    EXPECT_EQ(TempFolder::read(world.result), before);
    EXPECT_TRUE(QFile::exists(holder.lock->lockFilePath()));
}

// A run killed while it holds the result leaves its lock file; the next run takes it over, says so,
// adds its rows and removes the lock file.
TEST(HeldResult, LockOfAKilledRunIsTakenOver)
{
    HoldWorld world;
    world.resetResult();
    const QString lockFile = world.temp.filePath(QStringLiteral(".~lock.result.xlsx#"));
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << kGaram;
    QProcess killed;
    killed.start(QStringLiteral(GATHERLY_EXECUTABLE), world.runArguments(many));
    QByteArray out;
    while (!out.contains(QStringLiteral("파일을 수행중입니다").toUtf8()) && killed.waitForReadyRead(30000))
        out += killed.readAllStandardOutput();
    ASSERT_TRUE(out.contains(QStringLiteral("파일을 수행중입니다").toUtf8()));
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    ASSERT_TRUE(TempFolder::read(lockFile).startsWith("Gatherly,"));
    const QByteArray before = TempFolder::read(world.result);
    EXPECT_EQ(before, TempFolder::read(world.base));

    const QStringList baseRows = dataRows(world.result);
    const ProgramResult next =
        runProgram(QStringLiteral(GATHERLY_EXECUTABLE), world.runArguments({QStringLiteral("나래초등학교.xlsx")}));
    EXPECT_EQ(next.exitCode, 0) << next.out.toStdString() << next.err.toStdString();
    EXPECT_TRUE(
        next.out.contains(world.result + QStringLiteral("파일에 끝나지 않은 실행이 남긴 잠금(Gatherly(사용자 ")))
        << next.out.toStdString();
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_GT(dataRows(world.result).size(), baseRows.size());
}

} // namespace
} // namespace gatherly::testing
