/*
 * Lists the data folder's workbook files, orders workbook names, and keeps the aggregation list
 * that the user fills and arranges. Every ordering goes through workbookNameLess:
 * listDataFolderWorkbooks sorts with it, and so does AggregationList while m_sorting is on.
 * moveAll and toggleSort sort the whole list, while insertSorted finds a new name's place by
 * binary search and so relies on the list already being in that order. Duplicate checks when
 * adding ignore letter case, while removeExact and renameExact match names exactly.
 */
#include "workbooks/file_lists.h"

#include "runs/source_conversion.h"
#include "xlsx/archive_entry.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace gatherly {

namespace {

// One collator shared by every comparison and built once: Korean collation, case ignored, and
// numeric mode off, so digits compare one by one and "10.xlsx" sorts before "2.xlsx".
const QCollator& nameCollator()
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Korean, QLocale::SouthKorea));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

bool isWorkbookEntry(const QFileInfo& info)
{
    return info.isFile() && isDataFolderWorkbookName(info.fileName());
}

// A name's steps: its folders, its archive and its own name ("1지역", "보관함.zip", "가람초.xlsx").
QStringList nameSteps(const QString& name)
{
    // Folder slashes and the archive separator both split the name, so an archive counts as one
    // step like a folder.
    QString plain = name;
    plain.replace(archiveEntrySeparator(), QStringLiteral("/"));
    return plain.split(QLatin1Char('/'));
}

} // namespace

bool isDataFolderWorkbookName(const QString& name)
{
    // Hidden names and Office owner files are refused before the extension is looked at, so
    // "~$가람초.xlsx" is never listed.
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QStringLiteral("~$")))
        return false;
    // A macro-enabled workbook is the same format with a macro part, which is never run; .xls and
    // .ods workbooks are read through a converted copy.
    return name.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".xlsm"), Qt::CaseInsensitive) || needsConversion(name);
}

bool workbookNameLess(const QString& a, const QString& b)
{
    // Step by step, so that a folder's or an archive's workbooks stay together; at one level the
    // files come before the folders.
    if (a.contains(QLatin1Char('/')) || b.contains(QLatin1Char('/')) || a.contains(archiveEntrySeparator()) ||
        b.contains(archiveEntrySeparator())) {
        const QStringList as = nameSteps(a);
        const QStringList bs = nameSteps(b);
        for (qsizetype i = 0; i < std::min(as.size(), bs.size()); ++i) {
            // When exactly one of the names ends at this step, that one is a file beside the
            // other's folder or archive, and it comes first: "나.xlsx" sorts before "가/x.xlsx" even
            // though 가 sorts before 나.
            const bool aLast = i + 1 == as.size();
            const bool bLast = i + 1 == bs.size();
            if (aLast != bLast)
                return aLast;
            const int order = nameCollator().compare(as.at(i), bs.at(i));
            if (order != 0)
                return order < 0;
        }
    }
    // Reached by plain names and by names whose steps tie as far as both go. Collation of the
    // whole name comes first; the exact code-unit order of operator< then keeps names that differ
    // only in case in one fixed order, as std::sort needs.
    const int order = nameCollator().compare(a, b);
    if (order != 0)
        return order < 0;
    return a < b;
}

QStringList listDataFolderWorkbooks(const QString& folder)
{
    // Before any data folder is known there is no path to name.
    if (folder.trimmed().isEmpty())
        throw IoError(QStringLiteral("취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!"));
    const QFileInfo info(folder);
    if (!info.exists())
        throw IoError(QStringLiteral("%1: 지정된 경로를 찾을 수 없습니다.").arg(folder));
    if (!info.isDir())
        throw IoError(QStringLiteral("%1: 폴더가 아닙니다.").arg(folder));
    QDir dir(folder);
    if (!dir.isReadable())
        throw IoError(QStringLiteral("%1: 폴더를 읽을 수 없습니다.").arg(folder));

    QStringList names;
    // Hidden and system entries are fetched too and then judged only by name, so a hidden file
    // whose name has no leading dot is still listed. NoSort is used because the names are sorted
    // below.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries)
        if (isWorkbookEntry(entry))
            names << entry.fileName();
    std::sort(names.begin(), names.end(), workbookNameLess);
    return names;
}

QString dataFolderCaptionAtStart()
{
    return QStringLiteral("Data폴더");
}

QString dataFolderCaptionWithCount(int count)
{
    return QStringLiteral("Data폴더(%1)").arg(count);
}

QString aggregationCaptionAtStart()
{
    return QStringLiteral("취합할 파일");
}

