#include "project/recent_projects.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace gatherly {

namespace {

bool writeRecentProjects(const QString& file, const QStringList& paths)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString& path : paths)
        bytes += path.toUtf8() + '\n';
    return out.write(bytes) == bytes.size() && out.commit();
}

} // namespace

QStringList readRecentProjects(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    for (const QByteArray& line : in.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line).trimmed();
        if (!path.isEmpty() && !paths.contains(path) && paths.size() < kRecentProjects)
            paths << path;
    }
    return paths;
}

bool addRecentProject(const QString& file, const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList paths = readRecentProjects(file);
    paths.removeAll(absolute);
    paths.prepend(absolute);
    while (paths.size() > kRecentProjects)
        paths.removeLast();
    return writeRecentProjects(file, paths);
}

bool removeRecentProject(const QString& file, const QString& path)
{
    QStringList paths = readRecentProjects(file);
    if (paths.removeAll(QFileInfo(path).absoluteFilePath()) == 0)
        return true;
    return writeRecentProjects(file, paths);
}

} // namespace gatherly
