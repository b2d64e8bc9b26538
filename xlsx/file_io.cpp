#include "xlsx/file_io.h"

#include "xlsx/archive_entry.h"
#include "xlsx/file_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace gatherly {

namespace {

constexpr qint64 kChunkBytes = 256 * 1024;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, for a caller that must see close()'s own error (a network file system reports a
    // failed write there).
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

bool sameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

const QString kChangedWhileRead =
    QStringLiteral("읽는 도중 다른 프로그램이 파일을 바꾸었습니다. 파일이 다 저장된 뒤 다시 실행하십시오");

// What is left on the file system holding `folder`: bytes, and files (inodes) for file systems that
// count them; -1 where it cannot be told.
struct SpaceLeft {
    qint64 bytes = -1, files = -1;
};

SpaceLeft spaceLeft(const QString& folder)
{
    struct statvfs fs = {};
    if (::statvfs(nativePath(folder).constData(), &fs) != 0)
        return {};
    // Some file systems make files without a fixed count of them and say 0 of 0.
    return {qint64(fs.f_bavail) * qint64(fs.f_frsize), fs.f_files > 0 ? qint64(fs.f_favail) : -1};
}

// A temporary file of a save: ".~NAME.HOST.PID.RANDOM" beside the result, hidden from the folder
// lists. The host and process ids tell the next save whether the save that made it is still alive.
QString hostTag()
{
    static const QString tag = QString::number(qHash(QSysInfo::machineHostName()) % 0x1000000, 36);
    return tag;
}

QString temporaryPrefix(const QString& fileName)
{
    return QStringLiteral(".~") + fileName + QLatin1Char('.');
}

// A save that died (killed, or its machine went down) leaves its temporary file behind. Removes
// those of `fileName` in `folder` whose process on this machine is gone, and any left for a day,
// whoever made them (another machine's save over a network folder, or the older naming without
// ids): no save takes that long. A live save's file is never touched.
void removeDeadTemporaries(const QString& folder, const QString& fileName)
{
    const QString prefix = temporaryPrefix(fileName);
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    // Compared as text: a name filter would read "[" or "*" in the file's name as a pattern.
    const QFileInfoList found = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : found) {
        if (!file.fileName().startsWith(prefix))
            continue;
        const QStringList ids = file.fileName().mid(prefix.size()).split(QLatin1Char('.'));
        bool dead = false;
        if (ids.size() == 3 && ids[0] == hostTag()) {
            bool ok = false;
            const qint64 pid = ids[1].toLongLong(&ok);
            dead = ok && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        }
        if (dead || file.lastModified().toUTC() < dayAgo)
            ::unlink(nativePath(file.filePath()).constData());
    }
}

} // namespace

QString readWholeFile(const QString& path, qint64 maxBytes, std::string& bytes,
                      const std::function<void(qint64)>& afterChunk)
{
    bytes.clear();
    // A workbook inside a zip archive of the data folder ("보관함.zip › 가람초.xlsx"), unless a file
    // of that very name exists.
    if (const auto entry = splitArchiveEntryPath(path); entry && !QFileInfo::exists(path)) {
        ArchiveLimits limits;
        limits.maxEntryBytes = std::min(limits.maxEntryBytes, int64_t(maxBytes));
        const QString why = readArchiveEntry(*entry, bytes, limits);
        if (why.isEmpty() && afterChunk)
            afterChunk(qint64(bytes.size()));
        return why;
    }
    // Non-blocking, so that a pipe put in the file's place cannot hold the open; a regular file reads
    // the same either way.
    const Descriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return fileErrorTextForCode(errno);
    struct stat before = {};
    if (::fstat(fd.get(), &before) != 0)
        return fileErrorTextForCode(errno);
    if (!S_ISREG(before.st_mode))
        return QStringLiteral("일반 파일이 아닙니다(파이프나 장치 파일)");
    if (before.st_size > maxBytes)
        return QStringLiteral("파일이 너무 큽니다(%1 바이트)").arg(qint64(before.st_size));
    bytes.resize(static_cast<size_t>(before.st_size));
    qint64 done = 0;
    while (done < before.st_size) {
        const qint64 want = std::min<qint64>(kChunkBytes, before.st_size - done);
        const ssize_t got = ::read(fd.get(), bytes.data() + done, static_cast<size_t>(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fileErrorTextForCode(errno);
        if (got == 0)
            return kChangedWhileRead;
        done += got;
        if (afterChunk)
            afterChunk(done);
    }
    // One byte more than the size it had: it grew while it was read.
    char extra = 0;
    ssize_t more = 0;
    do
        more = ::read(fd.get(), &extra, 1);
    while (more < 0 && errno == EINTR);
    struct stat after = {};
    if (more != 0 || ::fstat(fd.get(), &after) != 0 || !sameVersion(before, after))
        return kChangedWhileRead;
    // Read to its end, but no longer the file of that name: another file was put in its place, or it
    // was deleted, while it was read.
    struct stat now = {};
    if (::stat(nativePath(path).constData(), &now) != 0)
        return QStringLiteral("읽는 도중 파일이 지워졌습니다");
    if (now.st_dev != before.st_dev || now.st_ino != before.st_ino)
        return QStringLiteral("읽는 도중 다른 파일로 바뀌었습니다. 파일이 다 저장된 뒤 다시 실행하십시오");
    return {};
}

QString writeFileAtomically(const QString& path, const std::string& bytes)
{
    QString target = QFileInfo(path).absoluteFilePath();
    const QFileInfo link(target);
    if (link.isSymLink() && link.exists())
        target = link.canonicalFilePath();
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const auto needSpace = [&](int code) {
        const SpaceLeft left = spaceLeft(folder);
        return fileErrorTextForCode(code, qint64(bytes.size()), left.bytes, left.files);
    };
    removeDeadTemporaries(folder, info.fileName());

    // Created with 0666 so the umask gives the permissions any new file of the user gets; a hidden
    // name the folder lists do not show.
    QString temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary = folder + QLatin1Char('/') + saveTemporaryStem(info.fileName(), ::getpid()) +
                    QString::number(QRandomGenerator::global()->generate() % 0x1000000, 36);
        raw = ::open(nativePath(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST)
            return needSpace(errno);
    }
    if (raw < 0)
        return fileErrorTextForCode(EEXIST);
    Descriptor fd(raw);
    const auto giveUp = [&](int code) {
        const QString why = needSpace(code);
        ::unlink(nativePath(temporary).constData());
        return why;
    };

    // A result saved over an existing one keeps that file's permissions.
    struct stat old = {};
    if (::stat(nativePath(target).constData(), &old) == 0)
        ::fchmod(fd.get(), old.st_mode & 07777);

    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return giveUp(written < 0 ? errno : ENOSPC);
        done += size_t(written);
    }
    if (::fsync(fd.get()) != 0)
        return giveUp(errno);
    if (fd.close() != 0)
        return giveUp(errno);
    if (::rename(nativePath(temporary).constData(), nativePath(target).constData()) != 0)
        return giveUp(errno);
    // The new name itself reaches the disk with the folder.
    const Descriptor dir(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return {};
}

QString saveTemporaryStem(const QString& fileName, qint64 pid)
{
    return temporaryPrefix(fileName) + hostTag() + QLatin1Char('.') + QString::number(pid) + QLatin1Char('.');
}

} // namespace gatherly
