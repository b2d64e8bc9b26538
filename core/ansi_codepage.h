#pragma once
// Project and log files are plain text in the Korean ANSI code page (Windows UHC, code page 949),
// lines ending in CR LF, without a byte-order mark, as the Windows program wrote them.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace gatherly {

// Encodes to code page 949. Characters the code page lacks become '?', as Windows does.
QByteArray toAnsi(const QString& text);
// Decodes code page 949 bytes.
QString fromAnsi(const QByteArray& bytes);
// Decodes a text file's bytes: UTF-8 or UTF-16 when a byte-order mark says so, else code page 949.
QString decodeTextFile(const QByteArray& bytes);
// Splits a decoded text at CR LF, LF or CR; a final line break does not make an extra empty line.
QStringList splitLines(const QString& text);

} // namespace gatherly
