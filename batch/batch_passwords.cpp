// Reading the batch mode's password list from a file or standard input.
#include "batch/batch_passwords.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>

namespace gatherly {

std::optional<QStringList> readBatchPasswords(const QString& source, QString* error)
{
    // A password file is a few lines; a larger one is surely the wrong file.
    constexpr qint64 kLimit = 1 << 20;
    QFile file;
    const bool fromStdin = source == QStringLiteral("-");
    const bool opened =
        fromStdin ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QStringLiteral("%1: 암호 파일을 읽을 수 없습니다. %2")
                     .arg(fromStdin ? QStringLiteral("표준입력") : source, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.read(kLimit + 1);
    if (bytes.size() > kLimit) {
        *error = QStringLiteral("%1: 암호 파일이 너무 큽니다(1 MB 초과)")
                     .arg(fromStdin ? QStringLiteral("표준입력") : source);
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    bytes.fill('\0');
    if (utf8.hasError()) {
        *error =
            QStringLiteral("%1: 암호 파일이 UTF-8이 아닙니다").arg(fromStdin ? QStringLiteral("표준입력") : source);
        return std::nullopt;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList passwords;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            passwords << line;
    }
    text.fill(QChar(0));
    return passwords;
}

} // namespace gatherly
