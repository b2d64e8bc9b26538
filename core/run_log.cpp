#include "core/run_log.h"

#include "engine/xlsx/file_error.h"
#include "core/ansi_codepage.h"

#include <QFile>

namespace gatherly {

namespace {

QString ioErrorText(const QFile& file)
{
    return QStringLiteral("%1: %2").arg(file.fileName(), fileErrorText(file));
}

void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The file must already exist: a log line never creates it.
    if (path.isEmpty() || !file.exists())
        throw LogIoError(QStringLiteral("%1: 로그파일을 찾을 수 없습니다.").arg(path));
    // Unbuffered: a short write (disk full, size limit) must show in write()'s count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw LogIoError(ioErrorText(file));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw LogIoError(ioErrorText(file));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw LogIoError(ioErrorText(file));
}

} // namespace

QString RunLog::stamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void RunLog::flogsave(const QString& text)
{
    appendBytes(m_logFilePath, toAnsi(stamp(m_clock.now()) + QLatin1Char(' ') + text + QStringLiteral("\r\n")));
    if (m_memoSink)
        m_memoSink(stamp(m_clock.now()) + QLatin1Char(' ') + text);
}

void RunLog::appendFileLine(const QString& text)
{
    appendBytes(m_logFilePath, toAnsi(text + QStringLiteral("\r\n")));
}

void RunLog::truncate()
{
    QFile file(m_logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw LogIoError(ioErrorText(file));
    file.close();
}

QString RunLog::readAll() const
{
    QFile file(m_logFilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw LogIoError(ioErrorText(file));
    return decodeTextFile(file.readAll());
}

} // namespace gatherly
