/*
 * Speaks POP3 over a line connection, either one command at a time or with commands sent ahead of
 * their answers. command() writes a line, or finds it already in m_ahead, and reads its status
 * line; after that readBody() or readBodyTo() must take the block of a multi-line answer before
 * anything else is read. m_ahead holds the lines whose answers are still owed, in sending order,
 * and the next answer on the wire belongs to its first entry. Answers passed over on the way to a
 * wanted one go through dropFirstAhead(), which keeps headers in m_tops for top(). Sizes from the
 * full listing stay in m_listed and bound later message reads.
 */
#include "net/Pop3Client.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <limits>

namespace mirelo {

Pop3Client::Pop3Client(QObject* parent)
    : CommandClient(parent)
{
    connect(&m_conn, &MailConnection::received, this, &Pop3Client::progress);
}

Pop3Client::~Pop3Client() = default;

bool Pop3Client::connectToServer()
{
    if (!prepareConnection(m_settings, {m_settings.password.toUtf8()}))
        return false;
    // Owed answers, sizes and kept headers belong to one session, since message numbers may mean
    // other messages in the next. Pipelining stays off until CAPA names it, so the login runs one
    // command at a time.
    m_ahead.clear();
    m_listed.clear();
    m_tops.clear();
    m_pipelining = false;
    if (!openConnection(m_settings))
        return false;
    QString why;
    QByteArray greeting;
    if (!m_conn.readLine(&greeting, &why))
        return fail(at(sNetStepGreeting), why);
    if (!checkStatus(at(sNetStepGreeting), greeting))
        return false;
    // The upgrade comes before USER and PASS, so with startTls set the credentials are sent only
    // once it has succeeded.
    if (m_settings.startTls
        && !upgrade(m_settings, "STLS", sPopNoStlsNoCapa, sPopNoStls))
        return false;
    QByteArray reply;
    // While this is set, RefusalText() reads a refusal without a code as wrong credentials. It is
    // reset before the early return, so that later refusals are not taken for login failures.
    m_loggingIn = true;
    const bool in = command(QStringLiteral("USER ") + m_settings.user, "USER " + m_settings.user.toUtf8(), &reply)
        && command(QStringLiteral("PASS"), "PASS " + m_settings.password.toUtf8(), &reply, "PASS ***");
    m_loggingIn = false;
    if (!in)
        return false;
    // RFC 2449: a server that names PIPELINING takes commands ahead of its answers.
    // One without CAPA refuses it, and is spoken to one command at a time.
    QList<QByteArray> keywords;
    if (capabilities(&keywords))
        m_pipelining = keywords.contains("PIPELINING");
    else if (!m_conn.isOpen())
        return false;
    // A refused CAPA is no failure of the connect, so the error it left is cleared.
    m_error = {};
    return true;
}

// RFC 2595: asked before the login, the capabilities are asked again after it
// (over TLS they may differ).
bool Pop3Client::capabilities(QList<QByteArray>* keywords)
{
    QByteArray reply;
    QByteArray caps;
    if (!command(QStringLiteral("CAPA"), "CAPA", &reply) || !readBody(QStringLiteral("CAPA"), &caps, false))
        return false;
    // Trimming takes the CR that the split leaves behind. A line with arguments stays one entry,
    // so only a line that is exactly the keyword matches in connectToServer().
    for (const QByteArray& line : caps.split('\n'))
        keywords->append(line.trimmed().toUpper());
    return true;
}

bool Pop3Client::simpleCommand(const QString& step, const QByteArray& line)
{
    QByteArray reply;
    return command(step, line, &reply);
}

// Gives -1 for a message the last full listing did not name, which the readers take as size
// unknown.
qint64 Pop3Client::listedSize(int n) const
{
    return m_listed.value(n, -1);
}

int Pop3Client::messagesAhead() const
{
    int n = 0;
    for (const QByteArray& line : m_ahead)
        n += line.startsWith("RETR ") ? 1 : 0;
    return n;
}

void Pop3Client::fetchAhead(const QList<int>& numbers)
{
    fetchAhead(numbers, {});
}

// For message 7 this queues "LIST 7", "TOP 7 0" and "RETR 7". The texts must equal byte for byte
// what listSize(), top() and retr() send, because command() finds an owed answer by comparing
// lines. Asking in another order costs answers: retr(7) first lets the answer to "LIST 7" go.
void Pop3Client::fetchAhead(const QList<int>& numbers, const std::function<bool(int)>& haveHeader)
{
    QList<QByteArray> lines;
    for (const int n : numbers) {
        const QByteArray number = QByteArray::number(n);
        lines << "LIST " + number;
        if (!(haveHeader && haveHeader(n)) && !m_tops.contains(n))
            lines << "TOP " + number + " 0";
        lines << "RETR " + number;
    }
    sendAhead(lines);
}

void Pop3Client::topAhead(const QList<int>& numbers)
{
    QList<QByteArray> lines;
    for (const int n : numbers)
        if (!m_tops.contains(n))
            lines << "TOP " + QByteArray::number(n) + " 0";
    sendAhead(lines);
}

// listTotal() should be called before uidlListing(). The other way round, the LIST answer is read
// and dropped on the way to UIDL, and LIST has to be sent again.
void Pop3Client::listingAhead()
{
    sendAhead({"LIST", "UIDL"});
}

// Also true while the TOP command is only queued: its answer is then still to be read, and may yet
// be a refusal.
bool Pop3Client::hasTop(int n) const
{
    return m_tops.contains(n) || m_ahead.contains("TOP " + QByteArray::number(n) + " 0");
}

// Doing nothing is a valid outcome here, as command() sends any line it does not find queued. A
// line is queued once at most, because a second copy would bring a second answer that a search by
// text could not tell apart.
void Pop3Client::sendAhead(const QList<QByteArray>& lines)
{
    if (!m_pipelining || m_conn.isWaiting() || !m_conn.isOpen())
        return;
    QList<QByteArray> fresh;
    for (const QByteArray& line : lines)
        if (!m_ahead.contains(line) && !fresh.contains(line))
            fresh << line;
    QString why;
    // A failed write broke the connection; the step that wants the answer reports it.
    if (!fresh.isEmpty() && m_conn.writeLines(fresh, &why))
        m_ahead += fresh;
}

bool Pop3Client::stat(int* count, qint64* size)
{
    QByteArray reply;
    if (!command(QStringLiteral("STAT"), "STAT", &reply))
        return false;
    int n = 0;
    qint64 bytes = 0;
    // Parsed into locals, so the caller's values stay untouched when the reply is unusable.
    if (!ParseStat(reply, &n, &bytes))
        return fail(at(QStringLiteral("STAT")), sPopNoCount, reply);
    if (count)
        *count = n;
    if (size)
        *size = bytes;
    return true;
}

// "+OK 3 4500" gives count 3 and size 4500; words after these are ignored. A missing field reads
// as an empty one, which fails to convert and so fails the parse.
bool Pop3Client::ParseStat(const QByteArray& reply, int* count, qint64* size)
{
    const QList<QByteArray> parts = reply.simplified().split(' ');
    bool okCount = false;
    bool okSize = false;
    *count = parts.value(1).toInt(&okCount);
    *size = parts.value(2).toLongLong(&okSize);
    return okCount && okSize && *count >= 0 && *size >= 0;
}

// Returns the sum of all sizes, or -1 on failure. It also fills m_listed, which retr() falls back
// on when the caller gives no size.
qint64 Pop3Client::listTotal()
{
    const QString step = QStringLiteral("LIST");
    QByteArray reply;
    QByteArray listing;
    if (!command(step, "LIST", &reply) || !readBody(step, &listing, false))
        return -1;
    qint64 total = 0;
    QByteArray bad;
    if (!ParseListing(listing, &m_listed, &total, &bad)) {
        fail(at(step), sPopListNoSize, bad);
        return -1;
    }
    return total;
}

// "1 120" and "2 300" give two entries and a total of 420. One bad line fails the whole listing
// and empties sizes, so no partial listing is left to be used as limits.
bool Pop3Client::ParseListing(const QByteArray& listing, QHash<int, qint64>* sizes, qint64* total, QByteArray* badLine)
{
    *total = 0;
    sizes->clear();
    for (const QByteArray& line : listing.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty())
            continue;
        const QList<QByteArray> fields = entry.simplified().split(' ');
        bool okNumber = false;
        bool ok = false;
        const int n = fields.value(0).toInt(&okNumber);
        const qint64 size = fields.value(1).toLongLong(&ok);
        // A size below zero is none; a sum past the range would wrap.
        if (!ok || size < 0 || size > std::numeric_limits<qint64>::max() - *total) {
            sizes->clear();
            *badLine = entry;
            return false;
        }
        // A line whose number cannot be read still counts towards the total, but gets no entry.
        if (okNumber)
            sizes->insert(n, size);
        *total += size;
    }
    return true;
}

