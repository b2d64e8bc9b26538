// Workbooks dragged with the mouse between the two lists and within the aggregation list, on a real
// X11 desktop: Xvfb and the openbox window manager are started here, and the pointer is moved and
// its button pressed and let go with xdotool, as a user's hand would. Without Xvfb or xdotool the
// program exits with 77, which CTest reports as skipped.

#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/shell/x_test_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QString g_xdotool;

QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The screen point of a row's upper or lower quarter; below the last row for row == count.
QPoint pointAt(const QListWidget* list, int row, bool upper)
{
    if (row >= list->count()) {
        const QRect last = list->count() ? list->visualItemRect(list->item(list->count() - 1)) : QRect(0, 0, 40, 0);
        return list->viewport()->mapToGlobal(QPoint(last.left() + 20, last.bottom() + 12));
    }
    const QRect rect = list->visualItemRect(list->item(row));
    return list->viewport()->mapToGlobal(
        QPoint(rect.left() + 20, upper ? rect.top() + rect.height() / 4 : rect.bottom() - rect.height() / 4));
}

// Presses the button at `from`, moves in steps to `to` and lets go, while the program goes on
// handling its events; true once xdotool is done and `done` holds.
bool dragWithTheMouse(const QPoint& from, const QPoint& to, const std::function<bool()>& done)
{
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                     QStringLiteral("1")};
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        const QPoint at = from + (to - from) * i / kSteps;
        args << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove")
             << QString::number(at.x()) << QString::number(at.y());
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(g_xdotool, args);
    const bool finished = QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 15000);
    return finished && xdotool.exitCode() == 0 && QTest::qWaitFor(done, 3000);
}

TEST(DesktopDrag, WorkbooksDraggedWithTheMouseBetweenAndWithinTheLists)
{
    TempFolder exe;
    const QString data = exe.mkdir(QStringLiteral("자료"));
    for (const char* name : {"가.xlsx", "나.xlsx", "다.xlsx"})
        exe.write(QStringLiteral("자료/") + QString::fromUtf8(name), "x");
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.e_project->setText(QStringLiteral("끌기"));
    window.e_datafolder->setText(data);
    window.e_sheet->setText(QStringLiteral("현황"));
    window.e_title->setText(QStringLiteral("A1:P6"));
    window.e_range->setText(QStringLiteral("A7:P10"));
    dialogs.answerPath(exe.filePath(QStringLiteral("끌기.gly")));
    window.SpeedButton29->click();
    window.PageControl1->setCurrentIndex(1);
    dialogs.clearShown();
    QListWidget* files = window.FileListBox1;
    QListWidget* list = window.ListBox1;
    ASSERT_EQ(items(files), QStringList({"가.xlsx", "나.xlsx", "다.xlsx"}));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Two workbooks into the empty aggregation list.
    files->clearSelection();
    files->item(0)->setSelected(true);
    files->item(2)->setSelected(true);
    ASSERT_TRUE(dragWithTheMouse(pointAt(files, 0, false), pointAt(list, 0, true), [&] { return list->count() == 2; }))
        << items(list).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(items(list), QStringList({"가.xlsx", "다.xlsx"}));
    EXPECT_EQ(window.Panel10->text(), QStringLiteral("취합할 파일(2)"));

    // The third one before the second entry.
    files->clearSelection();
    files->item(1)->setSelected(true);
    ASSERT_TRUE(dragWithTheMouse(pointAt(files, 1, false), pointAt(list, 1, true), [&] { return list->count() == 3; }));
    EXPECT_EQ(items(list), QStringList({"가.xlsx", "나.xlsx", "다.xlsx"}));

    // The first entry moved below the last.
    list->clearSelection();
    list->item(0)->setSelected(true);
    ASSERT_TRUE(dragWithTheMouse(pointAt(list, 0, false), pointAt(list, 2, false),
                                 [&] { return items(list).first() != QStringLiteral("가.xlsx"); }));
    EXPECT_EQ(items(list), QStringList({"나.xlsx", "다.xlsx", "가.xlsx"}));
    EXPECT_EQ(window.aggregationList().names(), items(list));

    // Back onto the data-folder list: out of the aggregation list, the files stay.
    list->clearSelection();
    list->item(1)->setSelected(true);
    ASSERT_TRUE(
        dragWithTheMouse(pointAt(list, 1, false), pointAt(files, 1, false), [&] { return list->count() == 2; }));
    EXPECT_EQ(items(list), QStringList({"나.xlsx", "가.xlsx"}));
    EXPECT_EQ(items(files), QStringList({"가.xlsx", "나.xlsx", "다.xlsx"}));
    EXPECT_EQ(window.Panel10->text(), QStringLiteral("취합할 파일(2)"));

    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    dialogs.answerYes();
    window.close();
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnXServer(argc, argv, {.windowManager = true, .tools = {{"xdotool", "xdotool", &g_xdotool}}});
}
