#include "mime/MailMessage.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/Charsets.h"
#include "mime/GMimeSupport.h"
#include "mime/HeaderBlock.h"
#include "mime/HeaderFields.h"
#include "mime/HeaderText.h"
#include "mime/PartNames.h"
#include "mime/TransferDecoding.h"

#include "util/TextCodec.h"

#include <QFile>

#include <functional>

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

bool MailMessage::loadWhole(const QString& path, QString* error)
{
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatMsg(sCannotRead, {path, f.errorString()});
        return false;
    }
    parseWhole(f.readAll());
    return true;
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

} // namespace mirelo
