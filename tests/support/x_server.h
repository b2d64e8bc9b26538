#pragma once
// A real X server for the tests that need one: Xvfb on a free display of its own choosing, and on
// request the openbox window manager on it, both started by the test and ended with it. DISPLAY and
// QT_QPA_PLATFORM=xcb are set for the Qt application the test makes afterwards.

#include <QString>

class QProcess;

namespace gatherly::testing {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb (1,024 x 768 unless told otherwise); empty on success, else why not.
    QString start(int width = 1024, int height = 768);
    // Xvfb and, when asked, the window manager at once; empty on success, else why not.
    QString start(int width, int height, bool withWindowManager);
    // Starts openbox on the server and waits until it manages windows; empty on success, else why not.
    QString startWindowManager();
    void stop();

    QString display() const { return m_display; }

private:
    QProcess* m_xvfb = nullptr;
    QProcess* m_windowManager = nullptr;
    QString m_display;
};

// The exit code a test program gives when it cannot run here at all (CTest's SKIP_RETURN_CODE).
inline constexpr int kSkippedExitCode = 77;

} // namespace gatherly::testing
