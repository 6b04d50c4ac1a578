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
#include "util/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
// next empty one, as header. The offsets (into the top part's body) where an
// empty line goes in so that such a line begins the part's text. Given the
// body a line at a time.
class PartHeaderScan
{
public:
    explicit PartHeaderScan(const QByteArray& boundary)
    {
        if (!boundary.isEmpty())
            m_open << boundary;
    }
    bool done() const { return m_open.isEmpty(); }
    const QList<qsizetype>& breaks() const { return m_breaks; }
    // One line without its line end, starting at pos.
    void line(QByteArrayView line, qsizetype pos)
    {
        constexpr qsizetype kMaxDepth = 1024; // the library's own nesting bound
        bool closing = false;
        if (const qsizetype d = delimiterDepth(line, m_open, &closing); d >= 0) {
            m_open.resize(closing ? d : d + 1);
            m_inHeader = !closing;
            m_sawField = m_inType = false;
            m_type.clear();
        } else if (m_inHeader) {
            const bool blank = onlyBlanks(line);
            if (!blank && (line[0] == ' ' || line[0] == '\t') && m_sawField) {
                if (m_inType && m_type.size() < kMaxHeldType)
                    m_type += line;
            } else if (!blank && isFieldLine(line)) {
                m_sawField = true;
                m_inType = m_type.isEmpty() && sameName(fieldNameOf(line), "Content-Type");
                if (m_inType)
                    m_type = line.sliced(line.indexOf(':') + 1).toByteArray();
            } else {
                if (!line.isEmpty())
                    m_breaks << pos;
                m_inHeader = false;
                if (const QByteArray inner = partsBoundary(m_type.trimmed()); !inner.isEmpty() && m_open.size() < kMaxDepth)
                    m_open << inner;
            }
        }
    }
    // The lines of body (which starts at offset) up to its last line end, or to
    // its end when last; returns where the rest begins.
    qsizetype lines(QByteArrayView body, qsizetype offset, bool last)
    {
        qsizetype pos = 0;
        while (pos < body.size() && !done()) {
            if (!m_inHeader) {
                // Outside a part's header only a delimiter matters: lines that
                // start with no "--" are passed over a search for '-' at a time
                // (base64 holds none), not a line at a time.
                const qsizetype next = nextDashLine(body, pos, last);
                if (next < 0)
                    break;
                pos = next;
                if (pos >= body.size())
                    break;
            }
            qsizetype end = body.indexOf('\n', pos);
            if (end < 0 && !last)
                break;
            const qsizetype next = end < 0 ? body.size() : end + 1;
            if (end < 0)
                end = body.size();
            if (end > pos && body[end - 1] == '\r')
                --end;
            line(body.sliced(pos, end - pos), offset + pos);
            pos = next;
        }
        return done() ? body.size() : pos;
    }
    static constexpr qsizetype kMaxHeldType = 64 * 1024;

private:
    // From the line start pos: the start of the first line that begins with
    // "--" or cannot yet tell; the end of body when none is there and last;
    // -1 when the lines before the last line end hold none (pos is then past
    // them: where the rest begins).
    static qsizetype nextDashLine(QByteArrayView body, qsizetype& pos, bool last)
    {
        const char* const begin = body.data();
        const char* const end = begin + body.size();
        for (const char* d = begin + pos; (d = static_cast<const char*>(std::memchr(d, '-', end - d)));) {
            if (d == begin + pos || d[-1] == '\n') {
                if (d + 1 == end || d[1] == '-')
                    return d - begin;
            }
            ++d;
        }
        if (last)
            return body.size();
        const qsizetype lf = body.lastIndexOf('\n');
        if (lf >= pos)
            pos = lf + 1;
        return -1;
    }

    QList<QByteArray> m_open;
    QList<qsizetype> m_breaks;
    bool m_inHeader = false;
    bool m_sawField = false;
    bool m_inType = false;
    QByteArray m_type;
};

