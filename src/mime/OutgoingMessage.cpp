#include "mime/MailMessage.h"

#include "mime/GMimeSupport.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    // back as these very lines goes that way; any other keeps its bytes in base64.
    // (Written again the lines end in LF, whichever end the file had.)
    GMimeMessage* parsed = parseMessage(out);
    char* again = parsed ? g_mime_object_to_string(GMIME_OBJECT(parsed), nullptr) : nullptr;
    const bool same = again && QByteArrayView(again) == QByteArrayView(QByteArray(out).replace("\r\n", "\n"));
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

// The stream an attachment's bytes are read from as the part is written: its
// data, or its file (only the stretch that holds it); null when the file
// cannot be opened (error names it).
GMimeDataWrapper* attachmentContent(const Attachment& a, QString* error)
{
    if (!a.inFile()) {
        GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(a.data.constData(), static_cast<size_t>(a.data.size())));
        return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT);
    }
    const int fd = ::open(QFile::encodeName(a.filePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = FormatMsg(sCannotRead, {a.filePath, QString::fromLocal8Bit(std::strerror(errno))});
        return nullptr;
    }
    const gint64 end = a.fileLength >= 0 ? a.fileStart + a.fileLength : -1;
    if (a.fileEncoding == FileEncoding::Decoded) {
        // Content from a file always goes out base64 (makeAttachmentPart):
        // given encoded, the library copies it instead of filtering it twice.
        GRef<GMimeStream> stream(base64FileStreamNew(fd, a.fileStart, end));
        return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_BASE64);
    }
    GRef<GMimeStream> stream(fileReadStreamNew(fd, a.fileStart, end));
    const GMimeContentEncoding encoding = a.fileEncoding == FileEncoding::Base64 ? GMIME_CONTENT_ENCODING_BASE64
        : a.fileEncoding == FileEncoding::QuotedPrintable                         ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                                                                                  : GMIME_CONTENT_ENCODING_DEFAULT;
    return g_mime_data_wrapper_new_with_stream(stream.get(), encoding);
}

