#include "mime/MailMessage.h"

#include "mime/Charsets.h"
#include "mime/GMimeSupport.h"
#include "mime/HeaderBlock.h"
#include "mime/HeaderFields.h"
#include "mime/HeaderText.h"
#include "mime/PartNames.h"
#include "mime/TransferDecoding.h"

#include "util/TextCodec.h"
#include "util/WholeFile.h"

#include <QFile>
#include <QCryptographicHash>
#include <QHash>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <gmime/gmime.h>

#include <functional>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirelo {

using namespace mime;

namespace {

// The content of a part as it stands in the message, still encoded.
QByteArray encodedContent(GMimeDataWrapper* wrapper)
{
    GMimeStream* stream = g_mime_data_wrapper_get_stream(wrapper);
    if (!stream)
        return {};
    g_mime_stream_reset(stream);
    QByteArray out;
    const gint64 length = g_mime_stream_length(stream);
    if (length > 0)
        out.reserve(static_cast<qsizetype>(length));
    char buf[16384];
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray decodedContent(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    // Decoded here in one pass: the library's filter streams cost a receive run
    // more than parsing the message did.
    switch (g_mime_data_wrapper_get_encoding(wrapper)) {
    case GMIME_CONTENT_ENCODING_BASE64: {
        // Content declared base64 that is not keeps its text.
        QByteArray raw = encodedContent(wrapper);
        bool isBase64 = true;
        QByteArray decoded = decodeBase64(raw, &isBase64);
        return isBase64 ? decoded : raw;
    }
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        return decodeQuotedPrintable(encodedContent(wrapper));
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
        return encodedContent(wrapper);
    default:
        break;
    }
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

QString partText(GMimePart* part)
{
    const QByteArray bytes = decodedContent(part);
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    QString text;
    if (charset && *charset && GMIME_IS_TEXT_PART(part) && charsetText(charset, bytes, &text))
        return text;
    // No charset given, or one iconv does not know: UTF-8 when it is, else the
    // Cyrillic code page of older mailers.
    return DecodeText(bytes);
}

QString mimeTypeOf(GMimeObject* obj)
{
    GMimeHeader* h = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), "Content-Type");
    const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
    if (raw && !contentTypeReadable(raw))
        return QStringLiteral("text/plain");
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    return ct ? takeGString(g_mime_content_type_get_mime_type(ct)).toLower() : QStringLiteral("text/plain");
}

const char* const kFieldNames[] = {"From", "Sender", "To", "Cc", "Reply-To", "Subject", "Date",
                                   "Organization", "Message-ID", "References", "X-Priority", "Content-Type"};
constexpr int kFieldCount = 12;

int standardFieldOf(QByteArrayView name)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (name.compare(kFieldNames[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool isMimeStructureField(QByteArrayView name)
{
    for (const char* n : {"MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Content-Disposition", "Content-ID"})
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

MailMessage::MailMessage()
{
    initGMime();
}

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
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    // Only the header block is read, piece by piece: large messages list as
    // fast as small ones.
    if (!readHeaderFileLines(f, listing ? listingLine : nullptr, &m_raw)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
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

bool MailMessage::loadWhole(const QString& path, QString* error)
{
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    parseWhole(f.readAll());
    return true;
}

namespace {

bool isBodyType(const QString& type)
{
    return type == u"text/plain" || type == u"text/html";
}

// Text parts of one kind that follow each other in a message (a text and a list
// footer) are one text, a blank line between them.
void appendText(QString& text, const QString& more)
{
    if (more.isEmpty())
        return;
    if (!text.isEmpty())
        text += text.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
    text += more;
}

// The boundary of a multipart Content-Type value; empty for any other.
QByteArray partsBoundary(const QByteArray& contentType)
{
    if (contentType.isEmpty() || !contentTypeReadable(contentType))
        return {};
    GRef<GMimeContentType> t(g_mime_content_type_parse(parserOptions(), contentType.constData()));
    if (!t.get() || g_ascii_strcasecmp(g_mime_content_type_get_media_type(t.get()), "multipart") != 0)
        return {};
    const char* b = g_mime_content_type_get_parameter(t.get(), "boundary");
    return b ? QByteArray(b) : QByteArray();
}

// Which of the open boundaries a line delimits ("--B" or the closing "--B--",
// blanks after either): its depth, or -1.
qsizetype delimiterDepth(QByteArrayView line, const QList<QByteArray>& open, bool* closing)
{
    if (!line.startsWith("--"))
        return -1;
    for (qsizetype d = open.size() - 1; d >= 0; --d) {
        const QByteArray& b = open[d];
        if (!line.sliced(2).startsWith(b))
            continue;
        QByteArrayView rest = line.sliced(2 + b.size());
        *closing = rest.startsWith("--");
        if (*closing)
            rest = rest.sliced(2);
        if (onlyBlanks(rest))
            return d;
    }
    return -1;
}

// Where a part's header block ends at a line that is no field, with no empty
// line before it: the library would drop that line, and every line up to the
// next empty one, as header. The offsets (into body, the top part's body) where
// an empty line goes in so that such a line begins the part's text.
QList<qsizetype> partHeaderBreaks(QByteArrayView body, const QByteArray& boundary)
{
    constexpr qsizetype kMaxDepth = 1024; // the library's own nesting bound
    QList<qsizetype> breaks;
    if (boundary.isEmpty())
        return breaks;
    QList<QByteArray> open{boundary};
    bool inHeader = false;
    bool sawField = false;
    bool inType = false;
    QByteArray type;
    for (qsizetype pos = 0; pos < body.size() && !open.isEmpty();) {
        qsizetype end = body.indexOf('\n', pos);
        const qsizetype next = end < 0 ? body.size() : end + 1;
        if (end < 0)
            end = body.size();
        if (end > pos && body[end - 1] == '\r')
            --end;
        const QByteArrayView line = body.sliced(pos, end - pos);
        bool closing = false;
        if (const qsizetype d = delimiterDepth(line, open, &closing); d >= 0) {
            open.resize(closing ? d : d + 1);
            inHeader = !closing;
            sawField = inType = false;
            type.clear();
        } else if (inHeader) {
            const bool blank = onlyBlanks(line);
            if (!blank && (line[0] == ' ' || line[0] == '\t') && sawField) {
                if (inType)
                    type += line;
            } else if (!blank && isFieldLine(line)) {
                sawField = true;
                inType = type.isEmpty() && sameName(fieldNameOf(line), "Content-Type");
                if (inType)
                    type = line.sliced(line.indexOf(':') + 1).toByteArray();
            } else {
                if (!line.isEmpty())
                    breaks << pos;
                inHeader = false;
                if (const QByteArray inner = partsBoundary(type.trimmed()); !inner.isEmpty() && open.size() < kMaxDepth)
                    open << inner;
            }
        }
        pos = next;
    }
    return breaks;
}

} // namespace

QDateTime MailMessage::HeaderDate(const QByteArray& headerBlock)
{
    const QByteArray date = firstFieldValue(splitHeaderBlock(headerBlock), "Date");
    return date.isEmpty() ? QDateTime() : decodeDate(date);
}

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
        if (first.contains(name))
            continue;
        QByteArray v = m_raw[i].mid(m_raw[i].indexOf(':') + 1);
        while (i + 1 < m_raw.size() && isContinuation(m_raw[i + 1]))
            v += m_raw[++i];
        first.insert(name, v.trimmed());
    }
    GMimeParserOptions* options = parserOptions();
    // The declared charset first: raw 8-bit text in the other fields is read by it.
    const QByteArray ct = first.value("content-type");
    if (!ct.isEmpty() && !contentTypeReadable(ct)) {
        m_contentType = QStringLiteral("text/plain");
    } else if (!ct.isEmpty()) {
        GMimeContentType* type = g_mime_content_type_parse(options, ct.constData());
        if (type) {
            m_contentType = takeGString(g_mime_content_type_get_mime_type(type)).toLower();
            m_charset = fromUtf8(g_mime_content_type_get_parameter(type, "charset"));
            g_object_unref(type);
        }
    }
    const QByteArray declared = m_charset.toLatin1();
    m_from = parseAddresses(first.value("from"), declared).value(0);
    const QByteArray subject = first.value("subject");
    m_subject = subject.isEmpty() ? QString() : decodeHeaderText(subject, declared);
    m_undecoded = Undecoded{first.value("sender"), first.value("to"),       first.value("cc"),
                            first.value("bcc"),    first.value("reply-to"), first.value("organization"), declared};
    m_date = decodeDate(first.value("date"));
    m_messageId = QString::fromUtf8(first.value("message-id"));
    m_references = QString::fromUtf8(first.value("references"));

    m_priority = 2;
    const QByteArray xp = first.value("x-priority");
    const QByteArray ms = (first.value("x-msmail-priority") + first.value("importance")).toLower();
    if (!xp.isEmpty() && xp.at(0) >= '1' && xp.at(0) <= '5')
        m_priority = xp.at(0) - '1';
    else if (ms.contains("high"))
        m_priority = 1;
    else if (ms.contains("low"))
        m_priority = 3;
}

void MailMessage::parseWhole(const QByteArray& bytes)
{
    qsizetype bodyStart = 0;
    bool clean = true;
    QList<QByteArray> raw = splitHeaderBlock(bytes, &bodyStart, &clean);
    if (m_changed == 0 && !raw.isEmpty() && raw == m_raw) {
        // The header block parsed just before (TOP ahead of RETR): its fields stand.
        m_body.clear();
        m_textParts.clear();
        m_attachments.clear();
        m_hasParts = false;
    } else {
        clear();
        m_raw = std::move(raw);
        parseStandardFields();
    }
    const QByteArrayView body = QByteArrayView(bytes).sliced(bodyStart);
    const QList<qsizetype> breaks = partHeaderBreaks(body, partsBoundary(firstFieldValue(m_raw, "Content-Type")));
    GRef<GMimeMessage> msg;
    if (clean && breaks.isEmpty()) {
        msg.p = parseMessage(bytes);
    } else {
        // A header ended where the library would not end it (a line of blanks, a
        // line that is no field): it is given the blocks as we read them.
        QByteArray normalized;
        normalized.reserve(bytes.size() + 2 * breaks.size() + 4096);
        if (clean) {
            normalized += QByteArrayView(bytes).first(bodyStart);
        } else {
            for (const QByteArray& l : std::as_const(m_raw))
                normalized += l + "\r\n";
            normalized += "\r\n";
        }
        qsizetype from = 0;
        for (qsizetype at : breaks) {
            normalized += body.sliced(from, at - from);
            normalized += at >= 2 && body[at - 2] == '\r' ? "\r\n" : "\n";
            from = at;
        }
        normalized += body.sliced(from);
        msg.p = parseMessage(normalized);
    }
    if (!msg.get())
        return;
    GMimeObject* top = g_mime_message_get_mime_part(msg.get());
    if (!top)
        return;
    const QByteArray declared = m_charset.toLatin1();

    // Text parts of one kind in a row join; a part of another kind in between starts a new one.
    const auto addText = [&](const QString& type, const QString& text) {
        if (type == u"text/plain") {
            for (TextPart& t : m_textParts) {
                if (t.mimeType == type) {
                    appendText(t.text, text);
                    return;
                }
            }
        }
        m_textParts.append({type, text});
    };
    std::function<void(GMimeObject*, bool)> walk = [&](GMimeObject* obj, bool inside) {
        if (GMIME_IS_MULTIPART(obj)) {
            const int n = g_mime_multipart_get_count(GMIME_MULTIPART(obj));
            if (n == 0) {
                // Its boundary never came: what it holds is text, not lost.
                const QString text = DecodeText(QByteArray(g_mime_multipart_get_prologue(GMIME_MULTIPART(obj))));
                if (inside)
                    addText(QStringLiteral("text/plain"), text);
                else
                    m_body = text;
                return;
            }
            m_hasParts = true;
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(GMIME_MULTIPART(obj), i), true);
            return;
        }
        if (GMIME_IS_MESSAGE_PART(obj)) {
            // An attached message is an attachment: its own bytes, as received.
            m_hasParts = true;
            Attachment a;
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            if (inner) {
                char* s = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
                a.data = QByteArray(s ? s : "");
                g_free(s);
            }
            QString name = partParameter(obj, "Content-Disposition", "filename", declared);
            if (name.isEmpty())
                name = partParameter(obj, "Content-Type", "name", declared);
            if (name.isEmpty() && inner) {
                GMimeHeader* h = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(inner)), "Subject");
                QByteArray subject(h && g_mime_header_get_raw_value(h) ? g_mime_header_get_raw_value(h) : "");
                subject = subject.trimmed();
                name = subject.isEmpty() ? QString() : decodeHeaderText(subject, declared) + QStringLiteral(".eml");
            }
            a.fileName = SafeFileName(name.isEmpty() ? QStringLiteral("message.eml") : name);
            a.contentType = QStringLiteral("message/rfc822");
            m_attachments.append(a);
            return;
        }
        if (!GMIME_IS_PART(obj))
            return;
        GMimePart* part = GMIME_PART(obj);
        const QString type = mimeTypeOf(obj);
        const char* partCharset = g_mime_object_get_content_type_parameter(obj, "charset");
        const QByteArrayView nameCharset = partCharset && *partCharset ? QByteArrayView(partCharset) : QByteArrayView(declared);
        // The library finds the name; its words are decoded again by our decoder.
        QString filename;
        if (g_mime_part_get_filename(part)) {
            filename = partParameter(obj, "Content-Disposition", "filename", nameCharset);
            if (filename.isEmpty())
                filename = partParameter(obj, "Content-Type", "name", nameCharset);
        }
        GMimeContentDisposition* disp = g_mime_object_get_content_disposition(obj);
        const bool attachmentDisposition = disp && g_mime_content_disposition_is_attachment(disp);
        // Only plain text and HTML are bodies: a calendar or the headers of a bounce are files.
        if (isBodyType(type) && filename.isEmpty() && !attachmentDisposition) {
            if (inside)
                addText(type, partText(part));
            else
                m_body = partText(part);
            return;
        }
        m_hasParts = true;
        Attachment a;
        a.data = decodedContent(part);
        a.contentType = type;
        a.contentId = fromUtf8(g_mime_part_get_content_id(part));
        a.fileName = filename.isEmpty() ? unnamedPartName(type, a.contentId) : SafeFileName(filename);
        m_attachments.append(a);
    };
    walk(top, false);
    makeNamesDistinct(m_attachments);
}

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
void MailMessage::setSender(const MailAddress& a) { decodeLazy(); m_sender = a; markChanged(Field::Sender); }
void MailMessage::setTo(const MailAddressList& l) { decodeLazy(); m_to = l; markChanged(Field::To); }
void MailMessage::setCc(const MailAddressList& l) { decodeLazy(); m_cc = l; markChanged(Field::Cc); }
void MailMessage::setReplyTo(const MailAddressList& l) { decodeLazy(); m_replyTo = l; markChanged(Field::ReplyTo); }
void MailMessage::setSubject(const QString& s) { m_subject = s; markChanged(Field::Subject); }
void MailMessage::setDate(const QDateTime& d) { m_date = d; markChanged(Field::Date); }
void MailMessage::setOrganization(const QString& s) { decodeLazy(); m_organization = s; markChanged(Field::Organization); }
void MailMessage::setMessageId(const QString& id) { m_messageId = id; }
void MailMessage::setReferences(const QString& s) { m_references = s; markChanged(Field::References); }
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
    const QByteArray wanted = name.toLatin1();
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        if (isContinuation(m_raw[i]) || !sameName(fieldNameOf(m_raw[i]), wanted))
            continue;
        QByteArray v = m_raw[i].mid(m_raw[i].indexOf(':') + 1);
        while (i + 1 < m_raw.size() && isContinuation(m_raw[i + 1]))
            v += m_raw[++i];
        return QString::fromUtf8(v).trimmed();
    }
    return {};
}

