#pragma once
// A temporary folder per test, removed afterwards, with small helpers to put files in it.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace gatherly::testing {

class TempFolder {
public:
    TempFolder();
    const QString& path() const { return m_path; }
    // path + "/" + name
    QString filePath(const QString& name) const;
    // Writes bytes to name (sub-folders are created); returns the full path.
    QString write(const QString& name, const QByteArray& bytes = {}) const;
    // Creates a sub-folder; returns its full path.
    QString mkdir(const QString& name) const;
    static QByteArray read(const QString& fullPath);

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace gatherly::testing
