#include "engine/gui/result_preview.h"

#include "project/range_notation.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace gatherly {

namespace {

// The sheet is scanned the way the routines find last rows: from the bottom of a 65,536-row sheet,
// over the 256 named columns.
constexpr int kBottomRow = 65536;
// Rows above the newly added ones that are read again: a block's paste can reach a row or two above
// where the previous refresh ended (a title merged over rows, a sum block recoloured).
constexpr int kRowsReread = 8;

struct SheetExtent {
    int rows = 0;
    int columns = 0;
};

SheetExtent extentOf(ExcelWorksheet& sheet)
{
    SheetExtent extent;
    const QStringList& letters = ColumnLetters();
    for (int c = 1; c <= letters.size(); ++c) {
        const RangePtr bottom = sheet.range(letters.at(c - 1) + QString::number(kBottomRow));
        const int last = bottom->endUpRow();
        if (last > 1 || sheet.cells(1, c)->value().isValid()) {
            extent.rows = std::max(extent.rows, last);
            extent.columns = c;
        }
    }
    return extent;
}

QString shownText(const QVariant& value)
{
    if (!value.isValid())
        return {};
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        return QString::number(number, 'g', 15);
    }
    return value.toString();
}

} // namespace

ResultPreviewWindow::ResultPreviewWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ResultPreviewWindow"));
    setWindowTitle(QStringLiteral("취합과정 보기"));
    setModal(false);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    resize(900, 600);
}

void ResultPreviewWindow::refresh(ExcelWorksheet& sheet)
{
    const QString name = sheet.name();
    if (name != m_sheetName) {
        m_table->clearContents();
        m_rowsRead = 0;
        m_sheetName = name;
        setWindowTitle(QStringLiteral("취합과정 보기 - ") + name);
    }
    const SheetExtent extent = extentOf(sheet);
    const QStringList& letters = ColumnLetters();
    if (m_table->columnCount() != extent.columns) {
        m_table->setColumnCount(extent.columns);
        QStringList headers;
        for (int c = 1; c <= extent.columns; ++c) {
            headers << letters.at(c - 1);
            // Column widths in characters, roughly as the sheet shows them.
            const int width = int(sheet.columns(c)->columnWidth() * 7 + 5);
            m_table->setColumnWidth(c - 1, std::clamp(width, 20, 400));
        }
        m_table->setHorizontalHeaderLabels(headers);
        m_rowsRead = 0;
    }
    m_table->setRowCount(extent.rows);
    const int firstRow = std::max(1, std::min(m_rowsRead, extent.rows) - kRowsReread + 1);
    for (int r = firstRow; r <= extent.rows; ++r)
        for (int c = 1; c <= extent.columns; ++c) {
            const QString text = shownText(sheet.cells(r, c)->value());
            QTableWidgetItem* item = m_table->item(r - 1, c - 1);
            if (!item) {
                if (text.isEmpty())
                    continue;
                item = new QTableWidgetItem;
                m_table->setItem(r - 1, c - 1, item);
            }
            item->setText(text);
        }
    m_rowsRead = extent.rows;
    if (!isVisible())
        show();
    m_table->scrollToBottom();
    // The run holds the event loop; let the window paint what it was given. Clicks and keys wait
    // until the run has ended, as they would without the preview: a second run started from here,
    // or the main window closed, would pull the instances from under this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ResultPreviewWindow::finish()
{
    hide();
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setColumnCount(0);
    m_rowsRead = 0;
    m_sheetName.clear();
}

void attachResultPreview(RunContext& context, ResultPreviewWindow& window)
{
    context.showResultSheet = [&window](ExcelWorksheet& sheet) { window.refresh(sheet); };
    context.closePreview = [&window] { window.finish(); };
}

} // namespace gatherly
