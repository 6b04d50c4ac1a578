#include "mime/TransferDecoding.h"

#include <QtEndian>

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MIRELO_BASE64_SSSE3 1
#endif

namespace mirelo::mime {

namespace {

bool g_vectorBase64 = true;

#ifdef MIRELO_BASE64_SSSE3
// Sixteen characters to twelve bytes at a time while all sixteen are in the
// alphabet (the nibble-table check and shift of W. Mula's base64 decoding);
// returns where it stopped. Writes sixteen bytes per step: out needs four
// spare bytes past what it keeps.
__attribute__((target("ssse3"))) const char* decodeBase64Blocks(const char* p, const char* end, char*& o)
{
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                        0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                        0x10, 0x10, 0x10);
    const __m128i lutShift = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8(0x2F);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    char* out = o;
    while (end - p >= 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
        const __m128i lo = _mm_and_si128(in, nibble);
        const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lutLo, lo), _mm_shuffle_epi8(lutHi, hi));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF)
            break;
        const __m128i shift = _mm_shuffle_epi8(lutShift, _mm_add_epi8(_mm_cmpeq_epi8(in, slash), hi));
        const __m128i values = _mm_add_epi8(in, shift);
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, pack));
        out += 12;
        p += 16;
    }
    o = out;
    return p;
}

bool vectorBase64()
{
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported && g_vectorBase64;
}
#endif

} // namespace

qsizetype encodeBase64Lines(const char* in, qsizetype size, char* out)
{
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Twelve bits to two characters at a time.
    static const auto pairs = [] {
        std::array<char, 2 * 4096> t{};
        for (int i = 0; i < 4096; ++i) {
            t[2 * i] = alphabet[i >> 6];
            t[2 * i + 1] = alphabet[i & 63];
        }
        return t;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    char* o = out;
    for (qsizetype left = size; left > 0;) {
        const qsizetype line = qMin<qsizetype>(left, 57);
        const unsigned char* const lineEnd = p + line / 3 * 3;
        for (; p < lineEnd; p += 3) {
            const quint32 group = quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
            std::memcpy(o, &pairs[2 * (group >> 12)], 2);
            std::memcpy(o + 2, &pairs[2 * (group & 0xFFF)], 2);
            o += 4;
        }
        if (const qsizetype rest = line % 3) {
            const quint32 group = quint32(p[0]) << 16 | (rest == 2 ? quint32(p[1]) << 8 : 0);
            o[0] = alphabet[group >> 18];
            o[1] = alphabet[(group >> 12) & 63];
            o[2] = rest == 2 ? alphabet[(group >> 6) & 63] : '=';
            o[3] = '=';
            o += 4;
            p += rest;
        }
        *o++ = '\r';
        *o++ = '\n';
        left -= line;
    }
    return o - out;
}

void SetVectorBase64ForTests(bool on)
{
    g_vectorBase64 = on;
}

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
    // The same values shifted to their place in a group, a character outside
    // the alphabet marked by a bit above the group's 24.
    static const auto placed = [] {
        std::array<std::array<quint32, 256>, 4> t{};
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 256; ++c)
                t[k][c] = table[c] < 0 ? 0x80000000u : quint32(table[c]) << (18 - 6 * k);
        }
        return t;
    }();
    if (m_ended || in.isEmpty())
        return;
    const qsizetype before = m_out.size();
    m_out.resize(before + in.size() / 4 * 3 + 3 + 4); // 4: the spare bytes of the wide stores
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
            const auto group = [&](const char* at) {
                return placed[0][static_cast<unsigned char>(at[0])] | placed[1][static_cast<unsigned char>(at[1])]
                    | placed[2][static_cast<unsigned char>(at[2])] | placed[3][static_cast<unsigned char>(at[3])];
            };
#ifdef MIRELO_BASE64_SSSE3
            if (vectorBase64())
                p = decodeBase64Blocks(p, end, o);
#endif
            // Two groups to one store of eight bytes, six of them kept: the
            // output always has room past its end (see the resize above).
            while (end - p >= 8) {
                const quint32 g1 = group(p);
                const quint32 g2 = group(p + 4);
                if ((g1 | g2) & 0x80000000u)
                    break;
                const quint64 v = qToBigEndian(quint64(g1) << 40 | quint64(g2) << 16);
                std::memcpy(o, &v, 8);
                o += 6;
                p += 8;
            }
            while (end - p >= 4) {
                const quint32 g = group(p);
                if (g & 0x80000000u)
                    break;
                *o++ = static_cast<char>(g >> 16);
                *o++ = static_cast<char>(g >> 8);
                *o++ = static_cast<char>(g);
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
