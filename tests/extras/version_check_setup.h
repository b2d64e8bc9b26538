#pragma once
// A version check reading settingsFile and downloading into versionFile.

#include "extras/version_check.h"

namespace gatherly::testing {

inline VersionCheck versionCheckOf(const QString& settingsFile, const QString& versionFile, DownloadLimits limits = {})
{
    VersionCheck check;
    check.settingsFile = settingsFile;
    check.versionFile = versionFile;
    check.limits = limits;
    return check;
}

} // namespace gatherly::testing