bool Pop3Client::uidlListing(QHash<int, QByteArray>* ids)
{
    const QString step = QStringLiteral("UIDL");
    QByteArray reply;
    QByteArray listing;
    ids->clear();
    if (!command(step, "UIDL", &reply) || !readBody(step, &listing, true))
        return false;
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Skips the empty piece after the last line end, and lines without an id; neither fails
        // the listing.
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const int n = fields.at(0).toInt(&ok);
        if (ok && n > 0)
            ids->insert(n, fields.at(1));
    }
    return true;
}

// From "+OK 4 1200" the size is 1200. An accepted answer without a readable size still returns
// true, with *size set to -1.
bool Pop3Client::listSize(int n, qint64* size)
{
    const QString step = QStringLiteral("LIST %1").arg(n);
    QByteArray reply;
    if (!command(step, "LIST " + QByteArray::number(n), &reply))
        return false;
    const QList<QByteArray> fields = reply.simplified().split(' ');
    // An answer naming another message is one meant for another command: the
    // answers are out of step, and what follows cannot be trusted.
    bool numbered = false;
    const int named = fields.value(1).toInt(&numbered);
    if (numbered && fields.size() > 2 && named != n) {
        // Kept headers go too: if the answers have slipped, a header may be filed under the wrong
        // message number.
        m_conn.close();
        m_ahead.clear();
        m_tops.clear();
        return fail(at(step), sPopOutOfStep,
                    reply);
    }
    bool ok = false;
    const qint64 bytes = fields.value(2).toLongLong(&ok);
    *size = ok ? bytes : -1;
    return true;
}

