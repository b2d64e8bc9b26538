#include "shell/single_instance.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace gatherly;
using gatherly::testing::TempFolder;

TEST(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns)
{
    TempFolder dir;
    const SingleInstance first = acquireSingleInstance(dir.path());
    ASSERT_EQ(first.state, InstanceLock::Acquired);
    EXPECT_EQ(acquireSingleInstance(dir.path()).state, InstanceLock::HeldByAnother);
}

TEST(SingleInstance, LockOfAKilledInstanceDoesNotBlockTheNextStart)
{
    TempFolder dir;
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), dir.path()});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
    EXPECT_EQ(acquireSingleInstance(dir.path()).state, InstanceLock::HeldByAnother);

    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(acquireSingleInstance(dir.path()).state, InstanceLock::Acquired);
}
