#pragma once
// The world of a workbook action or a sheet check in a temporary folder: a data folder of generated
// report forms, a project log, a clock the test sets, scripted dialogs, a recording opener and
// progress display, and the real engine behind the fault-injecting decorator, printing into a list
// instead of onto paper.

#include "runs/excel_objects.h"
#include "xlsx/faulty_automation.h"
#include "core/run_log.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "workbooks/workbook_actions.h"

#include <QStringList>

#include <string>
#include <vector>

namespace gatherly::testing {

class RecordingProgress : public ProgressDisplay {
public:
    void setGauge(int percent) override { gauges.push_back(percent); }
    void setCounter(const QString& text) override { counters << text; }
    std::vector<int> gauges;
    QStringList counters;
};

// One sheet sent to the printer: the single-sheet workbook and where it came from.
struct PrintedSheet {
    std::string bytes;
    QString where;
};

class ActionWorld {
public:
    ActionWorld();

    // Writes a report form (the small one unless options say otherwise) into the data folder.
    QString addForm(const QString& fileName, fixtures::ReportFormOptions options = smallForm());
    static fixtures::ReportFormOptions smallForm();
    QString path(const QString& fileName) const { return data + QLatin1Char('/') + fileName; }

    // The context of an action with this world's services.
    WorkbookActionContext actionContext();

    // Log lines without their time stamps, as the memo received them; and as the file holds them.
    QStringList lines;
    QStringList logFileLines() const;

    TempFolder temp;
    QString data;
    QString logPath;
    QString sheetName = QStringLiteral("학교현황");
    FixedClock clock;
    ScriptedDialogs dialogs;
    RunLog log{clock};
    RecordingProgress progress;
    RecordingDesktopOpener opener;
    std::vector<PrintedSheet> printed;
    FaultyAutomation automation;
    ExcelObjects objects;
};

} // namespace gatherly::testing
