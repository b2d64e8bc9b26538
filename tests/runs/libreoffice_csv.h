#pragma once
// A saved result as LibreOffice Calc shows it after recalculating every formula on load.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly::testing {

// The first sheet as LibreOffice Calc shows it after recalculating every formula on load, one row
// per line, numbers without thousands separators; nothing when LibreOffice is not installed.
std::optional<QList<QStringList>> recalculatedByLibreOffice(const QString& xlsx, const QString& workFolder);

} // namespace gatherly::testing
