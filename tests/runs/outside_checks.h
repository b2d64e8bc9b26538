#pragma once
// Checks of a saved result by programs other than the engine: the ECMA-376 schemas and LibreOffice
// Calc recalculating every formula on load.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly::testing {

// Validates every part of the workbooks against the transitional schemas. Nothing when every part
// validates; the reason to skip when the validator or the schemas are absent (in `skip`); the
// errors otherwise.
struct SchemaCheck {
    bool skipped = false;
    QString output;
    bool valid = false;
};
SchemaCheck validateWithSchemas(const QStringList& paths);

// The first sheet as LibreOffice Calc shows it after recalculating every formula on load, one row
// per line, numbers without thousands separators; nothing when LibreOffice is not installed.
std::optional<QList<QStringList>> recalculatedByLibreOffice(const QString& xlsx, const QString& workFolder);

} // namespace gatherly::testing
