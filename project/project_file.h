#pragma once
// The project file: twelve lines, one per field of ProjectSettings, in code page 949 with CR LF.

#include "project/project_settings.h"
#include "core/io_error.h"

#include <QString>

namespace gatherly {

struct ProjectFileResult {
    bool ok = false;
    // Starts as the settings before the load; every line read overwrites its field. After a failure
    // the fields of the lines before failedLine hold the file's values, the rest are as before.
    ProjectSettings settings;
    QString error;      // the system's or the conversion's text when !ok
    int failedLine = 0; // 4 or 5 for a line that is not an integer; 0 when the file cannot be read
};

// Reads a project file over `before` (the fields as they stand): line 4 selects method 0 to 4 and any
// other integer keeps the method; line 5 selects mode 0 or 1, 2 gives 1, any other integer keeps it.
// Missing lines read as empty (so a file shorter than five lines fails at line 4 or 5); lines after
// the twelfth are ignored. A byte-order mark, when present, decides the encoding. A data folder
// written relative to the project file's folder is read as the absolute folder it names.
ProjectFileResult readProjectFile(const QString& path, const ProjectSettings& before = {});

// The twelve lines as written (code page 949, CR LF after every line). A line break inside a value
// would shift every later line, so it is written as a space.
QByteArray projectFileBytes(const ProjectSettings& settings);

// Writes the project file through a temporary file in the same folder that replaces the old file
// only once it is complete, so a failing save never destroys the previous project. Throws IoError
// with the system's text.
void writeProjectFile(const QString& path, const ProjectSettings& s);

// The project file's path less its last four characters (".gly") + ".log".
QString logFilePathFor(const QString& projectPath);

} // namespace gatherly