bool Pop3Client::top(int n, QByteArray* header)
{
    const QString step = QStringLiteral("TOP %1 0").arg(n);
    const auto kept = m_tops.constFind(n);
    // A kept header is handed out once and then erased, so a second call for the same message asks
    // the server again.
    if (kept != m_tops.cend()) {
        m_error = {};
        *header = *kept;
        m_tops.erase(kept);
        return true;
    }
    QByteArray reply;
    return command(step, step.toUtf8(), &reply) && readBody(step, header, true);
}

// The caller's size wins over the listed one. The result serves both as the hint for reserving
// memory and as the base of the size limit; -1 means neither is known.
bool Pop3Client::retr(int n, QByteArray* message, qint64 size)
{
    const QString step = QStringLiteral("RETR %1").arg(n);
    const qint64 listed = size >= 0 ? size : listedSize(n);
    QByteArray reply;
    return command(step, step.toUtf8(), &reply) && readBody(step, message, true, listed, listed);
}

// The message goes to out as it arrives, so after a failure out may already hold a part of it.
// *written is set on success only.
bool Pop3Client::retr(int n, QIODevice* out, qint64 size, qint64* written)
{
    const QString step = QStringLiteral("RETR %1").arg(n);
    const qint64 listed = size >= 0 ? size : listedSize(n);
    QByteArray reply;
    return command(step, step.toUtf8(), &reply) && readBodyTo(step, out, listed, written);
}

bool Pop3Client::dele(int n)
{
    QByteArray reply;
    return command(QStringLiteral("DELE %1").arg(n), "DELE " + QByteArray::number(n), &reply);
}

