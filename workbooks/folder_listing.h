#pragma once
// The data folder's workbooks as the lists show them: its own files, the workbooks inside its zip
// archives ("보관함.zip › 가람초.xlsx") and, on request, those of its subfolders with their relative
// path ("1지역/가람초.xlsx"), with a line for every archive or entry left out and why.

#include <QString>
#include <QStringList>

namespace gatherly {

struct DataFolderListing {
    // Names relative to the data folder, ascending by workbookNameLess (a folder's or archive's
    // workbooks together).
    QStringList names;
    // Korean lines, each naming an archive or entry that was refused or left out, and why.
    QStringList notes;
};

// Throws IoError as listDataFolderWorkbooks does when the folder itself cannot be read. With
// `subfolders`, folders below are listed too, except the data folder's "Result" folder, hidden
// folders (".name") and linked folders.
DataFolderListing listDataFolder(const QString& folder, bool subfolders);

} // namespace gatherly
