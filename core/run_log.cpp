#include "core/run_log.h"

#include "xlsx/file_error.h"
#include "core/ansi_codepage.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace gatherly {

namespace {

QString ioErrorText(const QFile& file)
{
    return QStringLiteral("%1: %2").arg(file.fileName(), fileErrorText(file));
}

void appendBytes(const QString& path, const QByteArray& bytes)
{
    // The file must already exist: a log line never creates it.
    if (path.isEmpty() || !QFile::exists(path))
        throw LogIoError(QStringLiteral("%1: 로그파일을 찾을 수 없습니다.").arg(path));
    // One write() of the whole line on a file opened for appending: two programs logging to the same
    // file never mix their lines, and a short write (disk full, size limit) shows in the count.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        throw LogIoError(QStringLiteral("%1: %2").arg(path, fileErrorTextForCode(errno)));
    ssize_t written = 0;
    do
        written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    while (written < 0 && errno == EINTR);
    const int writeError = written < 0 ? errno : ENOSPC;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (written != bytes.size())
        throw LogIoError(QStringLiteral("%1: %2").arg(path, fileErrorTextForCode(writeError)));
    if (!closed)
        throw LogIoError(QStringLiteral("%1: %2").arg(path, fileErrorTextForCode(closeError)));
}

} // namespace

RunLog::RunLog(const Clock& clock) : m_clock(clock) {}

RunLog::~RunLog() = default;

void RunLog::holdOpen()
{
    release();
    if (m_logFilePath.isEmpty() || !QFile::exists(m_logFilePath))
        return;
    auto file = std::make_unique<QFile>(m_logFilePath);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        m_held = std::move(file);
}

void RunLog::release()
{
    m_held.reset();
}

void RunLog::append(const QByteArray& bytes)
{
    if (!m_held || m_held->fileName() != m_logFilePath) {
        appendBytes(m_logFilePath, bytes);
        return;
    }
    // A held file removed meanwhile would take the lines where nobody reads them.
    if (!QFile::exists(m_logFilePath))
        throw LogIoError(QStringLiteral("%1: 로그파일을 찾을 수 없습니다.").arg(m_logFilePath));
    if (m_held->write(bytes) != bytes.size())
        throw LogIoError(ioErrorText(*m_held));
}

QString RunLog::stamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void RunLog::flogsave(const QString& text)
{
    append(toAnsi(stamp(m_clock.now()) + QLatin1Char(' ') + text + QStringLiteral("\r\n")));
    if (m_memoSink)
        m_memoSink(stamp(m_clock.now()) + QLatin1Char(' ') + text);
}

void RunLog::appendFileLine(const QString& text)
{
    append(toAnsi(text + QStringLiteral("\r\n")));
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
