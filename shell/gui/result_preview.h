#pragma once
// "취합과정 보기": the engine draws no window, so while a run works a read-only window shows the
// result sheet as it grows. It opens beside the main window (never over its gauge and log), follows
// the run at most about ten times a second, and is closed with the run. Its close box, like the main
// window's, asks whether to stop the run.

#include "runs/run_context.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <memory>

class QTableView;

namespace gatherly {

class PreviewModel;

class ResultPreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit ResultPreviewWindow(QWidget* parent = nullptr);
    ~ResultPreviewWindow() override;

    // Brings the table up to date with the sheet and shows the window (when hidden). Calls closer
    // together than the refresh interval only note the sheet; settle() shows it at once. Rows read
    // before are kept; the rows in view (the last ones) are read again, as a paste may change them.
    void refresh(ExcelWorksheet& sheet);
    // The sheet of the last refresh, now (before the result is saved).
    void settle();
    // Hides the window and forgets what it showed (also when the user closes it after a run).
    void finish();
    // The run is over: the window stays with the last state of its result until the user closes it;
    // from now on its close box closes it.
    void runEnded();

    // Where the window opens: beside `mainWindow` (frame, screen coordinates), never over
    // `keepVisible` (the run's gauge, counter and log).
    void setPlacement(const QRect& mainWindow, const QRect& keepVisible);
    // Called for a close request while the window shows a run (the run goes on unless it stops).
    void setCloseRequestHandler(std::function<void()> handler) { m_onCloseRequest = std::move(handler); }

    // What the table shows, for tests.
    int rowCount() const;
    int columnCount() const;
    QString text(int row, int column) const;
    const QTableView* view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void update(ExcelWorksheet& sheet);
    void placeOnScreen();

    QTableView* m_view = nullptr;
    std::unique_ptr<PreviewModel> m_model;
    ExcelWorksheet* m_sheet = nullptr;   // the sheet of the last refresh, valid until finish()
    ExcelWorksheet* m_pending = nullptr; // a refresh that waits for the interval
    QString m_sheetName;
    QElapsedTimer m_sinceUpdate;
    qint64 m_intervalMs = 0;
    QRect m_mainWindow;
    QRect m_keepVisible;
    std::function<void()> m_onCloseRequest;
};

// Where the preview goes on `screen` (all rectangles in screen coordinates): to the right of the
// main window, else to its left, where the screen leaves room for `minimum`; otherwise over the main
// window beside `keepVisible`, which it never covers. At most `wanted` large.
QRect previewPlacement(const QRect& screen, const QRect& mainWindow, const QRect& keepVisible, const QSize& wanted,
                       const QSize& minimum = {360, 240});

// Wires a context's preview hooks to a window that outlives the run.
void attachResultPreview(RunContext& context, ResultPreviewWindow& window);

} // namespace gatherly
