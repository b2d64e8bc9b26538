// A workbook file read once, whole: a file that another program changes while it is read is named
// with its reason, never half read; and the atomic write leaves no temporary file behind.

#include "xlsx/file_io.h"
#include "xlsx/file_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace gatherly {
namespace {

QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 251);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each change happens after the first chunk of a file of several chunks has been read.
TEST(ReadWholeFile, ChangedWhileReadIsNamedNotHalfRead)
{
    const int size = 1024 * 1024 + 123;
    struct Case {
        const char* name;
        std::function<void(const QString&)> change;
        QString reason; // empty: read whole
    };
    const QString changed = QStringLiteral("읽는 도중 다른 프로그램이 파일을 바꾸었습니다");
    const std::vector<Case> cases{
        {"unchanged", [](const QString&) {}, {}},
        {"replaced by another file",
         [](const QString& path) {
             writeFile(path + QStringLiteral(".new"), pattern(size, 'b'));
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));
         },
         QStringLiteral("읽는 도중 다른 파일로 바뀌었습니다")},
        {"truncated", [](const QString& path) { ASSERT_TRUE(QFile::resize(path, 1000)); }, changed},
        {"emptied and written again", [](const QString& path) { writeFile(path, pattern(size, 'c')); }, changed},
        {"grown",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         },
         changed},
        {"deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
         QStringLiteral("읽는 도중 파일이 지워졌습니다")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("학교1.xlsx"));
        const QByteArray original = pattern(size, 'a');
        writeFile(path, original);
        // Written an hour ago: a rewrite in place shows in the modification time even where the file
        // system keeps it to a few milliseconds.
        QFile aged(path);
        ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        aged.close();
        std::string bytes;
        bool changedOnce = false;
        const QString why = readWholeFile(path, 64 * 1024 * 1024, bytes, [&](qint64) {
            if (!changedOnce)
                c.change(path);
            changedOnce = true;
        });
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
            EXPECT_EQ(QByteArray::fromStdString(bytes), original);
        } else {
            EXPECT_TRUE(why.startsWith(c.reason)) << why.toStdString();
        }
    }
}

TEST(WriteFileAtomically, ReplacesKeepingPermissionsAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("결과.xlsx"));
    writeFile(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_TRUE(writeFileAtomically(path, "new bytes").isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new bytes"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("결과.xlsx")});

    // A folder that is gone: the system's reason, nothing written.
    const QString why = writeFileAtomically(dir.filePath(QStringLiteral("없는폴더/결과.xlsx")), "x");
    EXPECT_EQ(why, QStringLiteral("파일이나 폴더가 없습니다"));
}

// A save killed before its rename leaves its temporary file; the next save of that result removes
// it when its process is gone (or the file is a day old), and leaves a live save's alone.
TEST(WriteFileAtomically, RemovesWhatDeadSavesLeftAndNothingOfLiveOnes)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("결과.xlsx");
    writeFile(dir.filePath(name), "old");
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    QProcess alive;
    alive.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(alive.waitForStarted());
    const QString dead = saveTemporaryStem(name, deadPid) + QStringLiteral("a1");
    const QString live = saveTemporaryStem(name, alive.processId()) + QStringLiteral("b2");
    const QString old = QStringLiteral(".~결과.xlsx.c3");
    const QString fresh = QStringLiteral(".~결과.xlsx.otherhost.%1.d4").arg(deadPid);
    const QString otherResult = saveTemporaryStem(QStringLiteral("다른.xlsx"), deadPid) + QStringLiteral("e5");
    for (const QString& file : {dead, live, old, fresh, otherResult})
        writeFile(dir.filePath(file), "partial");
    QFile aged(dir.filePath(old));
    ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    aged.close();

    EXPECT_TRUE(writeFileAtomically(dir.filePath(name), "new").isEmpty());
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{name, live, fresh, otherResult};
    expected.sort();
    EXPECT_EQ(left, expected);
    alive.kill();
    alive.waitForFinished();
}

// A disk out of files (inodes) with room left is not called full.
TEST(FileErrorText, OutOfFilesIsNotAFullDisk)
{
    const QString noFiles = fileErrorTextForCode(ENOSPC, 5000, 1024 * 1024, 0);
    EXPECT_TRUE(noFiles.contains(QStringLiteral("파일을 더 만들 수 없습니다"))) << noFiles.toStdString();
    EXPECT_FALSE(noFiles.contains(QStringLiteral("남은 공간"))) << noFiles.toStdString();
    for (const qint64 files : {qint64(-1), qint64(12)})
        EXPECT_EQ(fileErrorTextForCode(ENOSPC, 5000, 1024, files),
                  QStringLiteral("디스크 공간이 부족합니다(저장할 크기 4.9 KB, 남은 공간 1.0 KB)"));
    EXPECT_EQ(fileErrorTextForCode(EROFS, 5000, 1024, 0), QStringLiteral("읽기 전용 파일 시스템이라 쓸 수 없습니다"));
}

} // namespace
} // namespace gatherly
