/*
 * Decodes RFC 2047 encoded words in header text and encodes text for a header. decodeHeaderText
 * walks from one "=?" to the next, has parseEncodedWord check each, and gathers the decoded bytes
 * of neighbouring words until the charset changes or other text comes between. Only then are the
 * bytes converted to a QString. Text outside the words goes through literalText, read by the
 * declared charset.
 */
#include "mime/HeaderText.h"

#include "mime/Charsets.h"
#include "mime/GMimeSupport.h"
#include "mime/HeaderBlock.h"
#include "mime/MailMessage.h"
#include "mime/TransferDecoding.h"

namespace mirelo::mime {

namespace {

// One RFC 2047 encoded word, "=?charset?B?text?=", that starts at `at`.
struct EncodedWord {
    // Both views point into the string that was parsed, which has to outlive them.
    QByteArrayView charset;
    bool base64 = false;
    QByteArrayView text;
    // Just past the closing "?=", where the search goes on.
    qsizetype end = 0;
};

// The caller guarantees that "=?" stands at `at`. w is written only on success. For
// "=?utf-8?Q?a?=" at 0, the charset is 2 to 6, the text is the one character at 10, and end is 13.
bool parseEncodedWord(QByteArrayView s, qsizetype at, EncodedWord* w)
{
    const qsizetype n = s.size();
    qsizetype p = at + 2;
    const qsizetype charsetStart = p;
    while (p < n && s[p] != '?') {
        const auto c = static_cast<unsigned char>(s[p]);
        if (c <= ' ' || c >= 0x7F || p - charsetStart > 64)
            return false;
        ++p;
    }
    // The length test comes before s[p + 2] is read, and it also catches a charset that ran to the
    // end without a '?'.
    if (p == charsetStart || p + 3 >= n || s[p + 2] != '?')
        return false;
    const char enc = s[p + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q')
        return false;
    QByteArrayView charset = s.sliced(charsetStart, p - charsetStart);
    // RFC 2231 language suffix: "utf-8*en".
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset = charset.first(star);
    const qsizetype textStart = p + 3;
    p = textStart;
    while (p < n && s[p] != '?') {
        const char c = s[p];
        // A blank or line end inside the text means this is no encoded word, and it stays as
        // written.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return false;
        ++p;
    }
    // The charset is tested again because cutting the language suffix may leave nothing, as in
    // "*en". Empty text is accepted.
    if (p + 1 >= n || s[p + 1] != '=' || charset.isEmpty())
        return false;
    w->charset = charset;
    w->base64 = enc == 'B' || enc == 'b';
    w->text = s.sliced(textStart, p - textStart);
    w->end = p + 2;
    return true;
}

// Returns bytes in the word's charset, not yet characters: "=C3=A9" gives the two bytes C3 A9. An
// '=' without two hex digits after it is kept as it stands.
QByteArray decodeQWord(QByteArrayView text)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Text outside encoded words, its folding line ends taken out.
QString literalText(QByteArrayView s, QByteArrayView declared)
{
    if (s.indexOf('\n') < 0 && s.indexOf('\r') < 0)
        return undeclaredText(s, declared);
    // The blank after a fold is kept, so "a", a line end and " b" read as "a b".
    QByteArray unfolded;
    unfolded.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n')
            unfolded += c;
    return undeclaredText(unfolded, declared);
}

} // namespace

QString decodeHeaderText(QByteArrayView s, QByteArrayView declared)
{
    qsizetype at = s.indexOf("=?");
    if (at < 0)
        return literalText(s, declared);
    QString out;
    // Adjacent words of one charset are converted together: a character may be
    // split between them.
    QByteArray pending;
    // Empty means that no bytes wait. This works because parseEncodedWord refuses an empty
    // charset.
    QByteArrayView pendingCharset;
    const auto flush = [&] {
        if (pendingCharset.isEmpty())
            return;
        QString text;
        if (isUtf8Charset(pendingCharset) && !isAscii(pending))
            text = undeclaredText(pending, declared); // UTF-8 when it is, else as undeclared
        else
            charsetText(pendingCharset, pending, &text);
        out += text;
        pending.clear();
        pendingCharset = {};
    };
    qsizetype literalStart = 0;
    bool afterWord = false;
    for (; at >= 0; at = s.indexOf("=?", at)) {
        EncodedWord w;
        if (!parseEncodedWord(s, at, &w)) {
            // literalStart stays where it is, so a "=?" that starts no word becomes part of the
            // literal text around it.
            at += 2;
            continue;
        }
        const QByteArrayView between = s.sliced(literalStart, at - literalStart);
        // The blanks between two encoded words are not part of the text.
        if (!(afterWord && onlyBlanks(between))) {
            flush();
            out += literalText(between, declared);
        }
        const qsizetype wordStart = at;
        literalStart = at = w.end;
        // Checked before the word's bytes are gathered, so pending only ever holds text in a
        // charset that passed this test.
        const bool known = isUtf8Charset(w.charset) || isLatin1Charset(w.charset) || holdConverter(w.charset);
        if (!known) {
            // Left as written, and it separates the words around it like any text.
            flush();
            out += literalText(s.sliced(wordStart, w.end - wordStart), declared);
            afterWord = false;
            continue;
        }
        // Without regard to case, "UTF-8" and "utf-8" count as one charset. "=?utf-8?Q?=C3?=
        // =?UTF-8?Q?=A9?=" gathers C3 and A9 and converts them as one character.
        if (pendingCharset.isEmpty() || pendingCharset.compare(w.charset, Qt::CaseInsensitive) != 0) {
            flush();
            pendingCharset = w.charset;
        }
        pending += w.base64 ? decodeBase64(w.text) : decodeQWord(w.text);
        afterWord = true;
    }
    // The last words are still waiting when the search ends, and they must come out before the
    // text that follows them.
    flush();
    out += literalText(s.sliced(literalStart), declared);
    return out;
}

QByteArray encodeText(const QString& text)
{
    initGMime();
    // UTF-8, which every reader knows, rather than the narrowest charset that fits.
    char* s = g_mime_utils_header_encode_text(formatOptions(), text.toUtf8().constData(), "utf-8");
    // A null result from the library becomes an empty array.
    QByteArray r(s ? s : "");
    g_free(s);
    return r;
}

} // namespace mirelo::mime

namespace mirelo {

QString MailMessage::DecodeHeaderText(const QByteArray& raw, const QByteArray& charset)
{
    return mime::decodeHeaderText(raw, charset);
}

} // namespace mirelo
