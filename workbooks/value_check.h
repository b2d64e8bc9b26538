#pragma once
// The value check: finds the cells that look like numbers to the person who typed them but are not
// numbers to a sum ("1,234", "12명", full-width digits, a pasted apostrophe, a cell formatted as text,
// an error value, a formula without a value). Within what the project's method sums or reads, every
// workbook of the aggregation list is compared with the first one: where the first holds a number and
// this one holds something else, one line names the file, the cell, what it holds and what it reads as.
// Workbooks are only read. The window's button and the batch mode both call checkValues.

#include "runs/source_conversion.h"
#include "xlsx/automation.h"
#include "project/project_settings.h"
#include "core/dialogs.h"
#include "core/run_log.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace gatherly {

struct ValueCheckContext {
    ProjectSettings settings;    // read from the project tab's controls when the check starts
    QStringList aggregationList; // ListBox1's file names, in list order
    RunLog* log = nullptr;
    Dialogs* dialogs = nullptr;
    ProgressDisplay* progress = nullptr; // none in the batch mode
    ExcelAutomation* automation = nullptr;
    ConversionOptions conversion; // for the .xls and .ods entries
};

struct ValueCheckOutcome {
    // False when the check was refused before its start line (a message box said why).
    bool checked = false;
    // Workbooks with at least one such cell, or that cannot be read, and their list indexes.
    int flaggedCount = 0;
    QList<int> flaggedEntries;
    int cellCount = 0; // cells reported over all workbooks, those past the per-workbook cap included
};

// At most this many cell lines are logged per workbook; a last line says how many more.
constexpr int kMaxValueLinesPerWorkbook = 20;

// Runs the check with an application instance of its own and logs "---값검사 시작----", a line per
// cell, the summary and "---값검사 종료----". Log file errors are thrown (LogIoError).
ValueCheckOutcome checkValues(const ValueCheckContext& context);

// What a text cell reads as when a person takes it for a number: blanks (also full-width and
// no-break ones) and a leading apostrophe dropped, full-width digits and signs made plain, thousands
// separators dropped, and a unit after the number ("12명", "5 개", "3.5kg") ignored; a trailing "%"
// divides by a hundred. Nothing when no number can be read from it.
std::optional<double> numberReadFrom(const QString& text);

} // namespace gatherly
