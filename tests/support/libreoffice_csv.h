#pragma once
// A saved workbook as LibreOffice Calc shows it: recalculating every formula on load, or showing the
// values saved with them.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly::testing {

// The first sheet as LibreOffice Calc shows it, one row per line, numbers without thousands
// separators; nothing when LibreOffice is not installed, no rows when it could not convert the file.
// `recalculate` forces its recalculation on load on or off (a profile of its own in `workFolder`).
std::optional<QList<QStringList>> sheetInLibreOffice(const QString& xlsx, const QString& workFolder, bool recalculate);

// The same, recalculated.
inline std::optional<QList<QStringList>> recalculatedByLibreOffice(const QString& xlsx, const QString& workFolder)
{
    return sheetInLibreOffice(xlsx, workFolder, true);
}

} // namespace gatherly::testing
