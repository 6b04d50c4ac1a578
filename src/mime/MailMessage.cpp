#include "mime/MailMessage.h"

#include "util/TextCodec.h"
#include "util/WholeFile.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSaveFile>

#include <gmime/gmime.h>
#include <iconv.h>

#include <array>
#include <functional>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirelo {

namespace {

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Converters to UTF-8, one per charset, opened once. glibc unloads a charset's
// module soon after the last converter for it is closed, and the library opens
// and closes one per decoded word: a fetch of mixed Cyrillic mail spent a quarter
// of its time loading modules. Held here, the modules stay loaded for good, and
// part texts are converted with them directly.
class Converters
{
public:
    static Converters& instance()
    {
        static Converters c;
        return c;
    }
    void hold(QByteArrayView charset)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        find(charset);
    }
    // The bytes in charset as UTF-8; false when iconv does not know the charset.
    // A byte that is not valid in the charset becomes "?".
    bool toUtf8(QByteArrayView charset, const QByteArray& in, QByteArray* out)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        const iconv_t cd = find(charset);
        if (cd == kNone)
            return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out->resize(in.size() * 2 + 16);
        char* inBuf = const_cast<char*>(in.constData());
        size_t inLeft = static_cast<size_t>(in.size());
        qsizetype done = 0;
        while (inLeft > 0) {
            char* outBuf = out->data() + done;
            size_t outLeft = static_cast<size_t>(out->size() - done);
            const size_t r = iconv(cd, &inBuf, &inLeft, &outBuf, &outLeft);
            done = outBuf - out->data();
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out->resize(out->size() * 2);
            } else {
                // EILSEQ, or EINVAL: a sequence cut off at the end.
                if (out->size() - done < 1)
                    out->resize(out->size() + 16);
                (*out)[done++] = '?';
                ++inBuf;
                --inLeft;
            }
        }
        char* outBuf = out->data() + done;
        size_t outLeft = static_cast<size_t>(out->size() - done);
        if (outLeft < 16) {
            out->resize(out->size() + 16);
            outBuf = out->data() + done;
            outLeft = static_cast<size_t>(out->size() - done);
        }
        iconv(cd, nullptr, nullptr, &outBuf, &outLeft); // the shift state back to its start
        out->resize(outBuf - out->data());
        return true;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    iconv_t find(QByteArrayView charset)
    {
        constexpr qsizetype kMaxHeld = 64;
        if (charset.isEmpty() || charset.size() > 64)
            return kNone;
        const QByteArray key = charset.toByteArray().toLower();
        const auto it = m_held.constFind(key);
        if (it != m_held.cend())
            return *it;
        if (m_held.size() >= kMaxHeld)
            return kNone;
        // A charset iconv does not know is remembered too, so it is not tried again.
        const iconv_t cd = iconv_open("UTF-8", g_mime_charset_iconv_name(key.constData()));
        m_held.insert(key, cd);
        return cd;
    }

    std::mutex m_lock;
    QHash<QByteArray, iconv_t> m_held;
};

void holdConverter(QByteArrayView charset)
{
    Converters::instance().hold(charset);
}

// The charsets named by the encoded words ("=?charset?Q?...?=") of a header text.
void holdEncodedWordCharsets(const QByteArray& text)
{
    for (qsizetype at = text.indexOf("=?"); at >= 0; at = text.indexOf("=?", at + 2)) {
        const qsizetype end = text.indexOf('?', at + 2);
        if (end < 0)
            return;
        QByteArrayView name(text.constData() + at + 2, end - at - 2);
        // RFC 2231 language suffix: "utf-8*en".
        if (const qsizetype star = name.indexOf('*'); star >= 0)
            name = name.first(star);
        holdConverter(name);
    }
}

// Owns a GObject reference.
template <typename T>
struct GRef {
    T* p = nullptr;
    explicit GRef(T* ptr = nullptr) : p(ptr) {}
    ~GRef() { if (p) g_object_unref(p); }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* get() const { return p; }
};

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString takeGString(char* s)
{
    const QString r = fromUtf8(s);
    g_free(s);
    return r;
}

