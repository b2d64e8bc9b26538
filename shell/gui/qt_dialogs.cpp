#include "shell/gui/qt_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>

namespace gatherly {

namespace {

QString boxTitle(const QString& title)
{
    return title.isEmpty() ? QStringLiteral("Gatherly") : title;
}

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Title and close button only: window managers otherwise add minimise and maximise to a dialog.
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Wide enough for the name, size, type and date columns of the detailed view; fits a 1,024 x 768
// screen.
constexpr int kFileDialogWidth = 900;
constexpr int kFileDialogHeight = 560;

// Enter on a typed path accepts the dialog while the path's completion list is still open. The list
// then closes after the dialog, and the window under it comes back showing the focus but taking no
// key until it is clicked: a user without a mouse is stuck. The list goes first.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void done(int result) override
    {
        for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
            QApplication::activePopupWidget()->hide();
        QFileDialog::done(result);
    }
};

} // namespace

QString dialogStartFolder(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return documentsFolder();
    QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    while (!info.isDir()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    if (!info.isDir() || info.isRoot())
        return documentsFolder();
    return info.absoluteFilePath();
}

std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(icon, boxTitle(title), text, buttons, parent);
    box->setWindowFlags(kDialogFlags);
    const std::pair<QMessageBox::StandardButton, const char16_t*> texts[] = {{QMessageBox::Ok, u"확인"},
                                                                             {QMessageBox::Cancel, u"취소"},
                                                                             {QMessageBox::Yes, u"예"},
                                                                             {QMessageBox::No, u"아니요"}};
    for (const auto& [button, label] : texts)
        if (QAbstractButton* b = box->button(button))
            b->setText(QString::fromUtf16(label));
    return box;
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileDialogOptions& options, bool save, QWidget* parent)
{
    std::unique_ptr<QFileDialog> dialog = std::make_unique<FileDialog>(parent, options.title);
    dialog->setWindowFlags(kDialogFlags);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilters(options.filters);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        dialog->setDefaultSuffix(options.defaultSuffix);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    }
    // A remembered file name keeps its own folder when that still exists.
    QString folder = options.initialFolder;
    QString name = options.fileName;
    if (!name.isEmpty() && QDir::isAbsolutePath(name)) {
        const QFileInfo info(name);
        if (info.absoluteDir().exists())
            folder = info.absolutePath();
        name = info.fileName();
    }
    dialog->setDirectory(dialogStartFolder(folder));
    if (!name.isEmpty())
        dialog->selectFile(name);
    dialog->resize(kFileDialogWidth, kFileDialogHeight);
    // On Linux a screen reader names a combo box by the label it is the buddy of (its own name is its
    // current text, a path or a filter); Qt's dialog leaves its two lists without one.
    const std::pair<const char*, const char*> buddies[] = {{"lookInLabel", "lookInCombo"},
                                                           {"fileTypeLabel", "fileTypeCombo"}};
    for (const auto& [label, combo] : buddies)
        if (auto* l = dialog->findChild<QLabel*>(QLatin1String(label)))
            if (auto* c = dialog->findChild<QComboBox*>(QLatin1String(combo)))
                l->setBuddy(c);
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        view->header()->setStretchLastSection(false);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < view->header()->count(); ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return dialog;
}

void QtDialogs::message(const QString& text, MessageIcon icon, const QString& title)
{
    makeMessageBox(boxIcon(icon), title, text, QMessageBox::Ok, m_parent)->exec();
}

bool QtDialogs::askYesNo(const QString& text, const QString& title)
{
    return makeMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, m_parent)->exec() ==
           QMessageBox::Yes;
}

bool QtDialogs::askOkCancel(const QString& text, const QString& title)
{
    return makeMessageBox(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, m_parent)
               ->exec() == QMessageBox::Ok;
}

std::optional<QString> QtDialogs::openFile(const FileDialogOptions& options)
{
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, false, m_parent);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::optional<QString> QtDialogs::saveFile(const FileDialogOptions& options)
{
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, true, m_parent);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::optional<QString> QtDialogs::pickFolder(const QString& title, const QString& startFolder)
{
    FileDialogOptions options;
    options.title = title;
    options.initialFolder = startFolder;
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(options, false, m_parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(QDir::cleanPath(dialog->selectedFiles().first()));
}

std::optional<QString> QtDialogs::inputText(const QString& title, const QString& prompt, const QString& initial)
{
    QInputDialog dialog(m_parent, kDialogFlags);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("확인"));
    dialog.setCancelButtonText(QStringLiteral("취소"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

bool QtDesktopOpener::open(const QString& pathOrUrl)
{
    const bool isUrl = pathOrUrl.contains(QStringLiteral("://"));
    if (!isUrl && !desktopHasProgramFor(pathOrUrl))
        return false;
    // A local file goes to the desktop's opener directly: its chatter goes nowhere, and its exit
    // status says whether some program took the file.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return isUrl ? QDesktopServices::openUrl(QUrl(pathOrUrl)) : false;
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({isUrl ? pathOrUrl : QUrl::fromLocalFile(pathOrUrl).toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    // Most openers hand the file over and end at once; one that stays (it runs the program itself)
    // has found a program and is left to it, and is reaped when it ends.
    constexpr int kHandOverMs = 3000;
    if (!process->waitForFinished(kHandOverMs)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return ok;
}

bool desktopHasProgramFor(const QString& path)
{
    // xdg-open starts whatever it finds and reports success before the program could fail, so a file
    // type without a program would open nothing and say nothing. Ask the desktop's registry first;
    // without xdg-mime there is nobody to ask and the open itself decides.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return true;
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return true;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace gatherly
