// The recent projects: newest first, each once, ten at most, kept through a restart.

#include "project/recent_projects.h"
#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

TEST(RecentProjects, NewestFirstOnceEachTenAtMost)
{
    TempFolder temp;
    const QString file = temp.filePath(QStringLiteral(".recent-projects"));
    EXPECT_TRUE(readRecentProjects(file).isEmpty()) << "no file yet";
    const auto project = [&](int i) { return temp.filePath(QStringLiteral("학교 %1.gly").arg(i)); };
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(addRecentProject(file, project(i)));
    QStringList expected;
    for (int i = 12; i >= 3; --i)
        expected << project(i);
    EXPECT_EQ(readRecentProjects(file), expected);

    // Loading one again moves it to the top without a second entry.
    ASSERT_TRUE(addRecentProject(file, project(5)));
    const QStringList again = readRecentProjects(file);
    EXPECT_EQ(again.size(), 10);
    EXPECT_EQ(again.first(), project(5));
    EXPECT_EQ(again.count(project(5)), 1);

    ASSERT_TRUE(removeRecentProject(file, project(5)));
    EXPECT_FALSE(readRecentProjects(file).contains(project(5)));
    EXPECT_EQ(readRecentProjects(file).size(), 9);
}

TEST(RecentProjects, UnwritableFileIsReportedAndReadsEmpty)
{
    TempFolder temp;
    const QString folderInTheWay = temp.mkdir(QStringLiteral("막힘"));
    EXPECT_FALSE(addRecentProject(folderInTheWay, temp.filePath(QStringLiteral("a.gly"))));
    EXPECT_TRUE(readRecentProjects(folderInTheWay).isEmpty());
}

} // namespace
} // namespace gatherly::testing