GMimeParserOptions* parserOptions()
{
    static GMimeParserOptions* options = [] {
        initGMime();
        GMimeParserOptions* o = g_mime_parser_options_new();
        // Undeclared 8-bit header text from older Cyrillic mailers.
        const char* fallback[] = {"UTF-8", "windows-1251", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        holdConverter("windows-1251");
        return o;
    }();
    return options;
}

GMimeFormatOptions* formatOptions()
{
    static GMimeFormatOptions* options = [] {
        initGMime();
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

GMimeMessage* parseMessage(const QByteArray& bytes)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return g_mime_parser_construct_message(parser.get(), parserOptions());
}

// The header block: lines up to the first empty line, without their line ends.
QList<QByteArray> splitHeaderBlock(const QByteArray& bytes, qsizetype* bodyStart = nullptr)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = bytes.indexOf('\n', pos);
        const qsizetype next = end < 0 ? n : end + 1;
        if (end < 0)
            end = n;
        QByteArray line = bytes.mid(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = next;
        if (line.isEmpty())
            break;
        lines.append(line);
    }
    if (bodyStart)
        *bodyStart = pos;
    return lines;
}

bool isContinuation(const QByteArray& line)
{
    return !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
}

QByteArray fieldNameOf(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.left(colon).trimmed();
}

bool sameName(const QByteArray& a, const QString& b)
{
    return QString::fromLatin1(a).compare(b, Qt::CaseInsensitive) == 0;
}

MailAddressList toList(InternetAddressList* list)
{
    MailAddressList out;
    if (!list)
        return out;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            out += toList(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)));
        } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            out.append({fromUtf8(internet_address_get_name(ia)),
                        fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)))});
        }
    }
    return out;
}

QByteArray formatAddresses(const MailAddressList& list)
{
    initGMime();
    GRef<InternetAddressList> l(internet_address_list_new());
    for (const MailAddress& a : list) {
        InternetAddress* ia = internet_address_mailbox_new(a.name.isEmpty() ? nullptr : a.name.toUtf8().constData(),
                                                           a.address.toUtf8().constData());
        internet_address_list_add(l.get(), ia);
        g_object_unref(ia);
    }
    char* s = internet_address_list_to_string(l.get(), formatOptions(), TRUE);
    QByteArray r(s ? s : "");
    g_free(s);
    return r;
}

QByteArray encodeText(const QString& text)
{
    initGMime();
    char* s = g_mime_utils_header_encode_text(formatOptions(), text.toUtf8().constData(), nullptr);
    QByteArray r(s ? s : "");
    g_free(s);
    return r;
}

QDateTime fromGDateTime(GDateTime* dt)
{
    if (!dt)
        return {};
    const int offset = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(dt), Qt::OffsetFromUTC, offset);
}

QByteArray formatDate(const QDateTime& d)
{
    const int offset = d.offsetFromUtc();
    GTimeZone* tz = g_time_zone_new_offset(offset);
    GDateTime* utc = g_date_time_new_from_unix_utc(d.toSecsSinceEpoch());
    GDateTime* local = g_date_time_to_timezone(utc, tz);
    char* s = g_mime_utils_header_format_date(local);
    QByteArray r(s ? s : "");
    g_free(s);
    g_date_time_unref(local);
    g_date_time_unref(utc);
    g_time_zone_unref(tz);
    return r;
}

// RFC 2045 quoted-printable; an "=" that starts no escape stays as it is.
QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    QByteArray out;
    out.resize(in.size());
    char* o = out.data();
    const char* p = in.constData();
    const char* const end = p + in.size();
    while (p < end) {
        if (*p != '=') {
            *o++ = *p++;
            continue;
        }
        if (end - p >= 3 && hex(p[1]) >= 0 && hex(p[2]) >= 0) {
            *o++ = static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
            p += 3;
            continue;
        }
        // A soft line break: "=", maybe blanks, then the line end.
        const char* q = p + 1;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        if (q < end && *q == '\r')
            ++q;
        if (q == end || *q == '\n') {
            p = q < end ? q + 1 : q;
            continue;
        }
        *o++ = *p++;
    }
    out.resize(o - out.constData());
    return out;
}

