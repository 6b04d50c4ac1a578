/*
 * Keeps a message's header block as a list of raw lines and turns its standard fields into values
 * and back. Loading or parsing fills m_raw, and parseStandardFields then decodes the sender,
 * subject, date, ids and priority at once, leaving the address lists and the organization raw
 * until decodeNow is called through a getter or setter. Setters change the held value and mark the
 * field in m_changed. On writing, headerLines walks m_raw in order and puts formattedField's
 * output in place of marked fields, so untouched lines go out as they came. The by-name methods
 * edit m_raw directly and leave the held values alone.
 */
#include "mime/MailMessage.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/Charsets.h"
#include "mime/GMimeSupport.h"
#include "mime/HeaderBlock.h"
#include "mime/HeaderFields.h"
#include "mime/HeaderText.h"

#include "util/WholeFile.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace mirelo {

using namespace mime;

namespace {

// Indexed by MailMessage::Field: the order here must be that of the enum, since formattedField and
// headerLines cast between the two.
const char* const kFieldNames[] = {"From", "Sender", "To", "Cc", "Reply-To", "Subject", "Date",
                                   "Organization", "Message-ID", "References", "X-Priority", "Content-Type"};
// Each field also takes one bit of an unsigned in m_changed and in headerLines' written mask.
constexpr int kFieldCount = 12;

// The Field value of a header name as an int, or -1 for a field that has no held value to write
// from.
int standardFieldOf(QByteArrayView name)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (name.compare(kFieldNames[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Fields that describe the layout of the body. headerLines leaves them out of a whole message,
// whose body may be laid out differently from the one these lines came with.
bool isMimeStructureField(QByteArrayView name)
{
    for (const char* n : {"MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Content-Disposition", "Content-ID"})
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Runs for clear() too, which builds a fresh object, so initGMime is called many times in one
// process.
MailMessage::MailMessage()
{
    initGMime();
}

// Also drops the change marks and any values still waiting in m_undecoded, so nothing of the
// earlier message can be decoded into the new one.
void MailMessage::clear()
{
    *this = MailMessage();
}

bool MailMessage::loadHeaders(const QString& path, QString* error)
{
    return loadHeaderFile(path, error, false);
}

bool MailMessage::loadListingHeaders(const QString& path, QString* error)
{
    return loadHeaderFile(path, error, true);
}

bool MailMessage::loadHeaderFile(const QString& path, QString* error, bool listing)
{
    // Cleared before the file is opened: a failed load leaves an empty message, not the one held
    // before.
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = FormatMsg(sCannotRead, {path, f.errorString()});
        return false;
    }
    // Only the header block is read, piece by piece: large messages list as
    // fast as small ones.
    if (!readHeaderFileLines(f, listing ? listingLine : nullptr, &m_raw)) {
        if (error)
            *error = FormatMsg(sCannotRead, {path, f.errorString()});
        // Lines read before the failure are dropped, so rawHeaders() never shows part of a block.
        m_raw.clear();
        return false;
    }
    parseStandardFields();
    return true;
}

void MailMessage::parseHeaders(const QByteArray& bytes)
{
    clear();
    m_raw = splitHeaderBlock(bytes);
    parseStandardFields();
}

// Splits the block but decodes the Date alone. A block without one gives an invalid QDateTime.
QDateTime MailMessage::HeaderDate(const QByteArray& headerBlock)
{
    const QByteArray date = firstFieldValue(splitHeaderBlock(headerBlock), "Date");
    return date.isEmpty() ? QDateTime() : decodeDate(date);
}

// Expects a cleared object: without a Content-Type line, m_contentType and m_charset are not
// assigned and keep their defaults.
void MailMessage::parseStandardFields()
{
    // Straight from the raw lines: no message object is built, which keeps the
    // listing of large folders close to the cost of reading their files.
    static const QByteArrayView wanted[] = {"from", "subject", "sender", "to", "cc", "bcc", "reply-to", "organization",
                                            "date", "message-id", "references", "x-priority", "x-msmail-priority",
                                            "importance", "content-type"};
    QHash<QByteArray, QByteArray> first;
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        holdEncodedWordCharsets(m_raw[i]);
        if (isContinuation(m_raw[i]))
            continue;
        const QByteArrayView view = fieldNameOf(m_raw[i]);
        const QByteArrayView* known = std::find_if(std::begin(wanted), std::end(wanted),
                                                   [&](QByteArrayView w) { return sameName(w, view); });
        if (known == std::end(wanted))
            continue;
        const QByteArray name = known->toByteArray();
        // The first field of a name wins. The folded lines of a later one are then passed over by
        // the continuation test above.
        if (first.contains(name))
            continue;
        QByteArray v = m_raw[i].mid(m_raw[i].indexOf(':') + 1);
        // Moves i past the folded lines, joining them to the value with their leading blanks kept.
        while (i + 1 < m_raw.size() && isContinuation(m_raw[i + 1]))
            v += m_raw[++i];
        first.insert(name, v.trimmed());
    }
    GMimeParserOptions* options = parserOptions();
    // The declared charset first: raw 8-bit text in the other fields is read by it.
    const QByteArray ct = first.value("content-type");
    if (!ct.isEmpty() && !contentTypeReadable(ct)) {
        // A Content-Type that cannot be read counts as plain text without a charset.
        m_contentType = QStringLiteral("text/plain");
    } else if (!ct.isEmpty()) {
        GMimeContentType* type = g_mime_content_type_parse(options, ct.constData());
        if (type) {
            m_contentType = takeGString(g_mime_content_type_get_mime_type(type)).toLower();
            m_charset = fromUtf8(g_mime_content_type_get_parameter(type, "charset"));
            // The charset parameter belongs to type, so it is read before this release.
            g_object_unref(type);
        }
    }
    const QByteArray declared = m_charset.toLatin1();
    // One author is kept: the first address, or an empty one when the list is empty.
    m_from = parseAddresses(first.value("from"), declared).value(0);
    const QByteArray subject = first.value("subject");
    m_subject = subject.isEmpty() ? QString() : decodeHeaderText(subject, declared);
    // The charset is stored along with the raw values because setContentType may change m_charset
    // before they are decoded.
    m_undecoded = Undecoded{first.value("sender"), first.value("to"),       first.value("cc"),
                            first.value("bcc"),    first.value("reply-to"), first.value("organization"), declared};
    m_date = decodeDate(first.value("date"));
    m_messageId = QString::fromUtf8(first.value("message-id"));
    m_references = QString::fromUtf8(first.value("references"));

    m_priority = 2;
    const QByteArray xp = first.value("x-priority");
    // Both fields are searched as one string, and high is tested first: "Low" and "High" join to
    // "lowhigh" and give 1.
    const QByteArray ms = (first.value("x-msmail-priority") + first.value("importance")).toLower();
    // Looks at the first character only, so "1 (Highest)" gives 0 and "5" gives 4. Any other start
    // falls through to the two other fields.
    if (!xp.isEmpty() && xp.at(0) >= '1' && xp.at(0) <= '5')
        m_priority = xp.at(0) - '1';
    else if (ms.contains("high"))
        m_priority = 1;
    else if (ms.contains("low"))
        m_priority = 3;
}

// Called with m_undecoded set. It is const but fills the mutable members, so the first read of one
// of these fields changes the object.
void MailMessage::decodeNow() const
{
    const Undecoded raw = std::move(*m_undecoded);
    m_undecoded.reset();
    m_sender = parseAddresses(raw.sender, raw.charset).value(0);
    m_to = parseAddresses(raw.to, raw.charset);
    m_cc = parseAddresses(raw.cc, raw.charset);
    m_bcc = parseAddresses(raw.bcc, raw.charset);
    m_replyTo = parseAddresses(raw.replyTo, raw.charset);
    m_organization = raw.organization.isEmpty() ? QString() : decodeHeaderText(raw.organization, raw.charset);
}

void MailMessage::setFrom(const MailAddress& a) { m_from = a; markChanged(Field::From); }
// The waiting values are decoded before one is set. Otherwise the next getter would run decodeNow
// and put the raw value back over the new one. The same holds for the other setters that call
// decodeLazy.
void MailMessage::setSender(const MailAddress& a) { decodeLazy(); m_sender = a; markChanged(Field::Sender); }
void MailMessage::setTo(const MailAddressList& l) { decodeLazy(); m_to = l; markChanged(Field::To); }
void MailMessage::setCc(const MailAddressList& l) { decodeLazy(); m_cc = l; markChanged(Field::Cc); }
void MailMessage::setReplyTo(const MailAddressList& l) { decodeLazy(); m_replyTo = l; markChanged(Field::ReplyTo); }
void MailMessage::setSubject(const QString& s) { m_subject = s; markChanged(Field::Subject); }
void MailMessage::setDate(const QDateTime& d) { m_date = d; markChanged(Field::Date); }
void MailMessage::setOrganization(const QString& s) { decodeLazy(); m_organization = s; markChanged(Field::Organization); }
// Not marked as changed: headerLines writes the Message-ID from its raw line, which the caller
// sets with setField.
void MailMessage::setMessageId(const QString& id) { m_messageId = id; }
void MailMessage::setReferences(const QString& s) { m_references = s; markChanged(Field::References); }
// Held from 0 to 4 and written one higher: 9 is held as 4 and goes out as "X-Priority: 5".
void MailMessage::setPriority(int p) { m_priority = qBound(0, p, 4); markChanged(Field::Priority); }

void MailMessage::setContentType(const QString& type, const QString& charset)
{
    m_contentType = type.toLower();
    m_charset = charset;
    markChanged(Field::ContentType);
}

bool MailMessage::hasField(const QString& name) const
{
    const QByteArray wanted = name.toLatin1();
    for (const QByteArray& l : m_raw)
        if (!isContinuation(l) && sameName(fieldNameOf(l), wanted))
            return true;
    return false;
}

QString MailMessage::field(const QString& name) const
{
    return QString::fromUtf8(firstFieldValue(m_raw, name.toLatin1())).trimmed();
}

// Changes the first field of that name and leaves later ones. The held standard values do not
// follow: after setField("Subject", ...) subject() still gives the old text, and if the subject
// was marked as changed, that text is what gets written.
void MailMessage::setField(const QString& name, const QString& value)
{
    const QByteArray wanted = name.toLatin1();
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        if (isContinuation(m_raw[i]) || !sameName(fieldNameOf(m_raw[i]), wanted))
            continue;
        m_raw[i] = fieldNameOf(m_raw[i]).toByteArray() + ": " + value.toUtf8(); // the name keeps its spelling
        // The old value's folded lines must go too, or they would continue the new value.
        while (i + 1 < m_raw.size() && isContinuation(m_raw[i + 1]))
            m_raw.removeAt(i + 1);
        return;
    }
    m_raw.append(name.toUtf8() + ": " + value.toUtf8());
}

// Appends even when the name is already there, for fields that may occur more than once.
void MailMessage::addField(const QString& name, const QString& value)
{
    m_raw.append(name.toUtf8() + ": " + value.toUtf8());
}

void MailMessage::removeField(const QString& name)
{
    const QByteArray wanted = name.toLatin1();
    for (qsizetype i = 0; i < m_raw.size();) {
        if (!isContinuation(m_raw[i]) && sameName(fieldNameOf(m_raw[i]), wanted)) {
            // The next line slides into place i, so i does not advance here. Folded lines go with
            // their field, or they would attach to the field before it.
            m_raw.removeAt(i);
            while (i < m_raw.size() && isContinuation(m_raw[i]))
                m_raw.removeAt(i);
        } else {
            ++i;
        }
    }
}

// Reads the members without decodeLazy. That holds because it is called for changed fields, and
// the setters of the lazy ones have decoded them.
QList<QByteArray> MailMessage::formattedField(Field f) const
{
    QByteArray value;
    switch (f) {
    case Field::From: value = m_from.isEmpty() ? QByteArray() : formatAddresses({m_from}); break;
    case Field::Sender: value = m_sender.isEmpty() ? QByteArray() : formatAddresses({m_sender}); break;
    case Field::To: value = formatAddresses(m_to); break;
    case Field::Cc: value = formatAddresses(m_cc); break;
    case Field::ReplyTo: value = formatAddresses(m_replyTo); break;
    case Field::Subject: value = encodeText(m_subject); break;
    case Field::Date: value = m_date.isValid() ? formatDate(m_date) : QByteArray(); break;
    case Field::Organization: value = encodeText(m_organization); break;
    case Field::MessageId: return {}; // never generated: the raw line goes out as it is
    case Field::References: {
        // One id a line once the line grows long: a thread's ids would pass the 998 a line may hold.
        QList<QByteArray> lines{QByteArray("References:")};
        for (const QByteArray& id : m_references.toUtf8().split(' ')) {
            if (id.isEmpty())
                continue;
            // 11 is the length of "References:". A line that holds no id yet takes one of any
            // length, so no line is left empty.
            const bool holdsId = lines.back().size() > (lines.size() == 1 ? 11 : 0);
            // With two ids of 40 characters the first line reaches 11 + 1 + 40 = 52. The second
            // would make it 93, over 78, so it starts a new line, and the blank put before each id
            // marks that line as folded.
            if (holdsId && lines.back().size() + 1 + id.size() > 78)
                lines.append(QByteArray());
            lines.back() += ' ' + id;
        }
        return lines.size() == 1 && lines.front() == "References:" ? QList<QByteArray>() : lines;
    }
    case Field::Priority: value = QByteArray::number(m_priority + 1); break;
    case Field::ContentType:
        value = m_contentType.toLatin1();
        if (!m_charset.isEmpty())
            value += "; charset=\"" + m_charset.toLatin1() + '"';
        break;
    }
    // An empty value gives no line at all, so setting a field to nothing removes it from the
    // output.
    if (value.isEmpty())
        return {};
    return {QByteArray(kFieldNames[static_cast<int>(f)]) + ": " + value};
}

// With whole set, the lines are for a complete message: the MIME structure fields and Bcc are left
// out, and a missing Date is filled in. Without it they are for a header file, which keeps both.
QList<QByteArray> MailMessage::headerLines(bool whole) const
{
    QList<QByteArray> out;
    unsigned written = 0;
    bool hasDate = false;
    for (qsizetype i = 0; i < m_raw.size();) {
        // From i to end is one field with its folded lines, kept, replaced or left out as a unit.
        qsizetype end = i + 1;
        while (end < m_raw.size() && isContinuation(m_raw[end]))
            ++end;
        const QByteArrayView name = fieldNameOf(m_raw[i]);
        const int f = standardFieldOf(name);
        const bool skip = whole && (isMimeStructureField(name) || name.compare("Bcc", Qt::CaseInsensitive) == 0);
        if (f == static_cast<int>(Field::Date))
            hasDate = true;
        if (skip) {
        } else if (f >= 0 && f != static_cast<int>(Field::MessageId) && isChanged(static_cast<Field>(f))) {
            // When a changed field occurs twice, the new value takes the first place and the later
            // ones are dropped.
            if (!(written & (1u << f)))
                out += formattedField(static_cast<Field>(f));
            written |= 1u << f;
        } else {
            for (qsizetype j = i; j < end; ++j)
                out += m_raw[j];
        }
        i = end;
    }
    // Changed fields that had no raw line go to the end, in Field order.
    for (int f = 0; f < kFieldCount; ++f) {
        if (written & (1u << f) || !isChanged(static_cast<Field>(f)))
            continue;
        if (whole && f == static_cast<int>(Field::ContentType))
            continue;
        if (f == static_cast<int>(Field::Date))
            hasDate = m_date.isValid() || hasDate;
        out += formattedField(static_cast<Field>(f));
    }
    if (whole && !hasDate)
        out += "Date: " + formatDate(QDateTime::currentDateTime());
    return out;
}

// Uses the header file form, so a Bcc line that was read is kept here.
QByteArray MailMessage::headersBytes() const
{
    QByteArray out;
    for (const QByteArray& l : headerLines(false))
        out += l + "\r\n";
    out += "\r\n";
    return out;
}

bool MailMessage::saveHeaders(const QString& path, QString* error) const
{
    // No sync to disk per message: that cost a receive run more than the transfer itself.
    return WriteWholeFile(path, headersBytes(), error);
}

} // namespace mirelo
