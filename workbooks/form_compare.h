#pragma once
// Form comparison: finds the returned workbooks whose form was changed (a row inserted, a total
// formula typed over, a heading unmerged, rows added below the block, a column widened) before they
// spoil a run. The project sheet of every workbook of the aggregation list is compared with that of
// the first one, within the ranges the project's method reads; values are the data and are never
// compared. The window's button and the batch mode both call compareForms.

#include "runs/source_conversion.h"
#include "xlsx/automation.h"
#include "project/project_settings.h"
#include "core/dialogs.h"
#include "core/run_log.h"

#include <QList>
#include <QStringList>

namespace gatherly {

struct FormCompareContext {
    ProjectSettings settings;    // read from the project tab's controls when the check starts
    QStringList aggregationList; // ListBox1's file names, in list order
    RunLog* log = nullptr;
    Dialogs* dialogs = nullptr;
    ProgressDisplay* progress = nullptr; // none in the batch mode
    ExcelAutomation* automation = nullptr;
    ConversionOptions conversion; // for the .xls and .ods entries
};

// One workbook that differs from the first, cannot be read or lacks the sheet.
struct FormCompareEntry {
    int index = 0;   // in the aggregation list
    QString name;    // its file name
    QString summary; // its first finding in a few words, and how many more ("8행 아래에 행 1개 삽입 외 2건")
    QStringList lines; // every line of it, as the log has them (without the per-workbook cap)
};

struct FormCompareOutcome {
    // False when the comparison was refused before its start line (a message box said why).
    bool compared = false;
    // Workbooks that differ from the first, cannot be read, or lack the sheet (the first included
    // when it cannot be read), and their indexes in the aggregation list, ascending.
    int differingCount = 0;
    QList<int> differingEntries;
    QList<FormCompareEntry> entries; // the same workbooks, in list order
};

// At most this many difference lines are logged per workbook; a last line says how many more.
constexpr int kMaxDifferenceLinesPerWorkbook = 20;

// Runs the comparison with an application instance of its own and logs, through flogsave,
// "---서식비교 시작----", a line per difference, the summary and "---서식비교 종료----". Log file
// errors are thrown (LogIoError) as every handler lets them.
FormCompareOutcome compareForms(const FormCompareContext& context);

} // namespace gatherly
