// The whole job by keyboard alone, on a real X11 desktop (Xvfb and the openbox window manager started
// here) with the program's own Qt dialogs: a new project typed in, its folder chosen in the folder
// dialog, the method and the ranges, saved; the aggregation tab, every workbook moved over, the sheet
// check, a run with its result saved through the save dialog, and the result opened. Every step is a
// key event to whatever has the keyboard focus; the focus is moved with Tab alone. Without Xvfb or
// openbox the program exits with 77, which CTest reports as skipped.

#include "shell/gui/main_form.h"
#include "shell/gui/qt_dialogs.h"
#include "tests/shell/window_tree.h"
#include "tests/shell/x_test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QWidget* focus()
{
    return QApplication::focusWidget();
}

// Keys go to the window that has the keyboard, as the X server's would: to an open popup (a
// completion list) before the field under it, through the window's shortcuts first.
void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* target = QGuiApplication::focusWindow();
    ASSERT_TRUE(target && focus()) << "nothing has the keyboard focus";
    QTest::keyClick(target, Qt::Key(k), modifiers);
}

// Each character as a key press and release carrying it, as a keyboard hands over Korean text
// (QTest's own key clicks know Latin keys only).
void type(const QString& text)
{
    for (const QChar c : text) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_TRUE(target && focus()) << "nothing has the keyboard focus";
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(0), QString(c), Qt::NoModifier);
    }
}

// Once a dialog has closed, the window manager hands the keyboard back to the main window, and the
// focus is back on the control the dialog was opened from.
void backInWindow(QWidget* window, const QWidget* from)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << "the main window never became active again";
    ASSERT_TRUE(QTest::qWaitFor([from] { return focus() == from; }, 2000))
        << "the focus is on " << (focus() ? qPrintable(focus()->objectName()) : "nothing") << ", not back on "
        << qPrintable(from->objectName());
}

// Tab until `wanted` has the focus; false when a full round never reaches it.
bool tabTo(const QWidget* wanted)
{
    for (int i = 0; i < 80 && focus() != wanted && QGuiApplication::focusWindow(); ++i) {
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    return focus() == wanted;
}

// Once a modal dialog of the given kind is up (it runs its own event loop), acts on it with keys.
// What it did is written to `log`, so a dialog that never came shows in the test's failure.
template <typename Dialog>
void whenModal(const QString& titleOrText, QStringList& log, std::function<void(Dialog*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, titleOrText, &log, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow())
            return;
        const auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!dialog->windowTitle().contains(titleOrText) && !(box && box->text().contains(titleOrText)))
            return;
        poll->stop();
        poll->deleteLater();
        log << titleOrText;
        act(dialog);
    });
    poll->start();
}

// A file dialog: the path typed into its file name field (where the focus is) and Enter.
std::function<void(QFileDialog*)> choosePath(const QString& path)
{
    return [path](QFileDialog* dialog) {
        if (!tabTo(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))) {
            dialog->reject(); // never left waiting for keys that do not come
            FAIL() << "Tab does not reach the file dialog's name field";
        }
        key(Qt::Key_A, Qt::ControlModifier);
        type(path);
        // The first Enter may only close the completion list that typing a path opens.
        key(Qt::Key_Return);
        QApplication::processEvents();
        if (dialog->isVisible())
            key(Qt::Key_Return);
    };
}

std::function<void(QMessageBox*)> answerYes()
{
    // Enter takes the question's default button, which is Yes.
    return [](QMessageBox* box) {
        const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        const auto isDefault = [](const QPushButton* b) { return b->isDefault(); };
        const auto found = std::find_if(buttons.begin(), buttons.end(), isDefault);
        if (found == buttons.end() || *found != box->button(QMessageBox::Yes)) {
            box->reject(); // never left waiting for keys that do not come
            FAIL() << "Enter does not answer Yes to " << qPrintable(box->text());
        }
        key(Qt::Key_Return);
    };
}

} // namespace

