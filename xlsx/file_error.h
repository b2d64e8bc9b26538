#pragma once
// The program's own Korean wording for the file errors a user meets most (a missing file or folder,
// no permission, a full disk, a quota, a read-only file system, a lost network drive), in place of the
// system's English text.

#include <QString>

class QFileDevice;

namespace gatherly {

// The reason a file operation failed, in Korean: the program's wording for the common causes, the
// system's text (translated by Qt where it can) for the rest. `systemText` is what Qt reported
// (QFileDevice::errorString(), which it builds from the system's error code).
QString fileErrorText(const QString& systemText);
QString fileErrorText(const QFileDevice& file);
// The same for a system error code (errno).
QString fileErrorTextForCode(int code);
// The same for a failed write of `bytesNeeded` bytes: a full disk says how much was to be written
// and how much is left (`bytesFree`, -1 when unknown), a quota how much was to be written.
QString fileErrorTextForCode(int code, qint64 bytesNeeded, qint64 bytesFree);
// The same, knowing how many more files the file system can make (`filesFree`, -1 when it does not
// count them): a "full disk" with room left but no file left to make says so.
QString fileErrorTextForCode(int code, qint64 bytesNeeded, qint64 bytesFree, qint64 filesFree);

} // namespace gatherly
