#include "shell/gui/main_form_drops.h"
#include "shell/gui/main_form.h"

#include "core/dialogs.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace gatherly {

namespace {

QStringList localFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    return files;
}

bool hasSuffix(const QString& path, const char* suffix)
{
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

class FileDrops : public QObject {
public:
    FileDrops(Tf_mainform& window, Dialogs& dialogs) : QObject(&window), m_window(window), m_dialogs(dialogs) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove && e->type() != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(e);
        const QStringList files = localFiles(drop->mimeData());
        const bool onDataList = watched == m_window.FileListBox1->viewport();
        const bool project = !files.isEmpty() && hasSuffix(files.first(), "gly");
        bool workbooks = onDataList && !files.isEmpty();
        for (const QString& f : files)
            workbooks = workbooks && hasSuffix(f, "xlsx");
        if (!project && !workbooks)
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (e->type() == QEvent::Drop)
            m_window.guarded([&] { project ? m_window.loadProjectFile(files.first()) : copyIn(files); });
        return true;
    }

private:
    void copyIn(const QStringList& files)
    {
        const QString folder = m_window.e_datafolder->text();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            m_dialogs.message(QStringLiteral("취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!"));
            return;
        }
        QStringList names;
        for (const QString& f : files)
            names << QFileInfo(f).fileName();
        if (!m_dialogs.askYesNo(QStringLiteral("다음 통합문서를 Data폴더(%1)로 복사할까요?\n\n").arg(folder) +
                                names.join(QLatin1Char('\n'))))
            return;
        QStringList skipped;
        copyWorkbooksInto(folder, files, skipped);
        m_window.a_renew->trigger();
        if (!skipped.isEmpty())
            m_dialogs.message(QStringLiteral("다음 통합문서는 복사하지 않았습니다.\n\n") +
                                  skipped.join(QLatin1Char('\n')),
                              MessageIcon::Warning);
    }

    Tf_mainform& m_window;
    Dialogs& m_dialogs;
};

} // namespace

QStringList copyWorkbooksInto(const QString& folder, const QStringList& files, QStringList& skipped)
{
    QStringList copied;
    for (const QString& file : files) {
        const QFileInfo source(file);
        const QString target = folder + QLatin1Char('/') + source.fileName();
        if (QFileInfo(target).absoluteFilePath() == source.absoluteFilePath()) {
            skipped << source.fileName() + QStringLiteral(": 이미 Data폴더에 있는 파일입니다.");
            continue;
        }
        if (QFileInfo::exists(target)) {
            skipped << source.fileName() + QStringLiteral(": 같은 이름의 파일이 Data폴더에 있습니다.");
            continue;
        }
        // The copy is written under another name and renamed when whole, and never replaces a file.
        QFile in(file);
        if (!in.copy(target)) {
            skipped << source.fileName() + QStringLiteral(": ") + in.errorString();
            continue;
        }
        copied << source.fileName();
    }
    return copied;
}

void installFileDrops(Tf_mainform& window, Dialogs& dialogs)
{
    auto* drops = new FileDrops(window, dialogs);
    window.setAcceptDrops(true);
    window.installEventFilter(drops);
    for (QListWidget* list : {window.FileListBox1, window.ListBox1}) {
        list->viewport()->setAcceptDrops(true);
        list->viewport()->installEventFilter(drops);
    }
}

} // namespace gatherly
