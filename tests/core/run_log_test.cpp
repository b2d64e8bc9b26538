#include "core/ansi_codepage.h"
#include "core/run_log.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_folder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace gatherly;
using gatherly::testing::FixedClock;
using gatherly::testing::TempFolder;

TEST(RunLog, LineGoesToFileInCodePage949AndToMemoWithItsOwnReading)
{
    TempFolder dir;
    const QString path = dir.write(QStringLiteral("survey.log"));
    FixedClock clock;
    RunLog log(clock);
    log.setLogFilePath(path);
    QStringList memo;
    log.setMemoSink([&memo](const QString& line) { memo << line; });

    log.flogsave(QStringLiteral("A00E00 엑셀이 설치되어 있지 않습니다!"));
    clock.setStepPerReading(1); // the memo line takes the clock again
    log.flogsave(QString());

    EXPECT_EQ(TempFolder::read(path),
              toAnsi(QStringLiteral("2015-03-01 14:05:09 A00E00 엑셀이 설치되어 있지 않습니다!\r\n"
                                    "2015-03-01 14:05:09 \r\n")));
    EXPECT_EQ(memo, QStringList({"2015-03-01 14:05:09 A00E00 엑셀이 설치되어 있지 않습니다!", "2015-03-01 14:05:10 "}));
    EXPECT_EQ(fromAnsi(toAnsi(QStringLiteral("똠"))), QStringLiteral("똠"));
    EXPECT_EQ(toAnsi(QStringLiteral("똠")), QByteArray("\x8C\x63"));
    EXPECT_EQ(log.readAll(), QStringLiteral("2015-03-01 14:05:09 A00E00 엑셀이 설치되어 있지 않습니다!\r\n"
                                            "2015-03-01 14:05:09 \r\n"));
}

TEST(RunLog, MissingFileIsAnErrorBeforeAnythingIsWritten)
{
    TempFolder dir;
    FixedClock clock;
    RunLog log(clock);
    log.setLogFilePath(dir.filePath(QStringLiteral("gone.log")));
    int memoLines = 0;
    log.setMemoSink([&memoLines](const QString&) { ++memoLines; });
    EXPECT_THROW(log.flogsave(QStringLiteral("x")), LogIoError);
    EXPECT_EQ(memoLines, 0);
    EXPECT_FALSE(QFileInfo::exists(log.logFilePath()));
    log.setLogFilePath(QString());
    EXPECT_THROW(log.flogsave(QStringLiteral("x")), IoError);
}

TEST(RunLog, TruncateEmptiesAndTheNextLineAppends)
{
    TempFolder dir;
    const QString path = dir.write(QStringLiteral("a.log"), "old line\r\n");
    FixedClock clock;
    RunLog log(clock);
    log.setLogFilePath(path);
    log.truncate();
    EXPECT_EQ(QFileInfo(path).size(), 0);
    log.flogsave(QStringLiteral("새"));
    EXPECT_EQ(TempFolder::read(path), toAnsi(QStringLiteral("2015-03-01 14:05:09 새\r\n")));
}