TEST(DesktopKeyboard, TheWholeJobByKeyboardAlone)
{
    WindowTree tree;
    tree.writeForms(3);
    QtDialogs dialogs;
    Tf_mainform window(tree.services(dialogs));
    dialogs.setParent(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QStringList shown;

    // A new project: its name, its folder chosen in the folder dialog, the method and the ranges.
    ASSERT_TRUE(tabTo(window.e_project));
    type(QStringLiteral("키보드 현황"));
    ASSERT_TRUE(tabTo(window.SpeedButton16));
    whenModal<QFileDialog>(QStringLiteral("취합할 엑셀파일이 위치한 폴더를 선택하세요"), shown, choosePath(tree.data));
    key(Qt::Key_Space);
    backInWindow(&window, window.SpeedButton16);
    EXPECT_EQ(window.e_datafolder->text(), tree.data);
    ASSERT_TRUE(tabTo(window.rg_sheetButtons->button(0)));
    key(Qt::Key_Down); // B
    key(Qt::Key_Up);   // and back to A
    EXPECT_EQ(window.currentSettings().method, AggregationMethod::A);
    ASSERT_TRUE(tabTo(window.e_sheet));
    type(QStringLiteral("학교현황"));
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), window.e_title);
    type(QStringLiteral("A1:P6")); // replaces the "A1:" the field came with
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), window.e_range);
    type(QStringLiteral("P10")); // after the completed "A7:"
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), window.e_comrange);
    type(QStringLiteral("C7:P10"));
    EXPECT_EQ(window.e_title->text(), QStringLiteral("A1:P6"));
    EXPECT_EQ(window.e_range->text(), QStringLiteral("A7:P10"));

    // Saved with Ctrl+S through the save dialog.
    const QString project = tree.exe.filePath(QStringLiteral("키보드.gly"));
    whenModal<QFileDialog>(QStringLiteral("프로젝트 환경 저장"), shown, choosePath(project));
    key(Qt::Key_S, Qt::ControlModifier);
    backInWindow(&window, window.e_comrange);
    ASSERT_TRUE(QFileInfo::exists(project)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(window.unsavedChanges());

    // The aggregation tab (Ctrl+Tab), every workbook moved over.
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(window.PageControl1->currentWidget(), window.TabSheet2);
    EXPECT_EQ(window.FileListBox1->count(), 3);
    ASSERT_TRUE(tabTo(window.SpeedButton6));
    key(Qt::Key_Space);
    EXPECT_EQ(window.ListBox1->count(), 3);

    // The sheet check, answered with Enter.
    ASSERT_TRUE(tabTo(window.SpeedButton17));
    whenModal<QMessageBox>(QStringLiteral("시트가 있는지를 검사합니다"), shown, answerYes());
    key(Qt::Key_Space);
    backInWindow(&window, window.SpeedButton17);
    EXPECT_TRUE(window.memo1->toPlainText().contains(QStringLiteral("시트명에 오류가 없습니다")));
    EXPECT_EQ(window.ListBox1->count(), 3);

    // A run: its question, and the result saved through the save dialog at its end.
    const QString result = tree.data + QStringLiteral("/Result/키보드 결과.xlsx");
    ASSERT_TRUE(tabTo(window.SpeedButton15));
    whenModal<QMessageBox>(QStringLiteral("프로젝트를 실행할까요?"), shown, [&](QMessageBox* box) {
        answerYes()(box);
        whenModal<QFileDialog>(QStringLiteral("취합엑셀 파일 저장"), shown, choosePath(result));
    });
    key(Qt::Key_Space);
    backInWindow(&window, window.SpeedButton15);
    ASSERT_TRUE(QFileInfo::exists(result)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window.e_completefile->text(), result);

    // The result opened from its button.
    ASSERT_TRUE(tabTo(window.lastResultButton));
    const qsizetype opened = tree.opener.opened().size();
    key(Qt::Key_Space);
    EXPECT_EQ(tree.opener.opened().mid(opened), QStringList{result});
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);

    window.hide();
}

int main(int argc, char** argv)
{
    return runTestsOnXServer(argc, argv, XTestNeeds{true, {}});
}
