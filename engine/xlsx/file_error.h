#pragma once
// The program's own Korean wording for the file errors a user meets most (a missing file or folder,
// no permission, a full disk, a read-only file system), in place of the system's English text.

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

} // namespace gatherly
