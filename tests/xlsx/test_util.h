#pragma once
// Helpers shared by the engine's tests: forms written by the fixture generator, file snapshots
// and the method A result of the worked example, built through the automation interface.

#include "xlsx/automation.h"
#include "tests/fixtures/fixtures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace gatherly::testing {

struct FileSnapshot {
    QByteArray bytes;
    QDateTime modified;
    static FileSnapshot of(const QString& path);
    bool operator==(const FileSnapshot&) const = default;
};

// Writes the small form (A1:P6 title, A7:P10 data) for each school, seeds 1, 2, 3 ...
std::vector<QString> writeSmallForms(const QString& dir, const QStringList& names);

// Method A over `sources`: title A1:P6, data A7:P10, sum C7:P10 coloured 37, as the run does it.
// Returns the result workbook (not saved).
WorkbookPtr buildMethodA(ExcelAutomation& automation, const std::vector<QString>& sources);

// Runs /usr/bin/python3 with a script; returns its standard output, or fails the test.
QString runPython(const QString& script, const QStringList& args);

} // namespace gatherly::testing
