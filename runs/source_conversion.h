#pragma once
// Workbooks the engine cannot read themselves (Excel 97-2003 ".xls" and OpenDocument ".ods") are
// converted to .xlsx by LibreOffice before a run or a check reads them: one headless LibreOffice for
// all of them, with a profile of its own and a time limit per file, into the program's cache folder.
// A copy is kept by the source's path, size and content (a hash of its bytes), so an unchanged file
// is converted once, and a changed one again even when it was restored with its old times. The copy
// keeps the source's file name (only its folder differs), so every message the engine gives about
// it names the file the user knows. Actions on workbooks (open, print, trash, rename) never see the
// copy: they act on the data folder's file.

#include "core/run_log.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace gatherly {

// Whether a data-folder entry is read through a converted copy (".xls", ".ods", any letter case).
bool needsConversion(const QString& fileName);

// The Debian package that brings a headless LibreOffice Calc.
inline constexpr const char* kOfficePackage = "libreoffice-calc-nogui";

struct ConversionOptions {
    // Where copies are kept; empty: the user's cache folder (XDG_CACHE_HOME or ~/.cache) + /Gatherly/converted.
    QString cacheFolder;
    // The LibreOffice program; empty: $GATHERLY_SOFFICE when set (a program that does not exist
    // counts as no LibreOffice), otherwise soffice or libreoffice on the PATH.
    QString office;
    // How long one file may take, what LibreOffice may take to start on top of the first one (it
    // makes its profile then), and to start again after a file that did not end was killed.
    std::chrono::milliseconds perFile{30000};
    std::chrono::milliseconds startUp{90000};
    std::chrono::milliseconds restart{15000};
    // Told as the conversion goes: the files done so far (converted or refused), of how many, and
    // the one LibreOffice works on now (empty at the end).
    std::function<void(int done, int total, const QString& working)> progress;
    // Asked while LibreOffice works (about ten times a second): true ends the conversion at once,
    // the files not yet converted being refused as stopped. The window keeps its events going in it.
    std::function<bool()> stopRequested;
};

QString defaultConversionCache();

// What a run or check reads for each entry of its list.
class ConvertedSources {
public:
    // The file to read for the list entry `name`: its converted copy, or the data folder's file.
    QString readPath(const QString& dataFolder, const QString& name) const;
    bool refused(const QString& name) const { return m_refused.contains(name); }
    QString refusal(const QString& name) const { return m_refused.value(name); }
    int convertedCount() const { return m_converted; }

    QHash<QString, QString> m_copies;  // entry name -> copy's path
    QHash<QString, QString> m_refused; // entry name -> reason
    int m_converted = 0;               // copies made by this preparation (not taken from the cache)
};

// Makes sure every entry of `names` that needs conversion has a current copy. Logs one line per file
// converted now and one per file refused (with its reason: no LibreOffice and the package to
// install, not a workbook of its kind, a conversion that failed or did not end in time). A refused
// entry keeps its data-folder path: reading it then fails as any unreadable workbook does. Copies of
// files that changed or vanished are deleted. Nothing is logged when no entry needs conversion.
ConvertedSources prepareSources(const QString& dataFolder, const QStringList& names, RunLog& log,
                                const ConversionOptions& options = {});

} // namespace gatherly
