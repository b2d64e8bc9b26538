// A close during a run on a real X11 desktop: Xvfb and the openbox window manager are started here,
// and the close comes as a user gives it, Alt+F4 through the window manager (typed with xdotool),
// which reaches the program as the WM_DELETE_WINDOW message. On the main window and on the preview it
// must ask whether to stop, stop before the next workbook with the stop line, and save nothing.
// Without Xvfb the program exits with 77, which CTest reports as skipped.

#include "xlsx/xlsx_automation.h"
#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/shell/window_tree.h"
#include "tests/shell/x_test_main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QString g_xdotool;

// Makes the window the active one and types Alt+F4 on the display, as a user would: the window
// manager turns it into a close request. Returns why not, or empty.
QString pressAltF4On(const QWidget* window)
{
    const QString id = QString::number(window->winId());
    QProcess activate;
    activate.start(g_xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    if (!activate.waitForFinished(5000) || activate.exitCode() != 0)
        return QStringLiteral("xdotool could not activate the window");
    QProcess key;
    key.start(g_xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    if (!key.waitForFinished(5000) || key.exitCode() != 0)
        return QStringLiteral("xdotool could not type Alt+F4");
    // The run goes on at once; give the window manager time to hand the message over.
    QThread::msleep(400);
    return {};
}

TEST(DesktopClose, AltF4DuringARunAsksStopsAndSavesNothing)
{
    for (const bool onPreview : {false, true}) {
        SCOPED_TRACE(onPreview ? "preview" : "main window");
        WindowTree tree;
        constexpr int kWorkbooks = 12;
        tree.writeForms(kWorkbooks, 4, 2);
        TempFolder& exe = tree.exe;
        const QString& data = tree.data;
        ScriptedDialogs dialogs;
        Tf_mainform window(tree.services(dialogs));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.e_project->setText(QStringLiteral("중지"));
        window.e_datafolder->setText(data);
        window.e_sheet->setText(QStringLiteral("학교현황"));
        window.e_title->setText(QStringLiteral("A1:P6"));
        window.e_range->setText(QStringLiteral("A7:P10"));
        dialogs.answerPath(exe.filePath(QStringLiteral("중지.gly")));
        window.SpeedButton29->click();
        window.PageControl1->setCurrentIndex(1);
        window.SpeedButton6->click();
        window.CheckBox1->setChecked(onPreview);

        // Alt+F4 once the window to close is on the screen, early in the run.
        QString pressed;
        QObject::connect(window.Gauge1, &QProgressBar::valueChanged, &window, [&](int value) {
            if (value == 0 || !pressed.isEmpty())
                return;
            QWidget* target = &window;
            if (onPreview) {
                target = window.findChild<QDialog*>(QStringLiteral("ResultPreviewWindow"));
                if (!target || !target->isVisible())
                    return;
                if (!QTest::qWaitForWindowExposed(target))
                    return;
            }
            const QString problem = pressAltF4On(target);
            pressed = problem.isEmpty() ? QStringLiteral("pressed") : problem;
        });
        dialogs.clearShown();
        dialogs.answerYes().answerYes();
        window.SpeedButton15->click();

        ASSERT_EQ(pressed, QStringLiteral("pressed"));
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.runActive());
        EXPECT_TRUE(dialogs.texts().contains(
            QStringLiteral("취합을 실행하고 있습니다. 취합을 중지할까요?\n중지하면 결과를 저장하지 않습니다.")))
            << dialogs.texts().join(QLatin1Char('|')).toStdString();
        const QStringList memo = window.memo1->toPlainText().split(QLatin1Char('\n'));
        EXPECT_LT(memo.filter(QStringLiteral("파일을 수행중입니다")).size(), kWorkbooks);
        ASSERT_GE(memo.size(), 2);
        EXPECT_TRUE(memo.at(memo.size() - 2)
                        .endsWith(QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다.")))
            << memo.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(memo.last().endsWith(QStringLiteral("------------->>프로젝트 종료<<-----------------")));
        EXPECT_TRUE(QDir(data + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(tree.opener.opened().isEmpty());
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);

        // Idle again, the close asks about ending the program.
        QTest::qWait(200);
        dialogs.answerYes();
        window.close();
        EXPECT_EQ(dialogs.last()->text, QStringLiteral("프로그램을 종료할까요?"));
    }
}

// The window manager's close of a window (its close box, its close action, Alt+F4): the
// WM_DELETE_WINDOW message sent to the window, here through the program's own X connection.
bool sendDeleteWindow(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : 0;
        std::free(reply);
        return found;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

// Shows a real modal dialog over the window for the dialogs a test names, and while it is up sends
// the window the window manager's close; then answers from the script as ever.
class BlockingDialogs : public ScriptedDialogs {
public:
    QWidget* window = nullptr;             // the dialogs' parent
    std::function<QWidget*()> closeTarget; // the window the close goes to
    QString blockOnText;                   // a question whose box is shown for real
    bool blockOnSave = false;
    bool closeSent = false;
    bool pendingSeenInDialog = false;
    std::function<bool()> pendingNow;

    bool askYesNo(const QString& text, const QString& title = {}) override
    {
        if (text == blockOnText)
            showBlockingDialog();
        return ScriptedDialogs::askYesNo(text, title);
    }
    std::optional<QString> saveFile(const FileDialogOptions& options) override
    {
        if (blockOnSave)
            showBlockingDialog();
        return ScriptedDialogs::saveFile(options);
    }

private:
    void showBlockingDialog()
    {
        QDialog dialog(window);
        dialog.setWindowTitle(QStringLiteral("대화 상자"));
        dialog.resize(300, 120);
        QTimer::singleShot(0, &dialog, [&] {
            if (!QTest::qWaitForWindowExposed(&dialog))
                return dialog.reject();
            QWidget* target = closeTarget();
            closeSent = target && target->isVisible() && sendDeleteWindow(target);
            // The message reaches the program, which keeps it for after the dialog.
            QTest::qWait(400);
            pendingSeenInDialog = pendingNow && pendingNow();
            EXPECT_TRUE(window->isVisible());
            dialog.accept();
        });
        dialog.exec();
    }
};

// A close that comes while a dialog of the run is up is not lost: after the dialog the window acts on
// it. During the question before the run, the run then asks whether to stop (Yes: nothing is saved);
// during the save dialog at the end, the result is saved as chosen and the program asks whether to
// end; a close of the preview then closes the preview alone.
TEST(DesktopClose, CloseWhileADialogOfTheRunIsUpIsActedOnAfterIt)
{
    const struct {
        const char* name;
        bool atSave;
        bool onPreview;
    } cases[] = {
        {"question before the run", false, false},
        {"save dialog", true, false},
        {"save dialog, preview closed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool atSave = c.atSave;
        WindowTree tree;
        constexpr int kWorkbooks = 4;
        tree.writeForms(kWorkbooks);
        TempFolder& exe = tree.exe;
        const QString& data = tree.data;
        BlockingDialogs dialogs;
        Tf_mainform window(tree.services(dialogs));
        dialogs.window = &window;
        dialogs.closeTarget = [&]() -> QWidget* {
            if (c.onPreview)
                return window.findChild<QDialog*>(QStringLiteral("ResultPreviewWindow"));
            return &window;
        };
        dialogs.pendingNow = [&] { return window.closePending(); };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.e_project->setText(QStringLiteral("대화"));
        window.e_datafolder->setText(data);
        window.e_sheet->setText(QStringLiteral("학교현황"));
        window.e_title->setText(QStringLiteral("A1:P6"));
        window.e_range->setText(QStringLiteral("A7:P10"));
        dialogs.answerPath(exe.filePath(QStringLiteral("대화.gly")));
        window.SpeedButton29->click();
        window.PageControl1->setCurrentIndex(1);
        window.SpeedButton6->click();
        window.CheckBox1->setChecked(c.onPreview);
        dialogs.clearShown();

        const QString result = data + QStringLiteral("/Result/결과.xlsx");
        if (atSave) {
            dialogs.blockOnSave = true;
            // Run: yes; the save dialog: a name; afterwards, for the window, the close question: no
            // (the window stays).
            dialogs.answerYes().answerPath(result);
            if (!c.onPreview)
                dialogs.answerNo();
        } else {
            dialogs.blockOnText = QStringLiteral("프로젝트를 실행할까요?");
            // Run: yes; then the stop question the close asks: yes.
            dialogs.answerYes().answerYes();
        }
        window.SpeedButton15->click();

        EXPECT_TRUE(dialogs.closeSent);
        EXPECT_TRUE(dialogs.pendingSeenInDialog) << "the close reached the program while the dialog was up";
        EXPECT_FALSE(window.closePending());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(dialogs.pendingAnswers(), 0u) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        const QStringList memo = window.memo1->toPlainText().split(QLatin1Char('\n'));
        if (atSave) {
            EXPECT_TRUE(QFileInfo::exists(result));
            if (c.onPreview) {
                EXPECT_FALSE(dialogs.texts().contains(QStringLiteral("프로그램을 종료할까요?")));
                const QWidget* preview = window.findChild<QDialog*>(QStringLiteral("ResultPreviewWindow"));
                ASSERT_TRUE(preview);
                EXPECT_FALSE(preview->isVisible());
            } else {
                ASSERT_NE(dialogs.last(), nullptr);
                EXPECT_EQ(dialogs.last()->text, QStringLiteral("프로그램을 종료할까요?"));
            }
        } else {
            EXPECT_TRUE(dialogs.texts().contains(
                QStringLiteral("취합을 실행하고 있습니다. 취합을 중지할까요?\n중지하면 결과를 저장하지 않습니다.")))
                << dialogs.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(memo.filter(QStringLiteral("사용자의 요청으로 취합을 중지하였습니다")).isEmpty())
                << memo.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(QDir(data + QStringLiteral("/Result")).entryList(QDir::Files).isEmpty());
            EXPECT_TRUE(tree.opener.opened().isEmpty());
        }

        // Idle again, a close asks about ending the program as ever.
        dialogs.blockOnSave = false;
        dialogs.blockOnText.clear();
        dialogs.answerYes();
        window.close();
        EXPECT_EQ(dialogs.last()->text, QStringLiteral("프로그램을 종료할까요?"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnXServer(argc, argv, {.windowManager = true, .tools = {{"xdotool", "xdotool", &g_xdotool}}});
}