QString aggregationCaptionWithCount(int count)
{
    return QStringLiteral("취합할 파일(%1)").arg(count);
}

void AggregationList::insertSorted(const QString& name)
{
    // After any equal names, as a sorted list box adds.
    const auto at = std::upper_bound(m_names.begin(), m_names.end(), name, workbookNameLess);
    // The binary search puts the name in its right place only while m_names is in workbookNameLess
    // order.
    m_names.insert(at, name);
}

void AggregationList::moveAll(const QStringList& dataFolderNames)
{
    m_names = dataFolderNames;
    if (m_sorting)
        std::stable_sort(m_names.begin(), m_names.end(), workbookNameLess);
}

int AggregationList::moveSelected(const QStringList& selectedNames)
{
    int added = 0;
    for (const QString& name : selectedNames) {
        // A name already present in any letter case is skipped and not counted, including the
        // second copy of a name given twice in selectedNames.
        if (m_names.contains(name, Qt::CaseInsensitive))
            continue;
        if (m_sorting)
            insertSorted(name);
        else
            m_names.append(name);
        ++added;
    }
    return added;
}

QList<int> AggregationList::insertAt(const QStringList& names, int row)
{
    QStringList fresh;
    for (const QString& name : names)
        if (!m_names.contains(name, Qt::CaseInsensitive) && !fresh.contains(name, Qt::CaseInsensitive))
            fresh << name;
    QList<int> added;
    if (m_sorting) {
        for (const QString& name : fresh)
            insertSorted(name);
        // Indexes are looked up only after all the insertions, because each sorted insertion can
        // shift the places of names added before it.
        for (const QString& name : fresh)
            added << int(m_names.indexOf(name));
        std::sort(added.begin(), added.end());
        return added;
    }
    // Example: [a, b, c] with names x and y at row 1 becomes [a, x, y, b, c] and returns 1 and 2.
    if (row < 0 || row > count())
        row = count();
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        m_names.insert(row + i, fresh.at(i));
        added << int(row + i);
    }
    return added;
}

QList<int> AggregationList::moveRows(QList<int> rows, int before)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= count(); }), rows.end());
    if (before < 0 || before > count())
        before = count();
    QStringList moving;
    int target = before;
    // Rows are taken from the highest index down so the lower indexes stay valid, and prepend
    // restores their original order. Each row taken from above before moves the target up one.
    // Example: [a, b, c, d, e] with rows 0 and 3 and before 2 gives target 1 and remainder [b, c,
    // e], so the result is [b, a, d, c, e] with indexes 1 and 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        moving.prepend(m_names.takeAt(*it));
        if (*it < before)
            --target;
    }
    QList<int> moved;
    for (qsizetype i = 0; i < moving.size(); ++i) {
        m_names.insert(target + i, moving.at(i));
        moved << int(target + i);
    }
    return moved;
}

void AggregationList::removeAt(QList<int> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Removed from the highest index down, so each removal leaves the indexes still to come
    // unchanged.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it >= 0 && *it < m_names.size())
            m_names.removeAt(*it);
}

void AggregationList::toggleSort()
{
    m_sorting = !m_sorting;
    if (m_sorting)
        std::stable_sort(m_names.begin(), m_names.end(), workbookNameLess);
}

int AggregationList::up(int current)
{
    if (m_names.isEmpty())
        return -1;
    const int last = count() - 1;
    // Example: with three entries, up(0) rotates the list to [b, c, a] and returns 2; the other
    // entries keep their order, which a swap would not do.
    if (current < 0 || current > last)
        current = 0;
    if (current == 0) {
        m_names.move(0, last);
        return last;
    }
    m_names.swapItemsAt(current, current - 1);
    return current - 1;
}

int AggregationList::down(int current)
{
    if (m_names.isEmpty())
        return -1;
    const int last = count() - 1;
    if (current < 0 || current > last)
        current = 0;
    if (current == last) {
        m_names.move(last, 0);
        return 0;
    }
    m_names.swapItemsAt(current, current + 1);
    return current + 1;
}

void AggregationList::removeExact(const QString& name)
{
    // Goes backwards so that a removal does not skip the next entry. The match is exact, letter
    // case included, unlike the adding methods.
    for (qsizetype i = m_names.size() - 1; i >= 0; --i)
        if (m_names.at(i) == name)
            m_names.removeAt(i);
}

void AggregationList::renameExact(const QString& oldName, const QString& newName)
{
    // Every exact occurrence is renamed, and the list is not re-sorted even while sorting is on.
    for (QString& entry : m_names)
        if (entry == oldName)
            entry = newName;
}

} // namespace gatherly
