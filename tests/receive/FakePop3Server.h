#pragma once
// A POP3 server with a mailbox of its own for the receive runs' faults: it
// answers whatever the client asks in any order, deletes at QUIT, and can be
// told to misbehave once (refuse a RETR, lose an answer, stream a message
// without end, refuse QUIT) or to write each status line and its data apart.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace receivetest {

class FakePop3Server
{
public:
    struct Message {
        QByteArray uid;
        QByteArray data; // LF or CR LF lines
    };
    QList<Message> mailbox;

    bool pipelining = true;
    bool uidl = true;
    // Faults, by UIDL, each used once.
    QByteArray refuseRetrOf;
    QByteArray loseRetrAnswerOf; // the answer to this RETR never comes
    QByteArray endlessRetrOf;
    QByteArray inflateRetrOf;    // the answer runs past its bound (and ends)
    QByteArray refuseDeleOf;
    QByteArray closeAfterRetrOf; // the connection ends after this answer, as in a killed run
    QByteArray cutInRetrOf;      // the connection ends halfway through this answer
    bool refuseQuit = false;
    // Status line and data written as two pieces this many ms apart (0: together).
    int splitMs = 0;

    // What the client did.
    QStringList commands;
    int idleArrivals = 0; // single commands that found the server with nothing left to write
    qint64 endlessSent = 0;

    FakePop3Server()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { writeQueued(); });
    }
    quint16 port() const { return m_server.serverPort(); }

    void add(const QByteArray& uid, const QByteArray& data) { mailbox.append({uid, data}); }
    int count(const QString& command) const { return int(commands.count(command)); }
    // Commands asked more than once in a session, such as "TOP 3 0".
    QStringList repeated(const QString& prefix) const
    {
        QStringList seen, twice;
        for (const QString& c : m_session) {
            if (!c.startsWith(prefix))
                continue;
            if (seen.contains(c) && !twice.contains(c))
                twice << c;
            seen << c;
        }
        return twice;
    }
    // Where in this session's commands the first one starting with prefix is; -1 none.
    int firstIndex(const QString& prefix) const
    {
        for (int i = 0; i < m_session.size(); ++i)
            if (m_session.at(i).startsWith(prefix))
                return i;
        return -1;
    }
    const QList<int>& idleAt() const { return m_idleAt; }
    const QStringList& session() const { return m_session; }

