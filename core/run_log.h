#pragma once
// The run log: every line goes to the current project's log file and to the log memo at once.

#include "core/dialogs.h"
#include "core/io_error.h"

#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace gatherly {

// An input/output failure on the log file, carrying the system's text. Handlers that do not catch
// it let it reach the window's generic error box.
class LogIoError : public IoError {
public:
    explicit LogIoError(const QString& message) : IoError(message) {}
};

class RunLog {
public:
    explicit RunLog(const Clock& clock);
    ~RunLog();

    void setLogFilePath(const QString& path) { m_logFilePath = path; }
    const QString& logFilePath() const { return m_logFilePath; }

    // Receives each memo line (the window appends it to memo1; batch mode prints it).
    void setMemoSink(std::function<void(const QString&)> sink) { m_memoSink = std::move(sink); }

    // "yyyy-mm-dd hh:mm:ss"
    static QString stamp(const QDateTime& time);

    // Appends "stamp text" to the log file, which must exist, then to the memo, each with its own
    // clock reading. Opens and closes the file for every line, unless a run holds it open. Throws
    // LogIoError before anything is written when the file cannot be opened for appending. Each line is
    // one write() on a file opened for appending: lines of two programs sharing the log never mix.
    void flogsave(const QString& text);

    // From holdOpen() to release() the log file stays open for appending, so a run's many lines do
    // not each open and close it; each line still reaches the file at once. A file that cannot be
    // opened is not held (its lines then fail as they would).
    void holdOpen();
    void release();

    // Appends one line to the file only (the project lines of a save).
    void appendFileLine(const QString& text);

    // Empties the log file (created anew with no content). Throws LogIoError.
    void truncate();

    // The whole log file as text for the memo (BOM-aware). Throws LogIoError.
    QString readAll() const;

private:
    const Clock& m_clock;
    QString m_logFilePath;
    std::function<void(const QString&)> m_memoSink;
    std::unique_ptr<QFile> m_held;

    void append(const QByteArray& bytes);
};

} // namespace gatherly
