#include "shell/install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace gatherly {

namespace {

const QString kSettingsName = QStringLiteral("Gatherly.ini");
const QString kVersionFileName = QStringLiteral("Gatherly.txt");

} // namespace

InstallLayout portableLayout(const QString& exeFolder, const QString& workingFolder)
{
    InstallLayout layout;
    layout.exeFolder = exeFolder;
    layout.settingsFile = exeFolder + kSettingsName;
    layout.versionFile = QDir(workingFolder).absoluteFilePath(kVersionFileName);
    layout.examples = exeFolder + QStringLiteral("Example");
    return layout;
}

InstallLayout installLayoutOf(const QString& exeFolder, const QString& workingFolder)
{
    if (QFileInfo::exists(exeFolder + kSettingsName))
        return portableLayout(exeFolder, workingFolder);

    InstallLayout layout;
    layout.portable = false;
    layout.exeFolder = exeFolder;
    // The cache folder is the user's own and always writable, unlike the folder a desktop entry
    // starts the program in (often / or the home folder).
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    layout.versionFile = (cache.isEmpty() ? QDir::tempPath() : cache) + QStringLiteral("/Gatherly/") + kVersionFileName;
    QDir().mkpath(QFileInfo(layout.versionFile).absolutePath());
    // bin/../share/gatherly, whatever the prefix (also under a DESTDIR).
    layout.sharedExamples = QDir::cleanPath(exeFolder + QStringLiteral("../share/gatherly"));
    layout.userFolder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Gatherly");
    const QString copied = layout.userFolder + QStringLiteral("/Example");
    layout.examples = QFileInfo(copied).isDir() ? copied : layout.sharedExamples + QStringLiteral("/Example");
    return layout;
}

QString projectFolderOf(const InstallLayout& layout)
{
    if (!layout.portable) {
        const QString mine = layout.userFolder + QStringLiteral("/Project");
        QDir().mkpath(mine);
        return mine;
    }
    // A portable copy whose folder cannot be written keeps projects in the user's data folder.
    const QString beside = layout.exeFolder + QStringLiteral("Project");
    const QFileInfo info(beside);
    if (info.isDir() && info.isWritable())
        return beside;
    if (!info.exists() && QFileInfo(layout.exeFolder).isWritable())
        return beside;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Project");
    QDir().mkpath(user);
    return user;
}

} // namespace gatherly
