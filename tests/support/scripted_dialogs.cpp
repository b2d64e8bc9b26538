#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace gatherly::testing {

ScriptedDialogs& ScriptedDialogs::answerYes()
{
    m_answers.emplace_back(true);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerNo()
{
    m_answers.emplace_back(false);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerPath(const QString& path)
{
    m_answers.emplace_back(path);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerCancel()
{
    m_answers.emplace_back(Cancel{});
    return *this;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const ShownDialog& d : m_shown)
        out << ((d.kind == ShownDialog::Kind::OpenFile || d.kind == ShownDialog::Kind::SaveFile) ? d.title : d.text);
    return out;
}

QStringList ScriptedDialogs::messages() const
{
    QStringList out;
    for (const ShownDialog& d : m_shown)
        if (d.kind == ShownDialog::Kind::Message)
            out << d.text;
    return out;
}

bool ScriptedDialogs::nextBool(const QString& shownText)
{
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << shownText.toStdString();
        return false;
    }
    Answer answer = m_answers.front();
    m_answers.pop_front();
    if (const bool* yes = std::get_if<bool>(&answer))
        return *yes;
    ADD_FAILURE() << "a question got a path or cancel answer: " << shownText.toStdString();
    return false;
}

std::optional<QString> ScriptedDialogs::nextPath(const QString& shownText)
{
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << shownText.toStdString();
        return std::nullopt;
    }
    Answer answer = m_answers.front();
    m_answers.pop_front();
    if (const QString* path = std::get_if<QString>(&answer))
        return *path;
    if (std::holds_alternative<Cancel>(answer))
        return std::nullopt;
    ADD_FAILURE() << "a dialog got a yes/no answer: " << shownText.toStdString();
    return std::nullopt;
}

void ScriptedDialogs::message(const QString& text, MessageIcon icon, const QString& title)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::Message;
    d.text = text;
    d.icon = icon;
    d.title = title;
    m_shown.push_back(d);
}

bool ScriptedDialogs::askYesNo(const QString& text, const QString& title)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::YesNo;
    d.text = text;
    d.title = title;
    d.icon = MessageIcon::Question;
    m_shown.push_back(d);
    return nextBool(text);
}

bool ScriptedDialogs::askOkCancel(const QString& text, const QString& title)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::OkCancel;
    d.text = text;
    d.title = title;
    d.icon = MessageIcon::Question;
    m_shown.push_back(d);
    return nextBool(text);
}

std::optional<QString> ScriptedDialogs::openFile(const FileDialogOptions& options)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::OpenFile;
    d.title = options.title;
    d.file = options;
    m_shown.push_back(d);
    return nextPath(options.title);
}

std::optional<QString> ScriptedDialogs::saveFile(const FileDialogOptions& options)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::SaveFile;
    d.title = options.title;
    d.file = options;
    m_shown.push_back(d);
    return nextPath(options.title);
}

std::optional<QString> ScriptedDialogs::pickFolder(const QString& title, const QString& startFolder)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::PickFolder;
    d.text = title;
    d.startFolder = startFolder;
    m_shown.push_back(d);
    return nextPath(title);
}

std::optional<QString> ScriptedDialogs::inputText(const QString& title, const QString& prompt, const QString& initial)
{
    ShownDialog d;
    d.kind = ShownDialog::Kind::InputText;
    d.title = title;
    d.text = prompt;
    d.initialText = initial;
    m_shown.push_back(d);
    return nextPath(prompt);
}

} // namespace gatherly::testing
