/*
 * Turns file bytes into text and back, preferring UTF-8 and falling back to a single-byte table
 * that cannot fail. The fallback applies at two scales: DecodeText judges the whole buffer at
 * once, while DecodeLines judges each line by itself. The two file readers open a path and hand
 * its bytes to one or the other. Writing is UTF-8 only, so text that came in through the fallback
 * changes encoding when it is saved.
 */
#include "util/TextCodec.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace mirelo {

namespace {
// windows-1251, bytes 0x80..0xFF; 0x98 is unassigned and maps to U+FFFD.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
} // namespace

QString DecodeCp1251(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xC0 would be negative, pass
        // the test below 0x80 and miss the table. As 192 it takes entry 64, U+0410.
        const auto b = static_cast<unsigned char>(c);
        out.append(b < 0x80 ? QChar(b) : QChar(kCp1251High[b - 0x80]));
    }
    return out;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8);
    (void)QString(dec(bytes));
    return !dec.hasError();
}

QString DecodeText(const QByteArray& bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. Bytes CF F0 fail here, since F0 cannot continue CF, and the fallback reads them
    // as U+041F U+0440.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec(b);
    // Decoding happens on the conversion to QString above, so the error flag means nothing before
    // it.
    if (!dec.hasError())
        return s;
    return DecodeCp1251(b);
}

QString ReadTextFile(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    return DecodeText(f.readAll());
}

QStringList DecodeLines(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype n = bytes.size();
    auto add = [&](qsizetype from, qsizetype to) {
        const QByteArray line = bytes.mid(from, to - from);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString s = utf8(line);
        lines.append(utf8.hasError() ? DecodeCp1251(line) : s);
    };
    // Both encodings keep CR and LF as single bytes, so lines split before decoding.
    for (qsizetype i = start; i < n; ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            add(start, i);
            // CR LF is one line end: without the skip, the LF would add an empty line. "a", CR LF,
            // LF, "b" gives "a", "" and "b".
            if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Only an unterminated last line is left here; empty input yields no lines.
    if (start < n)
        add(start, n);
    return lines;
}

QStringList ReadTextLines(const QString& path, bool* ok)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? DecodeLines(f.readAll()) : QStringList();
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool WriteLinesFile(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = FormatMsg(sCannotWrite, {path, f.errorString()});
        return false;
    }
    QByteArray data;
    for (const QString& l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    // A failed write needs no check here: QSaveFile remembers it and commit() then returns false,
    // leaving the old file in place.
    f.write(data);
    if (!f.commit()) {
        if (error)
            *error = FormatMsg(sCannotWrite, {path, f.errorString()});
        return false;
    }
    return true;
}

} // namespace mirelo
