// The process setup starts the program again with the heap on huge pages where the system gives them
// on request, and leaves the environment as it found it (so programs started from here inherit
// nothing), the arguments and the process's name as they were, a user's own tunable and time zone
// untouched.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

bool hugePagesOnRequest()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false; // a sanitizer's allocator takes the place of the C library's: nothing to ask for
#endif
    QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("[madvise]");
}

struct Case {
    const char* name;
    const char* tunables; // nullptr: unset
    const char* tz;       // nullptr: unset
    const char* expectedTz;
    bool hugePagesAsked; // where the system gives huge pages on request
};

class ProcessSetup : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessSetup, LeavesTheEnvironmentAndArgumentsAsTheyWere)
{
    const Case& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GLIBC_TUNABLES"));
    env.remove(QStringLiteral("TZ"));
    if (c.tunables)
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromUtf8(c.tunables));
    if (c.tz)
        env.insert(QStringLiteral("TZ"), QString::fromUtf8(c.tz));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(PROCESS_SETUP_PROBE), {QStringLiteral("a b"), QStringLiteral("--run"), QStringLiteral("학교.gly")});
    ASSERT_TRUE(probe.waitForFinished(10000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QString tunables = c.tunables ? QString::fromUtf8(c.tunables) : QStringLiteral("(unset)");
    EXPECT_TRUE(out.contains(QStringLiteral("GLIBC_TUNABLES=%1\n").arg(tunables))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("GATHERLY_HEAP_TUNABLES_BEFORE=(unset)\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("TZ=%1\n").arg(QString::fromUtf8(c.expectedTz)))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("args=a b|--run|학교.gly\n"))) << out.toStdString();
    // Started again, the process keeps its name (ps, top, pgrep).
    EXPECT_TRUE(out.contains(QStringLiteral("name=process_setup_p"))) << out.toStdString();
    const bool asked = c.hugePagesAsked && hugePagesOnRequest();
    EXPECT_TRUE(out.contains(asked ? QStringLiteral("loaded with huge pages=yes\n")
                                   : QStringLiteral("loaded with huge pages=no\n")))
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ProcessSetup,
    ::testing::Values(Case{"Clean", nullptr, nullptr, ":/etc/localtime", true},
                      Case{"OtherTunable", "glibc.malloc.tcache_count=5", nullptr, ":/etc/localtime", true},
                      Case{"UsersOwnHugePageChoice", "glibc.malloc.hugetlb=0", "Asia/Seoul", "Asia/Seoul", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
