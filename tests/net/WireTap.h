#pragma once
// A loopback relay between a client and a server that keeps every byte the
// client sent: what crossed the wire, in plain or not, for tests that prove a
// secret never left unencrypted.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace nettest {

class WireTap
{
public:
    explicit WireTap(quint16 serverPort)
        : m_serverPort(serverPort)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] { accept(); });
    }
    ~WireTap() { drop(); }

    quint16 port() const { return m_listener.serverPort(); }
    // Everything the client sent, over every connection.
    const QByteArray& fromClient() const { return m_fromClient; }

private:
    void accept()
    {
        drop();
        m_client = m_listener.nextPendingConnection();
        m_server = new QTcpSocket;
        QObject::connect(m_client, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = m_client->readAll();
            m_fromClient += bytes;
            m_pending += bytes;
            forward();
        });
        QObject::connect(m_server, &QTcpSocket::connected, [this] { forward(); });
        QObject::connect(m_server, &QTcpSocket::readyRead, [this] { m_client->write(m_server->readAll()); });
        QObject::connect(m_server, &QTcpSocket::disconnected, [this] { m_client->disconnectFromHost(); });
        QObject::connect(m_client, &QTcpSocket::disconnected, [this] { m_server->disconnectFromHost(); });
        m_server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    void forward()
    {
        if (m_server->state() != QAbstractSocket::ConnectedState || m_pending.isEmpty())
            return;
        m_server->write(m_pending);
        m_pending.clear();
    }

    void drop()
    {
        if (m_server) {
            m_server->abort();
            m_server->deleteLater();
        }
        if (m_client) {
            m_client->abort();
            m_client->deleteLater();
        }
        m_server = nullptr;
        m_client = nullptr;
        m_pending.clear();
    }

    QTcpServer m_listener;
    quint16 m_serverPort;
    QTcpSocket* m_client = nullptr;
    QTcpSocket* m_server = nullptr;
    QByteArray m_fromClient;
    QByteArray m_pending;
};

} // namespace nettest
