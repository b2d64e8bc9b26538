#pragma once
// The program's own spreadsheet engine behind ExcelAutomation: workbooks are .xlsx files read and
// written in-process. Source workbooks are opened read only (their bytes and times never change);
// saves are atomic. The clipboard belongs to the automation object and is shared by all its
// applications, so a block copied in one application pastes into another.

#include "engine/automation.h"

#include <memory>

namespace gatherly {

std::unique_ptr<ExcelAutomation> createXlsxAutomation();

} // namespace gatherly
