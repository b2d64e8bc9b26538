#include "shell/gui/main_form_drops.h"
#include "shell/gui/main_form.h"

#include "core/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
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

QMimeData* workbookDragMimeData(const DraggedWorkbooks& dragged)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(QCoreApplication::applicationPid()) << qint32(dragged.from) << dragged.rows << dragged.names;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kWorkbookDragMimeType), bytes);
    return mime;
}

std::optional<DraggedWorkbooks> draggedWorkbooks(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kWorkbookDragMimeType)))
        return std::nullopt;
    QDataStream in(mime->data(QString::fromLatin1(kWorkbookDragMimeType)));
    qint64 pid = 0;
    qint32 from = -1;
    DraggedWorkbooks dragged;
    in >> pid >> from >> dragged.rows >> dragged.names;
    if (in.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid() ||
        (from != qint32(WorkbookListSide::DataFolder) && from != qint32(WorkbookListSide::Aggregation)) ||
        dragged.rows.size() != dragged.names.size() || dragged.names.isEmpty())
        return std::nullopt;
    dragged.from = WorkbookListSide(from);
    return dragged;
}

WorkbookListWidget::WorkbookListWidget(WorkbookListSide side, QWidget* parent) : QListWidget(parent), m_side(side)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
}

int WorkbookListWidget::dropRowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return count();
    return index.row() + (pos.y() > visualRect(index).center().y() ? 1 : 0);
}

QStringList WorkbookListWidget::mimeTypes() const
{
    return {QString::fromLatin1(kWorkbookDragMimeType)};
}

QMimeData* WorkbookListWidget::mimeData(const QList<QListWidgetItem*>& items) const
{
    QList<int> rows;
    for (const QListWidgetItem* item : items)
        if (item && item->listWidget() == this)
            rows << row(item);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty())
        return nullptr;
    DraggedWorkbooks dragged;
    dragged.from = m_side;
    dragged.rows = rows;
    for (const int r : rows)
        dragged.names << item(r)->text();
    return workbookDragMimeData(dragged);
}

Qt::DropActions WorkbookListWidget::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

QString WorkbookListWidget::refusalAt(const QMimeData* mime, int row) const
{
    const std::optional<DraggedWorkbooks> dragged = draggedWorkbooks(mime);
    if (!dragged)
        return QStringLiteral("이 목록에 놓을 수 없는 것입니다.");
    return refusal ? refusal(*dragged, row) : QStringLiteral("이 목록에 놓을 수 없습니다.");
}

bool WorkbookListWidget::dropMimeData(int index, const QMimeData* data, Qt::DropAction)
{
    const std::optional<DraggedWorkbooks> dragged = draggedWorkbooks(data);
    if (!dragged || !drop)
        return false;
    if (index < 0 || index > count())
        index = count();
    return drop(*dragged, index);
}

void WorkbookListWidget::startDrag(Qt::DropActions)
{
    // The drag carries names only; the lists change through the window's handlers, never by the view
    // taking the dragged items out of itself.
    QList<QListWidgetItem*> items = selectedItems();
    if (items.isEmpty() && currentItem())
        items << currentItem();
    QMimeData* mime = mimeData(items);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The first name, and how many more come with it, beside the pointer.
    const QStringList names = draggedWorkbooks(mime)->names;
    const QString label =
        names.size() == 1 ? names.first() : QStringLiteral("%1 외 %2개").arg(names.first()).arg(names.size() - 1);
    const QFontMetrics metrics(font());
    QPixmap pixmap(QSize(std::min(metrics.horizontalAdvance(label) + 12, 360), metrics.height() + 6) *
                   devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(palette().color(QPalette::Highlight));
    {
        QPainter painter(&pixmap);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(QRect(6, 3, 360, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(label, Qt::ElideMiddle, 348));
    }
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(-12, -12));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    tellRefusal({});
}

void WorkbookListWidget::tellRefusal(const QString& why)
{
    if (why == m_shownRefusal)
        return;
    m_shownRefusal = why;
    if (showRefusal)
        showRefusal(why);
}

void WorkbookListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!draggedWorkbooks(event->mimeData()))
        return QListWidget::dragEnterEvent(event);
    // Taken while over the list; each position is judged as the drag moves.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setState(DraggingState);
}

void WorkbookListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    QListWidget::dragMoveEvent(event); // the drop indicator and the scrolling at the edges
    if (!draggedWorkbooks(event->mimeData()))
        return;
    const QString why = refusalAt(event->mimeData(), dropRowAt(event->position().toPoint()));
    tellRefusal(why);
    if (why.isEmpty()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        // The pointer shows that nothing would happen here, and the status bar says why.
        event->ignore();
    }
}

void WorkbookListWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    tellRefusal({});
    QListWidget::dragLeaveEvent(event);
}

void WorkbookListWidget::dropEvent(QDropEvent* event)
{
    if (!draggedWorkbooks(event->mimeData()))
        return QListWidget::dropEvent(event);
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    tellRefusal({});
    // Copy, as the source list sees it: the handlers changed what had to change.
    if (dropMimeData(dropRowAt(event->position().toPoint()), event->mimeData(), Qt::MoveAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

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
