#include "tests/support/x_server.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace gatherly::testing {

namespace {

void end(QProcess*& process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(2000);
    }
    delete process;
    process = nullptr;
}

} // namespace

XServer::~XServer()
{
    stop();
}

QString XServer::start()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (Debian: xvfb)");
    for (int display = 91; display < 120; ++display) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            continue;
        auto* process = new QProcess;
        process->setProgram(xvfb);
        process->setArguments({QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(5000)) {
            delete process;
            return QStringLiteral("Xvfb does not start");
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        for (int i = 0; i < 100 && !QFileInfo::exists(socket) && process->state() == QProcess::Running; ++i)
            QThread::msleep(50);
        if (process->state() != QProcess::Running || !QFileInfo::exists(socket)) {
            end(process);
            continue;
        }
        m_xvfb = process;
        m_display = QStringLiteral(":%1").arg(display);
        qputenv("DISPLAY", m_display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return {};
    }
    return QStringLiteral("no free display for Xvfb");
}

QString XServer::startWindowManager()
{
    if (!m_xvfb)
        return QStringLiteral("no X server");
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        return QStringLiteral("openbox is not installed (Debian: openbox)");
    // openbox runs its start-up command once it manages the screen: the file it leaves says so.
    QTemporaryDir marker;
    if (!marker.isValid())
        return QStringLiteral("no temporary folder");
    const QString ready = marker.filePath(QStringLiteral("ready"));
    auto* process = new QProcess;
    process->setProgram(openbox);
    process->setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                           QStringLiteral("touch ") + QDir::toNativeSeparators(ready)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return QStringLiteral("openbox does not start");
    }
    for (int i = 0; i < 200 && !QFileInfo::exists(ready) && process->state() == QProcess::Running; ++i)
        QThread::msleep(50);
    if (!QFileInfo::exists(ready)) {
        end(process);
        return QStringLiteral("openbox did not come up");
    }
    m_windowManager = process;
    return {};
}

void XServer::stop()
{
    end(m_windowManager);
    end(m_xvfb);
}

} // namespace gatherly::testing
