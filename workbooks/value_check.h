#pragma once
// The value check: finds the cells that look like numbers to the person who typed them but are not
// numbers to a sum ("1,234", "12명", full-width digits, a pasted apostrophe, a cell formatted as text,
// an empty text, an error value, a formula without a value). Within what the project's method sums
// or reads, every workbook of the aggregation list is read first; a place holds numbers when most
// workbooks hold numbers there, and every workbook (the first too) that holds something else there
// gets one line naming the file, the cell, what it holds and what the method's run will do with it.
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

// One finding: a cell (or, with no cell, a workbook that could not be read and why).
struct ValueFinding {
    int entry = 0; // the workbook's index in the aggregation list
    QString file;
    QString cell;   // "C7"; empty for a workbook that could not be read
    QString held;   // "글자 '1,234' (숫자 1234로 읽힘)", or why the workbook could not be read
    QString effect; // what the run does with it: "합계에 숫자 1234로 더해집니다"

    // The log line: "학교2.xlsx C7: 글자 'abc': 합계가 #VALUE! 오류가 됩니다".
    QString line() const
    {
        return cell.isEmpty()
                   ? held
                   : file + QLatin1Char(' ') + cell + QStringLiteral(": ") + held + QStringLiteral(": ") + effect;
    }
};

struct ValueCheckOutcome {
    // False when the check was refused before its start line (a message box said why).
    bool checked = false;
    // Workbooks with at least one such cell, or that cannot be read, and their list indexes.
    int flaggedCount = 0;
    QList<int> flaggedEntries;
    int cellCount = 0; // cells reported over all workbooks, those past the per-workbook cap included
    // Every finding, in the order of the list, each workbook's by what it does to the sum (texts and
    // words first); the log caps the cells per workbook, this list does not.
    QList<ValueFinding> findings;
};

// At most this many cell lines are logged per workbook (the window lists them all); a last line
// says how many more.
constexpr int kMaxValueLinesPerWorkbook = 20;

// Runs the check with application instances of its own and logs "---값검사 시작----", a line per
// workbook that cannot be read and per cell, the summary and "---값검사 종료----". Log file errors are
// thrown (LogIoError).
ValueCheckOutcome checkValues(const ValueCheckContext& context);

// What a text cell reads as when a person takes it for a number: blanks (also full-width and
// no-break ones) and a leading apostrophe dropped, full-width digits and signs made plain, thousands
// separators dropped, and a unit after the number ("12명", "5 개", "3.5kg") ignored; a trailing "%"
// divides by a hundred. Nothing when no number can be read from it.
std::optional<double> numberReadFrom(const QString& text);

} // namespace gatherly
