#pragma once
// The one interface through which every workbook operation passes. Its objects mirror the
// spreadsheet automation model the program was designed around (application, workbook, worksheet,
// range, page setup); the program's own engine implements it on .xlsx files (xlsx/), and a
// fault-injecting decorator (xlsx/faulty_automation.h) wraps it in tests.
//
// Every operation may fail. A failure is an AutomationError whose text is Korean and names the
// file, sheet or cell and the cause; run routines append that text to their coded log lines.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace gatherly {

class AutomationError : public std::runtime_error {
public:
    explicit AutomationError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class ExcelApplication;
class ExcelWorkbook;
class ExcelWorksheet;
class ExcelRange;
class ExcelPageSetup;

using ApplicationPtr = std::shared_ptr<ExcelApplication>;
using WorkbookPtr = std::shared_ptr<ExcelWorkbook>;
using WorksheetPtr = std::shared_ptr<ExcelWorksheet>;
using RangePtr = std::shared_ptr<ExcelRange>;
using PageSetupPtr = std::shared_ptr<ExcelPageSetup>;

// Page-setup values as the automation model gives them: orientation 1 portrait, 2 landscape;
// margins in points; zoom in percent (10 to 400); paper size as the printer paper code (9 is A4).
class ExcelPageSetup {
public:
    virtual ~ExcelPageSetup() = default;
    virtual int orientation() const = 0;
    virtual void setOrientation(int value) = 0;
    virtual double leftMargin() const = 0;
    virtual void setLeftMargin(double points) = 0;
    virtual double rightMargin() const = 0;
    virtual void setRightMargin(double points) = 0;
    virtual double footerMargin() const = 0;
    virtual void setFooterMargin(double points) = 0;
    virtual int zoom() const = 0;
    virtual void setZoom(int percent) = 0;
    virtual int paperSize() const = 0;
    virtual void setPaperSize(int code) = 0;
};

// A block of cells, a whole row span or a whole column of one worksheet.
class ExcelRange {
public:
    virtual ~ExcelRange() = default;
    // Copies the block to the engine's own clipboard (never the system clipboard).
    virtual void copy() = 0;
    // Makes this block the selection of its sheet and activates the sheet.
    virtual void select() = 0;
    // End(xlUp) from this cell, then .Row: the row of the last non-empty cell at or above it in its
    // column; 1 when there is none.
    virtual int endUpRow() const = 0;
    // Width of the range's first column in character units; height of its first row in points.
    virtual double columnWidth() const = 0;
    virtual void setColumnWidth(double width) = 0;
    virtual double rowHeight() const = 0;
    virtual void setRowHeight(double points) = 0;
    // A text starting with "=" becomes a live formula, filled over the block with relative
    // references shifted per cell; the engine stores its computed value as the cached value.
    virtual void setFormula(const QString& formula) = 0;
    // Value of the top-left cell (a formula cell gives its cached value, a cached empty text as an
    // empty QString; empty: invalid QVariant).
    virtual QVariant value() const = 0;
    virtual void setValue(const QVariant& value) = 0;
    // The numbers of the block's cells row by row, as value() gives them one at a time; a cell
    // without a number (empty, text, a boolean, an error) gives 0.
    virtual std::vector<double> numbers() const = 0;
    // Formula text of the top-left cell with its leading "=", or empty when it holds none.
    virtual QString formula() const = 0;
    // Palette index of the fill (37 is RGB 153,204,255 in the default palette).
    virtual void setInteriorColorIndex(int index) = 0;
    virtual QString address() const = 0;
};

class ExcelWorksheet {
public:
    virtual ~ExcelWorksheet() = default;
    virtual QString name() const = 0;
    // Fails for a name the format refuses (see the naming rules in the engine).
    virtual void setName(const QString& name) = 0;
    // A1-style address: "A7:P10", "$A$7", "a7", a row span "7:12"; "Cells" or an empty text is the
    // whole sheet.
    virtual RangePtr range(const QString& address) = 0;
    virtual RangePtr cells(int row, int column) = 0;
    virtual RangePtr columns(int column) = 0;
    virtual RangePtr rows(int row) = 0;
    virtual RangePtr rows(const QString& span) = 0;
    // UsedRange: the smallest block holding every cell the sheet stores (values, formulas and
    // formatted empty cells); A1 for a sheet without cells.
    virtual RangePtr usedRange() = 0;
    // The merged areas of the sheet as A1 blocks ("A1:P2"), in the order the sheet keeps them.
    virtual QStringList mergeAreas() const = 0;
    virtual PageSetupPtr pageSetup() = 0;
    virtual void select() = 0;
    virtual void activate() = 0;
    // Pastes the engine clipboard with its top-left corner at this sheet's selected cell.
    virtual void paste() = 0;
    // Copies the whole sheet into the workbook of `after`, right after it; the copy becomes the
    // active sheet of that workbook.
    virtual void copyAfter(ExcelWorksheet& after) = 0;
    virtual void unprotect() = 0;
    virtual void deleteSheet() = 0;
    // Prints the sheet with its own page setup on the default printer.
    virtual void printOut() = 0;
    virtual WorkbookPtr workbook() const = 0;
};

class ExcelWorkbook {
public:
    virtual ~ExcelWorkbook() = default;
    // Worksheets(index), 1-based; Worksheets(name) fails when no sheet bears that name.
    virtual WorksheetPtr worksheet(int index) = 0;
    virtual WorksheetPtr worksheet(const QString& name) = 0;
    virtual WorksheetPtr sheet(int index) = 0;
    virtual int sheetCount() const = 0;
    virtual WorksheetPtr activeSheet() = 0;
    // Writes .xlsx atomically (temporary file in the target folder, then rename).
    virtual void saveAs(const QString& path) = 0;
    // Saves from now on encrypted under `password`, or plain when it is empty. A workbook opened
    // from an encrypted file keeps the password that opened it.
    virtual void setPassword(const QString& password) = 0;
    virtual void close() = 0;
    // File name, or "Book1"-style name for a workbook never saved.
    virtual QString name() const = 0;
    // Full path of the file it was opened from or last saved to; empty when never saved.
    virtual QString fullName() const = 0;
};

class ExcelApplication {
public:
    virtual ~ExcelApplication() = default;
    virtual bool displayAlerts() const = 0;
    virtual void setDisplayAlerts(bool on) = 0;
    virtual bool visible() const = 0;
    // Making an application that holds a saved result visible opens that file in the desktop's
    // spreadsheet program (through the opener the engine was given).
    virtual void setVisible(bool on) = 0;
    // Setting it false empties the engine clipboard.
    virtual void setCutCopyMode(bool on) = 0;
    virtual void quit() = 0;
    virtual WorkbookPtr addWorkbook() = 0;
    // Opens read only; a workbook already open in this application is handed back as it is.
    virtual WorkbookPtr openWorkbook(const QString& path) = 0;
    // Opens only what reading the values of one worksheet needs: that sheet (its name compared as
    // worksheet(name) compares) and the texts its cells use; formats, other sheets and the parts the
    // engine keeps for saving are left unread. Such a workbook cannot be saved. An engine without
    // this economy opens the whole workbook.
    virtual WorkbookPtr openWorkbookForValues(const QString& path, const QString& sheetName)
    {
        (void)sheetName;
        return openWorkbook(path);
    }
    virtual WorkbookPtr activeWorkbook() = 0;
    virtual WorksheetPtr activeSheet() = 0;
    virtual int activeWindowZoom() const = 0;
    virtual void setActiveWindowZoom(int percent) = 0;
    // The workbooks this application will open next, in the order it will open them: an engine may
    // read them ahead while the caller works. Opening stays as without it (the same workbook, the
    // same failure at the same call); an empty list stops reading ahead and waits for the reader.
    // A caller that does little between workbooks (a check) lets the engine read on every core; a
    // run that pastes and sums keeps one core for itself.
    enum class ReadAheadCores { OneBesideCaller, All };
    virtual void readAhead(const QStringList& paths, ReadAheadCores cores = ReadAheadCores::OneBesideCaller)
    {
        (void)paths;
        (void)cores;
    }
};

// Creates applications. Creation can fail (tests inject that failure).
class ExcelAutomation {
public:
    virtual ~ExcelAutomation() = default;
    virtual ApplicationPtr createApplication() = 0;
    // Non-fatal findings (a formula cell without a cached value pasted empty, ...) go here, each a
    // Korean text naming the file and cell.
    virtual void setWarningSink(std::function<void(const QString&)> sink) = 0;
    // Called with a saved file's path when an application holding it is made visible.
    virtual void setDesktopOpener(std::function<void(const QString&)> opener) = 0;
    // The collection's passwords for encrypted workbooks, tried in turn on each; the one that opened
    // a workbook is tried first when it is opened again. Kept in memory only, never written.
    virtual void setPasswords(const QStringList& passwords) = 0;
};

} // namespace gatherly
