#include "shell/gui/first_start.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace gatherly {

namespace {

const QString kExampleProject = QStringLiteral("Project/Example.gly");

QString offeredNote()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Gatherly/example-offered");
}

bool hasProjects(const QString& folder)
{
    return !QDir(folder).entryList({QStringLiteral("*.gly")}, QDir::Files).isEmpty();
}

// Copies the files below from into to, keeping what is already there; the first file that cannot
// be copied, or empty.
QString copyMissing(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (QFileInfo::exists(target))
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return target;
        // Installed files are read-only; the user's copy is the user's to change.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    }
    return {};
}

} // namespace

QString offerExampleCopy(const InstallLayout& layout, Dialogs& dialogs)
{
    if (layout.portable || !QFileInfo::exists(layout.sharedExamples + QLatin1Char('/') + kExampleProject))
        return {};
    if (hasProjects(layout.userFolder + QStringLiteral("/Project")) || QFileInfo::exists(offeredNote()))
        return {};

    const bool yes = dialogs.askYesNo(
        QStringLiteral("처음 시작하셨습니다. 예제 통합문서와 예제 프로젝트를 문서 폴더의 %1 에 복사하고 "
                       "예제 프로젝트를 여시겠습니까?")
            .arg(QDir::toNativeSeparators(layout.userFolder)));
    QDir().mkpath(QFileInfo(offeredNote()).absolutePath());
    QFile note(offeredNote());
    if (note.open(QIODevice::WriteOnly))
        note.close();
    if (!yes)
        return {};

    for (const QString& part : {QStringLiteral("Example"), QStringLiteral("Project")}) {
        const QString failed =
            copyMissing(layout.sharedExamples + QLatin1Char('/') + part, layout.userFolder + QLatin1Char('/') + part);
        if (!failed.isEmpty()) {
            dialogs.message(QStringLiteral("예제를 복사할 수 없습니다: %1").arg(QDir::toNativeSeparators(failed)),
                            MessageIcon::Error);
            return {};
        }
    }
    return layout.userFolder + QLatin1Char('/') + kExampleProject;
}

} // namespace gatherly
