#pragma once
// A real X server for the tests that need a window manager's behaviour: Xvfb on a free display of
// its own choosing, optionally with openbox managing the windows. DISPLAY and QT_QPA_PLATFORM are
// set for the process; start() before the application object is made.

#include <QProcess>
#include <QString>

#include <memory>

namespace gatherly::testing {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty on success, else why not (the test then skips with it).
    QString start(int width, int height, bool withWindowManager);

private:
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_windowManager;
};

} // namespace gatherly::testing
