#pragma once
// What the user does to single workbooks of the data folder without leaving the program: open one in
// the desktop's spreadsheet program, print the project sheet of several, move them to the desktop
// trash, rename one. The window's actions call these with what their lists show; nothing here needs a
// window.

#include "runs/source_conversion.h"
#include "xlsx/automation.h"
#include "runs/excel_objects.h"
#include "core/dialogs.h"
#include "core/run_log.h"
#include "workbooks/file_lists.h"

#include <QStringList>

#include <functional>

namespace gatherly {

struct WorkbookActionContext {
    QString dataFolder; // text of e_datafolder: a list's name becomes dataFolder + "/" + name
    QString sheetName;  // text of e_sheet: the sheet that is printed

    Dialogs* dialogs = nullptr;
    RunLog* log = nullptr;
    ExcelAutomation* automation = nullptr;
    ExcelObjects* objects = nullptr; // the ResultApp slot holds an open's or a print's instance
    DesktopOpener* opener = nullptr; // the desktop's spreadsheet program
    // Why nothing can be printed now (no LibreOffice, no printer), in Korean; empty when printing
    // can go ahead. Asked once before a print starts; may be null.
    std::function<QString()> printerProblem;
    // A print reads an .xls or .ods workbook from its converted copy; every other action works on
    // the data folder's file itself.
    ConversionOptions conversion;
};

// Opens filename in the desktop's spreadsheet program and leaves it to the user. An .xlsx is opened
// by the engine first, so a missing or damaged workbook is refused here rather than by the desktop.
void Excelexecute(const QString& filename, WorkbookActionContext& context);

// a_excel: the current file of the data-folder list (empty when none).
void openFromDataFolder(WorkbookActionContext& context, const QString& currentFile);
// a_excel1: the aggregation list's current entry (an index outside the list means the first).
void openFromAggregationList(WorkbookActionContext& context, const QStringList& entries, int current);
// SpeedButton27: the registered completed workbook.
void openCompletedFile(WorkbookActionContext& context, const QString& completedFile);

// a_sheetprint: needs a current file; prints the selected names from the top, logs each printed
// workbook and ends at the first one that cannot be opened (or when no instance can be started) by
// throwing the engine's AutomationError, after the instance is let go.
void printFromDataFolder(WorkbookActionContext& context, const QString& currentFile, const QStringList& selectedNames);
// a_sheetprint1: needs a non-empty list; prints the selected names, logs nothing, and goes on past a
// workbook that cannot be opened or lacks the sheet.
void printFromAggregationList(WorkbookActionContext& context, const QStringList& entries,
                              const QStringList& selectedNames);

// Moves one file to the desktop trash (restorable from there). A file another program holds is
// refused, as the original platform's shell refuses it. True when the file went to the trash.
bool DeleteFileWithUndo(const QString& sFileName);

// The delete question: names the selected files, the first kDeleteQuestionNames of them and the
// count of the rest when there are more.
constexpr qsizetype kDeleteQuestionNames = 10;
QString deleteQuestion(const QStringList& names);

// a_delete: the selected data-folder files go to the trash (each logged); their aggregation entries (same name,
// letter case counting) leave the list. A file that stays where it was keeps its entries and is named
// in a message. True when the data-folder list must be read again.
bool deleteFromDataFolder(WorkbookActionContext& context, const QString& currentFile, const QStringList& selectedNames,
                          AggregationList& aggregation);

// Why the input box's answer cannot name a file of the data folder, in Korean (a path separator or
// "..", which would leave the folder; a leading dot, which would hide the file; a control
// character); empty when it may be used.
QString renameRefusal(const QString& answer);
// The input box's answer as a file name of the data folder: renameRefusal has nothing against it.
bool acceptableRenameAnswer(const QString& answer);

// a_rename: the current file gets the typed name + ".xlsx" without ever replacing another file;
// aggregation entries of the old name take the new one in place. True when the data-folder list must
// be read again.
bool renameInDataFolder(WorkbookActionContext& context, const QString& currentFile, AggregationList& aggregation);

} // namespace gatherly
