#pragma once
// The collection's passwords of the open project, for the session: the list tried on encrypted
// workbooks, "암호 기억" (kept in the desktop's secret store, never in the project file, the
// settings or the log) and "결과 파일 암호" (the result saved encrypted). The dialog that edits
// them is in password_dialog.*.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace gatherly {

class ExcelAutomation;

// Where remembered passwords are kept: the Secret Service through QtKeychain, or a stand-in in
// tests. Each call says why it failed in Korean (empty: done).
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under `key`; nullopt when there is none (`why` empty) or it cannot be read.
    virtual std::optional<QString> read(const QString& key, QString* why) = 0;
    virtual QString write(const QString& key, const QString& secret) = 0;
    virtual QString remove(const QString& key) = 0;
};

std::unique_ptr<SecretStore> desktopSecretStore();

class CollectionPasswords {
public:
    // `notice` shows the user a Korean sentence (never a password).
    // `store` null: the desktop's.
    CollectionPasswords(ExcelAutomation* automation, SecretStore* store, std::function<void(const QString&)> notice);
    ~CollectionPasswords();

    // Another project: the last one's passwords are forgotten, this one's read from the secret
    // store when they were remembered.
    void setProject(const QString& projectFilePath);
    // The same project saved under another name keeps what the session holds.
    void renameProject(const QString& projectFilePath);

    QStringList passwords() const { return m_passwords; }
    bool remembered() const { return m_remember; }
    QString resultPassword() const { return m_resultPassword; }

    // The dialog's outcome: kept for the session, remembered or forgotten in the secret store, and
    // handed to the engine (the result password too, so that an encrypted result reopens).
    void set(const QStringList& passwords, bool remember, const QString& resultPassword);

private:
    void apply();
    QString key() const;

    ExcelAutomation* m_automation;
    std::unique_ptr<SecretStore> m_ownStore;
    SecretStore* m_store;
    std::function<void(const QString&)> m_notice;
    QString m_project;
    QStringList m_passwords;
    bool m_remember = false;
    QString m_resultPassword;
};

} // namespace gatherly
