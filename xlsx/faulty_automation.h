#pragma once
// A decorator for tests: it wraps a real ExcelAutomation and makes the n-th call of one named
// operation fail, so every coded error path of a run can be reached without a broken machine.
//
// Operation names (the automation model's): "CreateObject" (createApplication),
// "DisplayAlerts", "Visible", "CutCopyMode", "Quit", "Workbooks.Add", "Workbooks.Open",
// "ActiveWorkbook", "ActiveSheet" (application and workbook), "Zoom" (ActiveWindow.Zoom),
// "Worksheets", "Sheets", "Sheets.Count", "SaveAs", "Close", "Workbook.Name", "FullName",
// "Name" (sheet name), "Range", "Cells", "Columns", "Rows", "PageSetup", "Select" (sheet),
// "Activate", "Paste", "Copy" (sheet copy), "Unprotect", "Delete", "PrintOut", "Workbook"
// (sheet's workbook), "Range.Copy", "Range.Select", "End", "ColumnWidth", "RowHeight", "Formula",
// "Value", "Interior.ColorIndex", "Address", "UsedRange", "MergeArea", "PageSetup.Orientation", "PageSetup.LeftMargin",
// "PageSetup.RightMargin", "PageSetup.FooterMargin", "PageSetup.Zoom", "PageSetup.PaperSize".
// Reads and writes of a property count as calls of the same operation; counting runs across
// every object the decorator hands out.

#include "xlsx/automation.h"

#include <map>
#include <memory>

namespace gatherly {

class FaultyAutomation : public ExcelAutomation {
public:
    explicit FaultyAutomation(std::unique_ptr<ExcelAutomation> inner);
    ~FaultyAutomation() override;

    // The nthCall-th call (1-based) of `operation` throws AutomationError(message); the others pass.
    void failOn(const QString& operation, int nthCall, const QString& message);
    // How often `operation` has been called so far.
    int callCount(const QString& operation) const;

    ApplicationPtr createApplication() override;
    void setWarningSink(std::function<void(const QString&)> sink) override;
    void setDesktopOpener(std::function<void(const QString&)> opener) override;
    void setPasswords(const QStringList& passwords) override;

    struct State;

private:
    std::unique_ptr<ExcelAutomation> m_inner;
    std::shared_ptr<State> m_state;
};

} // namespace gatherly
