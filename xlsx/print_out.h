#pragma once
// Printing: the sheet is rendered to PDF by LibreOffice running headless, with its own page
// setup, and the PDF goes to the default CUPS printer through lp.

#include <QString>

#include <string>

namespace gatherly::xlsx {

// Why nothing can be printed on this machine, in Korean (LibreOffice missing, no lp command, no
// default printer or no print service); empty when a print can go ahead. Quick: it converts nothing.
QString printerProblem();

// Prints the .xlsx held in `bytes`; throws AutomationError with a Korean message naming `where`
// and the cause (no LibreOffice, no printer, a failed conversion).
void printWorkbookBytes(const std::string& bytes, const QString& where);

} // namespace gatherly::xlsx
