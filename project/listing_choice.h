#pragma once
// Whether the data-folder list takes in the workbooks of subfolders ("하위 폴더 포함"), kept per project
// in a small file beside the project file, NAME.gly -> NAME.listing ("subfolders=1"), so that the
// project file itself keeps its twelve lines.

#include <QString>

namespace gatherly {

// The project file's path less ".gly" + ".listing".
QString listingChoicePath(const QString& projectPath);

// False without the file, or with anything but "subfolders=1" in it.
bool readSubfoldersChoice(const QString& projectPath);

// Written atomically; turning the choice off where no file exists writes nothing. Empty on
// success, else the reason in Korean.
QString writeSubfoldersChoice(const QString& projectPath, bool subfolders);

} // namespace gatherly
