#include "tests/support/x_server.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

namespace gatherly::testing {

namespace {

void stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(2000);
    }
    process.reset();
}

} // namespace

XServer::~XServer()
{
    stop(m_windowManager);
    stop(m_xvfb);
}

QString XServer::start(int width, int height, bool withWindowManager)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (Debian: xvfb)");
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (withWindowManager && openbox.isEmpty())
        return QStringLiteral("openbox is not installed (Debian: openbox)");

    // Xvfb picks a free display itself and writes its number to standard output once it listens, so
    // tests that start X servers at the same time never take the same display.
    auto process = std::make_unique<QProcess>();
    process->setProgram(xvfb);
    process->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (!process->waitForStarted(5000))
        return QStringLiteral("Xvfb does not start");
    QByteArray display;
    while (!display.contains('\n') && process->waitForReadyRead(10000))
        display += process->readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty() || process->state() != QProcess::Running) {
        stop(process);
        return QStringLiteral("Xvfb found no free display");
    }
    m_xvfb = std::move(process);
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!m_xvfb)
        return QStringLiteral("no free display for Xvfb");
    if (!withWindowManager)
        return {};

    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProgram(openbox);
    // Openbox's own configuration, not a developer's (~/.config/openbox).
    m_windowManager->setArguments({QStringLiteral("--config-file"), QStringLiteral("/etc/xdg/openbox/rc.xml")});
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    m_windowManager->start();
    if (!m_windowManager->waitForStarted(5000))
        return QStringLiteral("openbox does not start");
    // Openbox has no ready signal; it has taken the screen once it stays up for a moment.
    if (m_windowManager->waitForFinished(1000))
        return QStringLiteral("openbox ended at once");
    return {};
}

} // namespace gatherly::testing
