#pragma once
// Copies of zip archives' entries for the desktop's spreadsheet program (F6): the archive is never
// changed, so the user sees a read-only copy in the program's cache folder.

#include <QString>

namespace gatherly {

// Writes the entry named by `entryPath` ("FOLDER/보관함.zip › 가람초.xlsx") to
// CACHE/Gatherly/extracted/<one folder per entry path>/가람초.xlsx, read-only, and sets `copy` to that
// path. Empty on success, else the reason in Korean. `cacheFolder` empty: the user's cache folder.
QString extractArchiveEntryCopy(const QString& entryPath, QString& copy, const QString& cacheFolder = {});

} // namespace gatherly
