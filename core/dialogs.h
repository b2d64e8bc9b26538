#pragma once
// Every message box, question, file dialog, folder picker and input box of the program goes through
// Dialogs; the clock and the desktop opener are injected the same way. The window shows Qt dialogs
// (shell/gui/qt_dialogs.h), tests answer from a script, and the batch mode writes to standard error.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly {

enum class MessageIcon { None, Information, Warning, Error, Question };

struct FileDialogOptions {
    QString title;
    QString initialFolder;
    QString fileName;
    QString defaultSuffix; // without the dot, e.g. "xlsx"
    QStringList filters;   // Qt filter texts, e.g. "Excel 통합문서 (*.xlsx)"
    bool confirmOverwrite = true;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain box with an OK button.
    virtual void message(const QString& text, MessageIcon icon = MessageIcon::None, const QString& title = {}) = 0;
    // Yes/No question; true for Yes.
    virtual bool askYesNo(const QString& text, const QString& title = {}) = 0;
    // OK/Cancel question; true for OK.
    virtual bool askOkCancel(const QString& text, const QString& title = {}) = 0;
    // Empty when cancelled.
    virtual std::optional<QString> openFile(const FileDialogOptions& options) = 0;
    virtual std::optional<QString> saveFile(const FileDialogOptions& options) = 0;
    virtual std::optional<QString> pickFolder(const QString& title, const QString& startFolder) = 0;
    virtual std::optional<QString> inputText(const QString& title, const QString& prompt, const QString& initial) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Opens a file or web address in the desktop's program for it.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual bool open(const QString& pathOrUrl) = 0;
};

// Where a run reports its progress: Gauge1 (0 to 100) and Label13 ("k/n").
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void setGauge(int percent) = 0;
    virtual void setCounter(const QString& text) = 0;
};

// What the user reads when the desktop opens no folder: the folder, why, and what to do instead.
inline QString folderOpenRefusal(const QString& folder)
{
    return folder + QStringLiteral(" 폴더를 열 수 없습니다. 이 데스크톱에는 폴더를 여는 프로그램(파일 관리자)이 "
                                   "없거나, 그 프로그램이 폴더를 열지 못했습니다. 파일 관리자에서 직접 여십시오.");
}

} // namespace gatherly
