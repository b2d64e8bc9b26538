#pragma once
// Files dropped onto the main window: a project file (.gly) anywhere loads it; workbooks dropped onto
// the data-folder list are offered to be copied into the data folder.

#include <QStringList>

namespace gatherly {

class Dialogs;
class Tf_mainform;

// Copies `files` into `folder`, never over a file of the same name. Returns the names copied; the
// others are added to `skipped` as "name: reason".
QStringList copyWorkbooksInto(const QString& folder, const QStringList& files, QStringList& skipped);

// Makes the window take file drops.
void installFileDrops(Tf_mainform& window, Dialogs& dialogs);

} // namespace gatherly
