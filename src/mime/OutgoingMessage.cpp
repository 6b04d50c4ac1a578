#include "mime/MailMessage.h"

#include "mime/GMimeSupport.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QCryptographicHash>
#include <QFileDevice>
#include <QMimeDatabase>
#include <QUrl>

namespace mirelo {

using namespace mime;

namespace {

QString normalizeNewlines(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

GMimeObject* makeTextPart(const QString& mimeType, const QString& text)
{
    const QString sub = mimeType.section(u'/', 1);
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(sub.isEmpty() ? "plain" : sub.toLatin1().constData());
    // Always UTF-8: the text is given as bytes so the library does not pick a narrower charset.
    const QByteArray bytes = normalizeNewlines(text).toUtf8();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), wrapper.get());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

// An attached message goes out as it is (RFC 2046 allows it no other encoding than
// 7bit or 8bit here), its lines ended by CR LF. Bytes no mail transport carries
// that way (NUL, a line over 998 bytes) keep base64 rather than be broken.
bool messageAsIs(const QByteArray& data, QByteArray* lines, bool* eightBit)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 32 + 2);
    *eightBit = false;
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\0')
            return false;
        if (c == '\r' || c == '\n') {
            if (c == '\r') {
                if (i + 1 >= data.size() || data[i + 1] != '\n')
                    return false; // a lone CR is no line end: the bytes go out base64, kept as they are
                ++i;
            }
            out += "\r\n";
            lineLength = 0;
            continue;
        }
        if (++lineLength > 998)
            return false;
        *eightBit = *eightBit || static_cast<unsigned char>(c) >= 0x80;
        out += c;
    }
    // Sent as lines, the message is read back by parsing it: only one that reads
    // back as these very bytes goes that way; any other keeps its bytes in base64.
    GMimeMessage* parsed = parseMessage(out);
    char* again = parsed ? g_mime_object_to_string(GMIME_OBJECT(parsed), nullptr) : nullptr;
    const bool same = again && QByteArrayView(again) == QByteArrayView(data);
    g_free(again);
    if (parsed)
        g_object_unref(parsed);
    if (!same)
        return false;
    *lines = std::move(out);
    return true;
}

// Whether a type can head a part holding an attachment's bytes as they are: two
// tokens, and no type that reads back as parts or as a message in pieces.
bool leafType(const QString& type)
{
    const qsizetype slash = type.indexOf(u'/');
    if (slash <= 0 || slash == type.size() - 1)
        return false;
    for (qsizetype i = 0; i < type.size(); ++i) {
        const char16_t c = type.at(i).unicode();
        if (i != slash && (c <= 0x20 || c >= 0x7F || QStringView(u"()<>@,;:\\\"/[]?=").contains(QChar(c))))
            return false;
    }
    const QStringView major = QStringView(type).first(slash);
    if (major.compare(u"multipart", Qt::CaseInsensitive) == 0)
        return false;
    return major.compare(u"message", Qt::CaseInsensitive) != 0
        || type.compare(u"message/rfc822", Qt::CaseInsensitive) == 0;
}

GMimeObject* makeAttachmentPart(const Attachment& a, const QString& contentId)
{
    // A part read with a type it did not hold (a broken multipart header) goes
    // out as the file it was kept as: under its own type it would read back as
    // something else, and its bytes would be lost.
    QString type = a.contentType;
    if (!leafType(type))
        type = QMimeDatabase().mimeTypeForFile(a.fileName, QMimeDatabase::MatchExtension).name();
    const QByteArray major = type.section(u'/', 0, 0).toLatin1();
    const QByteArray minor = type.section(u'/', 1).toLatin1();
    GMimePart* part = g_mime_part_new_with_type(major.constData(), minor.constData());
    g_mime_part_set_filename(part, a.fileName.toUtf8().constData());
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_INLINE);
    if (!contentId.isEmpty())
        g_mime_part_set_content_id(part, contentId.toLatin1().constData());
    QByteArray content;
    bool eightBit = false;
    const bool asIs = type.compare(u"message/rfc822", Qt::CaseInsensitive) == 0 && messageAsIs(a.data, &content, &eightBit);
    const QByteArray& bytes = asIs ? content : a.data;
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, !asIs ? GMIME_CONTENT_ENCODING_BASE64
                                                 : (eightBit ? GMIME_CONTENT_ENCODING_8BIT : GMIME_CONTENT_ENCODING_7BIT));
    return GMIME_OBJECT(part);
}

