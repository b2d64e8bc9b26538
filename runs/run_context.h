#pragma once
// Everything a run reads and acts through, handed in by the window or by the batch mode, so that the
// run routines need no window.

#include "runs/source_conversion.h"
#include "xlsx/automation.h"
#include "runs/excel_objects.h"
#include "project/project_settings.h"
#include "core/dialogs.h"
#include "core/run_log.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace gatherly {

struct RunContext {
    ProjectSettings settings;    // read from the project tab's controls when the run starts
    QStringList aggregationList; // ListBox1's file names, in list order
    bool showProcess = false;    // CheckBox1 "취합과정 보기"
    QStringList protectedPaths;  // project file and log file: never a save target
    // With a roster: what the run takes for each institution, logged after the run's header line.
    QStringList rosterLines;
    // "결과 파일 암호": the result is saved encrypted under it; empty, it is saved as it was opened
    // (a new result plain). The engine must know it among its passwords to append to such a result.
    QString resultPassword;

    RunLog* log = nullptr;
    Dialogs* dialogs = nullptr;
    const Clock* clock = nullptr;
    ProgressDisplay* progress = nullptr;
    ExcelAutomation* automation = nullptr;
    ExcelObjects* objects = nullptr;
    // Opens the saved result in the desktop's spreadsheet program; none in the batch mode.
    DesktopOpener* opener = nullptr;

    std::function<void()> bringToFront;          // raise the main window before the save dialog
    std::function<void()> refreshDataFolderList; // a_renew
    // Called after each workbook while showProcess is set: the preview shows the sheet as it grows.
    std::function<void(ExcelWorksheet&)> showResultSheet;
    std::function<void()> closePreview;
    // Brings the preview up to date at once before the result is saved (its refreshes are spaced).
    std::function<void()> settlePreview;
    // Asked before each workbook: the window handles what arrived meanwhile (a close request among
    // it) and says whether the user chose to stop the run; the batch mode answers from its signals.
    std::function<bool()> stopRequested;
    // How long a run waits for another run's hold on the result file it is to write.
    std::chrono::milliseconds resultLockWait{5000};
    // How the .xls and .ods entries are converted, and (set by the run button) what each entry is
    // read from.
    ConversionOptions conversion;
    ConvertedSources sources;

    // Outcome: the path the run wrote its result to; empty when nothing was saved.
    QString savedResultPath;
    // Outcome: why the existing aggregated workbook the run was to add to stays as it was (in use,
    // read-only...), its rows saved under another name; empty when it was updated or none was named.
    QString existingResultKept;
    // Outcome: the first fatal failure of the run, for the window to explain it in plain words.
    struct Failure {
        QString workbook; // the list entry the run was working on; empty before the first one
        QString line;     // the coded log line
        QString reason;   // the engine's own reason; may be empty
    };
    std::optional<Failure> failure;
};

} // namespace gatherly