void MailMessage::setField(const QString& name, const QString& value)
{
    const QByteArray wanted = name.toLatin1();
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        if (isContinuation(m_raw[i]) || !sameName(fieldNameOf(m_raw[i]), wanted))
            continue;
        m_raw[i] = fieldNameOf(m_raw[i]).toByteArray() + ": " + value.toUtf8(); // the name keeps its spelling
        while (i + 1 < m_raw.size() && isContinuation(m_raw[i + 1]))
            m_raw.removeAt(i + 1);
        return;
    }
    m_raw.append(name.toUtf8() + ": " + value.toUtf8());
}

void MailMessage::addField(const QString& name, const QString& value)
{
    m_raw.append(name.toUtf8() + ": " + value.toUtf8());
}

void MailMessage::removeField(const QString& name)
{
    const QByteArray wanted = name.toLatin1();
    for (qsizetype i = 0; i < m_raw.size();) {
        if (!isContinuation(m_raw[i]) && sameName(fieldNameOf(m_raw[i]), wanted)) {
            m_raw.removeAt(i);
            while (i < m_raw.size() && isContinuation(m_raw[i]))
                m_raw.removeAt(i);
        } else {
            ++i;
        }
    }
}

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
    case Field::References: value = m_references.toUtf8(); break;
    case Field::Priority: value = QByteArray::number(m_priority + 1); break;
    case Field::ContentType:
        value = m_contentType.toLatin1();
        if (!m_charset.isEmpty())
            value += "; charset=\"" + m_charset.toLatin1() + '"';
        break;
    }
    if (value.isEmpty())
        return {};
    return {QByteArray(kFieldNames[static_cast<int>(f)]) + ": " + value};
}

QList<QByteArray> MailMessage::headerLines(bool whole) const
{
    QList<QByteArray> out;
    unsigned written = 0;
    bool hasDate = false;
    for (qsizetype i = 0; i < m_raw.size();) {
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
            if (!(written & (1u << f)))
                out += formattedField(static_cast<Field>(f));
            written |= 1u << f;
        } else {
            for (qsizetype j = i; j < end; ++j)
                out += m_raw[j];
        }
        i = end;
    }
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
