#pragma once
// The program's dialogs drawn with Qt: message boxes, questions, file dialogs, the folder picker and
// the input box.

#include "core/dialogs.h"

#include <QMessageBox>

#include <memory>

class QFileDialog;
class QWidget;

namespace gatherly {

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    void message(const QString& text, MessageIcon icon = MessageIcon::None, const QString& title = {}) override;
    bool askYesNo(const QString& text, const QString& title = {}) override;
    bool askOkCancel(const QString& text, const QString& title = {}) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<QString> saveFile(const FileDialogOptions& options) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> inputText(const QString& title, const QString& prompt, const QString& initial) override;

private:
    QWidget* m_parent = nullptr;
};

// A message box as the program shows it: Korean button texts, only a close button in its title bar
// (a message is neither minimised nor maximised).
std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons, QWidget* parent = nullptr);

// A file dialog as the program shows it: Qt's own dialog (its texts come from Qt's Korean
// translation), the detailed view wide enough for the size and date columns, started in the folder
// dialogStartFolder() gives and with the options' file name, if any.
std::unique_ptr<QFileDialog> makeFileDialog(const FileDialogOptions& options, bool save, QWidget* parent = nullptr);

// Where a file dialog starts: the folder itself when it exists, else its nearest existing parent
// folder; the user's documents folder for an empty folder or when only the file system's root is
// left.
QString dialogStartFolder(const QString& folder);

// Opens files and web addresses with the desktop's program for them. A local file whose type has no
// program registered on the desktop is refused (false) without starting anything. The opener's own
// output never reaches the program's standard error; false when no opener is installed or it
// reports a failure.
class QtDesktopOpener : public DesktopOpener {
public:
    bool open(const QString& pathOrUrl) override;
};

// Whether the desktop names a default program for the file's type (asked through xdg-mime; true when
// it cannot be asked).
bool desktopHasProgramFor(const QString& path);

} // namespace gatherly
