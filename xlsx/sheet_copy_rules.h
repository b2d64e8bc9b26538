#pragma once
// A sheet copied into another workbook leaves the other sheets of its workbook behind. What of its
// rules names them (names local to the sheet, data validations, conditional formats, hyperlinks to
// places, the series of its charts) is settled here, so that the copy names no sheet its new
// workbook lacks: a spreadsheet program would offer to repair such a file, and a dropdown or a
// format that points nowhere silently does nothing.

#include "xlsx/workbook_model.h"

#include <QStringList>

#include <string>
#include <vector>

namespace gatherly::xlsx {

struct SettledRules {
    QStringList changes;                   // one text per kind of change, saying how many
    std::vector<std::string> droppedNames; // local names that did not come along
};

// `copy` is the copy of `src` (a sheet of `from`) under its new name, its parts already adopted
// into `to`; `names` are the copy's local names, their texts still naming `src`. References to
// `src` follow the copy. Others are settled in this order of preference: a list validation whose
// source holds constants becomes a literal list (within 255 characters); a reference to one cell
// becomes that cell's value; otherwise the name, validation, conditional format or hyperlink is
// dropped, and a chart series keeps its cached values without the reference.
SettledRules settleSheetsLeftBehind(Sheet& copy, const Sheet& src, const WorkbookModel& from, WorkbookModel& to,
                                    std::vector<DefinedName>& names);

// The rules of `sheet` (data validations, conditional formats, their newer forms in the extension
// list, hyperlinks to places) naming the sheet `from` name `to` instead: a sheet renamed is named
// anew wherever a rule points at it.
void renameSheetInRules(Sheet& sheet, const std::string& from, const std::string& to);

// Drops what of `sheet` names a relationship the sheet lacks (a drawing, a hyperlink, an OLE object
// or control, the printer settings of its page setup): a spreadsheet program would refuse or repair
// the file. Returns how many were dropped.
size_t dropUnresolvedRelIds(Sheet& sheet);

} // namespace gatherly::xlsx
