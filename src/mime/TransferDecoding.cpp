#include "mime/TransferDecoding.h"

#include <array>

namespace mirelo::mime {

// RFC 2045 quoted-printable; an "=" that starts no escape stays as it is.
QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    QByteArray out;
    out.resize(in.size());
    char* o = out.data();
    const char* p = in.constData();
    const char* const end = p + in.size();
    while (p < end) {
        if (*p != '=') {
            *o++ = *p++;
            continue;
        }
        if (end - p >= 3 && hex(p[1]) >= 0 && hex(p[2]) >= 0) {
            *o++ = static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
            p += 3;
            continue;
        }
        // A soft line break: "=", maybe blanks, then the line end.
        const char* q = p + 1;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        if (q < end && *q == '\r')
            ++q;
        if (q == end || *q == '\n') {
            p = q < end ? q + 1 : q;
            continue;
        }
        *o++ = *p++;
    }
    out.resize(o - out.constData());
    return out;
}

QByteArray QuotedPrintableDecoder::add(QByteArrayView in, bool last)
{
    m_pending.append(in);
    qsizetype cut = m_pending.size();
    if (!last) {
        // Whole lines; within a long line, never between "=" and what it escapes.
        const qsizetype lf = m_pending.lastIndexOf('\n');
        if (lf >= 0) {
            cut = lf + 1;
        } else if (const qsizetype eq = m_pending.lastIndexOf('='); eq >= 0 && m_pending.size() - eq <= 64) {
            cut = eq;
        }
    }
    QByteArray out = decodeQuotedPrintable(m_pending.first(cut));
    m_pending.remove(0, cut);
    return out;
}

// RFC 2045 base64; line ends and blanks are skipped. The content ends at the
// padding, or at a later line holding a character outside the alphabet (a footer
// a list appended, the epilogue): what follows is not decoded into the bytes. A
// first line holding such a character means the content is not base64 at all.
// Table driven: several times faster than Qt's.
void Base64Decoder::add(QByteArrayView in)
{
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (m_ended || in.isEmpty())
        return;
    const qsizetype before = m_out.size();
    m_out.resize(before + in.size() / 4 * 3 + 3);
    char* const base = m_out.data();
    char* o = base + before;
    char* lineOut = base + m_lineOut;
    quint32 bits = m_bits;
    int count = m_count;
    const auto finishAt = [&](char* at) {
        m_bits = bits;
        m_count = count;
        m_lineOut = lineOut - base;
        m_out.resize(at - base);
    };
    const char* p = in.data();
    const char* const end = p + in.size();
    while (p < end) {
        // Whole groups of four, the bulk of every line, without a test per character.
        if (count == 0) {
            const char* const start = p;
            while (end - p >= 4) {
                const int a = table[static_cast<unsigned char>(p[0])];
                const int b = table[static_cast<unsigned char>(p[1])];
                const int c = table[static_cast<unsigned char>(p[2])];
                const int d = table[static_cast<unsigned char>(p[3])];
                if ((a | b | c | d) < 0)
                    break;
                const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                *o++ = static_cast<char>(group >> 16);
                *o++ = static_cast<char>(group >> 8);
                *o++ = static_cast<char>(group);
                p += 4;
            }
            m_dataInLine = m_dataInLine || p != start;
            if (p == end)
                break;
        }
        const char c = *p++;
        const int v = table[static_cast<unsigned char>(c)];
        if (v >= 0) {
            m_dataInLine = true;
            bits = (bits << 6) | static_cast<quint32>(v);
            if (++count == 4) {
                *o++ = static_cast<char>(bits >> 16);
                *o++ = static_cast<char>(bits >> 8);
                *o++ = static_cast<char>(bits);
                bits = 0;
                count = 0;
            }
        } else if (c == '\n') {
            m_dataBefore = m_dataBefore || m_dataInLine;
            m_dataInLine = false;
            lineOut = o;
            m_lineBits = bits;
            m_lineCount = count;
        } else if (c == '=') {
            if (count >= 2) {
                m_ended = true; // the padding: the end of the content
                break;
            }
        } else if (c != '\r' && c != ' ' && c != '\t') {
            m_ended = true;
            if (!m_dataBefore) {
                m_notBase64 = true;
                o = lineOut = base;
                bits = 0;
                count = 0;
                break;
            }
            o = lineOut;
            bits = m_lineBits;
            count = m_lineCount;
            break;
        }
    }
    finishAt(o);
}

void Base64Decoder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // A group cut short (by "=" or by the end) keeps the whole bytes it holds.
    if (m_count == 2) {
        m_out += static_cast<char>(m_bits >> 4);
    } else if (m_count == 3) {
        m_out += static_cast<char>(m_bits >> 10);
        m_out += static_cast<char>(m_bits >> 2);
    }
    m_bits = 0;
    m_count = 0;
    m_lineOut = m_out.size();
}

QByteArray Base64Decoder::take()
{
    // What the current line gave may still be taken back, unless the line is
    // so long that holding it would hold the content: then it stands.
    qsizetype keep = m_lineOut;
    if (m_finished || m_out.size() - m_lineOut > kMaxHeldLine) {
        keep = m_out.size();
        m_dataBefore = true;
    }
    QByteArray out;
    if (keep == m_out.size()) {
        out = std::move(m_out);
        m_out = QByteArray();
    } else {
        out = m_out.first(keep);
        m_out.remove(0, keep);
    }
    m_lineOut = 0;
    return out;
}

QByteArray decodeBase64(QByteArrayView in, bool* isBase64)
{
    Base64Decoder d;
    d.add(in);
    d.finish();
    if (isBase64)
        *isBase64 = !d.notBase64();
    return d.take();
}

} // namespace mirelo::mime
