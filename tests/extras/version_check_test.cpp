// The version check at start against a real HTTP server on 127.0.0.1: what the user is told, whether
// start-up goes on, what is opened and what lands in the local version file.

#include "extras/version_check.h"
#include "gatherly_version.h"
#include "tests/extras/http_test_server.h"
#include "tests/extras/version_check_setup.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

using Mode = HttpTestServer::Mode;

const QString kNoConnection = QStringLiteral("인터넷이 연결되어 있지 않아 버전 정보를 확인할 수 없습니다. ");

QString updateQuestion(const QString& host, const QString& installed, const QString& published)
{
    return QStringLiteral("새로운 업데이트 버전이 있습니다. 홈페이지에서 최신 버전을 다운로드하여 설치 하십시오. ") +
           host + QStringLiteral("으로 연결합니다.") +
           QStringLiteral("\n\n설치된 버전: \"%1\"\n새 버전: \"%2\"").arg(installed, published);
}

QByteArray settingsText(const QUrl& versionFile)
{
    return "[Gatherly]\nversioninfo=1.0.0\nversionfile=" + versionFile.toEncoded() +
           "\nhomepage=https://www.gatherly.test/\n";
}

struct CheckRun {
    bool goesOn = false;
    int bringToFront = 0;
};

CheckRun runCheck(const VersionCheck& check, ScriptedDialogs& dialogs, RecordingDesktopOpener& opener)
{
    CheckRun run;
    run.goesOn = compareversion(check, dialogs, opener, [&run] { ++run.bringToFront; });
    return run;
}

enum class Expect { SilentStart, NoticeAndStart, UpdateYes, UpdateNo };

TEST(VersionCheck, OutcomesAgainstALocalServer)
{
    const QByteArray oversized(64 * 1024 + 1, 'x');
    struct Case {
        const char* name;
        Mode mode;
        QByteArray body;
        Expect expect;
    };
    const std::vector<Case> cases{
        {"equal versions", Mode::Body, "1.0.0\r\n", Expect::SilentStart},
        {"equal, no line break", Mode::Body, "1.0.0", Expect::SilentStart},
        {"several lines: only the first counts", Mode::Body, "1.0.0\r\n2.0.0\r\n", Expect::SilentStart},
        {"several lines with LF only", Mode::Body, "1.0.0\n9.9.9\n", Expect::SilentStart},
        {"trailing space, Yes", Mode::Body, "1.0.0 \r\n", Expect::UpdateYes},
        {"trailing space, No", Mode::Body, "1.0.0 \r\n", Expect::UpdateNo},
        {"one digit, Yes", Mode::Body, "1.0.1\r\n", Expect::UpdateYes},
        {"one digit, No", Mode::Body, "1.0.1\r\n", Expect::UpdateNo},
        {"letter case counts", Mode::Body, "1.0.0A", Expect::UpdateNo},
        {"empty version file", Mode::Body, "", Expect::UpdateNo},
        {"exactly the cap", Mode::Body, "1.0.0\n" + QByteArray(64 * 1024 - 6, 'x'), Expect::SilentStart},
        {"oversized, announced", Mode::Body, "1.0.0\n" + oversized, Expect::NoticeAndStart},
        {"oversized, unannounced", Mode::BodyNoLength, "1.0.0\n" + oversized, Expect::NoticeAndStart},
        {"server refuses", Mode::Status404, {}, Expect::NoticeAndStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        HttpTestServer server(c.mode, c.body);
        ASSERT_TRUE(server.listening());
        const VersionCheck check =
            versionCheckOf(folder.write(QStringLiteral("Gatherly.ini"), settingsText(server.url())),
                           folder.filePath(QStringLiteral("Gatherly.txt")));
        ScriptedDialogs dialogs;
        if (c.expect == Expect::UpdateYes)
            dialogs.answerYes();
        if (c.expect == Expect::UpdateNo)
            dialogs.answerNo();
        RecordingDesktopOpener opener;

        const CheckRun run = runCheck(check, dialogs, opener);

        EXPECT_EQ(server.requests(), 1);
        EXPECT_EQ(run.bringToFront, 1);
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);
        switch (c.expect) {
        case Expect::SilentStart:
            EXPECT_TRUE(run.goesOn);
            EXPECT_TRUE(dialogs.shown().empty());
            EXPECT_EQ(TempFolder::read(check.versionFile), c.body);
            break;
        case Expect::NoticeAndStart:
            EXPECT_TRUE(run.goesOn);
            EXPECT_EQ(dialogs.texts(), QStringList{kNoConnection});
            EXPECT_FALSE(QFile::exists(check.versionFile));
            break;
        case Expect::UpdateYes:
        case Expect::UpdateNo:
            EXPECT_FALSE(run.goesOn);
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_EQ(dialogs.shown().front().kind, ShownDialog::Kind::YesNo);
            EXPECT_EQ(dialogs.shown().front().text,
                      updateQuestion(QStringLiteral("www.gatherly.test"), QStringLiteral("1.0.0"),
                                     QString::fromUtf8(c.body.split('\r').first())));
            EXPECT_EQ(dialogs.shown().front().title, QStringLiteral("Gatherly 업데이트 확인"));
            EXPECT_EQ(opener.opened(), c.expect == Expect::UpdateYes
                                           ? QStringList{QStringLiteral("https://www.gatherly.test/")}
                                           : QStringList{});
            break;
        }
    }
}

