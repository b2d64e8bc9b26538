// The data folder walked for workbooks: files, zip archives' entries and subfolders on request.

#include "workbooks/folder_listing.h"

#include "workbooks/file_lists.h"
#include "xlsx/archive_entry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace gatherly {

namespace {

// Deeper than any real filing of returns, shallow enough that a folder loop cannot run away.
constexpr int kMaxDepth = 16;

// Appends to out every workbook and archive entry under folder, each name prefixed with prefix
// ("1지역/"). Each folder level recurses with depth one higher.
void listFolder(const QString& folder, const QString& prefix, bool subfolders, int depth, DataFolderListing& out)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Names starting with a dot or "~$" are skipped for folders as well as files.
        if (name.startsWith(QLatin1Char('.')) || name.startsWith(QStringLiteral("~$")))
            continue;
        const QString relative = prefix + name;
        if (entry.isDir()) {
            // Linked folders are never entered, and only the data folder's own Result folder is
            // skipped; a Result folder deeper down is listed.
            if (!subfolders || entry.isSymLink() ||
                (depth == 0 && name.compare(QLatin1String("Result"), Qt::CaseInsensitive) == 0))
                continue;
            // With kMaxDepth 16, the deepest folder listed is 15 levels below the data folder; a
            // folder deeper than that gets a note instead.
            if (depth + 1 >= kMaxDepth) {
                out.notes << QStringLiteral("%1: 폴더가 너무 깊어 더 내려가지 않습니다").arg(relative);
                continue;
            }
            listFolder(entry.filePath(), relative + QLatin1Char('/'), subfolders, depth + 1, out);
            continue;
        }
        if (!entry.isFile())
            continue;
        // Archives are opened whether or not subfolders are listed. Notes and workbooks that
        // listArchiveWorkbooks returns are added even after a refusal, each joined to the
        // archive's relative path.
        if (isArchiveFileName(name)) {
            const ArchiveListing archive = listArchiveWorkbooks(entry.filePath());
            if (!archive.refusal.isEmpty())
                out.notes << QStringLiteral("%1: 압축 파일을 열지 않습니다. %2").arg(relative, archive.refusal);
            for (const QString& note : archive.notes)
                out.notes << joinArchiveEntryPath(relative, note);
            for (const QString& workbook : archive.workbooks)
                out.names << joinArchiveEntryPath(relative, workbook);
            continue;
        }
        if (isDataFolderWorkbookName(name))
            out.names << relative;
    }
}

} // namespace

DataFolderListing listDataFolder(const QString& folder, bool subfolders)
{
    // The folder's own checks and errors are those of the plain listing.
    listDataFolderWorkbooks(folder);
    DataFolderListing listing;
    // The plain listing above runs only for the errors it throws; its names are dropped, and this
    // walk lists the folder again.
    listFolder(folder, {}, subfolders, 0, listing);
    std::sort(listing.names.begin(), listing.names.end(), workbookNameLess);
    // Notes are sorted in plain string order, not by workbookNameLess.
    listing.notes.sort();
    return listing;
}

} // namespace gatherly
