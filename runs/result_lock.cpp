#include "runs/result_lock.h"

#include "runs/file_in_use.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSysInfo>
#include <QUrl>

#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gatherly {

namespace {

const QString kProgramName = QStringLiteral("Gatherly");
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr auto kGiveUpStep = std::chrono::milliseconds(20);
// A lock line is a few hundred bytes; anything longer is not a lock line.
constexpr qint64 kMaxLockBytes = 64 * 1024;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// The lock files this process holds: its own are no sign that someone else has the result open.
QMutex ownLocksMutex;
QSet<QString>& ownLocks()
{
    static QSet<QString> locks;
    return locks;
}

bool isOwnLock(const QString& lockFilePath)
{
    const QMutexLocker locker(&ownLocksMutex);
    return ownLocks().contains(lockFilePath);
}

// One file whichever name leads to it: the lock file of a result reached through a link or ".." is
// the lock file of the file itself.
QString resultKey(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

QString systemUser()
{
    if (const struct passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString thisHost()
{
    return QSysInfo::machineHostName();
}

// The five fields of a lock line.
struct LockEntry {
    QString name;
    QString user;
    QString host;
    QString time;
    QString folderUrl;
    bool empty() const { return name.isEmpty() && user.isEmpty() && host.isEmpty() && time.isEmpty(); }
    bool isGatherly() const { return name == kProgramName; }
};

QString escaped(QString field)
{
    field.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    field.replace(QLatin1Char(','), QStringLiteral("\\,"));
    field.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    return field;
}

LockEntry parseEntry(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == QLatin1Char(','))
            fields << QString();
        else if (c == QLatin1Char(';'))
            break;
        else
            fields.last() += c;
    }
    while (fields.size() < 5)
        fields << QString();
    return {fields.at(0).trimmed(), fields.at(1), fields.at(2), fields.at(3), fields.at(4)};
}

QByteArray lockLine(const QDateTime& now)
{
    const QString folder = QString::fromUtf8(QUrl::fromLocalFile(QDir::currentPath()).toEncoded());
    return (QStringList{kProgramName, escaped(systemUser()), escaped(thisHost()),
                        now.toString(QStringLiteral("dd.MM.yyyy HH:mm")), escaped(folder)}
                .join(QLatin1Char(',')) +
            QLatin1Char(';'))
        .toUtf8();
}

QByteArray readFrom(int fd)
{
    QByteArray bytes(int(kMaxLockBytes), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(got > 0 ? int(got) : 0);
    return bytes;
}

// "Gatherly(사용자 kim, 컴퓨터 pc1, 15.12.2026 16:20부터)"; another program's lock file is
// LibreOffice's (it shows its user's own name where one is set).
QString describe(const LockEntry& entry)
{
    if (entry.empty())
        return entry.isGatherly() ? kProgramName : QStringLiteral("다른 프로그램");
    QStringList parts;
    const QString user = !entry.isGatherly() && !entry.name.isEmpty() ? entry.name : entry.user;
    if (!user.isEmpty())
        parts << QStringLiteral("사용자 ") + user;
    if (!entry.host.isEmpty())
        parts << QStringLiteral("컴퓨터 ") + entry.host;
    if (!entry.time.isEmpty())
        parts << entry.time + QStringLiteral("부터");
    const QString program = entry.isGatherly() ? kProgramName : QStringLiteral("LibreOffice");
    return parts.isEmpty() ? program : program + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Whether the descriptor still is the file at `path`: a holder that ends removes its lock file, and
// whoever waited on that file must start over on a new one.
bool stillAt(int fd, const QString& path)
{
    struct stat open = {};
    struct stat named = {};
    return ::fstat(fd, &open) == 0 && ::stat(nativePath(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool leftBehind(const LockEntry& entry)
{
    return entry.empty() || (entry.isGatherly() && entry.host == thisHost());
}

} // namespace

QString lockFilePathFor(const QString& path)
{
    const QFileInfo info(resultKey(path));
    return info.absoluteDir().filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'));
}

LockFileState lockFileState(const QString& lockFilePath)
{
    const QFileInfo info(lockFilePath);
    if (!info.exists() && !info.isSymLink())
        return LockFileState::None;
    if (isOwnLock(lockFilePath))
        return LockFileState::OwnHere;
    const int fd = ::open(nativePath(lockFilePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return LockFileState::Held;
    LockFileState state = LockFileState::Held;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (leftBehind(parseEntry(readFrom(fd))))
            state = LockFileState::LeftBehind;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return state;
}

ResultLock::ResultLock(QString resultPath, QString lockFilePath, int fd)
    : m_resultPath(std::move(resultPath)), m_lockFilePath(std::move(lockFilePath)), m_fd(fd)
{
    const QMutexLocker locker(&ownLocksMutex);
    ownLocks().insert(m_lockFilePath);
}

ResultLock::~ResultLock()
{
    {
        const QMutexLocker locker(&ownLocksMutex);
        ownLocks().remove(m_lockFilePath);
    }
    // Removed while still locked: a run waiting on this file finds it gone and starts on a new one.
    if (stillAt(m_fd, m_lockFilePath))
        ::unlink(nativePath(m_lockFilePath).constData());
    ::close(m_fd);
}

bool ResultLock::holds(const QString& path) const
{
    return resultKey(path) == m_resultPath;
}

ResultLock::Attempt ResultLock::acquire(const QString& path, std::chrono::milliseconds wait, const QDateTime& now,
                                        const std::function<bool()>& giveUp)
{
    const QString result = resultKey(path);
    const QString lockPath = lockFilePathFor(result);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd =
            ::open(nativePath(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            // A lock file this user may not write is someone else's; none at all where none can be
            // made (a read-only folder), and the save then says why it cannot write there.
            const QFileInfo existing(lockPath);
            if (!existing.exists() && !existing.isSymLink())
                return {};
            QFile file(lockPath);
            const LockEntry entry = file.open(QIODevice::ReadOnly) ? parseEntry(file.read(kMaxLockBytes)) : LockEntry{};
            return {nullptr, describe(entry), {}};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Another Gatherly run holds it: wait a little for its save to end.
            LockEntry entry = parseEntry(readFrom(fd));
            ::close(fd);
            if (entry.empty())
                entry.name = kProgramName;
            if (std::chrono::steady_clock::now() >= deadline)
                return {nullptr, describe(entry), {}};
            // The pause in short steps, so the one waiting can give up at once.
            for (auto slept = std::chrono::milliseconds(0); slept < kRetryPause; slept += kGiveUpStep) {
                if (giveUp && giveUp()) {
                    Attempt stopped;
                    stopped.gaveUp = true;
                    return stopped;
                }
                std::this_thread::sleep_for(kGiveUpStep);
            }
            continue;
        }
        if (!stillAt(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        const LockEntry entry = parseEntry(readFrom(fd));
        if (!leftBehind(entry)) {
            // LibreOffice's own lock file (or one of another host, whose holder cannot be checked
            // from here): the result is open there, and the file stays as it is.
            ::flock(fd, LOCK_UN);
            ::close(fd);
            return {nullptr, describe(entry), {}};
        }
        // The line is what other programs show; the advisory lock is what holds. A line that cannot
        // be written (a full disk) leaves an empty lock file that other runs still see held.
        const QByteArray line = lockLine(now);
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size()) {
            [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
        }
        std::unique_ptr<ResultLock> lock(new ResultLock(result, lockPath, fd));
        if (IsLockedByAnotherProgram(result))
            return {nullptr, QStringLiteral("다른 프로그램"), {}};
        return {std::move(lock), {}, entry.empty() ? QString() : describe(entry)};
    }
}

} // namespace gatherly
