#pragma once
// The two lists of the aggregation tab without their widgets: the workbooks of the data folder, and
// the aggregation list the user fills from it and puts in order (the order of a run).

#include "core/io_error.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace gatherly {

// Compares names in the user's alphabetical order (Korean collation), letter case ignored; names that
// differ only in case keep a fixed order between them.
// Names with folders ("1지역/가람초.xlsx") or of an archive's entries ("보관함.zip › 가람초.xlsx") compare
// step by step, a folder's files before its subfolders, so each folder's workbooks stay together.
bool workbookNameLess(const QString& a, const QString& b);

// Whether a data-folder file of this name is listed as a workbook (.xlsx, .xlsm, and .xls and .ods
// read through a converted copy; not hidden, not an Office owner file "~$name").
bool isDataFolderWorkbookName(const QString& name);

// The "*.xlsx" and "*.xlsm" files of folder (extension case ignored), without folders, hidden files (".name") and
// Office owner files ("~$name"), ascending by workbookNameLess. Throws IoError when the folder does
// not exist or cannot be read.
QStringList listDataFolderWorkbooks(const QString& folder);

// Captions of the panel above the data-folder list (Panel9).
QString dataFolderCaptionAtStart();            // "Data폴더"
QString dataFolderCaptionWithCount(int count); // "Data폴더(n)", after a refresh and on entering the tab

// Captions of the panel above the aggregation list (Panel10).
QString aggregationCaptionAtStart();            // "취합할 파일"
QString aggregationCaptionWithCount(int count); // "취합할 파일(n)"

class AggregationList {
public:
    const QStringList& names() const { return m_names; }
    int count() const { return int(m_names.size()); }
    bool sorting() const { return m_sorting; }

    // Replaces the list by every data-folder name in that list's order (sorted while sorting is on).
    void moveAll(const QStringList& dataFolderNames);
    // Adds each name not yet present (letter case ignored) at the end, or at its sorted place while
    // sorting is on. Returns how many were added.
    int moveSelected(const QStringList& selectedNames);
    // Adds each name not yet present (letter case ignored; a name given twice counts once) before the
    // entry at `row` (the end for a row outside the list), in the order given, or at its sorted place
    // while sorting is on. Returns the indexes of the added entries, ascending.
    QList<int> insertAt(const QStringList& names, int row);
    // Moves the entries at `rows` (any order, out-of-range ones ignored) together before the entry
    // that was at `before` (the end for a row outside the list), keeping their order. Returns their
    // new indexes; the list's order is the user's from then on, so sorting stays as it was.
    QList<int> moveRows(QList<int> rows, int before);
    // Removes the entries at these indexes (any order; indexes out of range are ignored).
    void removeAt(QList<int> indexes);
    void clear() { m_names.clear(); }

    // Flips sorting; switching it on sorts the list at once, switching it off keeps the order.
    void toggleSort();

    // Move the current entry one place up (the first goes to the end) or down (the last goes to the
    // front). Return the entry's new index, which the focus mark follows; -1 for an empty list.
    // A current index outside the list counts as the first entry.
    int up(int current);
    int down(int current);

    // Exact-name maintenance for delete and rename of data-folder files.
    void removeExact(const QString& name);
    void renameExact(const QString& oldName, const QString& newName);

private:
    void insertSorted(const QString& name);

    QStringList m_names;
    bool m_sorting = false;
};

} // namespace gatherly
