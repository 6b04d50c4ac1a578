#pragma once
// Test servers for the network clients: child processes that die with the test,
// a throwaway certificate authority, free loopback ports and a scripted fake
// server for the faults real servers do not produce. The real servers built on
// them are in TestServers.h.
#include "net/MailConnection.h"
#include "net/ServerSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

#include <csignal>
#include <functional>
#include <sys/prctl.h>

namespace nettest {

// A server process that ends with its owner, and with the test process even when
// that one crashes (the kernel sends SIGTERM when the parent dies).
class ChildProcess
{
public:
    ChildProcess() { m_proc.setProcessChannelMode(QProcess::MergedChannels); }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const QString& program, const QStringList& args, QString* error)
    {
        stop();
        m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_proc.start(program, args);
        if (!m_proc.waitForStarted(10000)) {
            *error = program + QStringLiteral(" did not start: ") + m_proc.errorString();
            return false;
        }
        return true;
    }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    bool isRunning() const { return m_proc.state() == QProcess::Running; }
    QProcess& process() { return m_proc; }

private:
    QProcess m_proc;
};

inline QString findProgram(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                                     QStringLiteral("/usr/bin")});
    return path;
}

// Runs a short command to its end; false with its output on failure.
inline bool run(const QString& program, const QStringList& args, QString* error, const QString& dir = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + ' ' + args.join(' ') + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll())
            + p.errorString();
        return false;
    }
    return true;
}

// A loopback port free at this moment. A server started on it may still lose a
// race for it, so the servers retry with another port.
inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Whether a socket listens on the loopback port. Read from the kernel's table
// rather than by connecting: a probe connection makes a server such as Dovecot
// start worker processes, which then hold up its shutdown.
inline bool isListening(quint16 port)
{
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields.at(1).endsWith(local) && fields.at(3) == "0A")
                return true;
        }
    }
    return false;
}

// Waits until the port listens, or the process ends.
inline bool waitForPort(quint16 port, ChildProcess& proc, QString* error)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (isListening(port))
            return true;
        if (!proc.isRunning()) {
            *error = QStringLiteral("the server ended: ") + QString::fromLocal8Bit(proc.process().readAll());
            return false;
        }
        proc.process().waitForFinished(50);
    }
    *error = QStringLiteral("nothing listens on port %1").arg(port);
    return false;
}

// A certificate authority made for this test run, a server certificate it signed
// for "localhost" only, and a second authority that signed nothing we use.
struct TestPki {
    QString caFile;
    QString otherCaFile;
    QString certFile;
    QString keyFile;

