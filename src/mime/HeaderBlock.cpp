#include "mime/HeaderBlock.h"

#include "mime/MailMessage.h"

#include <QFile>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirelo::mime {

// A field line: a name of printable characters, maybe blanks, then a colon.
bool isFieldLine(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':')
        ++i;
    if (i == 0)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == ':';
}

bool onlyBlanks(QByteArrayView s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

namespace {

// A line of a header block taken into lines, or passed over when keep (given)
// does not want the field it starts; continuation lines go with their field.
void takeHeaderLine(QByteArrayView line, bool (*keep)(QByteArrayView line), bool* keeping, QList<QByteArray>* lines)
{
    if (keep && line[0] != ' ' && line[0] != '\t')
        *keeping = keep(line);
    if (*keeping)
        lines->append(line.toByteArray());
}

} // namespace

// The header block's lines without their line ends. bodyStart receives where the
// body begins; clean whether the block ended at an empty line.
// A blank line of blanks, or a line that is no field, ends the block too (as
// mail comes; a header file reads to its first empty line).
QList<QByteArray> splitHeaderBlock(const QByteArray& bytes, qsizetype* bodyStart, bool* clean)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    bool emptyLineEnd = false;
    bool skipped = false;
    while (pos < n) {
        qsizetype end = bytes.indexOf('\n', pos);
        const qsizetype next = end < 0 ? n : end + 1;
        if (end < 0)
            end = n;
        qsizetype lineEnd = end;
        if (lineEnd > pos && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        const QByteArrayView line(bytes.constData() + pos, lineEnd - pos);
        if (line.isEmpty()) {
            pos = next;
            emptyLineEnd = true;
            break;
        }
        if (onlyBlanks(line)) {
            pos = next;
            break;
        }
        const bool continuation = line[0] == ' ' || line[0] == '\t';
        if (lines.isEmpty() && pos == 0 && line.startsWith("From ")) {
            pos = next; // an mbox separator line
            skipped = true;
            continue;
        }
        if (continuation ? lines.isEmpty() : !isFieldLine(line))
            break; // the body begins with this line
        lines.append(line.toByteArray());
        pos = next;
    }
    if (bodyStart)
        *bodyStart = pos;
    if (clean)
        *clean = !skipped && (emptyLineEnd || pos == n);
    return lines;
}

namespace {

// The line feeds of a buffer, found sixteen bytes at a time and kept as a mask
// of sixty-four: header lines are short, and a search call per line costs more
// than the scan (a long block is mostly Received lines).
class LineFeeds
{
public:
    LineFeeds(const char* s, qsizetype n)
        : m_s(s)
        , m_n(n)
    {
    }

    // The first line feed at or after from, or -1; from never goes back.
    qsizetype next(qsizetype from)
    {
        for (;;) {
            if (from >= m_block && from < m_block + 64) {
                const quint64 b = m_bits & (~quint64(0) << (from - m_block));
                if (b)
                    return m_block + __builtin_ctzll(b);
                from = m_block + 64;
            }
#if defined(__SSE2__)
            if (from + 64 <= m_n) {
                const __m128i lf = _mm_set1_epi8('\n');
                quint64 bits = 0;
                for (int k = 0; k < 4; ++k) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_s + from + 16 * k));
                    bits |= quint64(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
                }
                m_block = from;
                m_bits = bits;
                continue;
            }
#endif
            const void* nl = from < m_n ? std::memchr(m_s + from, '\n', static_cast<size_t>(m_n - from)) : nullptr;
            return nl ? static_cast<const char*>(nl) - m_s : -1;
        }
    }

private:
    const char* m_s;
    qsizetype m_n;
    qsizetype m_block = -64;
    quint64 m_bits = 0;
};

} // namespace

// A header file's lines up to the first empty one, read in pieces through one
// buffer: a huge block is never held whole, and the reading stops where the
// block ends. keep, when given, picks the field lines whose fields are taken;
// the others are passed over without a copy.
bool readHeaderFileLines(QFile& f, bool (*keep)(QByteArrayView line), QList<QByteArray>* lines)
{
    const qint64 size = f.size();
    QByteArray buf(static_cast<qsizetype>(qBound<qint64>(256, size, MailMessage::kHeaderReadPiece)), Qt::Uninitialized);
    qsizetype have = 0;
    qint64 total = 0;
    bool atEnd = false;
    bool keeping = true;
    for (;;) {
        const char* const base = buf.constData();
        qsizetype p = 0;
        LineFeeds feeds(base, have);
        while (p < have) {
            qsizetype eol = feeds.next(p);
            if (eol < 0 && !atEnd)
                break; // an unfinished line: the next piece ends it
            if (eol < 0)
                eol = have;
            qsizetype end = eol;
            if (end > p && base[end - 1] == '\r')
                --end;
            if (end == p)
                return true; // the empty line ending the block
            takeHeaderLine(QByteArrayView(base + p, end - p), keep, &keeping, lines);
            p = eol + 1;
        }
        if (atEnd)
            return true;
        if (p > 0) {
            std::memmove(buf.data(), base + p, static_cast<size_t>(have - p));
            have -= p;
        }
        if (have == buf.size())
            buf.resize(buf.size() * 2); // one line longer than the buffer
        const qint64 n = f.read(buf.data() + have, buf.size() - have);
        if (n < 0)
            return false;
        have += static_cast<qsizetype>(n);
        total += n;
        // The size known at the start is all there is to read (a header file is
        // written whole under its name); no read is wasted to learn it.
        atEnd = n == 0 || (size > 0 && total >= size);
    }
}

// Whether a field line starts a field a folder listing shows, or one that
// decides how they read. Most lines of a long block are other fields: their
// first letter turns them away before any search for the colon.
bool listingLine(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
        ++i; // as the name is trimmed
    if (i == line.size())
        return false;
    switch (line[i] | 0x20) {
    case 'a': case 'c': case 'd': case 'f': case 'i': case 'm': case 's': case 't': case 'u': case 'x':
        break;
    default:
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArrayView name = line.first(colon).trimmed();
    if (name.isEmpty() || name.size() > 17)
        return false;
    static const QByteArrayView fields[] = {"from",     "subject",          "to",         "date",         "message-id",
                                             "x-priority", "x-msmail-priority", "importance", "content-type", "size",
                                             "attach",   "unread",           "x-mirelo-refused"};
    for (QByteArrayView f : fields)
        if (name.size() == f.size() && name.compare(f, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isContinuation(const QByteArray& line)
{
    return !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
}

QByteArrayView fieldNameOf(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArrayView() : line.first(colon).trimmed();
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first field of that name in header lines, unfolded and trimmed.
QByteArray firstFieldValue(const QList<QByteArray>& raw, QByteArrayView name)
{
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (isContinuation(raw[i]) || !sameName(fieldNameOf(raw[i]), name))
            continue;
        QByteArray v = raw[i].mid(raw[i].indexOf(':') + 1);
        while (i + 1 < raw.size() && isContinuation(raw[i + 1]))
            v += raw[++i];
        return v.trimmed();
    }
    return {};
}

} // namespace mirelo::mime
