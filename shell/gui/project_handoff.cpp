#include "shell/gui/project_handoff.h"

#include "shell/gui/main_form.h"
#include "shell/gui/qt_dialogs.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

namespace gatherly {

namespace {

// A path, percent-encoded so that any file name (a line break included) fits on one line.
constexpr qsizetype kMaxRequest = 64 * 1024;
constexpr int kRequestTimeoutMs = 5000;
const QByteArray kTaken = "taken\n";
const QByteArray kRefused = "busy\n";

} // namespace

ProjectHandoffServer::ProjectHandoffServer(const QString& socketPath, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    m_listening = m_server->listen(socketPath);
    connect(m_server, &QLocalServer::newConnection, this, &ProjectHandoffServer::acceptConnections);
}

void ProjectHandoffServer::setReceiver(std::function<bool(const QString&)> receiver)
{
    m_receiver = std::move(receiver);
    const QStringList pending = std::exchange(m_pending, {});
    for (const QString& path : pending)
        m_receiver(path);
}

void ProjectHandoffServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // A client that never finishes its line is dropped.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        readRequest(socket);
    }
}

void ProjectHandoffServer::readRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    QByteArray line = socket->readLine(kMaxRequest + 1);
    line.chop(1);
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(line));
    bool taken = true;
    if (path.isEmpty())
        taken = false;
    else if (m_receiver)
        taken = m_receiver(path);
    else
        m_pending << path;
    socket->write(taken ? kTaken : kRefused);
    socket->flush();
    socket->disconnectFromServer();
}

HandoffResult handProjectToRunningCopy(const QString& socketPath, const QString& projectPath, int timeoutMs)
{
    const QFileInfo socketFile(socketPath);
    if (!socketFile.exists() || socketFile.ownerId() != ::getuid())
        return HandoffResult::NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandoffResult::NoAnswer;
    socket.write(projectPath.toUtf8().toPercentEncoding() + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return HandoffResult::NoAnswer;
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return HandoffResult::NoAnswer;
    const QByteArray answer = socket.readLine();
    if (answer == kTaken)
        return HandoffResult::Taken;
    if (answer == kRefused)
        return HandoffResult::Refused;
    return HandoffResult::NoAnswer;
}

namespace {

// Not modal: a box that waited for its answer here would hold the run until it is closed.
void sayRunInProgress(Tf_mainform& window, const QString& path)
{
    QMessageBox* box = makeMessageBox(QMessageBox::Information, {},
                                      QStringLiteral("취합이 진행 중이어서 프로젝트를 불러오지 않았습니다. "
                                                     "취합이 끝난 뒤에 다시 여십시오.\n") +
                                          path,
                                      QMessageBox::Ok, &window)
                           .release();
    box->setObjectName(QStringLiteral("handoffRefusedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
}

} // namespace

bool receiveProjectInWindow(Tf_mainform& window, const QString& path)
{
    if (window.runActive()) {
        sayRunInProgress(window, path);
        return false;
    }
    // Loaded after the socket has its answer: the load may show a message box of its own.
    QTimer::singleShot(0, &window, [&window, path] {
        if (window.runActive()) {
            sayRunInProgress(window, path);
            return;
        }
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
        window.guarded([&] { window.loadProjectFile(path); });
    });
    return true;
}

} // namespace gatherly
