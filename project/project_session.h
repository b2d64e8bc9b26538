#pragma once
// What loading and saving a project does apart from the window, so the load button and the batch mode
// (gatherly --run PROJECT.gly) load a project the same way.

#include "project/project_file.h"
#include "core/dialogs.h"

#include <QString>

namespace gatherly {

// Load, after the project file has been read: the log file beside the project is created empty when
// missing, and its whole text is returned for the memo. Throws IoError with the system's text.
QString attachLogOnLoad(const QString& logFilePath);

// Save, after the project file has been written: appends stamp + " " + projectName + " 프로젝트 수정"
// to an existing log file, or creates it with the line ending in " 프로젝트 생성". Returns the whole
// log text for the memo. Throws IoError with the system's text.
QString recordProjectSave(const QString& logFilePath, const QString& projectName, const Clock& clock);

struct ProjectLoad {
    ProjectFileResult file; // file.ok false: nothing below is set
    QString projectFilePath;
    QString logFilePath;
    QString logText;  // the memo's new content
    QString logError; // set when the log file could not be created or read
};

// The whole load for callers without a window: read, derive the log path, attach the log.
ProjectLoad loadProject(const QString& path, const ProjectSettings& before = {});

} // namespace gatherly
