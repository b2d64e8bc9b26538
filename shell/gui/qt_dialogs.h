#pragma once
// The program's dialogs drawn with Qt: message boxes, questions, file dialogs, the folder picker and
// the input box.

#include "shell/dialogs.h"

class QWidget;

namespace gatherly {

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    void message(const QString& text, MessageIcon icon = MessageIcon::None,
                 const QString& title = {}) override;
    bool askYesNo(const QString& text, const QString& title = {}) override;
    bool askOkCancel(const QString& text, const QString& title = {}) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<QString> saveFile(const FileDialogOptions& options) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> inputText(const QString& title, const QString& prompt,
                                     const QString& initial) override;

private:
    QWidget* m_parent = nullptr;
};

// Opens files and web addresses with the desktop's program for them. A local file whose type has no
// program registered on the desktop is refused (false) without starting anything.
class QtDesktopOpener : public DesktopOpener {
public:
    bool open(const QString& pathOrUrl) override;
};

// Whether the desktop names a default program for the file's type (asked through xdg-mime; true when
// it cannot be asked).
bool desktopHasProgramFor(const QString& path);

} // namespace gatherly
