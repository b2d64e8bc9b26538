#include "batch/batch_dialogs.h"

namespace gatherly {

void BatchDialogs::write(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

void BatchDialogs::message(const QString& text, MessageIcon, const QString& title)
{
    write(title.isEmpty() ? text : title + QStringLiteral(": ") + text);
}

bool BatchDialogs::askYesNo(const QString& text, const QString&)
{
    write(text + QStringLiteral(" → 예"));
    return true;
}

bool BatchDialogs::askOkCancel(const QString& text, const QString&)
{
    write(text + QStringLiteral(" → 확인"));
    return true;
}

std::optional<QString> BatchDialogs::openFile(const FileDialogOptions&)
{
    return std::nullopt;
}

std::optional<QString> BatchDialogs::saveFile(const FileDialogOptions&)
{
    if (m_savePath.isEmpty() || m_saveAnswered)
        return std::nullopt;
    m_saveAnswered = true;
    return m_savePath;
}

std::optional<QString> BatchDialogs::pickFolder(const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<QString> BatchDialogs::inputText(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

} // namespace gatherly
