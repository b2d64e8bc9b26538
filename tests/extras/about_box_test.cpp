// The about box, the help button and the version check as the main window's start runs it.

#include "extras/gui/about_box.h"
#include "extras/gui/help_window.h"
#include "shell/gui/main_form.h"
#include "tests/extras/http_test_server.h"
#include "tests/extras/version_check_setup.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBrowser>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

const QUrl kSite(QStringLiteral("https://www.gatherly.test"));

TEST(AboutBox, FixedCentredBoxWhoseNoticeOpensTheSiteAndStaysOpen)
{
    FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
    RecordingDesktopOpener opener;
    Tf_about box(clock, opener, kSite);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    EXPECT_EQ(box.windowTitle(), QStringLiteral("프로그램 정보"));
    EXPECT_EQ(box.size(), QSize(408, 219));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    const QPoint screenCentre = box.screen()->availableGeometry().center();
    EXPECT_LE((box.frameGeometry().center() - screenCentre).manhattanLength(), 4);
    EXPECT_EQ(box.OKButton->text(), QStringLiteral("확인"));
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_TRUE(box.Copyright->text().contains(QStringLiteral("2026")));

    QTest::mouseClick(box.Copyright, Qt::LeftButton);
    QTest::mouseClick(box.Copyright, Qt::LeftButton);
    EXPECT_EQ(opener.opened(), QStringList(2, kSite.toString()));
    EXPECT_TRUE(box.isVisible());

    // Enter is the default button's: the box closes, accepted.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

class StartedWindow : public ::testing::Test {
protected:
    MainFormServices services(std::optional<VersionCheck> check = std::nullopt)
    {
        MainFormServices s;
        s.dialogs = &dialogs;
        s.clock = &clock;
        s.opener = &opener;
        s.exeFolder = exe.path() + QLatin1Char('/');
        s.versionCheck = std::move(check);
        return s;
    }
    void TearDown() override
    {
        if (window && window->isVisible()) {
            dialogs.answerYes();
            window->close();
        }
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);
    }

    TempFolder exe;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0))};
    RecordingDesktopOpener opener;
    std::unique_ptr<Tf_mainform> window;
};

// Each opening fills the notice again: after the turn of the year it shows the new year.
TEST_F(StartedWindow, AboutBoxShowsTheYearOfTheDayItOpens)
{
    window = std::make_unique<Tf_mainform>(services());
    window->show();
    QStringList notices;
    const auto readAndClose = [&notices] {
        auto* box = qobject_cast<Tf_about*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        notices << box->Copyright->text();
        box->OKButton->click();
    };
    QTimer::singleShot(0, readAndClose);
    window->SpeedButton2->click();
    clock.set(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1)));
    QTimer::singleShot(0, readAndClose);
    window->SpeedButton2->click();

    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("2026")));
    EXPECT_TRUE(notices.at(1).contains(QStringLiteral("2027")));
    EXPECT_FALSE(notices.at(1).contains(QStringLiteral("2026")));
}

// The manual is part of the program: F1 and the "?" button open it at the topic of what has the
// focus, without the desktop; its link to the web page goes to the desktop, and a link the desktop
// cannot open is said so.
TEST_F(StartedWindow, HelpOpensTheManualAtTheFocusedTopicOffline)
{
    exe.write(QStringLiteral("Gatherly.ini"), "[Gatherly]\nversioninfo=1.0.0\nhomepage=https://www.gatherly.test/\n");
    window = std::make_unique<Tf_mainform>(services());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    struct Case {
        const char* name;
        int tab;
        QWidget* focus;
        QString topic;
        bool byKey;
    };
    const Case cases[] = {
        {"project tab, F1", 0, window->e_project, help_topic::kProject, true},
        {"method group, ?", 0, window->rg_sheet->findChildren<QWidget*>().value(0), help_topic::kMethods, false},
        {"data range, F1", 0, window->e_range, help_topic::kRanges, true},
        {"aggregation tab, F1", 1, window->ListBox1, help_topic::kAggregation, true},
        {"log, ?", 1, window->memo1, help_topic::kLogCodes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The aggregation tab is entered only with a saved project; the topic follows the page shown.
        window->PageControl1->blockSignals(true);
        window->PageControl1->setCurrentIndex(c.tab);
        window->PageControl1->blockSignals(false);
        ASSERT_TRUE(c.focus);
        c.focus->setFocus();
        QApplication::processEvents();
        if (c.byKey)
            QTest::keyClick(c.focus, Qt::Key_F1);
        else
            window->SpeedButton1->click();
        HelpWindow* help = window->helpWindowIfShown();
        ASSERT_TRUE(help);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->currentTopic(), c.topic);
        help->close();
    }
    EXPECT_TRUE(opener.opened().isEmpty());

    HelpWindow* help = window->helpWindowIfShown();
    const QString page = QStringLiteral("https://www.gatherly.test/p/blog-page_81.html");
    EXPECT_TRUE(help->browser()->toHtml().contains(page));
    // Every log code the runs write is explained.
    const QString text = help->browser()->toPlainText();
    for (const char* code :
         {"A00E00", "A00E01", "A00E03", "A00E04", "A00E05", "A00E06", "A00E07", "A00E08", "B00E00", "B00E01", "B00E03",
          "B00E04", "B00E05", "B00E06", "B00E07", "C00E00", "C00E01", "C00E02", "C00E03", "C00E04", "C00E05", "C00E06",
          "C00E07", "E00E00", "E00E01", "30E02",  "E00E03", "E00E04", "E00E05", "E00E06", "E00E07", "E00E08"})
        EXPECT_TRUE(text.contains(QLatin1String(code))) << code;

    // An anchor moves within the manual; the web page goes to the desktop, which here has no browser.
    emit help->browser()->anchorClicked(QUrl(QStringLiteral("#batch")));
    EXPECT_EQ(help->currentTopic(), help_topic::kBatch);
    EXPECT_TRUE(opener.opened().isEmpty());
    opener.setResult(false);
    emit help->browser()->anchorClicked(QUrl(page));
    EXPECT_EQ(opener.opened(), QStringList{page});
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().at(0).contains(QStringLiteral("열 수 없습니다")));
    EXPECT_TRUE(dialogs.messages().at(0).contains(page));
}