private:
    void accept()
    {
        QTcpSocket* s = m_server.nextPendingConnection();
        if (m_peer)
            m_peer->deleteLater();
        m_peer = s;
        m_input.clear();
        m_queue.clear();
        m_deleted.clear();
        m_session.clear();
        m_idleAt.clear();
        m_loggedIn = false;
        m_streaming = false;
        m_gone = false;
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
            if (s == m_peer)
                read();
        });
        QObject::connect(s, &QTcpSocket::bytesWritten, [this, s] {
            if (s == m_peer && m_streaming)
                stream();
        });
        reply("+OK fake ready");
    }

    void read()
    {
        m_input += m_peer->readAll();
        // A single command that finds the server with nothing left to write:
        // the client waited for every answer before it, and now waits for this one alone.
        if (m_input.count("\r\n") == 1 && m_queue.isEmpty() && !m_timer.isActive()) {
            ++idleArrivals;
            m_idleAt << int(m_session.size());
        }
        qsizetype eol;
        while ((eol = m_input.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_input.left(eol);
            m_input.remove(0, eol + 2);
            commands << QString::fromLatin1(line);
            m_session << QString::fromLatin1(line);
            handle(line);
        }
    }

    void reply(const QByteArray& status, const QByteArray& data = {}, bool multi = false)
    {
        QByteArray body;
        if (multi) {
            for (QByteArray l : data.split('\n')) {
                if (l.endsWith('\r'))
                    l.chop(1);
                if (l.startsWith('.'))
                    l.prepend('.');
                body += l + "\r\n";
            }
            if (data.endsWith('\n'))
                body.chop(2);
            body += ".\r\n";
        }
        if (splitMs > 0 && multi) {
            m_queue.append({status + "\r\n", 0});
            m_queue.append({body, splitMs});
        } else {
            m_queue.append({status + "\r\n" + body, 0});
        }
        writeQueued();
    }

    void writeQueued()
    {
        while (!m_queue.isEmpty() && !m_timer.isActive()) {
            Piece& p = m_queue.first();
            if (p.delay > 0) {
                m_timer.start(p.delay);
                p.delay = 0;
                return;
            }
            if (m_peer)
                m_peer->write(p.bytes);
            m_queue.removeFirst();
        }
    }

    QByteArray headerOf(const QByteArray& data) const
    {
        qsizetype end = data.indexOf("\n\n");
        const qsizetype crlf = data.indexOf("\r\n\r\n");
        if (crlf >= 0 && (end < 0 || crlf < end))
            end = crlf + 2;
        return end < 0 ? data : data.left(end + 1);
    }

    // Message n of this session, or null.
    const Message* message(const QByteArray& arg) const
    {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (!ok || n < 1 || n > mailbox.size() || m_deleted.contains(n))
            return nullptr;
        return &mailbox.at(n - 1);
    }

    void stream()
    {
        // Lines without the final "." for as long as the client reads them.
        if (!m_peer || m_peer->bytesToWrite() > 256 * 1024 || endlessSent > 512LL * 1024 * 1024)
            return;
        const QByteArray chunk = QByteArray(1000, 'z') + "\r\n";
        QByteArray block;
        for (int i = 0; i < 64; ++i)
            block += chunk;
        endlessSent += block.size();
        m_peer->write(block);
    }

    void handle(const QByteArray& line)
    {
        if (m_streaming || m_gone)
            return; // busy with the endless answer, or gone
        const QList<QByteArray> w = line.split(' ');
        const QByteArray cmd = w.value(0).toUpper();
        if (cmd == "USER") {
            reply("+OK");
        } else if (cmd == "PASS") {
            m_loggedIn = true;
            reply("+OK in");
        } else if (!m_loggedIn) {
            reply("-ERR log in first");
        } else if (cmd == "CAPA") {
            reply("+OK", QByteArray("TOP\nUSER\n") + (uidl ? "UIDL\n" : "") + (pipelining ? "PIPELINING\n" : ""), true);
        } else if (cmd == "STAT") {
            qint64 size = 0;
            int n = 0;
            for (int i = 0; i < mailbox.size(); ++i)
                if (!m_deleted.contains(i + 1)) {
                    ++n;
                    size += mailbox.at(i).data.size();
                }
            reply("+OK " + QByteArray::number(n) + ' ' + QByteArray::number(size));
        } else if (cmd == "LIST" && w.size() == 1) {
            QByteArray list;
            for (int i = 0; i < mailbox.size(); ++i)
                if (!m_deleted.contains(i + 1))
                    list += QByteArray::number(i + 1) + ' ' + QByteArray::number(mailbox.at(i).data.size()) + '\n';
            reply("+OK", list, true);
        } else if (cmd == "UIDL" && w.size() == 1 && uidl) {
            QByteArray list;
            for (int i = 0; i < mailbox.size(); ++i)
                if (!m_deleted.contains(i + 1))
                    list += QByteArray::number(i + 1) + ' ' + mailbox.at(i).uid + '\n';
            reply("+OK", list, true);
        } else if (cmd == "LIST") {
            const Message* m = message(w.value(1));
            m ? reply("+OK " + w.value(1) + ' ' + QByteArray::number(m->data.size())) : reply("-ERR no such message");
        } else if (cmd == "TOP") {
            const Message* m = message(w.value(1));
            m ? reply("+OK", headerOf(m->data), true) : reply("-ERR no such message");
        } else if (cmd == "RETR") {
            const Message* m = message(w.value(1));
            if (!m) {
                reply("-ERR no such message");
            } else if (!refuseRetrOf.isEmpty() && m->uid == refuseRetrOf) {
                refuseRetrOf.clear();
                reply("-ERR cannot read that one now");
            } else if (!loseRetrAnswerOf.isEmpty() && m->uid == loseRetrAnswerOf) {
                loseRetrAnswerOf.clear();
            } else if (!endlessRetrOf.isEmpty() && m->uid == endlessRetrOf) {
                endlessRetrOf.clear();
                m_queue.append({"+OK\r\n", 0});
                writeQueued();
                m_streaming = true;
                stream();
            } else if (!cutInRetrOf.isEmpty() && m->uid == cutInRetrOf) {
                cutInRetrOf.clear();
                m_queue.append({"+OK\r\n" + m->data.left(m->data.size() / 2), 0});
                writeQueued();
                m_gone = true;
                m_peer->disconnectFromHost();
            } else if (!inflateRetrOf.isEmpty() && m->uid == inflateRetrOf) {
                inflateRetrOf.clear();
                // Half as much again past what its listed size allows: 2x + 1 MB.
                QByteArray data = m->data;
                if (!data.endsWith('\n'))
                    data += '\n';
                const QByteArray line = QByteArray(999, 'w') + '\n';
                while (data.size() < 2 * m->data.size() + 1536 * 1024)
                    data += line;
                reply("+OK " + QByteArray::number(data.size()) + " octets", data, true);
            } else {
                reply("+OK " + QByteArray::number(m->data.size()) + " octets", m->data, true);
                if (!closeAfterRetrOf.isEmpty() && m->uid == closeAfterRetrOf) {
                    closeAfterRetrOf.clear();
                    m_gone = true; // nothing more is answered
                    m_peer->disconnectFromHost();
                }
            }
        } else if (cmd == "DELE") {
            const Message* m = message(w.value(1));
            if (m && !refuseDeleOf.isEmpty() && m->uid == refuseDeleOf) {
                refuseDeleOf.clear();
                reply("-ERR cannot delete that one now");
                return;
            }
            if (m)
                m_deleted.insert(w.value(1).toInt());
            reply(m ? "+OK" : "-ERR no such message");
        } else if (cmd == "RSET") {
            m_deleted.clear();
            reply("+OK");
        } else if (cmd == "QUIT") {
            if (refuseQuit) {
                refuseQuit = false;
                reply("-ERR mailbox locked, nothing deleted");
            } else {
                QList<Message> left;
                for (int i = 0; i < mailbox.size(); ++i)
                    if (!m_deleted.contains(i + 1))
                        left << mailbox.at(i);
                mailbox = left;
                reply("+OK bye");
            }
            m_deleted.clear();
            m_peer->disconnectFromHost();
        } else {
            reply("-ERR unknown command");
        }
    }

    struct Piece {
        QByteArray bytes;
        int delay = 0;
    };
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    QByteArray m_input;
    QList<Piece> m_queue;
    QTimer m_timer;
    QSet<int> m_deleted;
    QStringList m_session;
    QList<int> m_idleAt;
    bool m_loggedIn = false;
    bool m_streaming = false;
    bool m_gone = false;
};

} // namespace receivetest
