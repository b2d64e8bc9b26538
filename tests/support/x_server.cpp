#include "tests/support/x_server.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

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

    for (int display = 91; display < 120 && !m_xvfb; ++display) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) || QFileInfo::exists(socket))
            continue;
        auto process = std::make_unique<QProcess>();
        process->setProgram(xvfb);
        process->setArguments({QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(5000))
            return QStringLiteral("Xvfb does not start");
        for (int i = 0; i < 100 && !QFileInfo::exists(socket) && process->state() == QProcess::Running; ++i)
            QThread::msleep(50);
        if (process->state() != QProcess::Running || !QFileInfo::exists(socket)) {
            stop(process); // another test took the display first
            continue;
        }
        m_xvfb = std::move(process);
        qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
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
