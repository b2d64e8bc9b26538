// The hold on a result file: its lock file as LibreOffice reads it, a second holder refused, lock
// files of other programs and of killed runs, a run refused before its first workbook, and a save
// onto a full disk.

#include "runs/file_in_use.h"
#include "runs/result_lock.h"
#include "tests/runs/run_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>

namespace gatherly::testing {
namespace {

using namespace std::chrono_literals;

const QDateTime kNow(QDate(2015, 3, 1), QTime(14, 5, 9));

QStringList lockFields(const QString& lockFile)
{
    QString line = QString::fromUtf8(TempFolder::read(lockFile));
    EXPECT_TRUE(line.endsWith(QLatin1Char(';'))) << line.toStdString();
    line.chop(1);
    return line.split(QLatin1Char(','));
}

TEST(ResultLock, HeldUntilReleasedAndRefusedToASecondHolder)
{
    TempFolder temp;
    const QString result = temp.write(QStringLiteral("결과.xlsx"), "result");
    const QString lockFile = temp.filePath(QStringLiteral(".~lock.결과.xlsx#"));
    {
        ResultLock::Attempt first = ResultLock::acquire(result, 0ms, kNow);
        ASSERT_TRUE(first.lock);
        EXPECT_TRUE(first.tookOverFrom.isEmpty());
        // The line LibreOffice reads: name, user, host, time, working folder.
        const QStringList fields = lockFields(lockFile);
        ASSERT_EQ(fields.size(), 5);
        EXPECT_EQ(fields.at(0), QStringLiteral("Gatherly"));
        EXPECT_FALSE(fields.at(1).isEmpty());
        EXPECT_EQ(fields.at(2), QSysInfo::machineHostName());
        EXPECT_EQ(fields.at(3), QStringLiteral("01.03.2015 14:05"));
        EXPECT_TRUE(fields.at(4).startsWith(QStringLiteral("file:///")));
        // Its own lock file does not make the result in use for this process.
        EXPECT_FALSE(IsFileInUse(result));

        // Another holder, also through a link to the same file, is refused and told who holds it.
        const QString link = temp.filePath(QStringLiteral("링크.xlsx"));
        ASSERT_TRUE(QFile::link(result, link));
        for (const QString& name : {result, link}) {
            const ResultLock::Attempt second = ResultLock::acquire(name, 150ms, kNow);
            EXPECT_TRUE(second.refused());
            EXPECT_EQ(
                second.holder,
                QStringLiteral("Gatherly(사용자 %1, 컴퓨터 %2, 01.03.2015 14:05부터)").arg(fields.at(1), fields.at(2)));
        }
        EXPECT_EQ(TempFolder::read(result), QByteArray("result"));
    }
    EXPECT_FALSE(QFileInfo::exists(lockFile));
    EXPECT_TRUE(ResultLock::acquire(result, 0ms, kNow).lock);
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

// Lock files found beside the result: another program's refuses at once and stays; one that a killed
// run of this host left (its advisory lock gone with the process) is taken over.
// The wait for a held result asks whether to give up while it waits, and ends holding nothing the
// moment it is told to; the holder keeps its lock.
TEST(ResultLock, WaitForAHeldResultEndsWhenTheCallerGivesUp)
{
    TempFolder temp;
    const QString result = temp.write(QStringLiteral("결과.xlsx"), "result");
    const ResultLock::Attempt holder = ResultLock::acquire(result, 0ms, kNow);
    ASSERT_TRUE(holder.lock);
    int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    const ResultLock::Attempt waiting = ResultLock::acquire(result, 5000ms, kNow, [&] { return ++asked == 3; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms) << "the 5 s wait went on after the stop";
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(waiting.gaveUp);
    EXPECT_FALSE(waiting.lock);
    EXPECT_FALSE(waiting.refused());
    EXPECT_TRUE(QFileInfo::exists(holder.lock->lockFilePath()));
    // A free result is taken without asking.
    asked = 0;
    const QString free = temp.write(QStringLiteral("빈.xlsx"), "free");
    EXPECT_TRUE(ResultLock::acquire(free, 5000ms, kNow, [&] { return ++asked > 0; }).lock);
    EXPECT_EQ(asked, 0);
}

TEST(ResultLock, LockFilesOfOthersAndOfKilledRuns)
{
    const QString host = QSysInfo::machineHostName();
    struct Case {
        const char* name;
        QString line;
        QString holder; // empty: taken over
    };
    const std::vector<Case> cases{
        {"LibreOffice without a name",
         QStringLiteral(",kim,pc1,01.03.2015 10:00,file:///home/kim/.config/libreoffice/4;"),
         QStringLiteral("LibreOffice(사용자 kim, 컴퓨터 pc1, 01.03.2015 10:00부터)")},
        {"LibreOffice with its user's name", QStringLiteral("김철수,kim,pc1,01.03.2015 10:00,file:///x;"),
         QStringLiteral("LibreOffice(사용자 김철수, 컴퓨터 pc1, 01.03.2015 10:00부터)")},
        {"a line of two fields", QStringLiteral("user,host"), QStringLiteral("LibreOffice(사용자 user)")},
        {"Gatherly of another host", QStringLiteral("Gatherly,kim,다른\\,컴퓨터,01.03.2015 10:00,file:///x;"),
         QStringLiteral("Gatherly(사용자 kim, 컴퓨터 다른,컴퓨터, 01.03.2015 10:00부터)")},
        {"Gatherly of this host, killed", QStringLiteral("Gatherly,kim,%1,01.03.2015 10:00,file:///x;").arg(host), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const QString result = temp.write(QStringLiteral("결과.xlsx"), "result");
        const QString lockFile = temp.write(QStringLiteral(".~lock.결과.xlsx#"), c.line.toUtf8());
        EXPECT_EQ(IsFileInUse(result), !c.holder.isEmpty());
        ResultLock::Attempt attempt = ResultLock::acquire(result, 0ms, kNow);
        if (c.holder.isEmpty()) {
            ASSERT_TRUE(attempt.lock);
            EXPECT_EQ(attempt.tookOverFrom,
                      QStringLiteral("Gatherly(사용자 kim, 컴퓨터 %1, 01.03.2015 10:00부터)").arg(host));
            EXPECT_EQ(lockFields(lockFile).at(3), QStringLiteral("01.03.2015 14:05"));
            attempt.lock.reset();
            EXPECT_FALSE(QFileInfo::exists(lockFile));
        } else {
            EXPECT_TRUE(attempt.refused());
            EXPECT_EQ(attempt.holder, c.holder);
            EXPECT_EQ(TempFolder::read(lockFile), c.line.toUtf8());
        }
    }
}

// A result open in another program is refused before the run reads its first workbook: the method's
// own code names the file and the holder, nothing is written and the other program's lock file stays.
TEST(HeldResult, RefusedBeforeTheFirstWorkbook)
{
    struct Case {
        AggregationMethod method;
        const char* code;
    };
    for (const Case& c : {Case{AggregationMethod::B, "B00E08 "}, Case{AggregationMethod::C, "C00E08 "},
                          Case{AggregationMethod::E, "E00E09 "}}) {
        SCOPED_TRACE(c.code);
        RunHarness h(c.method);
        h.addSmallForms(2);
        const QString result = h.temp.write(QStringLiteral("취합결과.xlsx"), "earlier result");
        const QByteArray line = ",kim,pc1,01.03.2015 10:00,file:///home/kim/.config/libreoffice/4;";
        const QString lockFile = h.temp.write(QStringLiteral(".~lock.취합결과.xlsx#"), line);
        h.context.settings.existingResultFile = result;
        h.context.settings.resultSheetName = QStringLiteral("Sheet1");
        h.dialogs.answerYes();
        h.press();

        const QString held = QString::fromLatin1(c.code) + result +
                             QStringLiteral("파일을 다른 곳에서 사용하고 있습니다: LibreOffice(사용자 kim, 컴퓨터 pc1, "
                                            "01.03.2015 10:00부터). 그 작업이 끝난 뒤 다시 실행하십시오.");
        EXPECT_TRUE(h.runLines().contains(held)) << h.runLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(h.runLines().filter(QStringLiteral("파일을 수행중입니다")).isEmpty());
        EXPECT_TRUE(h.context.savedResultPath.isEmpty());
        EXPECT_TRUE(h.resultFiles().isEmpty());
        EXPECT_EQ(TempFolder::read(result), QByteArray("earlier result"));
        EXPECT_EQ(TempFolder::read(lockFile), line);
    }
}

// A tmpfs of a few hundred kilobytes, mounted for the test (root only) and unmounted after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder) : m_folder(folder)
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=320k") == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Fills the file system at `folder` to its last byte.
void fill(const QString& folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    const QByteArray byte(1, 'x');
    while (filler.write(byte) == 1) {
    }
}

// The existing result on a full disk: the save says there is no space left and how much it needed,
// the result keeps its bytes, and neither a temporary file nor the lock file is left behind.
TEST(HeldResult, FullDiskLeavesTheExistingResult)
{
    RunHarness h(AggregationMethod::B);
    const QString disk = h.temp.mkdir(QStringLiteral("작은디스크"));
    SmallFileSystem small(disk);
    if (!small.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (the test needs root): " << disk.toStdString();

    // The existing result, made by a first run.
    h.addSmallForms(2);
    const QString result = disk + QStringLiteral("/취합결과.xlsx");
    h.dialogs.answerYes().answerPath(result);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, result);
    const QByteArray before = TempFolder::read(result);
    fill(disk);

    RunHarness later(AggregationMethod::B);
    later.addSmallForms(3);
    later.context.settings.existingResultFile = result;
    later.context.settings.resultSheetName = QStringLiteral("Sheet1");
    later.dialogs.answerYes().answerCancel();
    later.press();

    ASSERT_EQ(later.dialogs.messages().size(), 1) << later.runLines().join(QLatin1Char('\n')).toStdString();
    const QString why = later.dialogs.messages().first();
    EXPECT_TRUE(
        why.startsWith(result + QStringLiteral(" 파일로 저장할 수 없습니다: 디스크 공간이 부족합니다(저장할 크기 ")))
        << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("남은 공간 0 바이트)"))) << why.toStdString();
    EXPECT_TRUE(later.runLines().at(later.runLines().size() - 2).startsWith(QStringLiteral("B00E07 ") + result));
    EXPECT_TRUE(later.context.savedResultPath.isEmpty());
    EXPECT_EQ(TempFolder::read(result), before);
    EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("filler"), QStringLiteral("취합결과.xlsx")}));
}

} // namespace
} // namespace gatherly::testing