bool Pop3Client::deleAhead(int n)
{
    // The same conditions under which sendAhead() would quietly do nothing; the deletion then runs
    // as an ordinary step.
    if (!m_pipelining || !m_conn.isOpen() || m_conn.isWaiting())
        return dele(n);
    m_error = {};
    sendAhead({"DELE " + QByteArray::number(n)});
    // True is no verdict from the server. A refusal shows up in settle(), or in the next command
    // that reads past this answer.
    return true;
}

bool Pop3Client::settle()
{
    m_error = {};
    if (m_ahead.isEmpty())
        return true;
    if (!begin(at(QString::fromUtf8(m_ahead.first()))))
        return false;
    // Stops at the first failure. The failed entry is already out of the queue, so after a refused
    // deletion another call goes on with the next answer.
    while (!m_ahead.isEmpty())
        if (!dropFirstAhead())
            return false;
    return true;
}

bool Pop3Client::rset()
{
    QByteArray reply;
    return command(QStringLiteral("RSET"), "RSET", &reply);
}

// With "LIST 4", "TOP 4 0" and "RETR 4" owed, asking for "RETR 4" drops the LIST answer, keeps the
// header in m_tops, and then reads the status line of RETR. Only that line lands in reply; a block
// after it is left to the caller.
bool Pop3Client::command(const QString& step, const QByteArray& line, QByteArray* reply, const QByteArray& logAs)
{
    const QString what = at(step);
    if (!begin(what))
        return false;
    QString why;
    // With answers still owed, a server that takes commands ahead gets this one
    // now: it travels while those are read. Not QUIT: a refused deletion among
    // them must keep the others from taking effect.
    if (m_pipelining && !m_ahead.isEmpty() && !m_ahead.contains(line) && line != "QUIT"
        && m_conn.writeLine(line, &why, logAs))
        m_ahead << line;
    if (m_ahead.contains(line)) {
        // Answers before it that nobody asks for any more (a scan that stopped).
        while (m_ahead.first() != line)
            if (!dropFirstAhead())
                return false;
        m_ahead.removeFirst();
    } else {
        // QUIT takes this way. A refused deletion among the owed answers returns before QUIT is
        // written.
        while (!m_ahead.isEmpty())
            if (!dropFirstAhead())
                return false;
        if (!m_conn.writeLine(line, &why, logAs))
            return fail(what, why);
    }
    if (!m_conn.readLine(reply, &why))
        return fail(what, why);
    return checkStatus(what, *reply);
}

bool Pop3Client::dropFirstAhead()
{
    const QByteArray line = m_ahead.takeFirst();
    const QString step = QString::fromUtf8(line);
    QByteArray reply;
    QString why;
    if (!m_conn.readLine(&reply, &why))
        return fail(at(step), why);
    // A deletion sent ahead must have been done: its answer is checked, not dropped.
    if (line.startsWith("DELE "))
        return checkStatus(at(step), reply);
    // "LIST" alone is answered by a block, "LIST 3" by a single line, hence the exact comparison
    // for the listings.
    const bool multiLine = line.startsWith("TOP ") || line.startsWith("RETR ") || line == "LIST" || line == "UIDL";
    // No block follows a refusal; trying to read one would swallow the answers after it.
    if (!reply.startsWith("+OK") || !multiLine)
        return true;
    const QList<QByteArray> words = line.split(' ');
    const bool isRetr = line.startsWith("RETR ");
    // -2 marks an answer that is no message and selects the fixed limit in readBody(); -1 would
    // mean a message of unknown size.
    const qint64 listed = isRetr ? listedSize(words.value(1).toInt()) : -2;
    QByteArray body;
    // A message nobody asks for is let go as it arrives, however big.
    if (!(isRetr ? readBodyTo(step, nullptr, listed, nullptr) : readBody(step, &body, true, 0, listed))) {
        // Nobody asks for it: an answer refused but read to its end is no failure.
        if (!m_conn.isOpen())
            return false;
        m_error = {};
        return true;
    }
    // A header read on the way is kept: the scan or the run asks for it later.
    if (line.startsWith("TOP "))
        m_tops.insert(words.value(1).toInt(), body);
    return true;
}

