/*
 * Bytes of each accepted socket gather in m_pending until its headers are complete; then the
 * request line is recorded and the socket answered and closed. Qt signals drive this, so the
 * results change only while the event loop runs.
 */
#pragma once
// A web server on loopback for the HTML surfaces: it counts every connection,
// records the request lines and answers each with 404.
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace testutil {

class LoopbackWebServer : public QObject
{
public:
    LoopbackWebServer()
    {
        // No port is given, so the system picks a free one.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // Counted on accept, so a connection that sends nothing counts too.
                ++connections;
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_pending[s] += s->readAll();
                    const qsizetype end = m_pending[s].indexOf("\r\n");
                    // A request may come in pieces: after "GET /a HTTP/1.1\r\n" alone, end is 15
                    // but the blank line is still awaited.
                    if (end < 0 || !m_pending[s].contains("\r\n\r\n"))
                        return;
                    requests << QString::fromLatin1(m_pending[s].left(end));
                    m_pending.remove(s);
                    s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only once the reply is written out.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;
    QStringList requests;

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

} // namespace testutil
