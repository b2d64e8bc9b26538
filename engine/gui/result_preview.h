#pragma once
// "취합과정 보기": the engine draws no window, so while a run works a read-only window shows the
// result sheet as it grows. It is refreshed after each workbook and closed with the run.

#include "engine/run_context.h"

#include <QDialog>

class QTableWidget;

namespace gatherly {

class ResultPreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit ResultPreviewWindow(QWidget* parent = nullptr);

    // Shows the window (when hidden) and brings the table up to date with the sheet: rows already
    // shown are kept, except the last few, which a paste may have changed; new rows are read. Another
    // sheet than the one shown (method C shows each copied sheet in turn) is read whole.
    void refresh(ExcelWorksheet& sheet);
    // Hides the window and forgets what it showed.
    void finish();

    // The table, for tests.
    const QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
    int m_rowsRead = 0;
    QString m_sheetName;
};

// Wires a context's preview hooks to a window that lives as long as `owner`.
void attachResultPreview(RunContext& context, ResultPreviewWindow& window);

} // namespace gatherly
