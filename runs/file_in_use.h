#pragma once

#include <QString>

namespace gatherly {

// Whether an existing file is held by someone else, so that writing over it would pull it from under
// its user. False when nothing exists at fName. On Linux there are no share modes, so "in use" means:
// the file cannot be opened for reading and writing, another process holds a lock on it, or a
// spreadsheet program's lock file stands beside it (".~lock.NAME#", "~$NAME"). The test opening is
// closed at once and changes nothing.
bool IsFileInUse(const QString& fName);

// Whether another program holds the file (existing or not): a lock file of another program or run
// beside it, or a lock on it. Unlike IsFileInUse, a file this user may only read is not held.
bool IsLockedByAnotherProgram(const QString& fName);

// Why the existing file at `path` cannot be written over by a save (which writes a file beside it
// and renames it into place), in Korean: a read-only file system, a read-only file, no permission
// on the file or on its folder. Empty when nothing is there or it can be written over; who holds
// the file is IsFileInUse's question.
QString whyCannotWriteOver(const QString& path);

} // namespace gatherly
