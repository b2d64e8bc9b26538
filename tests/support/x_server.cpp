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

QString XServer::start(int width, int height)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (Debian: xvfb)");
    // Xvfb picks a free display itself and writes its number to standard output once it listens, so
    // tests that start X servers at the same time never take the same display.
    auto* process = new QProcess;
    process->setProgram(xvfb);
    process->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return QStringLiteral("Xvfb does not start");
    }
    QByteArray display;
    while (!display.contains('\n') && process->waitForReadyRead(10000))
        display += process->readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty() || process->state() != QProcess::Running) {
        end(process);
        return QStringLiteral("Xvfb found no free display");
    }
    m_xvfb = process;
    m_display = QStringLiteral(":") + QString::fromLatin1(display);
    qputenv("DISPLAY", m_display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return {};
}

QString XServer::start(int width, int height, bool withWindowManager)
{
    QString why = start(width, height);
    if (why.isEmpty() && withWindowManager)
        why = startWindowManager();
    return why;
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
