// The Qt side of the dialogs: Qt's own texts in Korean, message boxes without minimise and maximise,
// file dialogs wide enough and started in a folder that exists.

#include "shell/gui/gatherly_application.h"
#include "shell/gui/qt_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QString documentsOrHome()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

TEST(QtDialogs, QtsOwnTextsAreKorean)
{
    ASSERT_TRUE(installKoreanTranslations(*qApp)) << "qtbase_ko.qm missing (Debian: qt6-translations-l10n)";
    // The context menu of every text box.
    QLineEdit edit;
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_FALSE(texts.isEmpty());
    EXPECT_FALSE(texts.contains(QStringLiteral("&Undo")) || texts.contains(QStringLiteral("Select All")))
        << texts.join(QLatin1Char('|')).toStdString();
    // The file dialog's own labels and buttons.
    FileDialogOptions options;
    options.title = QStringLiteral("취합엑셀 파일 저장");
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, true);
    const QLabel* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_TRUE(lookIn);
    EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
    const QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(buttons);
    for (const QAbstractButton* b : buttons->buttons())
        EXPECT_TRUE(b->text() != QStringLiteral("&Save") && b->text() != QStringLiteral("Cancel"))
            << b->text().toStdString();
    // A system error text inside a Korean message.
    EXPECT_NE(qt_error_string(ENOENT), QStringLiteral("No such file or directory"));
}

TEST(QtDialogs, MessageBoxesHaveOnlyACloseButtonAndKoreanAnswers)
{
    // The application is prepared before the first box (the "already running" one) is shown.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    prepareApplication(*qApp);
    const std::unique_ptr<QMessageBox> box = makeMessageBox(
        QMessageBox::Question, {}, QStringLiteral("프로그램을 종료할까요?"), QMessageBox::Yes | QMessageBox::No);
    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("예"));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("아니요"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Gatherly"));
    // The program's font, already before the main window exists (the "already running" box).
    EXPECT_EQ(box->font().family(), programFont().family());
}

TEST(QtDialogs, FileDialogsStartInAnExistingFolderWithoutAStrayName)
{
    TempFolder temp;
    const QString data = temp.mkdir(QStringLiteral("자료"));
    struct Case {
        const char* name;
        QString folder;
        QString expected;
    };
    const Case cases[] = {
        {"existing folder", data, data},
        {"missing Result folder", data + QStringLiteral("/Result"), data},
        {"missing nested folders", data + QStringLiteral("/없음/Result"), data},
        {"no data folder yet", QStringLiteral("/Result"), documentsOrHome()},
        {"empty", QString(), documentsOrHome()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialogStartFolder(c.folder), c.expected);
        FileDialogOptions options;
        options.initialFolder = c.folder;
        const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, true);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(c.expected).absolutePath());
        const QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), QString());
    }
    // A remembered file name keeps its folder and is proposed.
    FileDialogOptions options;
    options.initialFolder = data;
    options.fileName = temp.filePath(QStringLiteral("예전.gly"));
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, true);
    EXPECT_EQ(dialog->directory().absolutePath(), temp.path());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("예전.gly"));
}

// The detailed view shows name, size, type and date whole, and the dialog fits a 1,024 x 768 screen.
TEST(QtDialogs, FileDialogShowsItsColumnsWhole)
{
    TempFolder temp;
    temp.write(QStringLiteral("서울특별시교육청_학교현황_제출본.xlsx"), QByteArray(123456, 'x'));
    FileDialogOptions options;
    options.initialFolder = temp.path();
    options.filters = {QStringLiteral("Excel 통합문서 (*.xlsx)")};
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, false);
    dialog->show();
    QApplication::processEvents();
    QTreeView* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->isVisible());
    EXPECT_LE(dialog->width(), 1024);
    EXPECT_LE(dialog->height(), 740);
    const QModelIndex root = view->rootIndex();
    // The folder is read by a thread of its own.
    for (int waited = 0; waited < 10000 && view->model()->rowCount(root) == 0; waited += 20)
        QTest::qWait(20);
    QTest::qWait(50);
    ASSERT_GT(view->model()->rowCount(root), 0);
    for (int column = 1; column < view->header()->count(); ++column) {
        if (view->isColumnHidden(column))
            continue;
        const QModelIndex cell = view->model()->index(0, column, root);
        const int needed = view->fontMetrics().horizontalAdvance(cell.data().toString());
        EXPECT_GE(view->columnWidth(column), needed)
            << "column " << column << " " << cell.data().toString().toStdString();
    }
    dialog->hide();
}

} // namespace

namespace {

// Runs `call` with the process's standard error sent to a file, and returns what arrived there.
template <typename Call>
QByteArray standardErrorOf(const TempFolder& temp, Call call)
{
    const QString path = temp.filePath(QStringLiteral("stderr.txt"));
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    ::close(file);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    return TempFolder::read(path);
}

} // namespace

// The desktop's opener says whether some program took the file; its chatter never reaches the
// program's standard error. A file type the desktop has no program for is not handed over at all.
TEST(QtDialogs, DesktopOpenerReportsFailureQuietly)
{
    TempFolder temp;
    const QString bin = temp.mkdir(QStringLiteral("bin"));
    const QString result = temp.write(QStringLiteral("결과.xlsx"), "PK");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    auto script = [&](const QString& name, const QString& body) {
        const QString file = temp.write(QStringLiteral("bin/") + name, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const QString ran = temp.filePath(QStringLiteral("opener-ran"));
    struct Case {
        const char* program; // what the desktop's registry answers for the file type
        int status;          // the opener's exit status
        bool opened;
    };
    for (const Case c : {Case{"calc.desktop", 4, false}, Case{"calc.desktop", 0, true}, Case{"", 0, false}}) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.program);
        QFile::remove(ran);
        script(QStringLiteral("xdg-mime"), QStringLiteral("echo '%1'\n").arg(QLatin1String(c.program)));
        script(QStringLiteral("xdg-open"),
               QStringLiteral("touch '%1'\necho 'opener noise' >&2\necho chatter\nexit %2\n").arg(ran).arg(c.status));
        bool opened = false;
        const QByteArray err = standardErrorOf(temp, [&] { opened = QtDesktopOpener().open(result); });
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(QFile::exists(ran), *c.program != 0);
        EXPECT_FALSE(err.contains("noise")) << err.constData();
        EXPECT_FALSE(err.contains("chatter")) << err.constData();
    }
    QFile::remove(bin + QStringLiteral("/xdg-mime"));
    // No opener at all: a failure, and no launcher warning either.
    QFile::remove(bin + QStringLiteral("/xdg-open"));
    qputenv("PATH", QFile::encodeName(bin));
    bool opened = true;
    const QByteArray err = standardErrorOf(temp, [&] { opened = QtDesktopOpener().open(result); });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(err.isEmpty()) << err.constData();
    qputenv("PATH", path);
}
