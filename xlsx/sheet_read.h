#pragma once
// Reading one worksheet part into the model; internal to xlsx/ (WorkbookModel::load uses it).

#include "xlsx/workbook_model.h"

#include <string>

namespace gatherly::xlsx {

// Reads the worksheet part `part` (its text in `text`, which the parse may change in place) into
// `sheet`; texts go to the book's string pool. Throws PackageError naming the part and the cell.
void loadSheet(WorkbookModel& book, Sheet& sheet, std::string& text, const std::string& part);

} // namespace gatherly::xlsx
