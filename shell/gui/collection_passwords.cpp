// The project's collection passwords for the session, and the desktop's secret store through
// QtKeychain (the Secret Service on Linux).
#include "shell/gui/collection_passwords.h"

#include "xlsx/automation.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace gatherly {

namespace {

const QString kService = QStringLiteral("Gatherly");

QString unavailable(const QKeychain::Job& job)
{
    return QStringLiteral("데스크톱의 비밀번호 저장소(Secret Service)를 쓸 수 없습니다(%1)").arg(job.errorString());
}

// A job run to its end: the secret service answers at once or says it is not there; one that does
// not answer within five seconds counts as absent. A job may finish inside start().
bool finish(QKeychain::Job& job)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done;
}

const QString kNoAnswer = QStringLiteral("데스크톱의 비밀번호 저장소(Secret Service)가 응답하지 않습니다");

class KeychainStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& key, QString* why) override
    {
        QKeychain::ReadPasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        if (!finish(job)) {
            *why = kNoAnswer;
            return std::nullopt;
        }
        if (job.error() == QKeychain::NoError)
            return job.textData();
        if (job.error() != QKeychain::EntryNotFound)
            *why = unavailable(job);
        return std::nullopt;
    }
    QString write(const QString& key, const QString& secret) override
    {
        QKeychain::WritePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(secret);
        if (!finish(job))
            return kNoAnswer;
        return job.error() == QKeychain::NoError ? QString() : unavailable(job);
    }
    QString remove(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        if (!finish(job))
            return kNoAnswer;
        return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound ? QString()
                                                                                            : unavailable(job);
    }
};

} // namespace

std::unique_ptr<SecretStore> desktopSecretStore()
{
    return std::make_unique<KeychainStore>();
}

CollectionPasswords::CollectionPasswords(ExcelAutomation* automation, SecretStore* store,
                                         std::function<void(const QString&)> notice)
    : m_automation(automation), m_ownStore(store ? nullptr : desktopSecretStore()),
      m_store(store ? store : m_ownStore.get()), m_notice(std::move(notice))
{
}

void CollectionPasswords::renameProject(const QString& projectFilePath)
{
    if (m_project.isEmpty() || (m_passwords.isEmpty() && m_resultPassword.isEmpty())) {
        setProject(projectFilePath);
        return;
    }
    m_project = projectFilePath;
    if (m_remember)
        set(m_passwords, true, m_resultPassword);
}

CollectionPasswords::~CollectionPasswords() = default;

QString CollectionPasswords::key() const
{
    const QString canonical = QFileInfo(m_project).canonicalFilePath();
    return QStringLiteral("취합 암호 ") + (canonical.isEmpty() ? QFileInfo(m_project).absoluteFilePath() : canonical);
}

void CollectionPasswords::setProject(const QString& projectFilePath)
{
    if (QFileInfo(projectFilePath).absoluteFilePath() == QFileInfo(m_project).absoluteFilePath() &&
        !m_project.isEmpty())
        return;
    m_project = projectFilePath;
    m_passwords.clear();
    m_resultPassword.clear();
    m_remember = false;
    if (!m_project.isEmpty()) {
        QString why;
        const std::optional<QString> kept = m_store->read(key(), &why);
        if (kept) {
            m_passwords = kept->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            m_remember = true;
        }
    }
    apply();
}

void CollectionPasswords::set(const QStringList& passwords, bool remember, const QString& resultPassword)
{
    m_passwords = passwords;
    m_passwords.removeAll(QString());
    m_passwords.removeDuplicates();
    m_resultPassword = resultPassword;
    m_remember = remember;
    if (!m_project.isEmpty()) {
        const QString why = remember && !m_passwords.isEmpty()
                                ? m_store->write(key(), m_passwords.join(QLatin1Char('\n')))
                                : m_store->remove(key());
        if (!why.isEmpty()) {
            if (remember)
                m_notice(why + QStringLiteral(". 암호는 이 세션 동안만 기억합니다."));
            else
                m_notice(why + QStringLiteral(". 저장소에 남은 암호를 지우지 못했습니다."));
            m_remember = false;
        }
    }
    apply();
}

void CollectionPasswords::apply()
{
    if (!m_automation)
        return;
    QStringList all = m_passwords;
    if (!m_resultPassword.isEmpty())
        all << m_resultPassword;
    m_automation->setPasswords(all);
}

} // namespace gatherly
