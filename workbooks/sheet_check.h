#pragma once
// The sheet check: before a run, every workbook of the aggregation list is opened in a hidden
// instance of its own and must hold the project's sheet. Failures are logged and counted; with
// "시트검사후 오류파일 자동제외" ticked the workbooks that lack the sheet, cannot be opened or are
// gone from the data folder are selected and taken out of the list. The window and the batch mode
// (--check) share this routine.

#include "runs/source_conversion.h"
#include "xlsx/automation.h"
#include "core/dialogs.h"
#include "core/run_log.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace gatherly {

struct SheetCheckContext {
    QStringList entries;       // the aggregation list's file names, in list order
    QString dataFolder;        // text of e_datafolder
    QString sheetName;         // text of e_sheet, untrimmed: the lookup uses it as it stands
    bool removeFailing = true; // CheckBox2

    RunLog* log = nullptr;
    Dialogs* dialogs = nullptr;
    ProgressDisplay* progress = nullptr; // may be null (batch mode)
    ExcelAutomation* automation = nullptr;
    ConversionOptions conversion; // for the .xls and .ods entries

    // The list's selection as the check walks it (index, selected); may be null.
    std::function<void(int, bool)> setSelected;
    // Takes the selected entries out of the list (the remove-selected button); may be null.
    std::function<void()> removeSelected;
};

struct SheetCheckOutcome {
    bool checked = false; // every entry was visited (false: empty list, No, no engine)
    int errorCount = 0;
    QList<int> failing; // entries that could not be opened or lack the sheet
    QList<int> missing; // entries whose file does not exist
};

// The sheet check button. Log failures (LogIoError) leave through the caller; the check's instance
// is quit on every way out.
SheetCheckOutcome SpeedButton17Click(SheetCheckContext& context);

} // namespace gatherly