// No server at the address: the notice, and start-up goes on. A version file of an earlier start
// stays as it was.
TEST(VersionCheck, NoServerGivesTheNoticeAndKeepsTheOldFile)
{
    TempFolder folder;
    QUrl closed;
    {
        HttpTestServer gone(Mode::Body);
        closed = gone.url();
    }
    const VersionCheck check = versionCheckOf(folder.write(QStringLiteral("Gatherly.ini"), settingsText(closed)),
                                              folder.write(QStringLiteral("Gatherly.txt"), "0.9\r\n"));
    ScriptedDialogs dialogs;
    RecordingDesktopOpener opener;
    EXPECT_TRUE(runCheck(check, dialogs, opener).goesOn);
    EXPECT_EQ(dialogs.texts(), QStringList{kNoConnection});
    EXPECT_EQ(TempFolder::read(check.versionFile), QByteArray("0.9\r\n"));
}

// A server that takes the request and never answers: the notice once the time is up, and the
// program went on handling events while it waited.
TEST(VersionCheck, SilentServerTimesOutWhileEventsGoOn)
{
    TempFolder folder;
    HttpTestServer server(Mode::Silent);
    const VersionCheck check =
        versionCheckOf(folder.write(QStringLiteral("Gatherly.ini"), settingsText(server.url())),
                       folder.filePath(QStringLiteral("Gatherly.txt")), DownloadLimits{600, 64 * 1024});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    ScriptedDialogs dialogs;
    RecordingDesktopOpener opener;

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(runCheck(check, dialogs, opener).goesOn);
    EXPECT_GE(elapsed.elapsed(), 550);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(dialogs.texts(), QStringList{kNoConnection});
    EXPECT_GE(ticks, 2);
}

// Without Gatherly.ini the installed version is "old" and the built-in addresses apply; with it,
// only web addresses are taken.
TEST(VersionCheck, SettingsAndTheirDefaults)
{
    TempFolder folder;
    const VersionSettings missing = readVersionSettings(folder.filePath(QStringLiteral("Gatherly.ini")));
    EXPECT_EQ(missing.installedVersion, QStringLiteral("old"));
    EXPECT_EQ(missing.versionFile.scheme(), QStringLiteral("https"));
    EXPECT_EQ(missing.versionFile.path(), QStringLiteral("/gatherly/kr/Gatherly.txt"));
    EXPECT_EQ(missing.webSite.scheme(), QStringLiteral("https"));
    EXPECT_EQ(helpPageUrl(missing.webSite).toString(),
              missing.webSite.toString(QUrl::StripTrailingSlash) + QStringLiteral("/p/blog-page_81.html"));

    const VersionSettings odd = readVersionSettings(
        folder.write(QStringLiteral("odd.ini"),
                     "[Gatherly]\nversioninfo=\nversionfile=file:///etc/passwd\nhomepage=javascript:alert(1)\n"));
    EXPECT_EQ(odd.installedVersion, QString()); // present but empty: not "old"
    EXPECT_EQ(odd.versionFile, missing.versionFile);
    EXPECT_EQ(odd.webSite, missing.webSite);

    const VersionSettings set = readVersionSettings(folder.write(
        QStringLiteral("set.ini"), "[Gatherly]\nversioninfo=2.1\nhomepage=https://help.example.test/site/\n"));
    EXPECT_EQ(set.installedVersion, QStringLiteral("2.1"));
    EXPECT_EQ(helpPageUrl(set.webSite).toString(),
              QStringLiteral("https://help.example.test/site/p/blog-page_81.html"));
}

