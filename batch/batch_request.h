#pragma once
// What the command line hands a batch mode (gatherly --run, ...): the project, the optional result
// path and the workbook names, already split from the options.

#include <QString>
#include <QStringList>

namespace gatherly {

struct BatchRequest {
    QString projectPath;   // as given on the command line
    QString outPath;       // --out, empty when not given or not accepted by the mode
    QStringList workbooks; // the names after the project, in the order given
    QString usage;         // the mode's usage lines, for an argument the mode itself refuses
    QString rosterPath;    // --roster: the roster instead of the project's own
    QString identityCell;  // --id-cell, upper-cased: the identity cell instead of the project's own
    bool allowDuplicates = false; // --allow-duplicates: a run may take two files of one institution
    bool subfolders = false; // --subfolders: list the workbooks of the data folder's subfolders too
    QString passwords;     // --passwords: a file of the collection's passwords, "-" for standard input
};

// Exit statuses every batch mode keeps: 0 done, 1 ended with errors or refused, 2 bad arguments or
// a project file that cannot be read.
inline constexpr int kBatchDone = 0;
inline constexpr int kBatchFailed = 1;
inline constexpr int kBatchBadInvocation = 2;

} // namespace gatherly