// contentId: empty for a file the text does not show, which goes out as an
// attachment; a picture the HTML shows goes inline under its id.
GMimeObject* makeAttachmentPart(const Attachment& a, const QString& contentId, QString* error)
{
    // A part read with a type it did not hold (a broken multipart header) goes
    // out as the file it was kept as: under its own type it would read back as
    // something else, and its bytes would be lost.
    QString type = a.contentType;
    if (!leafType(type))
        type = QMimeDatabase().mimeTypeForFile(a.fileName, QMimeDatabase::MatchExtension).name();
    const bool message = type.compare(u"message/rfc822", Qt::CaseInsensitive) == 0;
    // An attached message small enough is looked at whole (it may go as lines);
    // a big one goes base64 from its file.
    Attachment held;
    const bool small = !a.inFile() || (message && QFileInfo(a.filePath).size() <= MailMessage::kParsedInMemory);
    if (a.inFile() && small) {
        held.data.clear();
        if (!AttachmentBytes(a, &held.data, error))
            return nullptr;
    }
    const QByteArray& data = a.inFile() ? held.data : a.data;
    QByteArray content;
    bool eightBit = false;
    const bool asIs = message && small && messageAsIs(data, &content, &eightBit);
    GRef<GMimeDataWrapper> wrapper(nullptr);
    if (asIs) {
        Attachment lines;
        lines.data = content;
        wrapper.p = attachmentContent(lines, error);
    } else {
        wrapper.p = attachmentContent(a.inFile() && small ? held : a, error);
    }
    if (!wrapper.get())
        return nullptr;
    const QByteArray major = type.section(u'/', 0, 0).toLatin1();
    const QByteArray minor = type.section(u'/', 1).toLatin1();
    GMimePart* part = g_mime_part_new_with_type(major.constData(), minor.constData());
    g_mime_part_set_filename(part, a.fileName.toUtf8().constData());
    g_mime_object_set_disposition(GMIME_OBJECT(part),
                                  contentId.isEmpty() ? GMIME_DISPOSITION_ATTACHMENT : GMIME_DISPOSITION_INLINE);
    if (!contentId.isEmpty())
        g_mime_part_set_content_id(part, contentId.toLatin1().constData());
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

// The places of the whole "cid:" references to an id, written as it or
// percent-encoded: "cid:a.png" is not the start of "cid:a.png.gif".
template<typename Visit>
void eachContentIdReference(const QString& html, const QString& id, Visit visit)
{
    for (const QString& written : {id, QString::fromLatin1(QUrl::toPercentEncoding(id))}) {
        const QString ref = QStringLiteral("cid:") + written;
        for (qsizetype at = html.indexOf(ref, 0, Qt::CaseInsensitive); at >= 0; at = html.indexOf(ref, at + 1, Qt::CaseInsensitive)) {
            const qsizetype end = at + ref.size();
            if (end >= html.size() || QStringView(u"\"') \t\r\n>").contains(html.at(end)))
                if (!visit(at, written))
                    return;
        }
    }
}

bool refersTo(const QString& html, const QString& id)
{
    bool found = false;
    eachContentIdReference(html, id, [&](qsizetype, const QString&) {
        found = true;
        return false;
    });
    return found;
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

namespace {

// The MIME body of a message (its parts over the attachments' data and files);
// null when an attachment's file cannot be opened.
GMimeObject* mimeBody(const MailMessage& m, QString* error)
{
    // The text section: one body, or the text parts as alternatives (plain first).
    QList<TextPart> texts = m.textParts();
    if (texts.isEmpty()) {
        const QString type = m.contentType().startsWith(u"text/") ? m.contentType() : QStringLiteral("text/plain");
        if (!m.body().isEmpty() || m.attachments().isEmpty())
            texts.append({type, m.body()});
    }
    QStringList contentIds;
    for (const Attachment& a : m.attachments()) {
        // Only what the page shows keeps its id; every other file is an attachment.
        bool shown = false;
        for (const TextPart& t : texts)
            shown = shown || (t.mimeType == u"text/html" && !a.contentId.isEmpty() && refersTo(t.text, a.contentId));
        contentIds.append(shown ? outgoingContentId(a.contentId) : QString());
        if (shown && contentIds.back() != a.contentId)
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
    if (m.attachments().isEmpty())
        return textSection;
    GRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    if (textSection) {
        g_mime_multipart_add(mixed.get(), textSection);
        g_object_unref(textSection);
    }
    for (qsizetype i = 0; i < m.attachments().size(); ++i) {
        GRef<GMimeObject> p(makeAttachmentPart(m.attachments()[i], contentIds[i], error));
        if (!p.get())
            return nullptr;
        g_mime_multipart_add(mixed.get(), p.get());
    }
    GMimeObject* top = GMIME_OBJECT(mixed.get());
    mixed.p = nullptr;
    return top;
}

} // namespace

QByteArray MailMessage::toBytes(bool* ok, QString* error) const
{
    // Made by writeTo, so the two never differ.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool written = writeTo(&buffer, error);
    if (ok)
        *ok = written;
    return written ? bytes : QByteArray();
}

bool MailMessage::writeTo(QIODevice* out, QString* error) const
{
    QString why;
    GRef<GMimeObject> top(mimeBody(*this, &why));
    if (!top.get()) {
        if (error)
            *error = why;
        return false;
    }
    QByteArray head;
    for (const QByteArray& l : headerLines(true))
        head += l + "\r\n";
    head += "MIME-Version: 1.0\r\n";
    GRef<GMimeStream> stream(deviceStreamNew(out));
    const bool headWritten = out->write(head) == head.size();
    if (headWritten && g_mime_object_write_to_stream(top.get(), formatOptions(), stream.get()) >= 0
        && g_mime_stream_flush(stream.get()) == 0)
        return true;
    if (!error)
        return false;
    if (!headWritten || deviceStreamFailed(stream.get())) {
        const auto* file = qobject_cast<QFileDevice*>(out);
        *error = FormatMsg(sCannotWrite, {file ? file->fileName() : QString(), out->errorString()});
    } else {
        // The device took everything given: an attachment's file failed us.
        QStringList files;
        for (const Attachment& a : m_attachments)
            if (a.inFile())
                files << a.filePath;
        *error = FormatMsg(sCannotRead, {files.join(QStringLiteral(", ")), QString::fromLocal8Bit(std::strerror(errno))});
    }
    return false;
}

} // namespace mirelo
