#pragma once
// The check at start of the installed version against the one the maker publishes (compareversion),
// the download behind it, and the addresses of the maker's web site and help page, all read from
// Gatherly.ini beside the executable:
//
//   [Gatherly]
//   versioninfo=1.0.0                                         installed version; "old" when missing
//   versionfile=https://gatherly.kr/gatherly/kr/Gatherly.txt  the published version file
//   homepage=https://gatherly.kr                              the maker's web site
//
// An address that is not an http or https address with a host counts as not set.

#include "core/dialogs.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace gatherly {

struct VersionSettings {
    QString installedVersion;
    QUrl versionFile;
    QUrl webSite;
};

// What Gatherly.ini says, with the built-in addresses where it says nothing usable. A missing file
// or key gives "old" as the installed version. An empty settingsFile (an installed copy) reads
// Gatherly/Gatherly.ini of the XDG configuration folders instead (the user's over the system's,
// ~/.config over /etc/xdg), and a missing versioninfo there is this program's own version: a
// package records its version in the program, not in a file the user may change.
VersionSettings readVersionSettings(const QString& settingsFile);

// The maker's help page: the web site with the path "/p/blog-page_81.html".
QUrl helpPageUrl(const QUrl& webSite);


struct DownloadLimits {
    int timeoutMs = 10000;       // the whole transfer, redirects included
    qint64 maxBytes = 64 * 1024; // a version file is one short line
};

// Fetches address into fileName, replacing the file only when the whole transfer succeeded (a
// temporary file renamed into place, so a link standing at fileName is replaced, not followed).
// False when the transfer fails, times out, is refused by the server or outgrows the cap. The wait
// runs an event loop, so windows keep painting and timers keep firing. Throws IoError when the
// fetched text cannot be written.
bool DownloadToFile(const QUrl& address, const QString& fileName, const DownloadLimits& limits = {});

struct VersionCheck {
    QString settingsFile; // ExeFolder + "Gatherly.ini"; empty: the XDG folders (InstallLayout)
    QString versionFile;  // "Gatherly.txt" in the working folder, or the cache folder (InstallLayout)
    DownloadLimits limits;
    // Called when the download has ended, before any message (a waiting indicator goes away).
    std::function<void()> downloadEnded;
};

// compareversion: true when start-up goes on (no connection, or the versions are equal), false when
// the program must end before its window shows (the versions differ; the user was told, and on Yes
// the web site was opened). Throws IoError when the fetched file cannot be read; start-up then goes
// on after the error box.
bool compareversion(const VersionCheck& check, Dialogs& dialogs, DesktopOpener& opener,
                    const std::function<void()>& bringToFront);

} // namespace gatherly
