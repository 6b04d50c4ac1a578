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

// RFC 2045 base64; line ends and blanks are skipped. The content ends at the
// padding, or at a later line holding a character outside the alphabet (a footer
// a list appended, the epilogue): what follows is not decoded into the bytes. A
// first line holding such a character means the content is not base64 at all:
// *isBase64 turns false and nothing is returned. Table driven: several times
// faster than Qt's.
QByteArray decodeBase64(QByteArrayView in, bool* isBase64)
{
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (isBase64)
        *isBase64 = true;
    QByteArray out;
    out.resize(in.size() / 4 * 3 + 3);
    char* o = out.data();
    quint32 bits = 0;
    int count = 0;
    // Where the current line began, to drop it when it turns out not to be base64.
    char* lineOut = o;
    quint32 lineBits = 0;
    int lineCount = 0;
    bool dataBefore = false; // a line before this one held data
    bool dataInLine = false;
    // A group cut short (by "=" or by the end) keeps the whole bytes it holds.
    const auto partial = [&] {
        if (count == 2) {
            *o++ = static_cast<char>(bits >> 4);
        } else if (count == 3) {
            *o++ = static_cast<char>(bits >> 10);
            *o++ = static_cast<char>(bits >> 2);
        }
        bits = 0;
        count = 0;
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
            dataInLine = dataInLine || p != start;
            if (p == end)
                break;
        }
        const char c = *p++;
        const int v = table[static_cast<unsigned char>(c)];
        if (v >= 0) {
            dataInLine = true;
            bits = (bits << 6) | static_cast<quint32>(v);
            if (++count == 4) {
                *o++ = static_cast<char>(bits >> 16);
                *o++ = static_cast<char>(bits >> 8);
                *o++ = static_cast<char>(bits);
                bits = 0;
                count = 0;
            }
        } else if (c == '\n') {
            dataBefore = dataBefore || dataInLine;
            dataInLine = false;
            lineOut = o;
            lineBits = bits;
            lineCount = count;
        } else if (c == '=') {
            if (count >= 2)
                break; // the padding: the end of the content
        } else if (c != '\r' && c != ' ' && c != '\t') {
            if (!dataBefore) {
                if (isBase64)
                    *isBase64 = false;
                return {};
            }
            o = lineOut;
            bits = lineBits;
            count = lineCount;
            break;
        }
    }
    partial();
    out.resize(o - out.constData());
    return out;
}

} // namespace mirelo::mime
