#include "net/SmtpClient.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QBuffer>
#include <QFileDevice>
#include <QHostAddress>
#include <QHostInfo>

#include <cctype>

namespace mirelo {

namespace {

// The DATA payload made piece by piece: every line end (CR LF, bare CR, bare LF)
// made CR LF and a leading "." doubled, whichever piece a line end or a line's
// start falls in. size() is the size RFC 1870 means: the message with CR LF line
// ends, without the doubled dots and the final ".".
class DotStuffer
{
public:
    void feed(const char* p, qsizetype n, QByteArray* out)
    {
        qsizetype i = 0;
        while (i < n) {
            if (m_afterCr) {
                m_afterCr = false;
                if (p[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            const char c = p[i];
            if (c == '\r' || c == '\n') {
                out->append("\r\n", 2);
                m_size += 2;
                m_lineStart = true;
                m_afterCr = c == '\r';
                ++i;
                continue;
            }
            if (m_lineStart && c == '.')
                out->append('.');
            m_lineStart = false;
            qsizetype j = i;
            while (j < n && p[j] != '\r' && p[j] != '\n')
                ++j;
            out->append(p + i, j - i);
            m_size += j - i;
            i = j;
        }
    }
    // The last line's end when it has none, and the final ".".
    void finish(QByteArray* out)
    {
        if (!m_lineStart) {
            out->append("\r\n", 2);
            m_size += 2;
        }
        out->append(".\r\n", 3);
    }
    qint64 size() const { return m_size; }

private:
    qint64 m_size = 0;
    bool m_lineStart = true;
    bool m_afterCr = false;
};

// A message is read and sent in pieces of this size.
constexpr qint64 kDataPiece = 256 * 1024;

QString deviceName(const QIODevice* device)
{
    const auto* file = qobject_cast<const QFileDevice*>(device);
    return file ? file->fileName() : QString();
}

// The RFC 1870 size of what message holds from its position on (left there);
// -1 when it cannot be read.
qint64 stuffedSize(QIODevice* message)
{
    const qint64 start = message->pos();
    DotStuffer stuffer;
    QByteArray piece(kDataPiece, Qt::Uninitialized);
    QByteArray out;
    for (;;) {
        const qint64 n = message->read(piece.data(), kDataPiece);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        stuffer.feed(piece.constData(), n, &out);
        out.resize(0);
    }
    stuffer.finish(&out);
    return message->seek(start) ? stuffer.size() : -1;
}

// A line break in an address would let it smuggle in a command of its own.
bool isSafeAddress(const QString& address)
{
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c == u'<' || c == u'>')
            return false;
    }
    return true;
}

} // namespace

QByteArray SmtpClient::HelloName(const QString& hostName, const QString& domainName, const QHostAddress& local)
{
    const auto isDomain = [](const QByteArray& name) {
        if (name.isEmpty() || name.size() > 253 || name.startsWith('.') || name.endsWith('.') || name.contains(".."))
            return false;
        for (const char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
                return false;
        return true;
    };
    QByteArray name = hostName.trimmed().toLatin1().toLower();
    const QByteArray domain = domainName.trimmed().toLatin1().toLower();
    if (!name.contains('.') && isDomain(domain))
        name += '.' + domain;
    if (isDomain(name) && name.contains('.') && name != "localhost.localdomain" && !name.startsWith("localhost."))
        return name;
    bool v4 = false;
    const quint32 ip4 = local.toIPv4Address(&v4); // an IPv4-mapped address too
    if (v4)
        return '[' + QHostAddress(ip4).toString().toLatin1() + ']';
    if (local.protocol() == QAbstractSocket::IPv6Protocol)
        return "[IPv6:" + QHostAddress(local.toIPv6Address()).toString().toLatin1() + ']'; // no scope id
    return "[127.0.0.1]";
}

QByteArray SmtpClient::helloName() const
{
    return HelloName(QHostInfo::localHostName(), QHostInfo::localDomainName(), m_conn.localAddress());
}

SmtpClient::SmtpClient(QObject* parent)
    : CommandClient(parent)
{
    connect(&m_conn, &MailConnection::sent, this, &SmtpClient::progress);
}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::connectToServer()
{
    m_error = {};
    m_messageRefused = false;
    m_mechanisms.clear();
    m_sizeOffered = false;
    m_sizeLimit = 0;
    m_authenticated = false;
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray plain = '\0' + m_settings.user.toUtf8() + '\0' + password;
    if (!prepareConnection(m_settings, {password, password.toBase64(), plain.toBase64()})
        || !openConnection(m_settings))
        return false;
    if (!readReply(at(sNetStepGreeting), 2, nullptr, nullptr))
        return false;
    if (!m_settings.startTls)
        return hello();
    // RFC 3207: what the first EHLO answer said is forgotten; hello() asks again over TLS.
    return upgrade(m_settings, "STARTTLS", sSmtpNoEhlo, sSmtpNoStartTls)
        && hello();
}

bool SmtpClient::capabilities(QList<QByteArray>* keywords)
{
    QList<QByteArray> lines;
    if (!command(QStringLiteral("EHLO"), "EHLO " + helloName(), 2, {}, &lines))
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i)
        keywords->append(lines.at(i).trimmed().toUpper());
    return true;
}

bool SmtpClient::simpleCommand(const QString& step, const QByteArray& line)
{
    return command(step, line, 2);
}

bool SmtpClient::hello()
{
    m_mechanisms.clear();
    m_sizeOffered = false;
    m_sizeLimit = 0;
    const QByteArray name = helloName();
    QList<QByteArray> lines;
    int code = 0;
    if (!command(QStringLiteral("EHLO"), "EHLO " + name, 2, {}, &lines, &code)) {
        // A server that does not know EHLO answers 5xx; anything else is its final word.
        if (code / 100 != 5)
            return false;
        return command(QStringLiteral("HELO"), "HELO " + name, 2);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed().toUpper();
        if (line == "SIZE" || line.startsWith("SIZE ")) {
            m_sizeOffered = true;
            bool ok = false;
            const qint64 limit = line.mid(4).trimmed().toLongLong(&ok);
            m_sizeLimit = ok && limit > 0 ? limit : 0;
            continue;
        }
        if (!line.startsWith("AUTH ") && !line.startsWith("AUTH="))
            continue;
        for (const QByteArray& m : line.mid(5).simplified().split(' ')) {
            if (!m.isEmpty() && !m_mechanisms.contains(QString::fromLatin1(m)))
                m_mechanisms << QString::fromLatin1(m);
        }
    }
    return true;
}

bool SmtpClient::send(const QString& from, const QStringList& recipients, const QByteArray& message)
{
    QBuffer buffer;
    buffer.setData(message);
    buffer.open(QIODevice::ReadOnly);
    return send(from, recipients, &buffer);
}

bool SmtpClient::send(const QString& from, const QStringList& recipients, QIODevice* message)
{
    m_error = {};
    m_messageRefused = false;
    if (recipients.isEmpty())
        return refuse(at(sNetStepRecipients), sSmtpNoRecipient);
    // Measuring reads the whole message once more: only a server that takes SIZE needs it.
    const qint64 size = m_sizeOffered ? stuffedSize(message) : 0;
    if (size < 0)
        return fail(at(sNetStepMessageData), FormatMsg(sCannotReadFile, {deviceName(message)}) + QStringLiteral(": ")
                                                 + message->errorString());
    QString mailFrom = QStringLiteral("MAIL FROM:<%1>").arg(from);
    if (m_sizeOffered)
        mailFrom += QStringLiteral(" SIZE=%1").arg(size);
    if (!isSafeAddress(from))
        return fail(at(mailFrom), sSmtpBadSender);
    for (const QString& to : recipients) {
        if (!isSafeAddress(to))
            return refuse(at(QStringLiteral("RCPT TO:<%1>").arg(to)),
                          sSmtpBadAddress);
    }
    // The server would refuse it only after the whole upload (its EHLO answer gave the limit).
    if (m_sizeLimit > 0 && size > m_sizeLimit)
        return refuse(at(sNetStepMessageSize),
                      FormatMsg(sSmtpTooBig, {qint64(size), qint64(m_sizeLimit)}));

    if (!command(QStringLiteral("RSET"), "RSET", 2))
        return false;
    if (m_settings.needAuth && !m_authenticated && !authenticate())
        return false;
    if (!transactionStep(mailFrom, mailFrom.toUtf8(), 2))
        return false;
    for (const QString& to : recipients) {
        const QString rcpt = QStringLiteral("RCPT TO:<%1>").arg(to);
        if (!transactionStep(rcpt, rcpt.toUtf8(), 2))
            return false;
    }
    if (!transactionStep(QStringLiteral("DATA"), "DATA", 3))
        return false;

    const QString what = at(sNetStepMessageData);
    QString why;
    if (!writeMessage(message, &why))
        return fail(what, why);
    const int stepTimeout = m_conn.stepTimeout();
    if (stepTimeout > 0)
        m_conn.setStepTimeout(qMax(stepTimeout, m_dataReplyTimeout));
    int code = 0;
    const bool accepted = readReply(what, 2, nullptr, &code);
    m_conn.setStepTimeout(stepTimeout);
    // The reply to the data ends the transaction either way.
    m_messageRefused = !accepted && code / 100 == 5;
    return accepted;
}

bool SmtpClient::writeMessage(QIODevice* message, QString* why)
{
    DotStuffer stuffer;
    QByteArray piece(kDataPiece, Qt::Uninitialized);
    QByteArray out;
    qint64 sent = 0;
    for (;;) {
        const qint64 n = message->read(piece.data(), kDataPiece);
        if (n < 0) {
            // The server must not take a part for the whole: no final "." goes out.
            m_conn.close();
            *why = FormatMsg(sCannotReadFile, {deviceName(message)}) + QStringLiteral(": ") + message->errorString();
            return false;
        }
        if (n == 0)
            stuffer.finish(&out);
        else
            stuffer.feed(piece.constData(), n, &out);
        if (!m_conn.writeData(out, why, sent))
            return false;
        sent += out.size();
        out.resize(0);
        if (n == 0)
            break;
    }
    m_conn.logClient("[" + QByteArray::number(sent) + " bytes of message data]");
    return true;
}

// A step of the mail transaction: a 5xx refuses this message for good, and the
// transaction it leaves open is reset so the connection can serve another one.
bool SmtpClient::transactionStep(const QString& step, const QByteArray& line, int expectClass)
{
    int code = 0;
    if (command(step, line, expectClass, {}, nullptr, &code))
        return true;
    if (code / 100 != 5)
        return false;
    const NetError refusal = m_error;
    command(QStringLiteral("RSET"), "RSET", 2);
    m_error = refusal;
    m_messageRefused = true;
    return false;
}

bool SmtpClient::authenticate()
{
    if (m_mechanisms.contains(QStringLiteral("LOGIN"))) {
        const QString step = QStringLiteral("AUTH LOGIN");
        if (!command(step, "AUTH LOGIN", 3)
            || !command(step, m_settings.user.toUtf8().toBase64(), 3, "***")
            || !command(step, m_settings.password.toUtf8().toBase64(), 2, "***"))
            return false;
    } else if (m_mechanisms.contains(QStringLiteral("PLAIN"))) {
        const QByteArray token = ('\0' + m_settings.user.toUtf8() + '\0' + m_settings.password.toUtf8()).toBase64();
        if (!command(QStringLiteral("AUTH PLAIN"), "AUTH PLAIN " + token, 2, "AUTH PLAIN ***"))
            return false;
    } else if (m_mechanisms.isEmpty()) {
        return fail(at(QStringLiteral("AUTH")), sSmtpNoAuth);
    } else {
        return fail(at(QStringLiteral("AUTH")),
                    FormatMsg(sSmtpAuthOnly, {m_mechanisms.join(u' ')}));
    }
    m_authenticated = true;
    return true;
}

bool SmtpClient::command(const QString& step, const QByteArray& line, int expectClass, const QByteArray& logAs,
                         QList<QByteArray>* lines, int* code)
{
    const QString what = at(step);
    if (!begin(what))
        return false;
    QString why;
    if (!m_conn.writeLine(line, &why, logAs))
        return fail(what, why);
    return readReply(what, expectClass, lines, code);
}

// Reads one reply, every line of a multi-line one; the reply's code must be of
// expectClass (2 for 2xx, 3 for 3xx).
bool SmtpClient::readReply(const QString& what, int expectClass, QList<QByteArray>* lines, int* code)
{
    QByteArray all;
    int first = -1;
    // What an error shows of an endless reply: its start.
    const auto shown = [&all] { return all.size() <= 2048 ? all : all.left(2048) + "..."; };
    for (int count = 1;; ++count) {
        QByteArray line;
        QString why;
        if (!m_conn.readLine(&line, &why, false, kMaxReplyBytes))
            return fail(what, why, shown());
        all += (all.isEmpty() ? QByteArray() : QByteArrayLiteral("\n")) + line;
        if (all.size() > kMaxReplyBytes || count > kMaxReplyLines) {
            m_conn.close();
            return fail(what,
                        FormatMsg(sSmtpReplyTooLong, {qint64(kMaxReplyBytes), qint64(kMaxReplyLines)}),
                        shown());
        }
        bool last = false;
        const int value = ReplyLineCode(line, &last);
        if (value < 0 || (first >= 0 && value != first))
            return fail(what, sSmtpNotReply, all);
        first = value;
        if (lines)
            lines->append(line.mid(4));
        if (last)
            break;
    }
    if (code)
        *code = first;
    if (first / 100 != expectClass)
        return fail(what, sNetServerRefused, all);
    return true;
}

int SmtpClient::ReplyLineCode(const QByteArray& line, bool* last)
{
    bool numeric = line.size() >= 3;
    for (int i = 0; numeric && i < 3; ++i)
        numeric = std::isdigit(static_cast<unsigned char>(line.at(i)));
    const char sep = line.size() > 3 ? line.at(3) : ' ';
    if (!numeric || (sep != ' ' && sep != '-'))
        return -1;
    *last = sep == ' ';
    return line.left(3).toInt();
}

bool SmtpClient::refuse(const QString& what, const QString& reason)
{
    fail(what, reason);
    m_messageRefused = true;
    return false;
}

} // namespace mirelo
