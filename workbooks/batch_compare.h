#pragma once
// gatherly --compare PROJECT.gly [WORKBOOK ...]: the form comparison without any display. The log
// lines go to standard output (and the project's log file) as the window's memo shows them.

#include <QString>
#include <QStringList>

#include <cstdio>

namespace gatherly {

// Exit statuses: every workbook matches the first; a workbook differs, cannot be read or lacks the
// sheet, or the comparison was refused; bad arguments or a project that cannot be read.
constexpr int kCompareSame = 0;
constexpr int kCompareDiffers = 1;
constexpr int kCompareBadInvocation = 2;

// Workbooks are file names in the project's data folder (a path leading into it is taken by its
// name); none means every workbook of the folder, in the data-folder list's order.
int batchCompareMain(const QString& projectPath, const QStringList& workbooks, std::FILE* out = stdout,
                     std::FILE* err = stderr);

// True when the arguments ask for the comparison (--compare).
bool isCompareInvocation(int argc, char* argv[]);
// Reads "--compare PROJECT.gly [WORKBOOK ...]" and calls the above.
int batchCompareMain(int argc, char* argv[]);

} // namespace gatherly
