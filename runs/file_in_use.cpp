#include "runs/file_in_use.h"

#include "runs/result_lock.h"
#include "xlsx/file_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace gatherly {

namespace {

// LibreOffice writes ".~lock.NAME#" beside a document it has open (and so does a run that holds its
// result: this process's own lock files, and those a killed run left behind, hold nothing); the office
// suite of the original platform writes "~$NAME", with the first two characters of long names
// replaced.
bool lockFileBeside(const QFileInfo& info)
{
    const QDir folder = info.absoluteDir();
    const QString name = info.fileName();
    const LockFileState state = lockFileState(lockFilePathFor(info.absoluteFilePath()));
    if (state == LockFileState::Held)
        return true;
    QStringList candidates{QStringLiteral("~$") + name};
    if (name.size() > 2)
        candidates << QStringLiteral("~$") + name.mid(2);
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(folder.filePath(candidate)))
            return true;
    return false;
}

#ifdef Q_OS_UNIX
// A POSIX record lock or a BSD lock held by another process on the open file.
bool lockedByAnotherProcess(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(fd, LOCK_UN);
    return false;
}
#endif

} // namespace

bool IsFileInUse(const QString& fName)
{
    const QFileInfo info(fName);
    if (fName.isEmpty() || !info.exists())
        return false;
    if (lockFileBeside(info))
        return true;
    QFile file(fName);
    if (!file.open(QIODevice::ReadWrite))
        return true;
#ifdef Q_OS_UNIX
    const bool locked = lockedByAnotherProcess(file.handle());
    file.close();
    return locked;
#else
    file.close();
    return false;
#endif
}

bool IsLockedByAnotherProgram(const QString& fName)
{
    const QFileInfo info(fName);
    if (fName.isEmpty())
        return false;
    if (lockFileBeside(info))
        return true;
    if (!info.exists())
        return false;
#ifdef Q_OS_UNIX
    QFile file(fName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool locked = lockedByAnotherProcess(file.handle());
    file.close();
    return locked;
#else
    return false;
#endif
}

QString whyCannotWriteOver(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    struct statvfs fs = {};
    if (::statvfs(native.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return fileErrorTextForCode(EROFS);
    // Checked by its mode, not by access(): an administrator may write over anything, but a file
    // its owner made read-only is kept from being changed, as the desktop programs keep it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return QStringLiteral("읽기 전용 파일입니다");
    if (::access(native.constData(), W_OK) != 0)
        return fileErrorTextForCode(errno);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno == EACCES || errno == EPERM ? QStringLiteral("파일이 있는 폴더에 쓸 권한이 없습니다")
                                                 : fileErrorTextForCode(errno);
#else
    Q_UNUSED(path);
#endif
    return {};
}

} // namespace gatherly