QList<qsizetype> partHeaderBreaks(QByteArrayView body, const QByteArray& boundary)
{
    PartHeaderScan scan(boundary);
    scan.lines(body, 0, true);
    return scan.breaks();
}

// The scan given a big file's body in pieces as they are read; a line longer
// than any header counts by its start only, so memory stays bounded.
class PartHeaderFeed
{
public:
    explicit PartHeaderFeed(const QByteArray& boundary) : m_scan(boundary) {}
    bool done() const { return m_scan.done(); }
    const QList<qsizetype>& breaks() const { return m_scan.breaks(); }
    qint64 fed() const { return m_restAt + m_rest.size(); }
    void add(QByteArrayView piece)
    {
        if (m_scan.done())
            return;
        if (m_longLine) {
            const qsizetype lf = piece.indexOf('\n');
            m_restAt += lf < 0 ? piece.size() : lf + 1;
            if (lf < 0)
                return;
            m_longLine = false;
            piece = piece.sliced(lf + 1);
        }
        m_rest += piece;
        take(false);
    }
    void finish() { take(true); }

private:
    static constexpr qsizetype kLongLine = 1 << 20;
    void take(bool last)
    {
        const qsizetype used = m_scan.lines(m_rest, m_restAt, last);
        m_restAt += used;
        m_rest.remove(0, used);
        if (!last && m_rest.size() >= kLongLine && !m_scan.done()) {
            m_scan.line(QByteArrayView(m_rest).first(PartHeaderScan::kMaxHeldType), m_restAt);
            const qsizetype lf = m_rest.indexOf('\n');
            m_restAt += lf < 0 ? m_rest.size() : lf + 1;
            m_longLine = lf < 0;
            m_rest.remove(0, lf < 0 ? m_rest.size() : lf + 1);
            if (!m_longLine)
                take(false);
        }
        if (m_scan.done())
            m_rest.clear();
    }
    PartHeaderScan m_scan;
    QByteArray m_rest;
    qsizetype m_restAt = 0; // body offset of m_rest
    bool m_longLine = false; // passing over the rest of a long line
};

// A file made for the time a message is read, removed with the last attachment
// that refers to it.
struct RemovedWhenDone {
    explicit RemovedWhenDone(const QString& p) : path(p) {}
    RemovedWhenDone(const RemovedWhenDone&) = delete;
    RemovedWhenDone& operator=(const RemovedWhenDone&) = delete;
    ~RemovedWhenDone()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    QString path;
};

FileEncoding fileEncodingOf(GMimeContentEncoding e, bool* known)
{
    *known = true;
    switch (e) {
    case GMIME_CONTENT_ENCODING_BASE64: return FileEncoding::Base64;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: return FileEncoding::QuotedPrintable;
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY: return FileEncoding::Decoded;
    default: break;
    }
    *known = false;
    return FileEncoding::Decoded;
}

// A part bigger than this, parsed from a file, stays there: a refers to its
// stretch of the file (false: the part is read as usual).
constexpr gint64 kPartKeptInFile = 256 * 1024;
bool keepInFile(GMimePart* part, const QString& file, const std::shared_ptr<const void>& keep, Attachment* a)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    bool known = false;
    const FileEncoding encoding = wrapper ? fileEncodingOf(g_mime_data_wrapper_get_encoding(wrapper), &known) : FileEncoding::Decoded;
    if (!stream || !known || !GMIME_IS_STREAM_FS(stream) || stream->bound_end < 0
        || stream->bound_end - stream->bound_start <= kPartKeptInFile)
        return false;
    a->filePath = file;
    a->fileStart = stream->bound_start;
    a->fileLength = stream->bound_end - stream->bound_start;
    a->fileEncoding = encoding;
    a->keepFile = keep;
    return true;
}

