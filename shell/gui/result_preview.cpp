#include "shell/gui/result_preview.h"

#include "shell/gui/run_event_pump.h"

#include "project/range_notation.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace gatherly {

namespace {

// Last used rows are found the way the routines find them: from the bottom of a 65,536-row sheet.
constexpr int kBottomRow = 65536;
// Columns looked at beyond the last one known, in the rows read: a block may reach further right
// than the title.
constexpr int kSpareColumns = 16;
// At most about ten refreshes a second, and never more than an eighth of the run's time: a refresh
// of a long sheet costs more than one of a short one.
constexpr qint64 kMinIntervalMs = 100;
constexpr int kCostFactor = 8;
// Rows read beyond those in view (a taller window than the first estimate, a few rows above).
constexpr int kExtraRows = 8;
constexpr int kMaxColumnWidth = 320;
constexpr int kCellPadding = 14;

QString shownText(const QVariant& value)
{
    if (!value.isValid())
        return {};
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

} // namespace

// The rows read so far; it only grows while a run works and is emptied when the run ends.
class PreviewModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_columns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= m_cells.size())
            return {};
        const QStringList& row = m_cells[std::size_t(index.row())];
        const QString text = index.column() < row.size() ? row.at(index.column()) : QString();
        if (role == Qt::DisplayRole)
            return text;
        if (role == Qt::TextAlignmentRole) {
            bool number = false;
            text.toDouble(&number);
            return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < ColumnLetters().size())
            return ColumnLetters().at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QString text(int row, int column) const
    {
        if (row < 0 || std::size_t(row) >= m_cells.size() || column < 0)
            return {};
        const QStringList& texts = m_cells[std::size_t(row)];
        return column < texts.size() ? texts.at(column) : QString();
    }

    void grow(int rows, int columns)
    {
        if (columns > m_columns) {
            beginInsertColumns({}, m_columns, columns - 1);
            m_columns = columns;
            endInsertColumns();
        }
        if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            m_cells.resize(std::size_t(rows));
            endInsertRows();
        }
    }

    void setRow(int row, QStringList texts)
    {
        QStringList& old = m_cells[std::size_t(row)];
        if (old == texts)
            return;
        const int width = int(std::max(old.size(), texts.size()));
        old = std::move(texts);
        if (width > 0)
            emit dataChanged(index(row, 0), index(row, std::min(width, m_columns) - 1));
    }

    void clear()
    {
        beginResetModel();
        m_rows = 0;
        m_columns = 0;
        m_cells.clear();
        endResetModel();
    }

private:
    int m_rows = 0;
    int m_columns = 0;
    std::vector<QStringList> m_cells;
};

QRect previewPlacement(const QRect& screen, const QRect& mainWindow, const QRect& keepVisible, const QSize& wanted,
                       const QSize& minimum)
{
    const int top =
        std::clamp(mainWindow.top(), screen.top(), std::max(screen.top(), screen.bottom() - minimum.height()));
    const int height = std::min(wanted.height(), screen.bottom() - top + 1);
    const auto fits = [&minimum, height](int width) { return width >= minimum.width() && height >= minimum.height(); };

    const int rightRoom = screen.right() - mainWindow.right();
    if (fits(rightRoom))
        return {mainWindow.right() + 1, top, std::min(wanted.width(), rightRoom), height};
    const int leftRoom = mainWindow.left() - screen.left();
    if (fits(leftRoom)) {
        const int width = std::min(wanted.width(), leftRoom);
        return {mainWindow.left() - width, top, width, height};
    }
    // The screen has no room beside the window: over the window, beside its run area.
    const int leftOfKept = keepVisible.left() - screen.left();
    const int rightOfKept = screen.right() - keepVisible.right();
    if (leftOfKept >= rightOfKept) {
        const int width = std::min(wanted.width(), std::max(0, leftOfKept));
        return {keepVisible.left() - width, top, width, height};
    }
    return {keepVisible.right() + 1, top, std::min(wanted.width(), rightOfKept), height};
}

