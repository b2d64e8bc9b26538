#pragma once
// Files dropped onto the main window: a project file (.gly) anywhere loads it; workbooks dropped onto
// the data-folder list are offered to be copied into the data folder. Workbooks dragged between the
// window's two lists and within the aggregation list: the lists drag them under a type of their own,
// and the window decides what a drop does.

#include <QList>
#include <QListWidget>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;

namespace gatherly {

class Dialogs;
class Tf_mainform;

// The two lists of the aggregation tab.
enum class WorkbookListSide { DataFolder, Aggregation };

// What a drag from one of the lists carries: the list, and the dragged entries' rows and names in the
// list's order.
struct DraggedWorkbooks {
    WorkbookListSide from = WorkbookListSide::DataFolder;
    QList<int> rows;
    QStringList names;
};

// The drag's data type; a drag of this program's lists in another running copy is not taken.
inline constexpr char kWorkbookDragMimeType[] = "application/x-gatherly-workbooks";
QMimeData* workbookDragMimeData(const DraggedWorkbooks& dragged);
std::optional<DraggedWorkbooks> draggedWorkbooks(const QMimeData* mime);

// A list of workbooks that drags its selected entries and hands drops of dragged entries to its
// window: `refusal` says why a drop at a row would do nothing (empty: it would do something), and
// `drop` carries it out. Both are asked with the row before which the drop lands (the list's count
// for a drop below the last entry).
class WorkbookListWidget : public QListWidget {
public:
    WorkbookListWidget(WorkbookListSide side, QWidget* parent);
    WorkbookListSide side() const { return m_side; }

    std::function<QString(const DraggedWorkbooks&, int row)> refusal;
    std::function<bool(const DraggedWorkbooks&, int row)> drop;
    // Told the refusal while a drag hovers where it cannot be dropped (empty when it can again).
    std::function<void(const QString&)> showRefusal;

    // The row before which a drop at `pos` (viewport coordinates) lands: the half of an entry the
    // pointer is in decides between before and after it.
    int dropRowAt(const QPoint& pos) const;

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(int index, const QMimeData* data, Qt::DropAction action) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString refusalAt(const QMimeData* mime, int row) const;
    void tellRefusal(const QString& why);

    WorkbookListSide m_side;
    QString m_shownRefusal;
};

// Copies `files` into `folder`, never over a file of the same name. Returns the names copied; the
// others are added to `skipped` as "name: reason".
QStringList copyWorkbooksInto(const QString& folder, const QStringList& files, QStringList& skipped);

// Makes the window take file drops.
void installFileDrops(Tf_mainform& window, Dialogs& dialogs);

} // namespace gatherly