// RFC 2045 base64; line ends, blanks and anything else outside the alphabet are
// skipped, "=" ends a group. Table driven: several times faster than Qt's.
QByteArray decodeBase64(const QByteArray& in)
{
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    QByteArray out;
    out.resize(in.size() / 4 * 3 + 3);
    char* o = out.data();
    quint32 bits = 0;
    int count = 0;
    // A group cut short (by "=" or by the end) keeps the whole bytes it holds.
    const auto partial = [&] {
        if (count == 2) {
            *o++ = static_cast<char>(bits >> 4);
        } else if (count == 3) {
            *o++ = static_cast<char>(bits >> 10);
            *o++ = static_cast<char>(bits >> 2);
        }
        bits = 0;
        count = 0;
    };
    const char* p = in.constData();
    const char* const end = p + in.size();
    while (p < end) {
        // Whole groups of four, the bulk of every line, without a test per character.
        if (count == 0) {
            while (end - p >= 4) {
                const int a = table[static_cast<unsigned char>(p[0])];
                const int b = table[static_cast<unsigned char>(p[1])];
                const int c = table[static_cast<unsigned char>(p[2])];
                const int d = table[static_cast<unsigned char>(p[3])];
                if ((a | b | c | d) < 0)
                    break;
                const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                *o++ = static_cast<char>(group >> 16);
                *o++ = static_cast<char>(group >> 8);
                *o++ = static_cast<char>(group);
                p += 4;
            }
            if (p == end)
                break;
        }
        const char c = *p++;
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0) {
            if (c == '=')
                partial();
            continue;
        }
        bits = (bits << 6) | static_cast<quint32>(v);
        if (++count == 4) {
            *o++ = static_cast<char>(bits >> 16);
            *o++ = static_cast<char>(bits >> 8);
            *o++ = static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    partial();
    out.resize(o - out.constData());
    return out;
}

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
    case GMIME_CONTENT_ENCODING_BASE64:
        return decodeBase64(encodedContent(wrapper));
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
    if (charset && *charset && GMIME_IS_TEXT_PART(part)) {
        if (!g_ascii_strcasecmp(charset, "utf-8") || !g_ascii_strcasecmp(charset, "us-ascii"))
            return QString::fromUtf8(bytes);
        if (!g_ascii_strcasecmp(charset, "iso-8859-1") || !g_ascii_strcasecmp(charset, "latin1"))
            return QString::fromLatin1(bytes); // the first 256 code points, byte for byte
        QByteArray utf8;
        if (Converters::instance().toUtf8(charset, bytes, &utf8))
            return QString::fromUtf8(utf8);
    }
    // No charset given, or one iconv does not know: UTF-8 when it is, else the
    // Cyrillic code page of older mailers.
    return DecodeText(bytes);
}

QString mimeTypeOf(GMimeObject* obj)
{
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    return ct ? takeGString(g_mime_content_type_get_mime_type(ct)).toLower() : QStringLiteral("text/plain");
}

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

GMimeObject* makeAttachmentPart(const Attachment& a)
{
    QString type = a.contentType;
    if (type.isEmpty() || !type.contains(u'/'))
        type = QMimeDatabase().mimeTypeForFile(a.fileName, QMimeDatabase::MatchExtension).name();
    const QByteArray major = type.section(u'/', 0, 0).toLatin1();
    const QByteArray minor = type.section(u'/', 1).toLatin1();
    GMimePart* part = g_mime_part_new_with_type(major.constData(), minor.constData());
    g_mime_part_set_filename(part, a.fileName.toUtf8().constData());
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_INLINE);
    if (!a.contentId.isEmpty())
        g_mime_part_set_content_id(part, a.contentId.toUtf8().constData());
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(a.data.constData(), static_cast<size_t>(a.data.size())));
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return GMIME_OBJECT(part);
}

const char* const kFieldNames[] = {"From", "Sender", "To", "Cc", "Reply-To", "Subject", "Date",
                                   "Organization", "Message-ID", "References", "X-Priority", "Content-Type"};
constexpr int kFieldCount = 12;

