#pragma once
// Last used row of a column, found the way the form's users know it: from the bottom of a
// 65,536-row sheet upwards to the last non-empty cell.

#include "runs/excel_objects.h"

namespace gatherly {

// On ResultSheet and on SourceSheet; column is 1 ("A") to 256 ("IV"). 1 when the column is empty.
int GetLastLine1(const ExcelObjects& objects, int column);
int GetLastLine2(const ExcelObjects& objects, int column);

} // namespace gatherly
