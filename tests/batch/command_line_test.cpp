// The command line through the real executable: each line's exit status and first line of output.
// The test holds the single-instance lock in the runtime folder it gives the program, so a command
// line that opened a window or touched the lock would show: it would hang in the window, print the
// "already running" box instead of its text, or leave the lock changed.

#include "gatherly_version.h"
#include "shell/single_instance.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

// Exit status, or -1 when the process ended abnormally (crashed or was killed), so such an end
// never matches any expected code.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Text up to the first newline; text without one comes back whole, and empty text gives an empty
// string, which is what the cases that expect no output compare against.
QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

TEST(CommandLine, EveryModeEndsWithoutAWindowOrTheLock)
{
    TempFolder runtime;
    // The lock is taken here and kept in `held` until the test ends, so every case runs while it
    // is held; if it cannot be taken, the test stops, since nothing would then show a run touching
    // it.
    const SingleInstance held = acquireSingleInstance(runtime.path());
    ASSERT_EQ(held.state, InstanceLock::Acquired);
    const QString lockPath = runtime.filePath(QStringLiteral("Gatherly.lock"));
    // The lock's bytes before any run, compared again after the last case.
    const QByteArray lockBefore = TempFolder::read(lockPath);

    // Never created, so the run must fail to read it. Its error line begins with the path, not
    // with "gatherly: ".
    const QString missing = runtime.filePath(QStringLiteral("없음.gly"));
    const QString usage = QStringLiteral("사용법: gatherly [프로젝트.gly]");
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString firstOut; // first line of standard output
        QString firstErr; // first line of standard error; a prefix when it names a system error
    };
    const std::vector<Case> cases{
        {"help", {QStringLiteral("--help")}, 0, usage, {}},
        {"short help", {QStringLiteral("-h")}, 0, usage, {}},
        {"version", {QStringLiteral("--version")}, 0, QStringLiteral("Gatherly " GATHERLY_VERSION), {}},
        {"unknown option",
         {QStringLiteral("--bogus")},
         2,
         {},
         QStringLiteral("gatherly: --bogus: 알 수 없는 옵션입니다.")},
        {"unknown short option", {QStringLiteral("-x")}, 2, {}, QStringLiteral("gatherly: -x: 알 수 없는 옵션입니다.")},
        {"value on a switch",
         {QStringLiteral("--help=yes")},
         2,
         {},
         QStringLiteral("gatherly: --help=yes: 이 옵션에는 값을 줄 수 없습니다.")},
        {"run without a project",
         {QStringLiteral("--run")},
         2,
         {},
         QStringLiteral("gatherly: --run 다음에 파일 경로가 없습니다.")},
        {"run taking an option for its project",
         {QStringLiteral("--run"), QStringLiteral("--out"), QStringLiteral("결과.xlsx")},
         2,
         {},
         QStringLiteral("gatherly: --run 다음에 파일 경로가 없습니다.")},
        {"run twice",
         {QStringLiteral("--run"), QStringLiteral("a.gly"), QStringLiteral("--run"), QStringLiteral("b.gly")},
         2,
         {},
         QStringLiteral("gatherly: --run 옵션이 두 번 주어졌습니다.")},
        {"out without a mode",
         {QStringLiteral("--out"), QStringLiteral("결과.xlsx")},
         2,
         {},
         QStringLiteral("gatherly: --out 옵션은 실행 모드(--run)와 함께만 쓸 수 있습니다.")},
        {"run with a missing project file",
         {QStringLiteral("--run"), missing},
         2,
         {},
         missing + QStringLiteral(": 프로젝트 파일을 읽을 수 없습니다. ")},
        {"two projects for the window",
         {QStringLiteral("a.gly"), QStringLiteral("b.gly")},
         2,
         {},
         QStringLiteral("gatherly: b.gly: 필요 없는 인수입니다.")},
        {"a workbook for the window",
         {QStringLiteral("학교.xlsx")},
         2,
         {},
         QStringLiteral("gatherly: 학교.xlsx: 프로젝트 파일(.gly)이 아닙니다.")},
    };

    // Pointing XDG_RUNTIME_DIR at the temporary folder makes the program look for its lock beside
    // the one the test holds, not in the user's own runtime folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setProcessEnvironment(environment);
        // Relative names such as a.gly or 결과.xlsx resolve inside the temporary folder, so any file
        // a case created would show in the final listing.
        process.setWorkingDirectory(runtime.path());
        process.start(QStringLiteral(GATHERLY_EXECUTABLE), c.arguments);
        // Standard input is closed, so a program that read it would get end of file instead of
        // waiting.
        process.closeWriteChannel();
        // A case still running after 20 seconds is taken as an open window. It is killed and
        // waited for, so the QProcess is not destroyed while running, and the next case still
        // runs.
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "gatherly did not end: a window is open";
            continue;
        }
        const Outcome run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                          QString::fromUtf8(process.readAllStandardOutput()),
                          QString::fromUtf8(process.readAllStandardError())};
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(firstLine(run.out), c.firstOut);
        // An empty expected prefix always matches, so for those cases the second half does the
        // work: help and version must print nothing on standard error, and every refusal must
        // print something.
        EXPECT_TRUE(firstLine(run.err).startsWith(c.firstErr) && (c.firstErr.isEmpty() == run.err.isEmpty()))
            << run.err.toStdString();
        // Every refused command line explains itself with the usage.
        if (c.exitCode == 2 && c.firstErr.startsWith(QStringLiteral("gatherly: "))) {
            // Only refusals from the argument parser are held to the usage text. The
            // missing-project case, whose line begins with the path, is not.
            EXPECT_TRUE(run.err.contains(usage)) << run.err.toStdString();
        }
    }
    EXPECT_EQ(TempFolder::read(lockPath), lockBefore);
    // Hidden files are listed too, so a stray dotfile left by any case would also fail.
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Gatherly.lock")});
}

// --help names every mode with its Korean description.
TEST(CommandLine, HelpDescribesEveryMode)
{
    QProcess process;
    // No runtime folder or lock is set up here: the program prints its help and exits.
    process.start(QStringLiteral(GATHERLY_EXECUTABLE), {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Each fragment is only searched for, so its order and the text around it are free.
    for (const QString& expected :
         {QStringLiteral("gatherly --run 프로젝트.gly [--out 결과.xlsx] [--roster 명단] [--id-cell 셀] "
                         "[--allow-duplicates] [--subfolders] [통합문서 ...]"),
          QStringLiteral("창 없이 프로젝트를 실행하여"),
          QStringLiteral("gatherly --status 프로젝트.gly [--roster 명단] [--id-cell 셀] [통합문서 ...]"),
          QStringLiteral("제출 현황을 보여줍니다"), QStringLiteral("-v, --version"), QStringLiteral("종료 상태: ")})
        EXPECT_TRUE(out.contains(expected)) << expected.toStdString();
}

} // namespace
} // namespace gatherly::testing