// The window's creation runs the check: another published version ends the program before the
// window shows, on Yes (site opened) and on No; no connection lets it start after the notice.
TEST_F(StartedWindow, VersionCheckAtStartDecidesWhetherTheWindowShows)
{
    struct Case {
        const char* name;
        bool serverUp;
        bool answerYes;
        bool ends;
    };
    for (const Case& c : {Case{"update, Yes", true, true, true}, Case{"update, No", true, false, true},
                          Case{"no connection", false, false, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder working;
        std::optional<HttpTestServer> server(std::in_place, HttpTestServer::Mode::Body, QByteArray("1.0.1\r\n"));
        const QUrl address = server->url();
        if (!c.serverUp)
            server.reset();
        exe.write(QStringLiteral("Gatherly.ini"), "[Gatherly]\nversioninfo=1.0.0\nversionfile=" + address.toEncoded() +
                                                      "\nhomepage=https://www.gatherly.test/\n");
        if (c.ends)
            (c.answerYes ? dialogs.answerYes() : dialogs.answerNo());
        RecordingDesktopOpener fresh;
        opener = fresh;
        dialogs.clearShown();

        Tf_mainform started(services(versionCheckOf(exe.filePath(QStringLiteral("Gatherly.ini")),
                                                    working.filePath(QStringLiteral("Gatherly.txt")))));
        EXPECT_EQ(started.endedAtStart(), c.ends);
        EXPECT_FALSE(started.isVisible());
        EXPECT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(opener.opened(),
                  c.answerYes ? QStringList{QStringLiteral("https://www.gatherly.test/")} : QStringList{});
    }
}

// A slow answer: a box says what the program waits for, and it is gone before the notice. A version
// file that cannot be written goes to the error box and start-up goes on.
TEST_F(StartedWindow, SlowOrFailingCheckKeepsTheUserInformed)
{
    HttpTestServer silent(HttpTestServer::Mode::Silent);
    exe.write(QStringLiteral("Gatherly.ini"),
              "[Gatherly]\nversioninfo=1.0.0\nversionfile=" + silent.url().toEncoded() + "\n");
    TempFolder working;
    bool waitBoxShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&waitBoxShown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("VersionWait") && w->isVisible() && w->windowHandle() &&
                w->windowHandle()->isExposed())
                waitBoxShown = true;
    });
    poll.start(50);
    Tf_mainform slow(
        services(versionCheckOf(exe.filePath(QStringLiteral("Gatherly.ini")),
                                working.filePath(QStringLiteral("Gatherly.txt")), DownloadLimits{2500, 64 * 1024})));
    poll.stop();
    EXPECT_TRUE(waitBoxShown);
    EXPECT_FALSE(slow.endedAtStart());
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("인터넷이 연결되어 있지 않아 버전 정보를 확인할 수 없습니다. ")});
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == QStringLiteral("VersionWait") && w->isVisible());

    dialogs.clearShown();
    HttpTestServer server(HttpTestServer::Mode::Body, "1.0.0\r\n");
    exe.write(QStringLiteral("Gatherly.ini"),
              "[Gatherly]\nversioninfo=1.0.0\nversionfile=" + server.url().toEncoded() + "\n");
    const QString unwritable = working.filePath(QStringLiteral("없는 폴더/Gatherly.txt"));
    Tf_mainform failing(services(versionCheckOf(exe.filePath(QStringLiteral("Gatherly.ini")), unwritable)));
    EXPECT_FALSE(failing.endedAtStart());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().front().icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.shown().front().text.startsWith(unwritable + QStringLiteral(": ")));
}

} // namespace
} // namespace gatherly::testing
