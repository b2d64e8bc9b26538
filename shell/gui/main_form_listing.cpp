// The aggregation tab's data-folder listing with archives and, on request, subfolders: the
// "하위 폴더 포함" box, its choice kept beside the project file, and the log lines about what the
// listing left out.

#include "shell/gui/main_form.h"

#include "project/listing_choice.h"
#include "workbooks/folder_listing.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include <exception>

namespace gatherly {

QStringList Tf_mainform::listDataFolderOnTab(const QString& folder)
{
    const DataFolderListing listing = listDataFolder(folder, subfoldersCheck->isChecked());
    // Each refused archive or entry is named once per folder, not at every refresh.
    if (folder != m_dataFolderListFolder)
        m_listingNotesLogged.clear();
    for (const QString& note : listing.notes) {
        if (m_listingNotesLogged.contains(note))
            continue;
        m_listingNotesLogged.insert(note);
        if (m_log.logFilePath().isEmpty())
            continue;
        try {
            m_log.flogsave(note);
        } catch (const std::exception&) {
            // A log that cannot be written does not keep the folder from being listed; the log's own
            // failure is shown by the next work that writes to it.
            break;
        }
    }
    return listing.names;
}

void Tf_mainform::subfoldersToggled()
{
    if (!m_projectFilePath.isEmpty()) {
        const QString why = writeSubfoldersChoice(m_projectFilePath, subfoldersCheck->isChecked());
        if (!why.isEmpty())
            m_services.dialogs->message(listingChoicePath(m_projectFilePath) +
                                            QStringLiteral(" 파일을 쓸 수 없습니다: ") + why,
                                        MessageIcon::Warning);
    }
    // The list shows the choice at once, when a folder is shown at all.
    if (!m_dataFolderListFolder.isEmpty())
        a_renewExecute();
}

void Tf_mainform::showSubfoldersChoice(const QString& projectPath)
{
    const QSignalBlocker quiet(subfoldersCheck);
    subfoldersCheck->setChecked(readSubfoldersChoice(projectPath));
}

} // namespace gatherly
