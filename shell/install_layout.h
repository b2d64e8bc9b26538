#pragma once
// Where the program finds its settings, examples and projects. A portable tree keeps Gatherly.ini
// beside the executable, with Example/ and Project/ beside it, and fetches the version file into the
// working folder. An installed copy (no Gatherly.ini beside the executable, e.g. /usr/bin) reads its
// settings from the XDG configuration folders, fetches the version file into the user's cache
// folder, finds the examples under share/gatherly beside its bin folder, and keeps the user's
// projects in the documents folder.

#include <QString>

namespace gatherly {

struct InstallLayout {
    bool portable = true;
    QString exeFolder;    // with a trailing separator
    QString settingsFile; // portable: Gatherly.ini beside the executable; installed: empty (XDG folders)
    QString versionFile;  // where the published version file is fetched to
    QString examples;     // the example workbooks; the data-folder button starts here
    // Installed only (empty when portable):
    QString sharedExamples; // share/gatherly: Example/ and Project/ as installed, read-only
    QString userFolder;     // the documents folder + "/Gatherly": the user's copy of the examples
};

// The portable layout for an executable in exeFolder (trailing separator), started in workingFolder.
InstallLayout portableLayout(const QString& exeFolder, const QString& workingFolder);

// Portable when Gatherly.ini stands beside the executable, installed otherwise.
InstallLayout installLayoutOf(const QString& exeFolder, const QString& workingFolder);

// The folder the load and save dialogs start in. Portable: Project/ beside the executable while it
// can be written, else Project/ in the user's data folder. Installed: Project/ of the user's folder.
// Created when missing.
QString projectFolderOf(const InstallLayout& layout);

} // namespace gatherly
