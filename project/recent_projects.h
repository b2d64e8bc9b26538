#pragma once
// The projects last loaded or saved, newest first, kept in a small UTF-8 text file (one path a line)
// so the load button can offer them again after a restart.

#include <QString>
#include <QStringList>

namespace gatherly {

constexpr qsizetype kRecentProjects = 10;

// The list in `file`; empty when the file is missing or unreadable. Blank lines are skipped.
QStringList readRecentProjects(const QString& file);

// `path` goes to the top (once, compared as absolute paths), the list is cut to kRecentProjects and
// written back through a temporary file. False when it cannot be written (the list is a comfort:
// nothing else depends on it).
bool addRecentProject(const QString& file, const QString& path);

// Takes `path` out of the list (a project that is gone). False when it cannot be written.
bool removeRecentProject(const QString& file, const QString& path);

} // namespace gatherly
