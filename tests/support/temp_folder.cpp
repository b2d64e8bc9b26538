#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace gatherly::testing {

TempFolder::TempFolder() : m_dir(QDir::tempPath() + QStringLiteral("/gatherly-test-XXXXXX"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "cannot create a temporary folder: " << m_dir.errorString().toStdString();
    m_path = m_dir.path();
}

QString TempFolder::filePath(const QString& name) const
{
    return m_path + QLatin1Char('/') + name;
}

QString TempFolder::write(const QString& name, const QByteArray& bytes) const
{
    const QString full = filePath(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << full.toStdString();
    return full;
}

QString TempFolder::mkdir(const QString& name) const
{
    const QString full = filePath(name);
    if (!QDir().mkpath(full))
        ADD_FAILURE() << "cannot create " << full.toStdString();
    return full;
}

QByteArray TempFolder::read(const QString& fullPath)
{
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << fullPath.toStdString();
        return {};
    }
    return file.readAll();
}

} // namespace gatherly::testing
