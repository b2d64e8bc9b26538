/*
 * Tests IsFileInUse against real files in a temporary folder. Missing paths, the empty path and an
 * unlocked file count as free. A file counts as in use when a LibreOffice lock file sits beside
 * it, when an owner file of the ~$ form sits beside it, or when it is a directory. An exclusive
 * flock held through a separate descriptor also marks the file in use, but only while that lock is
 * held.
 */
#include "runs/file_in_use.h"

#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gatherly::testing {
namespace {

TEST(IsFileInUse, FreeMissingAndLockedFiles)
{
    TempFolder temp;
    EXPECT_FALSE(IsFileInUse(temp.filePath(QStringLiteral("없음.xlsx"))));
    EXPECT_FALSE(IsFileInUse(QString()));

    const QString free = temp.write(QStringLiteral("자유.xlsx"), "bytes");
    EXPECT_FALSE(IsFileInUse(free));
    EXPECT_EQ(TempFolder::read(free), QByteArray("bytes")); // the test opening changes nothing

    const QString libre = temp.write(QStringLiteral("열림.xlsx"), "x");
    temp.write(QStringLiteral(".~lock.열림.xlsx#"), "user");
    EXPECT_TRUE(IsFileInUse(libre));

    const QString office = temp.write(QStringLiteral("보고서2026.xlsx"), "x");
    temp.write(QStringLiteral("~$서2026.xlsx"), "owner"); // long names lose their first two letters
    EXPECT_TRUE(IsFileInUse(office));

    EXPECT_TRUE(IsFileInUse(temp.mkdir(QStringLiteral("폴더.xlsx"))));
}

TEST(IsFileInUse, LockHeldThroughAnotherOpening)
{
    TempFolder temp;
    const QString path = temp.write(QStringLiteral("잠김.xlsx"), "x");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the call fail at once rather than wait, so the lock is known to be held before
    // IsFileInUse runs.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(IsFileInUse(path));
    ::flock(fd, LOCK_UN);
    // The descriptor is still open here, so an open descriptor without a lock must not count as
    // use.
    EXPECT_FALSE(IsFileInUse(path));
    ::close(fd);
}

} // namespace
} // namespace gatherly::testing