    bool create(const QString& dir, QString* error)
    {
        const QString openssl = findProgram(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            *error = QStringLiteral("openssl is not installed (scripts/setup.sh --tests installs it)");
            return false;
        }
        caFile = dir + QStringLiteral("/ca.pem");
        otherCaFile = dir + QStringLiteral("/other-ca.pem");
        certFile = dir + QStringLiteral("/server.pem");
        keyFile = dir + QStringLiteral("/server.key");
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        const auto makeCa = [&](const QString& name, const QString& cert) {
            return run(openssl,
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                           + QStringList{QStringLiteral("-keyout"), cert + QStringLiteral(".key"), QStringLiteral("-out"),
                                         cert, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                         QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                                         QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                       error);
        };
        QFile ext(dir + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n");
        ext.close();
        const QString csr = dir + QStringLiteral("/server.csr");
        const bool ok = makeCa(QStringLiteral("Mirelo Test CA"), caFile)
            && makeCa(QStringLiteral("Mirelo Other CA"), otherCaFile)
            && run(openssl,
                   QStringList{QStringLiteral("req")} + ec
                       + QStringList{QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), csr,
                                     QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                   error)
            && run(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                    caFile, QStringLiteral("-CAkey"), caFile + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-out"), certFile, QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), ext.fileName()},
                   error);
        if (ok) {
            // Server processes that dropped root must read them.
            for (const QString& f : {caFile, otherCaFile, certFile, keyFile})
                QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        return ok;
    }
};

// A loopback server that plays a script: "S: text" is sent as a line, "C: text"
// must be the client's next line ("C: text*" matches a line starting with text),
// "X: close" cuts the connection, "X: stall" stops answering (and calls onStall),
// "X: longline" sends a line longer than the clients accept, "X: pause MS" goes
// on after MS milliseconds (a slow server), "X: accept" takes the client's next
// connection (any other second connection is a problem), "X: endless LINE" sends
// LINE again and again (32 MB) and then nothing more.
class ScriptedServer
{
public:
    explicit ScriptedServer(const QStringList& script)
        : m_script(script)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    // Whatever went against the script; empty when the client followed it.
    QStringList problems() const
    {
        QStringList p = m_problems;
        if (m_pos < m_script.size())
            p << QStringLiteral("the script stopped before line %1: %2").arg(m_pos + 1).arg(m_script.at(m_pos));
        return p;
    }

    std::function<void()> onStall;

private:
    void accept()
    {
        QTcpSocket* s = m_server.nextPendingConnection();
        // "X: accept" in the script: the client connects again here.
        const bool expected = m_pos < m_script.size() && m_script.at(m_pos) == QLatin1String("X: accept");
        if (m_peer && !expected) {
            m_problems << QStringLiteral("a second connection");
            s->abort();
            return;
        }
        if (m_peer) {
            ++m_pos;
            m_peer->disconnect();
            m_peer->abort();
            m_input.clear();
        }
        m_peer = s;
        QObject::connect(s, &QTcpSocket::readyRead, [this] { read(); });
        advance();
    }

    void advance()
    {
        while (m_pos < m_script.size()) {
            const QString& entry = m_script.at(m_pos);
            if (entry.startsWith(QLatin1String("C:")) || entry == QLatin1String("X: accept"))
                return;
            ++m_pos;
            if (entry.startsWith(QLatin1String("S:"))) {
                m_peer->write(entry.mid(3).toUtf8() + "\r\n");
            } else if (entry == QLatin1String("X: close")) {
                m_peer->disconnectFromHost();
                return;
            } else if (entry == QLatin1String("X: stall")) {
                if (onStall)
                    onStall();
                return;
            } else if (entry.startsWith(QLatin1String("X: pause "))) {
                QTimer::singleShot(entry.mid(9).toInt(), &m_server, [this] { advance(); });
                return;
            } else if (entry.startsWith(QLatin1String("X: endless "))) {
                m_endless = entry.mid(11).toUtf8() + "\r\n";
                m_endlessLeft = kEndlessBytes;
                QObject::connect(m_peer, &QTcpSocket::bytesWritten, [this] { pumpEndless(); });
                pumpEndless();
                return;
            } else if (entry == QLatin1String("X: longline")) {
                m_peer->write(QByteArray(mirelo::MailConnection::kMaxLineLength + 16, 'x') + "\r\n");
            } else {
                m_problems << QStringLiteral("bad script line: ") + entry;
            }
        }
    }

    // The same line again and again while the client reads, up to kEndlessBytes.
    void pumpEndless()
    {
        while (m_endlessLeft > 0 && m_peer->state() == QAbstractSocket::ConnectedState && m_peer->bytesToWrite() < 1024 * 1024) {
            const QByteArray chunk = m_endless.repeated(1000);
            m_peer->write(chunk);
            m_endlessLeft -= chunk.size();
        }
    }

    void read()
    {
        m_input += m_peer->readAll();
        qsizetype eol;
        while ((eol = m_input.indexOf("\r\n")) >= 0) {
            const QString line = QString::fromUtf8(m_input.left(eol));
            m_input.remove(0, eol + 2);
            const QString expected = m_pos < m_script.size() && m_script.at(m_pos).startsWith(QLatin1String("C:"))
                ? m_script.at(m_pos).mid(3)
                : QString();
            const bool match = expected.endsWith(u'*') ? line.startsWith(expected.chopped(1)) : line == expected;
            if (expected.isNull() || !match) {
                m_problems << QStringLiteral("line %1: expected \"%2\", got \"%3\"").arg(m_pos + 1).arg(expected, line);
                m_peer->abort();
                return;
            }
            ++m_pos;
            advance();
        }
    }

    static constexpr qint64 kEndlessBytes = 32 * 1024 * 1024;
    QStringList m_script;
    QByteArray m_endless;
    qint64 m_endlessLeft = 0;
    qsizetype m_pos = 0;
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    QByteArray m_input;
    QStringList m_problems;
};

// What a POP3 server says to CAPA after the login: one without the command, and
// one that takes commands ahead of its answers.
inline const QStringList kNoCapa{QStringLiteral("C: CAPA"), QStringLiteral("S: -ERR unknown command")};
inline const QStringList kPipelining{QStringLiteral("C: CAPA"), QStringLiteral("S: +OK"), QStringLiteral("S: TOP"),
                                     QStringLiteral("S: PIPELINING"), QStringLiteral("S: .")};

// A copy of a script that ends at its first "C: <command>" line (kept) with the
// fault lines after it; without a command the faults replace the whole script.
inline QStringList cutAt(const QStringList& script, const QString& command, const QStringList& fault)
{
    if (command.isEmpty())
        return fault;
    const qsizetype i = script.indexOf(QStringLiteral("C: ") + command);
    Q_ASSERT(i >= 0);
    return script.mid(0, i + 1) + fault;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The account the client tests log in with; the password is not ASCII and has
// spaces, as a real one may.
inline const QString kNetUser = QStringLiteral("ann");
inline const QString kNetPassword = QStringLiteral("Sésame ouvre-toi 7!");

// A client's settings for host:port (Pop3Settings, SmtpSettings); TLS and the
// protocol's own options as each test needs them.
template <typename Settings>
Settings clientSettings(const QString& host, quint16 port, const QString& user = {}, const QString& password = {},
                        const QString& caFile = {})
{
    Settings s;
    s.host = host;
    s.port = port;
    s.user = user;
    s.password = password;
    s.caFile = caFile;
    return s;
}

// The fields in which two settings differ, with both values; empty when none do.
inline QStringList differences(const mirelo::ServerSettings& got, const mirelo::ServerSettings& want)
{
    QStringList d;
    const auto check = [&d](const char* field, const QVariant& a, const QVariant& b) {
        if (a != b)
            d << QStringLiteral("%1: \"%2\", expected \"%3\"").arg(QLatin1String(field), a.toString(), b.toString());
    };
    check("host", got.host, want.host);
    check("port", got.port, want.port);
    check("user", got.user, want.user);
    check("password", got.password, want.password);
    check("ssl", got.ssl, want.ssl);
    check("startTls", got.startTls, want.startTls);
    check("caFile", got.caFile, want.caFile);
    return d;
}

// The protocol log (MIRELO_PROTOCOL_LOG) goes to path while this lives: a test
// that ends early leaves no log behind for the next one.
class ProtocolLogFile
{
public:
    explicit ProtocolLogFile(const QString& path)
        : m_path(path)
    {
        qputenv("MIRELO_PROTOCOL_LOG", path.toLocal8Bit());
    }
    ~ProtocolLogFile() { qunsetenv("MIRELO_PROTOCOL_LOG"); }
    ProtocolLogFile(const ProtocolLogFile&) = delete;
    ProtocolLogFile& operator=(const ProtocolLogFile&) = delete;

    QByteArray text() const { return readAll(m_path); }

private:
    QString m_path;
};

} // namespace nettest

// A macro, so that QFAIL ends the test function itself: a real server the test
// needs but could not start is a failure, not a skip.
#define REQUIRE_SERVER(why)                                                                                            \
    do {                                                                                                               \
        if (!(why).isEmpty())                                                                                          \
            QFAIL(qPrintable(why));                                                                                    \
    } while (false)

#include "TestServers.h"
