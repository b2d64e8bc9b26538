// Trying the collection's passwords on an encrypted workbook, the one that opened it last first.
#include "xlsx/crypto/password_book.h"

#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/package.h"

namespace gatherly::xlsx::crypto {

void PasswordBook::setPasswords(const QStringList& passwords)
{
    // One lock covers the list, the remembered indices and the counter, since several
    // reading-ahead workers may call in at once.
    std::lock_guard lock(m_mutex);
    m_passwords = passwords;
    // Empty entries and repeats are dropped, so no password is tried twice on one file; the
    // remembered indices are cleared because they pointed into the old list.
    m_passwords.removeAll(QString());
    m_passwords.removeDuplicates();
    m_opened.clear();
    m_attempts = 0;
}

bool PasswordBook::hasPasswords() const
{
    std::lock_guard lock(m_mutex);
    return !m_passwords.isEmpty();
}

int PasswordBook::attempts() const
{
    std::lock_guard lock(m_mutex);
    return m_attempts;
}

std::string PasswordBook::plainPackage(const QString& path, std::string bytes, QString* opened)
{
    if (!isEncryptedPackage(bytes))
        return bytes;
    try {
        return tryPasswords(path, std::move(bytes), opened);
    } catch (const PackageError& e) {
        // Every failure, including an empty list, gets the same protected-workbook prefix ahead of
        // its own cause.
        throw PackageError(QStringLiteral("암호로 보호된 통합 문서입니다. %1").arg(e.cause()));
    }
}

std::string PasswordBook::tryPasswords(const QString& path, std::string bytes, QString* opened)
{
    EncryptedPackage package(bytes);
    // The input buffer is emptied and its capacity released once the package has been built from
    // it.
    bytes.clear();
    bytes.shrink_to_fit();
    QStringList passwords;
    int known = -1;
    {
        std::lock_guard lock(m_mutex);
        passwords = m_passwords;
        known = m_opened.value(path, -1);
    }
    if (passwords.isEmpty())
        throw PackageError(QStringLiteral("취합 암호가 입력되지 않았습니다"));
    // The password that opened this file before goes first; the others only if it no longer does.
    QList<int> order;
    // A remembered index outside the current list is ignored. Example: index 2 with four passwords
    // gives the order 2, 0, 1, 3.
    if (known >= 0 && known < passwords.size())
        order.append(known);
    for (int i = 0; i < passwords.size(); ++i)
        if (i != known)
            order.append(i);
    for (int i : order) {
        {
            std::lock_guard lock(m_mutex);
            ++m_attempts;
        }
        if (package.tryPassword(passwords[i])) {
            {
                std::lock_guard lock(m_mutex);
                // The index is stored only if the list is still the one copied above; a
                // setPasswords in between would make it point into another list.
                if (m_passwords == passwords)
                    m_opened.insert(path, i);
            }
            if (opened)
                *opened = passwords[i];
            return package.plainBytes();
        }
    }
    throw PackageError(wrongPasswordText());
}

} // namespace gatherly::xlsx::crypto
