#pragma once
// A small HTTP server on 127.0.0.1 for the download tests, in the test's own thread: the download
// runs an event loop, which serves it. Each connection gets the one answer the test set.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace gatherly::testing {

class HttpTestServer {
public:
    enum class Mode {
        Body,         // 200 with Content-Length
        BodyNoLength, // 200 without Content-Length, the body then the connection closed
        Status404,
        Silent, // takes the request and never answers
    };

    HttpTestServer(Mode mode, QByteArray body = {}) : m_mode(mode), m_body(std::move(body))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }

    bool listening() const { return m_server.isListening(); }
    QUrl url(const QString& path = QStringLiteral("/gatherly/kr/Gatherly.txt")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int requests() const { return m_requests; }

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        m_pending.remove(socket);
        ++m_requests;
        switch (m_mode) {
        case Mode::Silent: return;
        case Mode::Body:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            break;
        case Mode::BodyNoLength:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + m_body);
            break;
        case Mode::Status404:
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
            break;
        }
        socket->disconnectFromHost();
    }

    Mode m_mode;
    QByteArray m_body;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    int m_requests = 0;
};

} // namespace gatherly::testing
