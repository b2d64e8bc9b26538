#pragma once
// A Dialogs that records everything the program shows and answers questions, file dialogs, folder
// pickers and input boxes from a script the test queues beforehand. A question with no queued answer,
// or an answer of the wrong kind, fails the test and is answered No / Cancel.

#include "core/dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <variant>
#include <vector>

namespace gatherly::testing {

struct ShownDialog {
    enum class Kind { Message, YesNo, OkCancel, OpenFile, SaveFile, PickFolder, InputText };
    Kind kind = Kind::Message;
    QString text;  // message or question text, input prompt, folder picker title
    QString title; // box title or dialog title
    MessageIcon icon = MessageIcon::None;
    FileDialogOptions file; // open and save dialogs
    QString startFolder;    // folder picker
    QString initialText;    // input box preset
};

class ScriptedDialogs : public Dialogs {
public:
    // Answers, used in the order queued. Yes also answers an OK/Cancel question with OK.
    ScriptedDialogs& answerYes();
    ScriptedDialogs& answerNo();
    // A chosen file or folder, or the typed text of an input box.
    ScriptedDialogs& answerPath(const QString& path);
    ScriptedDialogs& answerText(const QString& text) { return answerPath(text); }
    // Cancel of a file dialog, folder picker or input box.
    ScriptedDialogs& answerCancel();

    const std::vector<ShownDialog>& shown() const { return m_shown; }
    // The texts of every dialog shown, in order (messages, questions, prompts, dialog titles).
    QStringList texts() const;
    // Only the plain message boxes' texts.
    QStringList messages() const;
    const ShownDialog* last() const { return m_shown.empty() ? nullptr : &m_shown.back(); }
    std::size_t pendingAnswers() const { return m_answers.size(); }
    void clearShown() { m_shown.clear(); }

    void message(const QString& text, MessageIcon icon = MessageIcon::None, const QString& title = {}) override;
    bool askYesNo(const QString& text, const QString& title = {}) override;
    bool askOkCancel(const QString& text, const QString& title = {}) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<QString> saveFile(const FileDialogOptions& options) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> inputText(const QString& title, const QString& prompt, const QString& initial) override;

private:
    struct Cancel {};
    using Answer = std::variant<bool, QString, Cancel>;

    bool nextBool(const QString& shownText);
    std::optional<QString> nextPath(const QString& shownText);

    std::deque<Answer> m_answers;
    std::vector<ShownDialog> m_shown;
};

} // namespace gatherly::testing
