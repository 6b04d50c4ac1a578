/*
 * Converts between vCard data and contacts. Reading decodes the bytes, undoes line folding and
 * walks the lines once, collecting one contact between BEGIN and END; properties without a
 * matching field are passed over. Writing produces one card per contact, with each value escaped
 * and each line folded. Reading also flattens line breaks and replaces ";", because contacts.list
 * has no way to hold them inside a field.
 */
#include "addressbook/VCard.h"

#include "util/TextCodec.h"

namespace mirelo {

namespace {

// Lines with folding undone (a line starting with a blank or a tab continues the previous one).
QStringList unfoldedLines(const QString& text)
{
    QStringList lines;
    for (const QString& l : SplitLines(text)) {
        // Only the one folding character is removed: "NOTE:ab" followed by " cd" gives
        // "NOTE:abcd", and a second blank would stay as text.
        if (!lines.isEmpty() && (l.startsWith(u' ') || l.startsWith(u'\t')))
            lines.last() += QStringView(l).mid(1);
        else
            lines.append(l);
    }
    return lines;
}

// Works in one pass from left to right, so an escaped backslash followed by "n" stays a backslash
// and an "n". Separate replacements could take that pair for a line break. A lone backslash at the
// end is kept.
QString unescape(QStringView v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u'\\' && i + 1 < v.size()) {
            const QChar n = v[++i];
            out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits a structured value at ";" not escaped, each part unescaped.
QStringList structuredParts(QStringView v)
{
    QStringList parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the part after the last ";" is added too.
    // Empty parts are kept, since a part's position tells its meaning: "Lee;;Ann" gives three.
    for (qsizetype i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == u';') {
            parts.append(unescape(v.mid(start, i - start)));
            start = i + 1;
        } else if (v[i] == u'\\') {
            // Steps over the escaped character, so the ";" in "a\;b" does not split the value.
            ++i;
        }
    }
    return parts;
}

// What a field of contacts.list can hold.
QString fieldText(const QString& value)
{
    QString s = value;
    // Goes first so that a CR LF pair becomes one blank; the two replacements below would make it
    // two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    s.replace(u';', u',');
    return s.trimmed();
}

// Blank parts are left out, so no separator is doubled: an empty part, "Ann", an empty part and
// "Lee" joined by a blank give "Ann Lee".
QString joinedParts(const QStringList& parts, const QString& sep)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            kept.append(p.trimmed());
    return kept.join(sep);
}

QString escape(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (const QChar c : v) {
        if (c == u'\\' || c == u',' || c == u';')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c != u'\r')
            out += c;
    }
    return out;
}

// A content line folded at 75 bytes, never inside a UTF-8 sequence.
void appendFolded(QByteArray& out, const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    qsizetype start = 0;
    int limit = 75;
    // 200 ASCII bytes are cut into 75, 74 and 51; with the leading blank the second line is 75
    // again.
    while (bytes.size() - start > limit) {
        qsizetype cut = start + limit;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. The cut moves back to the
        // character's first byte, so the line may be a little shorter than the limit.
        while (cut > start && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        out += bytes.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74; // the continuation's leading blank counts
    }
    out += bytes.mid(start);
    out += "\r\n";
}

} // namespace

