#include "receive/FetchedMessage.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "net/Pop3Client.h"
#include "util/WholeFile.h"

#include <QAtomicInt>

namespace mirelo {

namespace {
// A header longer than a TOP answer may be is no header to compare.
constexpr qint64 kMaxHead = Pop3Client::kMaxUnlistedAnswer;

// The header block of a message (or of a TOP answer), without the blank line.
QByteArray headerBlock(const QByteArray& bytes)
{
    qsizetype end = bytes.indexOf("\r\n\r\n");
    QByteArray block = end < 0 ? bytes : bytes.left(end + 2);
    if (bytes.startsWith("\r\n"))
        block.clear();
    return block;
}

// The Message-ID field's value of a header block, blanks simplified; empty without one.
QByteArray messageIdOf(const QByteArray& block)
{
    const QList<QByteArray> lines = block.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.at(0) == ' ' || line.at(0) == '\t'
            || line.left(colon).trimmed().compare("Message-ID", Qt::CaseInsensitive) != 0)
            continue;
        QByteArray v = line.mid(colon + 1);
        while (i + 1 < lines.size() && (lines.at(i + 1).startsWith(' ') || lines.at(i + 1).startsWith('\t')))
            v += lines.at(++i);
        return v.simplified();
    }
    return {};
}

// Whether RETR's data is the message TOP n 0 announced: by Message-ID when the
// header has one, else by the whole header block. A server that lost one answer
// among those asked ahead makes the next answer look like this one's.
bool sameMessage(const QByteArray& top, const QByteArray& whole)
{
    const QByteArray topBlock = headerBlock(top);
    const QByteArray wholeBlock = headerBlock(whole);
    const QByteArray id = messageIdOf(topBlock);
    if (!id.isEmpty())
        return messageIdOf(wholeBlock) == id;
    return topBlock == wholeBlock;
}
} // namespace

FetchedMessage::FetchedMessage(const QString& folderDir, qint64 listedSize)
    : m_toFile(listedSize < 0 || listedSize > kFetchToFileSize)
{
    if (!m_toFile)
        return;
    // A name of its own per fetch: two runs of one program never share a file.
    static QAtomicInt counter;
    const QString dir = folderDir.endsWith(u'/') ? folderDir : folderDir + u'/';
    m_file.setFileName(WholeFileTempPath(dir + QStringLiteral("retr-") + QString::number(counter.fetchAndAddRelaxed(1))));
}

FetchedMessage::~FetchedMessage()
{
    if (m_toFile)
        m_file.remove();
}

bool FetchedMessage::prepare(QString* error)
{
    if (!m_toFile)
        return true;
    if (m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    *error = FormatMsg(sCannotWriteFile, {m_file.fileName(), m_file.errorString()});
    return false;
}

bool FetchedMessage::fetch(Pop3Client& client, int n, qint64 size)
{
    if (!m_toFile) {
        const bool ok = client.retr(n, &m_bytes, size);
        m_size = m_bytes.size();
        return ok;
    }
    return client.retr(n, &m_file, size, &m_size);
}

QByteArray FetchedMessage::head(QString* error)
{
    if (!m_toFile)
        return m_bytes;
    if (!m_file.seek(0)) {
        *error = FormatMsg(sCannotReadFile, {m_file.fileName()}) + QStringLiteral(": ") + m_file.errorString();
        return {};
    }
    QByteArray head;
    while (head.size() < kMaxHead) {
        const QByteArray piece = m_file.read(MailMessage::kHeaderReadPiece);
        if (piece.isEmpty())
            break;
        const qsizetype from = qMax<qsizetype>(0, head.size() - 3);
        head += piece;
        const qsizetype end = head.indexOf("\r\n\r\n", from);
        if (end >= 0 || head.startsWith("\r\n")) {
            head.truncate(end >= 0 ? end + 4 : 2);
            break;
        }
    }
    return head;
}

std::optional<bool> FetchedMessage::matches(const QByteArray& top, QString* error)
{
    error->clear();
    const QByteArray bytes = head(error);
    if (!error->isEmpty())
        return std::nullopt;
    return sameMessage(top, bytes);
}

bool FetchedMessage::parseInto(MailMessage& message, QString* error)
{
    if (!m_toFile) {
        message.parseWhole(m_bytes);
        m_bytes.clear();
        return true;
    }
    m_file.close();
    return message.loadWhole(m_file.fileName(), error);
}

} // namespace mirelo
