#pragma once
// The application object. An exception that escapes an event handler is shown in the generic error
// box with its text, and the program goes on.

#include <QApplication>
#include <QFont>

#include <functional>

namespace gatherly {

class GatherlyApplication : public QApplication {
public:
    GatherlyApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    void setErrorHandler(std::function<void(const QString&)> handler) { m_onError = std::move(handler); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const QString&)> m_onError;
};

// The program's base font: the requested Korean fixed-width face, then Nanum's coding face, then any
// monospace face, 13 pixels.
QFont programFont();

} // namespace gatherly