// An attached message of a message read from its file is written out beside
// it (its parts read from that file as they go), never made in memory; false
// when it cannot be (it is made in memory then).
bool writtenToFile(GMimeObject* inner, const QString& besides, Attachment* a)
{
    static int made = 0;
    const QString path = WholeFileTempPath(besides + QStringLiteral(".message.") + QString::number(++made));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    auto remover = std::make_shared<RemovedWhenDone>(path);
    GRef<GMimeStream> out(g_mime_stream_fs_new(fd));
    if (g_mime_object_write_to_stream(inner, nullptr, out.get()) < 0 || g_mime_stream_flush(out.get()) != 0)
        return false;
    *a = Attachment::FromFile(path);
    if (QFileInfo(path).size() <= kPartKeptInFile) {
        QByteArray bytes;
        const bool read = AttachmentBytes(*a, &bytes);
        *a = Attachment();
        a->data = bytes;
        return read;
    }
    a->keepFile = remover;
    return true;
}

} // namespace

bool MailMessage::loadWhole(const QString& path, QString* error, const QString& tempDir)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        clear();
        if (error)
            *error = FormatMsg(sCannotRead, {path, f.errorString()});
        return false;
    }
    if (f.size() > kParsedInMemory) {
        f.close();
        return loadBig(path, error, tempDir);
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        clear();
        if (error)
            *error = FormatMsg(sCannotRead, {path, f.errorString()});
        return false;
    }
    parseWhole(bytes);
    return true;
}

bool MailMessage::takeHeaderBlock(QList<QByteArray>&& raw)
{
    if (m_changed == 0 && !raw.isEmpty() && raw == m_raw) {
        // The header block parsed just before (TOP ahead of RETR): its fields stand.
        m_body.clear();
        m_textParts.clear();
        m_attachments.clear();
        m_hasParts = false;
        return true;
    }
    clear();
    m_raw = std::move(raw);
    parseStandardFields();
    return false;
}

