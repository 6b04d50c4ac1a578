#pragma once
#include "net/CommandClient.h"
#include "net/Pop3Settings.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>
#include <QString>

class QIODevice;

namespace mirelo {

// A POP3 client (RFC 1939) for the receive runs, over a plain socket, TLS from
// the first byte or a plain socket upgraded by STLS. Each step blocks while a local event loop runs, returns false
// on failure and leaves what happened in lastError(); a "-ERR" answer is a
// failure that carries the server's text. After a refused step the connection
// stays open; after a broken one, a time-out or close(), it is closed.
// Do not delete the client while one of its steps waits.
class Pop3Client : public CommandClient
{
    Q_OBJECT
public:
    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    void setSettings(const Pop3Settings& settings) { m_settings = settings; }
    const Pop3Settings& settings() const { return m_settings; }

    // Connects, reads the greeting, with startTls asks CAPA for STLS and upgrades
    // (the server's earlier CAPA answer is not used again), logs in with USER and
    // PASS and asks CAPA whether the server takes commands ahead (PIPELINING).
    bool connectToServer();
    // When the server takes commands ahead: sends LIST n, TOP n 0 and RETR n for
    // each number (in one write), so their answers travel while the caller does
    // other work. listSize(n), top(n) and retr(n) then read them in that order; a
    // step reads and drops the answers sent ahead of its own that nobody asked for
    // (all of them when it was not sent ahead). Commands already asked are left out.
    // Does nothing for a server without pipelining.
    void fetchAhead(const QList<int>& numbers);
    // The same, without TOP n 0 for the numbers in haveHeader (their header is
    // known already).
    void fetchAhead(const QList<int>& numbers, const std::function<bool(int)>& haveHeader);
    // The same for TOP n 0 alone (a scan over headers). An answer read early on
    // the way to another one is kept for top(n), not dropped.
    void topAhead(const QList<int>& numbers);
    // LIST and UIDL sent together, ahead of listTotal() and uidlListing().
    void listingAhead();
    // Whether the answer to TOP n 0 is here already, or on its way.
    bool hasTop(int n) const;
    // Commands sent ahead whose answers are still unread.
    int commandsAhead() const { return int(m_ahead.size()); }
    bool pipelining() const { return m_pipelining; }
    // Messages asked ahead whose answers are still unread.
    int messagesAhead() const;
    // The size of message n in the last full listing (listTotal()); -1 when unknown.
    qint64 listedSize(int n) const;
    // STAT: the message count and the mailbox size in bytes (either may be null).
    bool stat(int* count, qint64* size = nullptr);
    // LIST: the sum of all message sizes; -1 when the listing fails (see lastError()).
    qint64 listTotal();
    // UIDL: the unique id of every message by number. False when the server
    // refuses it (the connection stays open) or the connection failed.
    bool uidlListing(QHash<int, QByteArray>* ids);
    // LIST n: the size of message n; -1 when the answer carries none.
    bool listSize(int n, qint64* size);
    // TOP n 0: the header block of message n, CR LF line ends.
    bool top(int n, QByteArray* header);
    // RETR n: the whole message n as bytes, dot-unstuffed, CR LF line ends.
    // size: its size when the caller knows it better than the last listing.
    bool retr(int n, QByteArray* message, qint64 size = -1);
    // The same written to out as it arrives (a big message is never held whole);
    // *written gets its size. After a failure out holds a part of it, or nothing.
    bool retr(int n, QIODevice* out, qint64 size = -1, qint64* written = nullptr);

    // A multi-line answer whose size nothing announced (CAPA, LIST, UIDL, TOP)
    // may be this long; a longer one ends the connection.
    static constexpr qint64 kMaxUnlistedAnswer = 8 * 1024 * 1024;
    // A message may run this far past its listed size (line ends, a server that
    // counts differently); beyond it the server is taken to stream without end.
    static qint64 maxMessageBytes(qint64 listedSize)
    {
        return listedSize < 0 ? 256 * 1024 * 1024 : 2 * listedSize + 1024 * 1024;
    }
    // DELE n: marks message n for deletion at QUIT.
    bool dele(int n);
    // DELE n without waiting for its answer when the server takes commands ahead
    // (else as dele()): the next step that reads answers, or settle(), fails when
    // the server refused it.
    bool deleAhead(int n);
    // Reads every answer still owed for commands sent ahead; false when one of
    // them was a refused DELE or the connection failed.
    bool settle();
    // RSET: unmarks every message marked for deletion.
    bool rset();
    // disconnectFromServer() fails when QUIT did: the server may not have deleted
    // the marked messages.
    void close() override
    {
        m_conn.close();
        m_ahead.clear();
        m_tops.clear();
    }

    // The answers' contents, read from bytes. A STAT answer's count and size
    // (false when it carries none).
    static bool ParseStat(const QByteArray& reply, int* count, qint64* size);
    // A LIST listing (the lines before "."): the size of each message number and
    // their sum; false, with the line in badLine, when a line carries no size.
    static bool ParseListing(const QByteArray& listing, QHash<int, qint64>* sizes, qint64* total,
                             QByteArray* badLine);

    // Why the server refused a step, by its response code (RFC 2449, 3206);
    // login: the refusal came at USER or PASS.
    static QString RefusalText(const QByteArray& answer, bool login);

Q_SIGNALS:
    // Bytes read so far for the current step (for RETR: of its message).
    void progress(qint64 bytesRead);

protected:
    bool capabilities(QList<QByteArray>* keywords) override;
    bool simpleCommand(const QString& step, const QByteArray& line) override;
    void sessionEnded() override { m_ahead.clear(); }

private:
    bool command(const QString& step, const QByteArray& line, QByteArray* reply, const QByteArray& logAs = {});
    bool checkStatus(const QString& what, const QByteArray& answer);
    bool readBody(const QString& step, QByteArray* data, bool quiet, qint64 sizeHint = 0, qint64 listed = -2);
    bool readBodyTo(const QString& step, QIODevice* out, qint64 listed, qint64* written);
    bool bodyFailed(const QString& step, QString why, MailConnection::Overrun overrun, qint64 listed);
    void sendAhead(const QList<QByteArray>& lines);
    bool dropFirstAhead();

    Pop3Settings m_settings;
    QList<QByteArray> m_ahead; // commands sent ahead whose answers are still unread
    QHash<int, qint64> m_listed; // sizes from the last full listing
    QHash<int, QByteArray> m_tops; // TOP n 0 answers read on the way to another answer
    bool m_pipelining = false;
    bool m_loggingIn = false;
};

} // namespace mirelo
