#pragma once
#include "net/CommandClient.h"
#include "net/SmtpSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QHostAddress;
class QIODevice;

namespace mirelo {

// An SMTP client (RFC 5321) for the send runs, over a plain socket, TLS from
// the first byte or a plain socket upgraded by STARTTLS. Each step blocks while a local event loop runs, returns false
// on failure and leaves what happened in lastError(); any refused step is a
// failure that carries the server's whole reply. Do not delete the client while
// one of its steps waits.
class SmtpClient : public CommandClient
{
    Q_OBJECT
public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    void setSettings(const SmtpSettings& settings) { m_settings = settings; }
    const SmtpSettings& settings() const { return m_settings; }

    // How long the reply to the final "." of a message may take, in ms, when
    // steps are timed at all (never shorter than the step time-out). RFC 5321
    // gives servers 10 minutes there; a client that gives up sooner leaves a
    // message the server may deliver and the next run sends again.
    static constexpr int kDefaultDataReplyTimeout = 10 * 60 * 1000;
    void setDataReplyTimeout(int msec) { m_dataReplyTimeout = msec; }
    int dataReplyTimeout() const { return m_dataReplyTimeout; }

    // Connects, reads the greeting (220) and introduces itself with EHLO and the
    // local host name, or HELO when EHLO is refused; notes the AUTH offers and
    // the SIZE extension (RFC 1870). With startTls: EHLO, STARTTLS, the TLS
    // handshake, then EHLO again, whose answer alone counts.
    bool connectToServer();
    // Sends one message: RSET; AUTH once per connection when needAuth is set
    // (LOGIN, or PLAIN when only that is offered); MAIL FROM, with SIZE=n when
    // the server offers SIZE; RCPT TO for each recipient; DATA with the message,
    // lines starting with "." doubled and every line end made CR LF. A message
    // over the server's announced size limit fails before anything is sent.
    bool send(const QString& from, const QStringList& recipients, const QByteArray& message);
    // The same read from message (a file or a buffer, from its position on) in
    // pieces, so a big message is never held whole. A read that fails ends the
    // connection before the final ".": the server takes nothing.
    bool send(const QString& from, const QStringList& recipients, QIODevice* message);
    // The AUTH mechanisms the EHLO answer offered, in upper case.
    const QStringList& authMechanisms() const { return m_mechanisms; }
    // Whether the EHLO answer offered SIZE, and the limit it gave (0: none given).
    bool sizeOffered() const { return m_sizeOffered; }
    qint64 sizeLimit() const { return m_sizeLimit; }

    // After a failed send(): the message itself was refused for good (a 5xx to
    // its MAIL FROM, a RCPT TO or its data, no recipient, an address that cannot
    // be one, over the server's SIZE), not the connection or the server; the
    // connection is still usable (a transaction the refusal left open was reset).
    bool messageRefused() const { return m_messageRefused; }

    // Bounds of one reply (RFC 5321 allows 512 bytes a line; EHLO answers run to a
    // few dozen lines): a server past them is cut off, so memory stays bounded.
    static constexpr qsizetype kMaxReplyBytes = 64 * 1024;
    static constexpr int kMaxReplyLines = 1000;

    // The name EHLO gives (RFC 5321 4.1.4): the host's fully qualified name (its
    // name, with the local domain when it has none), else an address literal of
    // our end of the connection; never a bare single-label name.
    static QByteArray HelloName(const QString& hostName, const QString& domainName, const QHostAddress& local);

    // One line of a reply: its three-digit code, or -1 when the line is not a
    // reply line; last tells whether it ends the reply ("250 " vs "250-").
    static int ReplyLineCode(const QByteArray& line, bool* last);

Q_SIGNALS:
    // Bytes of the message written so far during DATA.
    void progress(qint64 bytesWritten);

protected:
    bool capabilities(QList<QByteArray>* keywords) override;
    bool simpleCommand(const QString& step, const QByteArray& line) override;

private:
    bool hello();
    QByteArray helloName() const;
    bool authenticate();
    bool writeMessage(QIODevice* message, QString* why);
    bool command(const QString& step, const QByteArray& line, int expectClass, const QByteArray& logAs = {},
                 QList<QByteArray>* lines = nullptr, int* code = nullptr);
    bool readReply(const QString& what, int expectClass, QList<QByteArray>* lines, int* code);
    bool refuse(const QString& what, const QString& reason);
    bool transactionStep(const QString& step, const QByteArray& line, int expectClass);

    SmtpSettings m_settings;
    QStringList m_mechanisms;
    qint64 m_sizeLimit = 0;
    int m_dataReplyTimeout = kDefaultDataReplyTimeout;
    bool m_sizeOffered = false;
    bool m_authenticated = false;
    bool m_messageRefused = false;
};

} // namespace mirelo
