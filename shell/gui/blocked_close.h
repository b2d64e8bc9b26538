#pragma once
// A close request that the windowing system hands to a window while a modal dialog blocks it: Qt drops
// it without a word (the close box, the window manager's close action and Alt+F4 all come as the
// window manager's WM_DELETE_WINDOW message on X11). The watcher sees the message on its way in and
// names the window it was meant for, so the program can act on it once the dialog is gone. Where
// the display is not X11 (or the program was built without XCB) it sees nothing.

#include <functional>
#include <memory>

class QWidget;

namespace gatherly {

class BlockedCloseWatcher {
public:
    // `onBlockedClose` is called with the top-level window a close request was meant for while a
    // modal dialog blocked it.
    explicit BlockedCloseWatcher(std::function<void(QWidget* window)> onBlockedClose);
    ~BlockedCloseWatcher();
    BlockedCloseWatcher(const BlockedCloseWatcher&) = delete;
    BlockedCloseWatcher& operator=(const BlockedCloseWatcher&) = delete;

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace gatherly
