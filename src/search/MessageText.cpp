// A stored message's text for the index, read from its files as stored.
#include "search/MessageText.h"

#include "mime/BodyFileReader.h"
#include "mime/MailMessage.h"

#include <QLocale>

namespace mirelo::search {

namespace {

// The length test comes first, so near the end of s, where fewer characters remain than what
// holds, the answer is false without comparing.
bool startsWithAt(QStringView s, qsizetype at, QLatin1StringView what)
{
    return s.size() - at >= what.size() && s.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Tags inside a word ("<b>W</b>ord") must not split it.
bool inlineTag(QStringView name)
{
    // An empty name matches none of these, so a doctype or a bare "</>" counts as a word break.
    static const QLatin1StringView names[] = {QLatin1StringView("a"),     QLatin1StringView("b"),
                                              QLatin1StringView("i"),     QLatin1StringView("u"),
                                              QLatin1StringView("s"),     QLatin1StringView("em"),
                                              QLatin1StringView("span"),  QLatin1StringView("font"),
                                              QLatin1StringView("strong"), QLatin1StringView("small"),
                                              QLatin1StringView("big"),   QLatin1StringView("sub"),
                                              QLatin1StringView("sup"),   QLatin1StringView("wbr")};
    for (QLatin1StringView n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A character reference at s[at] ("&amp;", "&#1082;", "&#x41;"): its text and length; 0 when none.
qsizetype reference(QStringView s, qsizetype at, QString* text)
{
    // The search for ";" is bounded, so a text full of "&" stays linear. For "&#1082;" end stops 6
    // past at, the body is "#1082" and the length returned is 7.
    qsizetype end = at + 1;
    while (end < s.size() && end - at <= 10 && s[end] != u';')
        ++end;
    if (end >= s.size() || s[end] != u';')
        return 0;
    const QStringView body = s.mid(at + 1, end - at - 1);
    if (body.startsWith(u'#')) {
        bool ok = false;
        // "#x41" drops two characters and reads "41" in base 16, giving 65, "A"; "#1082" drops one
        // and reads decimal. An empty number ("&#;") leaves ok false.
        const uint code = body.size() > 1 && (body[1] == u'x' || body[1] == u'X') ? body.mid(2).toUInt(&ok, 16)
                                                                                  : body.mid(1).toUInt(&ok, 10);
        // Zero, surrogate halves and values past the last Unicode code point are no characters;
        // the caller then keeps the "&" as plain text.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        const char32_t c = code;
        *text = QString::fromUcs4(&c, 1);
        return end - at + 1;
    }
    // Names are compared with their case, so "&AMP;" is not found here and stays in the text as
    // written, as does a name not listed.
    static const struct {
        const char* name;
        char16_t c;
    } named[] = {{"amp", u'&'},  {"lt", u'<'},      {"gt", u'>'},      {"quot", u'"'},    {"apos", u'\''},
                 {"nbsp", u' '}, {"laquo", u'«'},   {"raquo", u'»'},   {"ndash", u'–'},   {"mdash", u'—'},
                 {"hellip", u'…'}, {"copy", u'©'}, {"shy", u'\u00AD'}};
    for (const auto& n : named)
        if (body == QLatin1StringView(n.name)) {
            *text = QString(QChar(n.c));
            return end - at + 1;
        }
    return 0;
}

} // namespace

// A single pass in which i only moves forward. "<p>a<b>b</b>c</p>" becomes " abc ": the p tags
// each leave a space and the b tags leave nothing.
QString HtmlToText(QStringView html)
{
    QString out;
    out.reserve(html.size() / 2);
    const qsizetype n = html.size();
    qsizetype i = 0;
    QString ref;
    while (i < n) {
        const QChar c = html[i];
        if (c == u'&') {
            if (const qsizetype len = reference(html, i, &ref)) {
                // A soft hyphen written as a reference is dropped, so "inter&shy;est" is indexed
                // as the one word "interest".
                if (ref != u"\u00AD")
                    out += ref;
                i += len;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (c != u'<') {
            out += c;
            ++i;
            continue;
        }
        if (startsWithAt(html, i, QLatin1StringView("<!--"))) {
            // A comment that is never closed swallows the rest of the document.
            const qsizetype end = html.indexOf(QLatin1StringView("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            out += u' ';
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < n && html[j] == u'/';
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < n && (html[j].isLetterOrNumber() || html[j] == u'-' || html[j] == u':'))
            ++j;
        const QStringView name = html.mid(nameStart, j - nameStart);
        // With no name, only "</", "<!" and "<?" still count as markup. A "<" at the very end of
        // the text is kept as a character.
        if (name.isEmpty() && !closing && (j >= n || html[j] != u'!' ) && (j >= n || html[j] != u'?')) {
            out += c; // a "<" that opens no tag ("a < b")
            ++i;
            continue;
        }
        // The tag's end, past quoted attribute values.
        QChar quote;
        // In <a title="x > y"> the first ">" lies inside the quotes and does not end the tag. A
        // quote left open runs to the end of the text.
        while (j < n && (!quote.isNull() || html[j] != u'>')) {
            if (quote.isNull() && (html[j] == u'"' || html[j] == u'\''))
                quote = html[j];
            else if (html[j] == quote)
                quote = QChar();
            ++j;
        }
        i = j < n ? j + 1 : n;
        const bool rawText = !closing && (name.compare(QLatin1StringView("script"), Qt::CaseInsensitive) == 0
                                          || name.compare(QLatin1StringView("style"), Qt::CaseInsensitive) == 0);
        // Script and style contents are skipped whole, since a "<" in them would be taken for a
        // tag. Without an end tag the rest of the document is dropped.
        if (rawText) {
            const QString endTag = QStringLiteral("</") + name.toString();
            const qsizetype end = html.indexOf(endTag, i, Qt::CaseInsensitive);
            const qsizetype close = end < 0 ? -1 : html.indexOf(u'>', end);
            i = close < 0 ? n : close + 1;
        }
        // Other tags separate words: "one<br>two" gives "one two".
        if (!inlineTag(name))
            out += u' ';
    }
    return out;
}

// t is untouched when the header cannot be read; otherwise each field is set anew, so a caller may
// reuse one MessageText. m keeps the loaded headers for the caller to read further.
bool ReadMessageText(MailMessage& m, const QString& folderDir, const QString& name, const QString& bodyFile,
                     MessageText* t, QString* error)
{
    if (!m.loadHeaders(folderDir + name + QStringLiteral(".msg"), error))
        return false;
    static const QLocale c = QLocale::c();
    qint32 size = 0;
    t->row = MessageRowOf(m, name, c, QString(), &size);
    // The date and size texts depend on the reader's locale, so decodeData makes them at search
    // time.
    t->row.texts[2].clear();
    t->row.texts[3].clear();
    t->size = size;
    t->attachment = t->row.icon & 2;
    t->unread = t->row.icon & 1;
    const MailAddress from = m.from();
    t->from = from.name + u' ' + from.address;
    t->to.clear();
    t->cc.clear();
    for (const MailAddress& a : m.to())
        t->to.append(a.name + u' ' + a.address);
    for (const MailAddress& a : m.cc())
        t->cc.append(a.name + u' ' + a.address);
    t->subject = m.subject();
    // Cleared before the read, so a body that fails to open does not leave the previous message's
    // text here.
    t->body.clear();
    if (!bodyFile.isEmpty()) {
        // A piece of the file's own size: a buffer of the whole bound for each small body costs more than the text.
        BodyFileReader reader;
        // The piece asked for is the body's size held between 4 bytes and the bound: 300 bytes for
        // a 300-byte body, 2097152 for one of 5 MB.
        QString text;
        // An unreadable body leaves the message found by its header.
        if (reader.open(folderDir + bodyFile, m.charset(), 0, nullptr)
            && reader.readPiece(qBound<qint64>(4, reader.size(), kMaxIndexedBodyBytes), &text, nullptr))
            t->body = bodyFile.endsWith(QLatin1String(".htm")) ? HtmlToText(text) : text;
    }
    return true;
}

} // namespace mirelo::search
