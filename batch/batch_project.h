#pragma once
// What every batch mode does before its own work: load the project as the load button does, refuse
// what entering the aggregation tab refuses, and fill the aggregation list from the command line.

#include "batch/batch_request.h"
#include "core/dialogs.h"
#include "core/run_log.h"
#include "xlsx/automation.h"
#include "project/project_session.h"

#include <QStringList>

#include <cstdio>
#include <functional>

namespace gatherly {

struct BatchProject {
    // kBatchDone when the mode may go on; otherwise the exit status, the reason already written to
    // standard error.
    int status = kBatchDone;
    ProjectLoad load;
    // The WORKBOOK names given (a path into the data folder counts by its name relative to the data
    // folder), or every workbook of the data folder in the data-folder list's order (with its
    // subfolders' on --subfolders or when the project keeps that choice).
    QStringList list;
    // The collection's passwords (--passwords), for encrypted workbooks.
    QStringList passwords;
};

BatchProject prepareBatchProject(const BatchRequest& request);

// One line of UTF-8 text, flushed at once.
void writeBatchLine(std::FILE* stream, const QString& line);

// A batch mode's own work: the exit status it gives, or kBatchFailed with the failure's text on
// standard error when it throws.
int runBatchStep(const std::function<int()>& step);

// What a check of the listed workbooks works with in the batch mode: the project's log, printed to
// standard output as well, message boxes written to standard error, and one engine.
struct BatchCheckTools {
    RunLog& log;
    Dialogs& dialogs;
    ExcelAutomation& automation;
};

// The batch mode of a check: the project prepared, then `check` run with the tools above; its exit
// status, or the preparation's.
int runBatchCheckMode(const BatchRequest& request,
                      const std::function<int(const BatchProject&, const BatchCheckTools&)>& check);

} // namespace gatherly
