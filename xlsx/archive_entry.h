#pragma once
// Workbooks read in place from a zip archive of the data folder. An entry is addressed by the
// archive's path, the separator " › " and the entry's decoded name ("보관함.zip › 1지역/가람초.xlsx"),
// and everything that reads a workbook's bytes resolves such a path here. The archive is read
// as a hostile file (entry count, unpacked sizes and ratios bounded, unsafe names refused) and is
// never changed.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace gatherly {

// The separator between an archive's file name and an entry's name in a workbook's name.
QString archiveEntrySeparator(); // " › "

// Whether a file name is that of a zip archive the lists open (".zip", letter case ignored).
bool isArchiveFileName(const QString& fileName);

struct ArchiveEntryPath {
    QString archive; // the archive file's path, as given
    QString entry;   // the entry's decoded name inside it
};

// The file name of a list's workbook without its folders and archive: "가람초.xlsx" for
// "1지역/보관함.zip › 2반/가람초.xlsx".
QString workbookLeafName(const QString& listName);

// Whether a workbook path names a regular file, or an entry of an archive that is one (whether
// the entry itself is there, reading it tells).
bool isWorkbookFileOrEntry(const QString& path);

// Splits "FOLDER/보관함.zip › 1지역/가람초.xlsx" into the archive's path and the entry's name; nothing
// for a path whose part before the first separator does not end in ".zip".
std::optional<ArchiveEntryPath> splitArchiveEntryPath(const QString& path);
QString joinArchiveEntryPath(const QString& archive, const QString& entry);

// What the reader allows an archive (tests lower them to show the refusals with small files).
struct ArchiveLimits {
    int64_t maxEntries = 10000;
    int64_t maxTotalBytes = int64_t(4) << 30; // unpacked, all entries together
    int64_t maxRatio = 200;                   // unpacked bytes per packed byte, per entry
    int64_t maxEntryBytes = int64_t(160) << 20;
};

// The workbooks an archive holds and what was said about it.
struct ArchiveListing {
    // Decoded entry names of the workbooks (.xlsx, .xlsm), in the archive's order.
    QStringList workbooks;
    // Empty, or why the whole archive is refused (Korean, naming the entry at fault): then no
    // workbook is listed.
    QString refusal;
    // Korean lines about single entries: a name shown escaped, an archive inside the archive left
    // unopened, a name given twice. Each starts with the entry's name.
    QStringList notes;
};

ArchiveListing listArchiveWorkbooks(const QString& archivePath, const ArchiveLimits& limits = {});

// Reads one entry's unpacked bytes. Empty when read whole and sound (its CRC checked); otherwise the
// reason in Korean. Counts while inflating, whatever the headers claim.
QString readArchiveEntry(const ArchiveEntryPath& where, std::string& bytes, const ArchiveLimits& limits = {});

// Decodes an entry's raw name: UTF-8 when the entry says so (`utf8Flag`), else code page 949 where
// valid, else UTF-8 where valid, else the bytes outside ASCII written as "%XX". `escaped` tells the
// last case.
QString decodeEntryName(const std::string& raw, bool utf8Flag, bool* escaped = nullptr);

// Why a decoded entry name cannot be a workbook's name (a ".." step, an absolute or drive path, a
// device name, a control character), or empty when it is safe.
QString unsafeEntryNameReason(const QString& name);

} // namespace gatherly
