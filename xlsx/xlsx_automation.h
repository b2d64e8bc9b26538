#pragma once
// The program's own spreadsheet engine behind ExcelAutomation: workbooks are .xlsx files read and
// written in-process. Source workbooks are opened read only (their bytes and times never change);
// saves are atomic. The clipboard belongs to the automation object and is shared by all its
// applications, so a block copied in one application pastes into another.

#include "xlsx/automation.h"

#include <functional>
#include <memory>
#include <string>

namespace gatherly {

// Where PrintOut sends a sheet: the .xlsx bytes of a workbook holding that sheet alone, and the
// workbook and sheet it came from (for messages). Throws AutomationError when printing fails.
using PrintSink = std::function<void(const std::string& workbookBytes, const QString& where)>;

// Without a sink, PrintOut renders through LibreOffice to the default printer (print_out.h).
std::unique_ptr<ExcelAutomation> createXlsxAutomation(PrintSink printSink = {});

} // namespace gatherly