int standardFieldOf(const QByteArray& name)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (name.compare(kFieldNames[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool isMimeStructureField(const QByteArray& name)
{
    for (const char* n : {"MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Content-Disposition", "Content-ID"})
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString MailAddress::display() const
{
    if (name.isEmpty())
        return address;
    // A name with specials is quoted, so the list of addresses reads back as written.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool quote = false;
    for (QChar c : name)
        quote = quote || specials.contains(c);
    if (!quote)
        return name + QStringLiteral(" <") + address + u'>';
    QString n = name;
    n.replace(u'\\', QStringLiteral("\\\\"));
    n.replace(u'"', QStringLiteral("\\\""));
    return u'"' + n + QStringLiteral("\" <") + address + u'>';
}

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
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    // Only the header block is read: large messages list as fast as small ones.
    QByteArray bytes;
    while (!f.atEnd()) {
        bytes += f.read(16384);
        if (bytes.startsWith("\r\n") || bytes.startsWith("\n") || bytes.contains("\n\r\n") || bytes.contains("\n\n"))
            break;
    }
    parseHeaders(bytes);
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

QDateTime decodeDate(const QByteArray& value)
{
    if (value.isEmpty())
        return {};
    GDateTime* dt = g_mime_utils_header_decode_date(value.constData());
    const QDateTime date = fromGDateTime(dt);
    if (dt)
        g_date_time_unref(dt);
    return date;
}

} // namespace

QDateTime MailMessage::HeaderDate(const QByteArray& headerBlock)
{
    const QList<QByteArray> raw = splitHeaderBlock(headerBlock);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (isContinuation(raw[i]) || fieldNameOf(raw[i]).compare("Date", Qt::CaseInsensitive) != 0)
            continue;
        QByteArray v = raw[i].mid(raw[i].indexOf(':') + 1);
        while (i + 1 < raw.size() && isContinuation(raw[i + 1]))
            v += raw[++i];
        return decodeDate(v.trimmed());
    }
    return {};
}

void MailMessage::parseStandardFields()
{
    // Straight from the raw lines: no message object is built, which keeps the
    // listing of large folders close to the cost of reading their files.
    QHash<QByteArray, QByteArray> first;
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        holdEncodedWordCharsets(m_raw[i]);
        if (isContinuation(m_raw[i]))
            continue;
        const QByteArray name = fieldNameOf(m_raw[i]).toLower();
        if (name.isEmpty() || first.contains(name))
            continue;
        QByteArray v = m_raw[i].mid(m_raw[i].indexOf(':') + 1);
        while (i + 1 < m_raw.size() && isContinuation(m_raw[i + 1]))
            v += m_raw[++i];
        first.insert(name, v.trimmed());
    }
    GMimeParserOptions* options = parserOptions();
    auto addresses = [&](const char* name) {
        const QByteArray v = first.value(name);
        if (v.isEmpty())
            return MailAddressList();
        GRef<InternetAddressList> list(internet_address_list_parse(options, v.constData()));
        return toList(list.get());
    };
    auto text = [&](const char* name) {
        const QByteArray v = first.value(name);
        return v.isEmpty() ? QString() : takeGString(g_mime_utils_header_decode_text(options, v.constData()));
    };
    m_from = addresses("from").value(0);
    m_subject = text("subject");
    m_undecoded = Undecoded{first.value("sender"), first.value("to"),       first.value("cc"),
                            first.value("bcc"),    first.value("reply-to"), first.value("organization")};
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

    const QByteArray ct = first.value("content-type");
    if (!ct.isEmpty()) {
        GMimeContentType* type = g_mime_content_type_parse(options, ct.constData());
        if (type) {
            m_contentType = takeGString(g_mime_content_type_get_mime_type(type)).toLower();
            m_charset = fromUtf8(g_mime_content_type_get_parameter(type, "charset"));
            g_object_unref(type);
        }
    }
}

void MailMessage::parseWhole(const QByteArray& bytes)
{
    QList<QByteArray> raw = splitHeaderBlock(bytes);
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
    GRef<GMimeMessage> msg(parseMessage(bytes));
    if (!msg.get())
        return;
    GMimeObject* top = g_mime_message_get_mime_part(msg.get());
    if (!top)
        return;

    std::function<void(GMimeObject*, bool)> walk = [&](GMimeObject* obj, bool inside) {
        if (GMIME_IS_MULTIPART(obj)) {
            m_hasParts = true;
            const int n = g_mime_multipart_get_count(GMIME_MULTIPART(obj));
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
            const char* name = g_mime_object_get_content_disposition_parameter(obj, "filename");
            if (!name)
                name = g_mime_object_get_content_type_parameter(obj, "name");
            QString subject = inner ? fromUtf8(g_mime_message_get_subject(inner)) : QString();
            a.fileName = SafeFileName(name ? QString::fromUtf8(name)
                                           : (subject.isEmpty() ? QStringLiteral("message") : subject) + QStringLiteral(".eml"));
            a.contentType = QStringLiteral("message/rfc822");
            m_attachments.append(a);
            return;
        }
        if (!GMIME_IS_PART(obj))
            return;
        GMimePart* part = GMIME_PART(obj);
        const QString type = mimeTypeOf(obj);
        const char* filename = g_mime_part_get_filename(part);
        GMimeContentDisposition* disp = g_mime_object_get_content_disposition(obj);
        const bool attachmentDisposition = disp && g_mime_content_disposition_is_attachment(disp);
        const bool isText = type.startsWith(u"text/") && !filename && !attachmentDisposition;
        if (isText) {
            if (inside)
                m_textParts.append({type, partText(part)});
            else
                m_body = partText(part);
            return;
        }
        if (!inside && !filename && !attachmentDisposition) {
            // A single-part body of another type still counts as the body.
            m_body = partText(part);
            return;
        }
        m_hasParts = true;
        Attachment a;
        a.fileName = SafeFileName(filename ? QString::fromUtf8(filename) : QString());
        a.data = decodedContent(part);
        a.contentType = type;
        a.contentId = fromUtf8(g_mime_part_get_content_id(part));
        m_attachments.append(a);
    };
    walk(top, false);
}

void MailMessage::decodeNow() const
{
    const Undecoded raw = std::move(*m_undecoded);
    m_undecoded.reset();
    GMimeParserOptions* options = parserOptions();
    auto addresses = [&](const QByteArray& v) {
        if (v.isEmpty())
            return MailAddressList();
        GRef<InternetAddressList> list(internet_address_list_parse(options, v.constData()));
        return toList(list.get());
    };
    m_sender = addresses(raw.sender).value(0);
    m_to = addresses(raw.to);
    m_cc = addresses(raw.cc);
    m_bcc = addresses(raw.bcc);
    m_replyTo = addresses(raw.replyTo);
    m_organization = raw.organization.isEmpty()
        ? QString()
        : takeGString(g_mime_utils_header_decode_text(options, raw.organization.constData()));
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
    for (const QByteArray& l : m_raw)
        if (!isContinuation(l) && sameName(fieldNameOf(l), name))
            return true;
    return false;
}

QString MailMessage::field(const QString& name) const
{
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        if (isContinuation(m_raw[i]) || !sameName(fieldNameOf(m_raw[i]), name))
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
    for (qsizetype i = 0; i < m_raw.size(); ++i) {
        if (isContinuation(m_raw[i]) || !sameName(fieldNameOf(m_raw[i]), name))
            continue;
        m_raw[i] = fieldNameOf(m_raw[i]) + ": " + value.toUtf8(); // the name keeps its spelling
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
    for (qsizetype i = 0; i < m_raw.size();) {
        if (!isContinuation(m_raw[i]) && sameName(fieldNameOf(m_raw[i]), name)) {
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
        const QByteArray name = fieldNameOf(m_raw[i]);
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

QByteArray MailMessage::toBytes() const
{
    // The text section: one body, or the text parts as alternatives (plain first).
    QList<TextPart> texts = m_textParts;
    if (texts.isEmpty()) {
        const QString type = m_contentType.startsWith(u"text/") ? m_contentType : QStringLiteral("text/plain");
        if (!m_body.isEmpty() || m_attachments.isEmpty())
            texts.append({type, m_body});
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
        for (const Attachment& a : m_attachments) {
            GRef<GMimeObject> p(makeAttachmentPart(a));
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

QString MailMessage::SafeFileName(const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    n = n.section(u'/', -1);
    QString clean;
    for (QChar c : std::as_const(n))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.category() != QChar::Other_Format)
            clean.append(c);
    clean = clean.trimmed();
    // Cut from the end of the stem: the extension tells what the file is.
    const qsizetype dot = clean.lastIndexOf(u'.');
    const QString ext = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    QString stem = clean.chopped(ext.size());
    while (stem.size() > 0 && (stem + ext).toUtf8().size() > 200)
        stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    clean = stem + ext;
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        return QStringLiteral("attachment");
    return clean;
}

} // namespace mirelo
