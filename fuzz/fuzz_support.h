#pragma once
// What the fuzz targets share: opening package bytes the way the program opens a file (under the
// memory budget, failures as PackageError), and using what was read the way a run does.

#include "xlsx/workbook_model.h"

#include <memory>
#include <string>

namespace gatherly::fuzz {

// Loads `bytes` as a workbook; null when the engine refuses it with a reason (PackageError).
// Any other exception escapes and the fuzzer reports it.
std::unique_ptr<xlsx::WorkbookModel> load(std::string bytes);

// Reads every cell's formula (moving shared formulas), copies the first sheet into the workbook
// and into a new one, saves both, and loads the saved bytes again: the engine must read back
// whatever it writes.
void exercise(xlsx::WorkbookModel& book);

} // namespace gatherly::fuzz