bool Pop3Client::checkStatus(const QString& what, const QByteArray& answer)
{
    if (answer.startsWith("+OK"))
        return true;
    if (answer.startsWith("-ERR"))
        return fail(what, RefusalText(answer, m_loggingIn), answer);
    return fail(what, sPopNotReply, answer);
}

// "-ERR [in-use] locked" gives the code "IN-USE", so case does not matter. An opening bracket
// without a closing one counts as no code, and an unknown code gets the general refusal text, even
// at the login.
QString Pop3Client::RefusalText(const QByteArray& answer, bool login)
{
    // RFC 2449 and 3206: "-ERR [CODE] text"; only [AUTH] (or no code) at the
    // login says the credentials are wrong.
    QByteArray code;
    const QByteArray rest = answer.mid(4).trimmed();
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        if (close > 0)
            code = rest.mid(1, close - 1).toUpper();
    }
    if (code == "LOGIN-DELAY")
        return sPopLoginDelay;
    if (code == "IN-USE")
        return sPopInUse;
    if (code == "SYS/TEMP")
        return sPopSysTemp;
    if (code == "SYS/PERM")
        return sPopSysPerm;
    if (login && (code.isEmpty() || code == "AUTH"))
        return sNetLoginRefused;
    return sNetServerRefused;
}

bool Pop3Client::bodyFailed(const QString& step, QString why, MailConnection::Overrun overrun, qint64 listed)
{
    using Overrun = MailConnection::Overrun;
    // Read to its end, a refused answer leaves the others in step.
    if (overrun != Overrun::PassedOver) {
        m_ahead.clear();
        m_tops.clear();
    }
    // The listed size is added only when the block overran its limit; for a lost connection it
    // would explain nothing.
    if (listed >= 0 && overrun != Overrun::None)
        why += u' ' + FormatMsg(sPopListedAs, {listed});
    if (overrun == Overrun::PassedOver)
        why += sPopPassedOver;
    return fail(at(step), why);
}

bool Pop3Client::readBodyTo(const QString& step, QIODevice* out, qint64 listed, qint64* written)
{
    QString why;
    MailConnection::Overrun overrun = MailConnection::Overrun::None;
    qint64 size = 0;
    if (!m_conn.readDotBlockTo(out, &why, maxMessageBytes(listed), &overrun, &size))
        return bodyFailed(step, why, overrun, listed);
    if (written)
        *written = size;
    // The log shows the size and the closing dot in place of the data.
    m_conn.logServer("[" + QByteArray::number(size) + " bytes of message data]");
    m_conn.logServer(".");
    return true;
}

bool Pop3Client::readBody(const QString& step, QByteArray* data, bool quiet, qint64 sizeHint, qint64 listed)
{
    data->clear();
    QString why;
    // Memory stays bounded against a server that streams without end.
    const qint64 limit = listed == -2 ? kMaxUnlistedAnswer : maxMessageBytes(listed);
    if (quiet) {
        using Overrun = MailConnection::Overrun;
        Overrun overrun = Overrun::None;
        if (!m_conn.readDotBlock(data, &why, sizeHint, limit, &overrun)) {
            data->clear();
            return bodyFailed(step, why, overrun, listed);
        }
        m_conn.logServer("[" + QByteArray::number(data->size()) + " bytes of message data]");
        m_conn.logServer(".");
        return true;
    }
    for (;;) {
        QByteArray line;
        if (!m_conn.readLine(&line, &why, quiet))
            return fail(at(step), why);
        if (line == ".")
            break;
        // Undoes dot-stuffing: "..a" becomes ".a". It must follow the test for the end line, since
        // a lone "." would otherwise turn into an empty line and the block would never end.
        if (line.startsWith('.'))
            line.remove(0, 1);
        data->append(line);
        data->append("\r\n");
        // Checked after the append, so data can pass the limit by one line before the read stops.
        // The rest of the block is still unread then, so the connection cannot serve another
        // command and is closed.
        if (data->size() > limit) {
            m_conn.close();
            m_ahead.clear();
            m_tops.clear();
            return fail(at(step), FormatMsg(sNetAnswerTooLong, {limit}));
        }
    }
    return true;
}

} // namespace mirelo