bool MailMessage::loadBig(const QString& path, QString* error, const QString& tempDir)
{
    // Temporary names are made from a path in that folder.
    const QString besides = tempDir.isEmpty() ? path : QDir(tempDir).filePath(QFileInfo(path).fileName());
    QFile f(path);
    const auto failed = [&](const QFile& file) {
        clear();
        if (error)
            *error = FormatMsg(sCannotRead, {file.fileName(), file.errorString()});
        return false;
    };
    if (!f.open(QIODevice::ReadOnly))
        return failed(f);
    // The header block, read until its end is in.
    QByteArray head;
    qsizetype bodyStart = 0;
    bool clean = true;
    QList<QByteArray> raw;
    for (qint64 piece = kHeaderReadPiece;; piece = qMin<qint64>(piece * 2, 16 << 20)) {
        const QByteArray more = f.read(piece);
        if (f.error() != QFileDevice::NoError)
            return failed(f);
        head += more;
        raw = splitHeaderBlock(head, &bodyStart, &clean);
        if (bodyStart < head.size() || more.isEmpty() || head.size() >= kParsedInMemory)
            break;
    }
    takeHeaderBlock(std::move(raw));
    // Where the library would read a part's header otherwise than we do, the
    // file is copied with those lines mended and the copy parsed. Under a
    // clean header block the scan goes along with the library's own read of
    // the file, and the copy is made only when the scan finds such a line.
    PartHeaderFeed feed(partsBoundary(firstFieldValue(m_raw, "Content-Type")));
    const auto scanRest = [&] {
        if (!feed.done() && !f.seek(bodyStart + feed.fed()))
            return false;
        while (!feed.done()) {
            const QByteArray more = f.read(1 << 20);
            if (f.error() != QFileDevice::NoError)
                return false;
            if (more.isEmpty())
                break;
            feed.add(more);
        }
        feed.finish();
        return true;
    };
    // The parse of a file; false (error said) when it cannot be opened.
    const auto parseFile = [&](const QString& file, const mime::ReadObserver* observer, GRef<GMimeMessage>& msg) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            clear();
            if (error)
                *error = FormatMsg(sCannotRead, {file, QString::fromLocal8Bit(std::strerror(err))});
            return false;
        }
        GRef<GMimeStream> stream(fileReadStreamNew(fd, 0, -1, observer));
        GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        // Part contents stay substreams of the file, never read here.
        g_mime_parser_set_persist_stream(parser.get(), TRUE);
        msg.p = g_mime_parser_construct_message(parser.get(), parserOptions());
        return true;
    };
    if (clean) {
        const mime::ReadObserver alongside = [&](gint64 at, const char* data, size_t size) {
            const gint64 skip = qMax<gint64>(0, bodyStart - at);
            if (skip < static_cast<gint64>(size) && at + skip == bodyStart + feed.fed())
                feed.add(QByteArrayView(data + skip, static_cast<qsizetype>(size - skip)));
        };
        GRef<GMimeMessage> msg;
        if (!parseFile(path, &alongside, msg))
            return false;
        if (!scanRest())
            return failed(f);
        if (feed.breaks().isEmpty()) {
            f.close();
            readParts(msg.get(), path, {}, besides);
            return true;
        }
    } else if (!scanRest()) {
        return failed(f);
    }
    f.close();
    const QList<qsizetype> breaks = feed.breaks();
    static int made = 0;
    const QString parsed = WholeFileTempPath(besides + QStringLiteral(".parse.") + QString::number(++made));
    auto remover = std::make_shared<RemovedWhenDone>(parsed);
    {
        QFile in(path);
        QString why;
        const bool copied = in.open(QIODevice::ReadOnly) && WriteWholeFile(parsed, [&](QFile& out) {
            QByteArray header;
            if (clean) {
                header = in.read(bodyStart);
            } else {
                for (const QByteArray& l : std::as_const(m_raw))
                    header += l + "\r\n";
                header += "\r\n";
                in.seek(bodyStart);
            }
            if (out.write(header) != header.size())
                return false;
            qint64 from = bodyStart;
            QList<qsizetype> at = breaks;
            at.append(-1);
            QByteArray lastTwo;
            for (const qsizetype b : std::as_const(at)) {
                const qint64 until = b < 0 ? in.size() : bodyStart + b;
                for (qint64 left = until - from; left > 0;) {
                    const QByteArray piece = in.read(qMin<qint64>(left, 1 << 20));
                    if (piece.isEmpty() || out.write(piece) != piece.size())
                        return false;
                    left -= piece.size();
                    lastTwo = (lastTwo + piece).right(2);
                }
                from = until;
                if (b >= 0 && out.write(lastTwo == "\r\n" ? "\r\n" : "\n") < 0)
                    return false;
            }
            return true;
        }, &why);
        if (!copied) {
            // No room for the copy: read whole, as a small message is.
            remover->path.clear();
            if (!in.isOpen() && !in.open(QIODevice::ReadOnly))
                return failed(in);
            in.seek(0);
            const QByteArray bytes = in.readAll();
            if (in.error() != QFileDevice::NoError)
                return failed(in);
            parseWhole(bytes);
            return true;
        }
    }
    GRef<GMimeMessage> msg;
    if (!parseFile(parsed, nullptr, msg))
        return false;
    readParts(msg.get(), parsed, remover, besides);
    return true;
}

void MailMessage::parseWhole(const QByteArray& bytes)
{
    qsizetype bodyStart = 0;
    bool clean = true;
    takeHeaderBlock(splitHeaderBlock(bytes, &bodyStart, &clean));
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
    readParts(msg.get(), QString(), {}, QString());
}

void MailMessage::readParts(GMimeMessage* parsed, const QString& bigPartsFile, const std::shared_ptr<const void>& keep,
                            const QString& tempBesides)
{
    if (!parsed)
        return;
    GMimeObject* top = g_mime_message_get_mime_part(parsed);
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
            if (inner && (bigPartsFile.isEmpty() || !writtenToFile(GMIME_OBJECT(inner), tempBesides, &a))) {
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
        if (bigPartsFile.isEmpty() || !keepInFile(part, bigPartsFile, keep, &a))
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
