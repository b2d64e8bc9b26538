#pragma once
// The collection's passwords for a batch mode: --passwords FILE (UTF-8, one a line) or
// --passwords - (standard input), so that no password is ever on the command line.

#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly {

// The passwords of `source` (a file path, or "-" for standard input): one a line, a CR before the
// line end dropped, empty lines skipped, a byte-order mark ignored. nullopt with `error` (Korean,
// without any password) when the source cannot be read or is not UTF-8.
std::optional<QStringList> readBatchPasswords(const QString& source, QString* error);

} // namespace gatherly
