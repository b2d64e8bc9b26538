#pragma once
// An input/output failure on one of the program's own files (project file, log file, data folder),
// carrying the system's text. Handlers that do not catch it let it reach the generic error box.

#include <QString>

#include <stdexcept>

namespace gatherly {

class IoError : public std::runtime_error {
public:
    explicit IoError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace gatherly
