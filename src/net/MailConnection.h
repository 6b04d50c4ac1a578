#pragma once
#include "net/NetError.h"
#include "net/ProtocolLog.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>

#include <functional>

class QHostAddress;
class QIODevice;
class QSslConfiguration;
class QSslSocket;

namespace mirelo {

// The line-oriented connection under Pop3Client and SmtpClient: a plain socket,
// TLS from the first byte, or a plain socket upgraded by startTls() (TLS 1.2 or
// newer, chain and host name verified).
// Every step blocks and spins a local event loop, so the program stays alive
// while it waits. close() ends a waiting step at once; a step that sees no data
// move for the step time-out ends with an error. Failures come back as a reason
// in our words; the clients add what they were doing.
class MailConnection : public QObject
{
    Q_OBJECT
public:
    // A longer status line is an error: it bounds memory, and no server that
    // speaks the protocol sends one. Message data is bounded by its block.
    static constexpr qsizetype kMaxLineLength = 1024 * 1024;
    static constexpr int kDefaultStepTimeout = 120 * 1000; // ms
    // What the socket takes from the system ahead of our reading: a fast server
    // fills memory no faster than we write it away.
    static constexpr qint64 kReadBuffer = 1024 * 1024;

    explicit MailConnection(QObject* parent = nullptr);
    ~MailConnection() override;

    // Texts that must never reach an error text or the log (passwords, AUTH data).
    void setSecrets(const QList<QByteArray>& secrets);
    // Server text made safe to show: secrets removed.
    QString scrub(const QByteArray& serverText) const;

    // Connects (within the system's connect time-out), then runs the TLS handshake.
    bool open(const QString& host, quint16 port, bool tls, const QString& caFile, QString* why);
    // Turns the open plain connection into TLS, after the server agreed to it
    // (POP3 STLS, SMTP STARTTLS), with the same checks as TLS from the first byte.
    // Bytes the server sent past its agreement are refused, not read as if they
    // had come over TLS. On failure the connection is closed.
    bool startTls(const QString& caFile, QString* why);
    // True once the handshake has finished and the peer was accepted.
    bool isEncrypted() const;
    // Our end of the connection; null when not connected.
    QHostAddress localAddress() const;
    // Sends one command line; logAs is what the log shows instead, to mask secrets.
    bool writeLine(const QByteArray& line, QString* why, const QByteArray& logAs = {});
    // Sends several command lines in one write (pipelining); logAs as above, by index.
    bool writeLines(const QList<QByteArray>& lines, QString* why, const QList<QByteArray>& logAs = {});
    // Sends a block in pieces, with sent() after each; the log gets its size only.
    // sentBefore >= 0: data is a piece of a longer block, sent() counts on from
    // it, and the log is the caller's (logClient).
    bool writeData(const QByteArray& data, QString* why, qint64 sentBefore = -1);
    void logClient(const QByteArray& text) const { m_log.client(text); }
    // The next server line without its line end. Quiet lines (message data) are
    // not logged. A line longer than maxLength ends the connection with an error.
    bool readLine(QByteArray* line, QString* why, bool quiet = false, qsizetype maxLength = kMaxLineLength);
    void logServer(const QByteArray& text) const { m_log.server(text); }
    // A block of lines up to the line "." (POP3's multi-line answers), dot-stuffing
    // undone, every line ended with CR LF. Not logged. sizeHint: the expected size,
    // when known, so the block is not copied as it grows. maxBytes > 0 bounds the
    // block and each of its lines (a message may hold a line of megabytes); without
    // it a line is bounded by kMaxLineLength. A block over maxBytes that ends
    // within as much again is read to its end and refused (PassedOver: the
    // connection stays usable); a longer one ends the connection (Cut).
    enum class Overrun { None, PassedOver, Cut };
    bool readDotBlock(QByteArray* data, QString* why, qint64 sizeHint = 0, qint64 maxBytes = 0,
                      Overrun* overrun = nullptr);
    // The reading of such a block from bytes already here: appends the whole lines
    // of buffer from *pos on to data and moves *pos past them. True when it took
    // the line "."; false at an unfinished line or one over maxLine.
    static bool TakeDotLines(const QByteArray& buffer, qsizetype* pos, QByteArray* data,
                             qint64 maxLine = kMaxLineLength);
    // The same block written to out as it arrives (null: read and let go), so a
    // message of any size costs a few pieces of memory; a line of megabytes goes
    // out in pieces too. maxBytes (> 0) bounds it as above; *size gets the bytes
    // of the block. A write that fails ends the connection (the rest of the block
    // is not read), why naming the file.
    bool readDotBlockTo(QIODevice* out, QString* why, qint64 maxBytes, Overrun* overrun = nullptr,
                        qint64* size = nullptr);
    // What readDotBlockTo gathers before it writes.
    static constexpr qsizetype kWritePiece = 256 * 1024;

    // A new command: received() counts from what is already here of its answer
    // (sent ahead, it may have arrived while an earlier answer was read).
    void beginStep();
    // Starts a command; the reason it cannot start (another step waits, not
    // connected), empty when it started.
    QString tryBeginStep();
    // A failure of a step: what we were doing, our reason and the server's reply,
    // each with the secrets removed.
    NetError makeError(const QString& what, const QString& reason, const QByteArray& serverReply = {}) const;
    // Drops the connection at once; a waiting step ends with an error.
    void close();
    // True from the start of connecting until the connection is closed.
    bool isOpen() const;
    // True while a step waits in its event loop.
    bool isWaiting() const { return m_waiting > 0; }

    int stepTimeout() const { return m_stepTimeout; }
    void setStepTimeout(int msec) { m_stepTimeout = msec; }

Q_SIGNALS:
    void received(qint64 bytesInStep);
    void sent(qint64 bytesOfBlock);

private:
    bool waitUntil(const std::function<bool()>& done, bool timed, QString* why);
    bool tlsConfiguration(const QString& caFile, QSslConfiguration* conf, QString* why) const;
    bool finishHandshake(QString* why);
    bool flush(QString* why);
    bool pump();
    void dropSocket();
    QString failureText() const;
    QString notConnectedText() const;

    QSslSocket* m_socket = nullptr;
    QTimer m_stepTimer;
    QString m_host;
    QByteArray m_buffer;
    qsizetype m_pos = 0;  // start of the unread part of m_buffer
    qsizetype m_scan = 0; // no line end before this offset
    QList<QSslError> m_sslErrors;
    QList<QByteArray> m_secrets;
    ProtocolLog m_log;
    quint64 m_generation = 0; // changes when the connection is dropped
    qint64 m_stepRead = 0;
    quint64 m_arrived = 0; // bytes read from the socket since it was made
    int m_stepTimeout = kDefaultStepTimeout;
    int m_waiting = 0;
    bool m_closedLocally = false;
};

} // namespace mirelo