// The Content-ID an attachment goes out with: ASCII, as a header must be. An id
// that is not (a file name in Cyrillic) is replaced by a stable ASCII one.
QString outgoingContentId(const QString& id)
{
    bool plain = true;
    for (QChar c : id)
        plain = plain && c.unicode() > 0x20 && c.unicode() < 0x7F && !QStringView(u"<>\"\\()").contains(c);
    if (plain)
        return id;
    QString ascii;
    for (QChar c : id)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_')
            ascii += c;
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QString::fromLatin1(hash) + (ascii.startsWith(u'.') ? QString() : QStringLiteral("-")) + ascii.right(40);
}

// The "cid:" references of an HTML text to an id, written as it or percent-encoded,
// turned to another id.
void replaceContentIdReferences(QString& html, const QString& from, const QString& to)
{
    for (const QString& written : {from, QString::fromLatin1(QUrl::toPercentEncoding(from))}) {
        const QString ref = QStringLiteral("cid:") + written;
        for (qsizetype at = html.indexOf(ref, 0, Qt::CaseInsensitive); at >= 0; at = html.indexOf(ref, at, Qt::CaseInsensitive)) {
            const qsizetype end = at + ref.size();
            // Only the whole reference: "cid:a.png" is not the start of "cid:a.png.gif".
            if (end < html.size() && !QStringView(u"\"') \t\r\n>").contains(html.at(end))) {
                at = end;
                continue;
            }
            html.replace(at + 4, written.size(), to);
            at += 4 + to.size();
        }
    }
}

} // namespace

QByteArray MailMessage::toBytes() const
{
    // The text section: one body, or the text parts as alternatives (plain first).
    QList<TextPart> texts = m_textParts;
    if (texts.isEmpty()) {
        const QString type = m_contentType.startsWith(u"text/") ? m_contentType : QStringLiteral("text/plain");
        if (!m_body.isEmpty() || m_attachments.isEmpty())
            texts.append({type, m_body});
    }
    QStringList contentIds;
    for (const Attachment& a : m_attachments) {
        contentIds.append(outgoingContentId(a.contentId));
        if (contentIds.back() != a.contentId)
            for (TextPart& t : texts)
                if (t.mimeType == u"text/html")
                    replaceContentIdReferences(t.text, a.contentId, contentIds.back());
    }
    std::stable_sort(texts.begin(), texts.end(), [](const TextPart& a, const TextPart& b) {
        return a.mimeType == u"text/plain" && b.mimeType != u"text/plain";
    });
    GMimeObject* textSection = nullptr;
    if (texts.size() == 1) {
        textSection = makeTextPart(texts.front().mimeType, texts.front().text);
    } else if (texts.size() > 1) {
        GMimeMultipart* alt = g_mime_multipart_new_with_subtype("alternative");
        for (const TextPart& t : texts) {
            GRef<GMimeObject> p(makeTextPart(t.mimeType, t.text));
            g_mime_multipart_add(alt, p.get());
        }
        textSection = GMIME_OBJECT(alt);
    }
    GMimeObject* top = textSection;
    if (!m_attachments.isEmpty()) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        if (textSection) {
            g_mime_multipart_add(mixed, textSection);
            g_object_unref(textSection);
        }
        for (qsizetype i = 0; i < m_attachments.size(); ++i) {
            GRef<GMimeObject> p(makeAttachmentPart(m_attachments[i], contentIds[i]));
            g_mime_multipart_add(mixed, p.get());
        }
        top = GMIME_OBJECT(mixed);
    }
    QByteArray out;
    for (const QByteArray& l : headerLines(true))
        out += l + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    char* body = g_mime_object_to_string(top, formatOptions());
    out += body;
    g_free(body);
    g_object_unref(top);
    return out;
}

bool MailMessage::writeTo(QIODevice* out, QString* error) const
{
    const QByteArray bytes = toBytes();
    if (out->write(bytes) == bytes.size())
        return true;
    if (error) {
        const auto* file = qobject_cast<QFileDevice*>(out);
        *error = FormatMsg(sCannotWrite, {file ? file->fileName() : QString(), out->errorString()});
    }
    return false;
}

} // namespace mirelo
