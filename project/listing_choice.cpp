// The subfolders choice of a project, in its side file.

#include "project/listing_choice.h"

#include "xlsx/file_io.h"

#include <QFile>

namespace gatherly {

namespace {
const QByteArray kOn = QByteArrayLiteral("subfolders=1");
} // namespace

QString listingChoicePath(const QString& projectPath)
{
    QString base = projectPath;
    if (base.endsWith(QStringLiteral(".gly"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".listing");
}

bool readSubfoldersChoice(const QString& projectPath)
{
    QFile file(listingChoicePath(projectPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(256).trimmed() == kOn;
}

QString writeSubfoldersChoice(const QString& projectPath, bool subfolders)
{
    const QString path = listingChoicePath(projectPath);
    if (!subfolders && !QFile::exists(path))
        return {};
    const std::string text = (subfolders ? kOn : QByteArrayLiteral("subfolders=0")).toStdString() + "\n";
    return writeFileAtomically(path, text);
}

} // namespace gatherly