// An installed copy (no Gatherly.ini beside it) reads the XDG configuration folders: the user's
// file over the system's, key by key; without versioninfo anywhere it is this program's version.
TEST(VersionCheck, InstalledSettingsComeFromTheXdgFolders)
{
    TempFolder folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder.filePath(QStringLiteral("etc-xdg")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath(QStringLiteral("config")));

    const VersionSettings none = readVersionSettings(QString());
    EXPECT_EQ(none.installedVersion, QStringLiteral(GATHERLY_VERSION));
    EXPECT_EQ(none.webSite, QUrl(QStringLiteral("https://gatherly.kr")));

    folder.write(QStringLiteral("etc-xdg/Gatherly/Gatherly.ini"),
                 "[Gatherly]\nversioninfo=0.9\nhomepage=https://system.example.test\n"
                 "versionfile=https://system.example.test/v.txt\n");
    folder.write(QStringLiteral("config/Gatherly/Gatherly.ini"), "[Gatherly]\nhomepage=https://user.example.test\n");
    const VersionSettings both = readVersionSettings(QString());
    EXPECT_EQ(both.installedVersion, QStringLiteral("0.9"));
    EXPECT_EQ(both.webSite, QUrl(QStringLiteral("https://user.example.test")));
    EXPECT_EQ(both.versionFile, QUrl(QStringLiteral("https://system.example.test/v.txt")));
}

// Without the installed version (no Gatherly.ini, or no key in it; the file itself is tested above)
// "old" is compared with what is published.
TEST(VersionCheck, MissingInstalledVersionComparesOld)
{
    for (const auto& [published, goesOn] :
         {std::pair{QByteArray("old\r\n"), true}, std::pair{QByteArray("1.0.0"), false}}) {
        SCOPED_TRACE(published.toStdString());
        TempFolder folder;
        HttpTestServer server(Mode::Body, published);
        const VersionCheck check = versionCheckOf(
            folder.write(QStringLiteral("Gatherly.ini"), "[Gatherly]\nversionfile=" + server.url().toEncoded() + "\n"),
            folder.filePath(QStringLiteral("Gatherly.txt")));
        ScriptedDialogs dialogs;
        dialogs.answerNo();
        RecordingDesktopOpener opener;
        EXPECT_EQ(runCheck(check, dialogs, opener).goesOn, goesOn);
        EXPECT_EQ(dialogs.shown().size(), goesOn ? 0u : 1u);
    }
}

// The download replaces a link standing at the version file's name; it never writes through it.
TEST(VersionCheck, DownloadReplacesALinkInsteadOfFollowingIt)
{
    TempFolder folder;
    const QString target = folder.write(QStringLiteral("precious.txt"), "keep me");
    const QString versionFile = folder.filePath(QStringLiteral("Gatherly.txt"));
    ASSERT_TRUE(QFile::link(target, versionFile));
    HttpTestServer server(Mode::Body, "1.0.0\r\n");
    ASSERT_TRUE(DownloadToFile(server.url(), versionFile));
    EXPECT_EQ(TempFolder::read(target), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(versionFile).isSymLink());
    EXPECT_EQ(TempFolder::read(versionFile), QByteArray("1.0.0\r\n"));
}

} // namespace
} // namespace gatherly::testing