ResultPreviewWindow::ResultPreviewWindow(QWidget* parent) : QDialog(parent), m_model(std::make_unique<PreviewModel>())
{
    setObjectName(QStringLiteral("ResultPreviewWindow"));
    setWindowTitle(QStringLiteral("취합과정 보기"));
    // F1 here opens the manual at the preview's topic.
    setProperty("gatherlyHelpTopic", QStringLiteral("preview"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("previewTable"));
    m_view->setAccessibleName(QStringLiteral("취합 결과 시트"));
    m_view->setModel(m_model.get());
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    resize(900, 600);
}

ResultPreviewWindow::~ResultPreviewWindow()
{
    // The view lets go of the model before the model goes.
    m_view->setModel(nullptr);
}

void ResultPreviewWindow::refresh(ExcelWorksheet& sheet)
{
    if (&sheet == m_sheet && m_sinceUpdate.isValid() && m_sinceUpdate.elapsed() < m_intervalMs &&
        sheet.name() == m_sheetName) {
        m_pending = &sheet;
        return;
    }
    update(sheet);
}

void ResultPreviewWindow::settle()
{
    if (m_pending)
        update(*m_pending);
}

void ResultPreviewWindow::update(ExcelWorksheet& sheet)
{
    QElapsedTimer cost;
    cost.start();
    const QStringList& letters = ColumnLetters();
    // Another sheet (method C shows each copied sheet in turn) is read whole and named in the title.
    const QString name = sheet.name();
    const bool newSheet = &sheet != m_sheet || name != m_sheetName;
    if (newSheet) {
        m_model->clear();
        if (name != m_sheetName)
            setWindowTitle(QStringLiteral("취합과정 보기 - ") + name);
        m_sheetName = name;
    }
    m_sheet = &sheet;
    m_pending = nullptr;

    // The extent: every column of a sheet seen for the first time (it holds little then), later only
    // the columns known, whose last cells lie near the bottom.
    int rows = 0;
    int columns = m_model->columnCount();
    const int scanned = newSheet || columns == 0 ? int(letters.size()) : columns;
    for (int c = 1; c <= scanned; ++c) {
        const int last = sheet.range(letters.at(c - 1) + QString::number(kBottomRow))->endUpRow();
        if (last > 1 || sheet.cells(1, c)->value().isValid()) {
            rows = std::max(rows, last);
            columns = std::max(columns, c);
        }
    }

    // The rows in view, up to a few columns beyond the known ones.
    const int rowHeight = std::max(1, m_view->verticalHeader()->defaultSectionSize());
    const int inView = std::max(m_view->viewport()->height(), height()) / rowHeight + kExtraRows;
    const int firstRow = newSheet ? 1 : std::max(1, rows - inView + 1);
    const int lastColumn = std::min(int(letters.size()), columns + kSpareColumns);
    std::vector<QStringList> read;
    for (int r = firstRow; r <= rows; ++r) {
        QStringList texts;
        for (int c = 1; c <= lastColumn; ++c) {
            const QString text = shownText(sheet.cells(r, c)->value());
            if (!text.isEmpty()) {
                while (texts.size() < c - 1)
                    texts << QString();
                texts << text;
            }
        }
        columns = std::max(columns, int(texts.size()));
        read.push_back(std::move(texts));
    }
    const int oldColumns = m_model->columnCount();
    m_model->grow(rows, columns);
    for (int r = firstRow; r <= rows; ++r)
        m_model->setRow(r - 1, std::move(read[std::size_t(r - firstRow)]));

    // Columns as wide as their numbers and texts (never narrower than before). A text merged across
    // columns (the form's title) spreads over them and widens none: otherwise the title's column
    // would take the window and the columns after it would be out of view.
    std::set<std::pair<int, int>> spread; // (row, column) of such texts, from 1
    for (const QString& area : sheet.mergeAreas())
        if (const std::optional<RangeBounds> b = RangeBoundsOf(area); b && b->lastColumnIndex > b->firstColumnIndex)
            spread.insert({b->firstRow, b->firstColumnIndex});
    const QFontMetrics metrics = m_view->fontMetrics();
    for (int c = 0; c < columns; ++c) {
        int width = c < oldColumns ? m_view->columnWidth(c) : metrics.horizontalAdvance(letters.at(c)) + kCellPadding;
        for (int r = firstRow; r <= rows; ++r)
            if (!spread.count({r, c + 1}))
                width = std::max(width, metrics.horizontalAdvance(m_model->text(r - 1, c)) + kCellPadding);
        width = std::min(width, kMaxColumnWidth);
        if (width != m_view->columnWidth(c))
            m_view->setColumnWidth(c, width);
    }

    // The row numbers keep their whole digits as the rows grow past another power of ten: the header
    // measures itself once and would otherwise cut "1000" to "100".
    QHeaderView* rowHeader = m_view->verticalHeader();
    const int numbersWidth =
        rowHeader->fontMetrics().horizontalAdvance(QString::number(std::max(rows, 1))) + kCellPadding;
    if (rowHeader->minimumWidth() < numbersWidth)
        rowHeader->setMinimumWidth(numbersWidth);

    if (!isVisible()) {
        placeOnScreen();
        show();
    }
    m_view->scrollToBottom();
    // The run holds the event loop; let the window paint what it was given. A close request is
    // handled (it asks whether to stop the run); clicks and keys on the run's windows are not.
    processRunEvents();
    m_intervalMs = std::max(kMinIntervalMs, kCostFactor * cost.elapsed());
    m_sinceUpdate.restart();
}

void ResultPreviewWindow::finish()
{
    hide();
    m_model->clear();
    m_sheet = nullptr;
    m_sheetName.clear();
    setWindowTitle(QStringLiteral("취합과정 보기"));
    m_pending = nullptr;
    m_intervalMs = 0;
    m_sinceUpdate.invalidate();
}

void ResultPreviewWindow::runEnded()
{
    // The sheet goes with the run; the table holds its own copy of the texts.
    m_sheet = nullptr;
    m_pending = nullptr;
    m_intervalMs = 0;
    m_sinceUpdate.invalidate();
}

void ResultPreviewWindow::setPlacement(const QRect& mainWindow, const QRect& keepVisible)
{
    m_mainWindow = mainWindow;
    m_keepVisible = keepVisible;
}

void ResultPreviewWindow::placeOnScreen()
{
    if (m_mainWindow.isEmpty())
        return;
    const QScreen* screen = QGuiApplication::screenAt(m_mainWindow.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The rectangle is the window's frame; the title bar takes about a line of it.
    const QRect frame = previewPlacement(screen->availableGeometry(), m_mainWindow, m_keepVisible, QSize(900, 640));
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const int titleBar = fontMetrics().height() + 14;
    move(frame.topLeft());
    resize(frame.width(), std::max(120, frame.height() - titleBar));
}

int ResultPreviewWindow::rowCount() const
{
    return m_model->rowCount();
}

int ResultPreviewWindow::columnCount() const
{
    return m_model->columnCount();
}

QString ResultPreviewWindow::text(int row, int column) const
{
    return m_model->text(row, column);
}

void ResultPreviewWindow::closeEvent(QCloseEvent* event)
{
    // The window shows a run: closing it is the user's way of asking to stop that run.
    if (m_sheet && m_onCloseRequest) {
        event->ignore();
        m_onCloseRequest();
        return;
    }
    finish();
    QDialog::closeEvent(event);
}

void ResultPreviewWindow::reject()
{
    // Escape while a run is shown: the window stays with its run.
    if (m_sheet && m_onCloseRequest)
        return;
    finish();
    QDialog::reject();
}

void attachResultPreview(RunContext& context, ResultPreviewWindow& window)
{
    context.showResultSheet = [&window](ExcelWorksheet& sheet) { window.refresh(sheet); };
    context.settlePreview = [&window] { window.settle(); };
    context.closePreview = [&window] { window.runEnded(); };
}

} // namespace gatherly