// Lines outside a card are ignored. A card is added only at its END, so one cut off by the end of
// the data is dropped, and a new BEGIN discards an unfinished one.
QList<Contact> ReadVCards(const QByteArray& data)
{
    QList<Contact> cards;
    Contact card;
    bool inCard = false;
    QString structuredName;
    for (const QString& line : unfoldedLines(DecodeText(data))) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        QStringView head = QStringView(line).left(colon);
        const QStringView value = QStringView(line).mid(colon + 1);
        const qsizetype semi = head.indexOf(u';');
        // Parameters are cut off and case is levelled: "item1.email;type=work:a@b" ends up as
        // "EMAIL" with the value "a@b".
        QString name = (semi < 0 ? head : head.left(semi)).toString().toUpper();
        if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
            name = name.mid(dot + 1); // a group prefix ("item1.EMAIL")
        if (name == u"BEGIN" && value.compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            card = Contact();
            structuredName.clear();
            inCard = true;
            continue;
        }
        if (!inCard)
            continue;
        if (name == u"END") {
            // The N text waits until here, so FN wins whichever of the two comes first in the
            // card.
            if (card.fields[Contact::Name].isEmpty())
                card.fields[Contact::Name] = structuredName;
            cards.append(card);
            inCard = false;
            continue;
        }
        // The first value that is not empty wins; a second EMAIL or TEL in the card is ignored, as
        // a contact has one field for each.
        auto setOnce = [&](Contact::Field f, const QString& text) {
            if (card.fields[f].isEmpty())
                card.fields[f] = fieldText(text);
        };
        if (name == u"FN") {
            setOnce(Contact::Name, unescape(value));
        } else if (name == u"N") {
            // Family; Given; Additional; Prefixes; Suffixes
            const QStringList p = structuredParts(value);
            // "Lee;Ann;;Dr.;" is put in spoken order as "Dr. Ann Lee". value() gives an empty text
            // for parts the line leaves out.
            if (structuredName.isEmpty())
                structuredName = fieldText(joinedParts({p.value(3), p.value(1), p.value(2), p.value(0), p.value(4)}, QStringLiteral(" ")));
        } else if (name == u"EMAIL") {
            setOnce(Contact::EMail, unescape(value));
        } else if (name == u"URL") {
            setOnce(Contact::Web, unescape(value));
        } else if (name == u"BDAY") {
            setOnce(Contact::Birthday, unescape(value));
        } else if (name == u"ADR") {
            // Post box; extended; street; locality; region; code; country
            setOnce(Contact::Residence, joinedParts(structuredParts(value), QStringLiteral(", ")));
        } else if (name == u"TEL") {
            QString tel = unescape(value);
            // The number may be written as a URI; "tel:123" is stored as "123".
            if (tel.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
                tel = tel.mid(4);
            setOnce(Contact::Phone, tel);
        } else if (name == u"NOTE") {
            setOnce(Contact::Info, unescape(value));
        }
    }
    return cards;
}

// Version 4 writes 4.0 and any other number 3.0. The name lines are written even when empty, the
// other fields only when they hold text.
QByteArray WriteVCards(const QList<Contact>& contacts, int version)
{
    QByteArray out;
    for (const Contact& c : contacts) {
        auto field = [&](Contact::Field f) { return c.fields.value(f); };
        appendFolded(out, QStringLiteral("BEGIN:VCARD"));
        appendFolded(out, version == 4 ? QStringLiteral("VERSION:4.0") : QStringLiteral("VERSION:3.0"));
        appendFolded(out, QStringLiteral("FN:") + escape(field(Contact::Name)));
        // N is required by 3.0; the whole name goes in as the family part.
        appendFolded(out, QStringLiteral("N:") + escape(field(Contact::Name)) + QStringLiteral(";;;;"));
        if (!field(Contact::EMail).isEmpty())
            appendFolded(out, QStringLiteral("EMAIL:") + escape(field(Contact::EMail)));
        if (!field(Contact::Web).isEmpty())
            appendFolded(out, QStringLiteral("URL:") + escape(field(Contact::Web)));
        if (!field(Contact::Birthday).isEmpty()) {
            // A free-text birthday is no date: 4.0 says so, 3.0 has no way to.
            appendFolded(out, (version == 4 ? QStringLiteral("BDAY;VALUE=text:") : QStringLiteral("BDAY:"))
                                  + escape(field(Contact::Birthday)));
        }
        // The whole residence goes in as the street, third of seven parts. Reading joins the parts
        // that are not blank, so the text comes back in one piece.
        if (!field(Contact::Residence).isEmpty())
            appendFolded(out, QStringLiteral("ADR:;;") + escape(field(Contact::Residence)) + QStringLiteral(";;;;"));
        if (!field(Contact::Phone).isEmpty())
            appendFolded(out, (version == 4 ? QStringLiteral("TEL;VALUE=text:") : QStringLiteral("TEL:"))
                                  + escape(field(Contact::Phone)));
        if (!field(Contact::Info).isEmpty())
            appendFolded(out, QStringLiteral("NOTE:") + escape(field(Contact::Info)));
        appendFolded(out, QStringLiteral("END:VCARD"));
    }
    return out;
}

} // namespace mirelo
