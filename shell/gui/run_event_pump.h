#pragma once
// While a run works on the GUI thread, the windows still have to paint and, above all, hear a close
// request: the close box, the window manager's close action or Alt+F4 all reach the program as the
// window manager's WM_DELETE_WINDOW message, which Qt's X11 platform files with clicks and keys.
// Leaving user input out of the run's event handling would therefore hold the close request back
// until the run has ended. Instead the run handles every event while a RunInputBlock swallows the
// clicks, keys, wheel turns and drops aimed at the windows that started the run: a second run, an
// edit of the lists or a project load must not start inside this one. A window opened during the run
// (the question whether to stop, a message box) takes its input as usual.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace gatherly {

class RunInputBlock final : public QObject {
public:
    // Swallows user input to the given windows (and everything inside them) until destroyed.
    explicit RunInputBlock(std::vector<QWidget*> windows);
    ~RunInputBlock() override;
    RunInputBlock(const RunInputBlock&) = delete;
    RunInputBlock& operator=(const RunInputBlock&) = delete;

    // Adds a window made while the block holds (the preview, shown on the first workbook).
    void add(QWidget* window);

    // Whether the event is input the block swallows.
    static bool isUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isBlocked(QObject* target) const;

    std::vector<QPointer<QWidget>> m_windows;
};

// Handles the pending events of the GUI thread from inside a run: every event while a RunInputBlock
// holds, otherwise everything but user input.
void processRunEvents();

} // namespace gatherly
