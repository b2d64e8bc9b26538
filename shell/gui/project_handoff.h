#pragma once
// A second start of the window with a project hands the project to the copy that already runs for
// this user: over a local socket beside the single-instance lock, the second copy sends the
// project's path and the running copy answers whether it takes it. The running window comes to the
// front and loads the project as the load button does; while a run is in progress it says so and
// loads nothing. Either way the second copy ends without a message of its own.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace gatherly {

class Tf_mainform;

// The running copy's side. Projects that arrive before a receiver is set (the window is still being
// made, the version check runs) are taken and handed to the receiver when it is set.
class ProjectHandoffServer : public QObject {
    Q_OBJECT

public:
    // Listens at socketPath; a socket left there by a copy that no longer runs is replaced (only the
    // holder of the single-instance lock makes a server).
    explicit ProjectHandoffServer(const QString& socketPath, QObject* parent = nullptr);
    bool listening() const { return m_listening; }

    // receiver: true when it takes the project (and loads it later, outside the socket's handler),
    // false when it refuses it.
    void setReceiver(std::function<bool(const QString& path)> receiver);

private:
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    bool m_listening = false;
    std::function<bool(const QString&)> m_receiver;
    QStringList m_pending;
};

enum class HandoffResult {
    Taken,   // the running copy loads the project
    Refused, // the running copy is busy with a run and said so
    NoAnswer // nobody listens (or answers in time) at the socket
};

// The second copy's side: sends projectPath (absolute) to the copy listening at socketPath. A socket
// that belongs to another user is never used.
HandoffResult handProjectToRunningCopy(const QString& socketPath, const QString& projectPath, int timeoutMs = 5000);

// The receiver for the main window: while a run is in progress, a box that does not stop the run
// says the project was not loaded (false); otherwise the window comes to the front and loads the
// project as the load button does, once the socket's handler has returned (true).
bool receiveProjectInWindow(Tf_mainform& window, const QString& path);

} // namespace gatherly
