#pragma once
// The collection's passwords for one session: the list the user gave, and for each workbook the
// password that opened it, so that a workbook read again is not tried against the others. Shared
// by the reading-ahead workers, hence locked. Passwords live here in memory only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <string>

namespace gatherly::xlsx::crypto {

class PasswordBook {
public:
    // A new list; what was remembered per workbook is forgotten, since the list it indexed is gone.
    void setPasswords(const QStringList& passwords);
    bool hasPasswords() const;

    // The plain package of the file at `path` when `bytes` are an encrypted package, else `bytes`
    // as they are. Throws PackageError: no password given, none of them opens it ("암호가 맞지
    // 않습니다"), or the package is broken or tampered with.
    // `opened`, when given, receives the password that opened it (empty for a plain file).
    std::string plainPackage(const QString& path, std::string bytes, QString* opened = nullptr);

    // How many passwords were tried since the list was set (for the benchmark and tests).
    int attempts() const;

private:
    std::string tryPasswords(const QString& path, std::string bytes, QString* opened);

    mutable std::mutex m_mutex;
    QStringList m_passwords;
    QHash<QString, int> m_opened;
    int m_attempts = 0;
};

} // namespace gatherly::xlsx::crypto
