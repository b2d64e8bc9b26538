// An archive entry extracted to the cache for opening on the desktop.

#include "workbooks/archive_copies.h"

#include "xlsx/archive_entry.h"
#include "xlsx/file_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace gatherly {

QString extractArchiveEntryCopy(const QString& entryPath, QString& copy, const QString& cacheFolder)
{
    copy.clear();
    const auto entry = splitArchiveEntryPath(entryPath);
    if (!entry)
        return QStringLiteral("압축 파일 안의 통합문서가 아닙니다");
    QString cache = cacheFolder;
    if (cache.isEmpty()) {
        cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            cache = QDir::tempPath();
        cache += QStringLiteral("/Gatherly/extracted");
    }
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QDir(entry->archive).absolutePath().toUtf8() + '\n' + entry->entry.toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32));
    const QString folder = cache + QLatin1Char('/') + key;
    if (!QDir().mkpath(folder))
        return QStringLiteral("%1 폴더를 만들 수 없습니다").arg(folder);
    std::string bytes;
    // The same bounds as any read of the entry.
    if (const QString why = readWholeFile(entryPath, qint64(256) << 20, bytes); !why.isEmpty())
        return why;
    const QString target = folder + QLatin1Char('/') + workbookLeafName(entry->entry);
    if (const QString why = writeFileAtomically(target, bytes); !why.isEmpty())
        return why;
    // Read-only: what the user changes there would not reach the archive.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    copy = target;
    return {};
}

} // namespace gatherly
