#include "mime/BodyFileReader.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"

namespace mirelo {

namespace {
// Where a piece of `bytes` may end: not inside a UTF-8 sequence that the next
// bytes complete, nor between the CR and LF of one line end.
qsizetype pieceEnd(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    qsizetype i = n;
    for (int back = 0; i > 0 && back < 3 && (uchar(bytes[i - 1]) & 0xC0) == 0x80; ++back)
        --i;
    qsizetype end = n;
    if (i > 0 && uchar(bytes[i - 1]) >= 0xC0) {
        const uchar lead = uchar(bytes[i - 1]);
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (n - (i - 1) < length)
            end = i - 1;
    }
    if (end > 0 && bytes[end - 1] == '\r')
        --end;
    return end > 0 ? end : n;
}
} // namespace

bool BodyFileReader::open(const QString& path, const QString& declaredCharset, qint64 from, QString* error)
{
    m_file.close();
    m_file.setFileName(path);
    m_charset = declaredCharset;
    m_carry.clear();
    m_atEnd = false;
    if (!m_file.open(QIODevice::ReadOnly) || (from > 0 && !m_file.seek(from))) {
        if (error)
            *error = FormatMsg(sCannotRead, {path, m_file.errorString()});
        return false;
    }
    m_size = m_file.size();
    m_taken = qMin(from, m_size);
    m_atEnd = m_taken >= m_size;
    return true;
}

bool BodyFileReader::readPiece(qint64 maxBytes, QString* text, QString* error)
{
    QByteArray bytes = std::exchange(m_carry, QByteArray());
    const qint64 want = qMax<qint64>(maxBytes - bytes.size(), 4);
    const QByteArray more = m_file.read(want);
    if (more.isEmpty() && m_file.error() != QFileDevice::NoError) {
        if (error)
            *error = FormatMsg(sCannotRead, {m_file.fileName(), m_file.errorString()});
        return false;
    }
    bytes += more;
    // A file that grew or shrank meanwhile ends where reading ends.
    m_atEnd = m_file.atEnd() || more.isEmpty();
    if (!m_atEnd) {
        const qsizetype end = pieceEnd(bytes);
        m_carry = bytes.mid(end);
        bytes.truncate(end);
    }
    m_taken += bytes.size();
    // A later piece starts inside the text: only the file's own start may carry a byte order mark.
    *text = m_taken > bytes.size() && bytes.startsWith("\xEF\xBB\xBF")
                ? u'\xFEFF' + DecodeBodyText(bytes.sliced(3), m_charset)
                : DecodeBodyText(bytes, m_charset);
    return true;
}

QString ReadBodyFileStart(const QString& path, const QString& declaredCharset, qint64 maxBytes, qint64* taken,
                          qint64* total, bool* ok)
{
    BodyFileReader reader;
    QString text;
    const bool read = reader.open(path, declaredCharset, 0, nullptr) && reader.readPiece(maxBytes, &text, nullptr);
    if (ok)
        *ok = read;
    if (taken)
        *taken = read ? reader.taken() : 0;
    if (total)
        *total = read ? reader.size() : 0;
    return read ? text : QString();
}

} // namespace mirelo
