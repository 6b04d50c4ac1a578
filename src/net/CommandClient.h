#pragma once
#include "net/MailConnection.h"
#include "net/NetError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace mirelo {

struct ServerSettings;

// What Pop3Client and SmtpClient share over their MailConnection: connecting to
// the server the settings name, the STARTTLS upgrade, the failure of a step
// ("STAT on host:port" with our reason and the server's reply) and QUIT. The
// clients keep what their protocol says: its answers and its commands.
class CommandClient : public QObject
{
    Q_OBJECT
public:
    ~CommandClient() override;

    // How long one step may go without data moving, in ms; 0 waits as long as
    // the connection lasts. The default is MailConnection::kDefaultStepTimeout.
    void setStepTimeout(int msec) { m_conn.setStepTimeout(msec); }
    int stepTimeout() const { return m_conn.stepTimeout(); }

    // QUIT when connected, then close; closed afterwards in every case. False
    // when QUIT failed.
    bool disconnectFromServer();
    // Drops the connection at once, from anywhere (a stop button); a waiting step
    // ends with an error.
    virtual void close() { m_conn.close(); }
    // From the start of connecting until the connection is closed.
    bool isConnected() const { return m_conn.isOpen(); }

    // The last failure; empty after a step that succeeded.
    const NetError& lastError() const { return m_error; }

protected:
    explicit CommandClient(QObject* parent = nullptr);

    // The start of connecting: names the server for the errors, checks that
    // there is one to reach and that no step waits, and keeps the secrets out of
    // errors and the log.
    bool prepareConnection(const ServerSettings& settings, const QList<QByteArray>& secrets);
    // Connects (TLS from the first byte unless the settings ask for the upgrade)
    // and starts the greeting's step.
    bool openConnection(const ServerSettings& settings);
    // RFC 2595, 3207: the capabilities must name the upgrade command and the
    // server must agree to it; else the session ends before anything leaves in
    // plain. unanswered: why, when the capabilities are refused; notOffered: why,
    // when they lack the command.
    bool upgrade(const ServerSettings& settings, const QByteArray& command, const QString& unanswered,
                 const QString& notOffered);

    // The server's capabilities (POP3 CAPA, SMTP EHLO), one keyword line each,
    // trimmed and in upper case.
    virtual bool capabilities(QList<QByteArray>* keywords) = 0;
    // A command whose answer says yes or no, nothing more (STLS, STARTTLS, QUIT).
    virtual bool simpleCommand(const QString& step, const QByteArray& line) = 0;
    // After QUIT and the close: what the session kept is let go.
    virtual void sessionEnded() {}

    // Starts a step: the error cleared, or the reason it cannot start.
    bool begin(const QString& what);
    bool fail(const QString& what, const QString& reason, const QByteArray& reply = {});
    // "STEP on host:port".
    QString at(const QString& step) const;

    MailConnection m_conn;
    QString m_server; // "host:port" of the current connection
    NetError m_error;
};

} // namespace mirelo
