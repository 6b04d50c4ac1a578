/*
 * Moves structured header values between their text and Qt types, with GMime doing the parsing and
 * writing. For addresses and part parameters, protectWords first makes the value UTF-8 and hides
 * its encoded words, the library then splits it, and unprotectWords restores the words and decodes
 * them through decodeHeaderText. The marked flag must travel with the value from the first of
 * these steps to the last. Strings the library returns for addresses and dates are copied into a
 * QByteArray and then freed.
 */
#include "mime/HeaderFields.h"

#include "mime/Charsets.h"
#include "mime/HeaderText.h"

#include <cstring>

namespace mirelo::mime {

namespace {

// RFC 2045 token characters.
bool isTokenChar(char c)
{
    // strchr also finds the terminating null, so the c > ' ' test has to come first to turn a null
    // byte away.
    return c > ' ' && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// Past blanks, folding line ends and comments.
qsizetype skipCfws(QByteArrayView s, qsizetype i)
{
    // Blanks and comments may alternate, so each closed comment leads back to the blanks.
    for (;;) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
        if (i >= s.size() || s[i] != '(')
            return qMin(i, s.size());
        // Comments nest: only the bracket that brings depth back to 0 ends one, and an unclosed
        // comment runs to the end of the value.
        for (int depth = 0; i < s.size(); ++i) {
            // A quoted character is skipped, so an escaped bracket does not change the depth.
            if (s[i] == '\\')
                ++i;
            else if (s[i] == '(')
                ++depth;
            else if (s[i] == ')' && --depth == 0) {
                ++i;
                break;
            }
        }
    }
}

} // namespace

// Whether a Content-Type value begins with type "/" subtype. The library reads
// any other as a file of unknown type; RFC 2045 (5.2) reads it as plain text.
bool contentTypeReadable(QByteArrayView v)
{
    // Comments and blanks may stand around both names: "(x) text / plain" passes, while "text" and
    // "text/" do not. What follows the subtype's first character is not looked at.
    qsizetype i = skipCfws(v, 0);
    const qsizetype start = i;
    while (i < v.size() && isTokenChar(v[i]))
        ++i;
    if (i == start)
        return false;
    i = skipCfws(v, i);
    if (i >= v.size() || v[i] != '/')
        return false;
    i = skipCfws(v, i + 1);
    return i < v.size() && isTokenChar(v[i]);
}

QByteArray formatAddresses(const MailAddressList& list)
{
    initGMime();
    GRef<InternetAddressList> l(internet_address_list_new());
    for (const MailAddress& a : list) {
        // The temporary UTF-8 arrays live until the end of this statement, so the pointers hold
        // for the whole call. An empty name goes in as null.
        InternetAddress* ia = internet_address_mailbox_new(a.name.isEmpty() ? nullptr : a.name.toUtf8().constData(),
                                                           a.address.toUtf8().constData());
        // UTF-8, which every reader knows, rather than the narrowest charset that fits.
        internet_address_set_charset(ia, "utf-8");
        internet_address_list_add(l.get(), ia);
        // The list holds its own reference, so the one from the constructor is given back here.
        g_object_unref(ia);
    }
    char* s = internet_address_list_to_string(l.get(), formatOptions(), TRUE);
    QByteArray r(s ? s : "");
    g_free(s);
    return r;
}

namespace {

QDateTime fromGDateTime(GDateTime* dt)
{
    if (!dt)
        return {};
    // GLib counts the offset in microseconds and Qt in seconds: 7200000000 becomes 7200 for two
    // hours east.
    const int offset = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(dt), Qt::OffsetFromUTC, offset);
}

} // namespace

// Written in the offset d carries, not in UTC: the instant is built as UTC and then moved to a
// zone of that fixed offset.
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

QDateTime decodeDate(const QByteArray& value)
{
    if (value.isEmpty())
        return {};
    // The library returns null for a date it can't read, which fromGDateTime turns into an invalid
    // QDateTime.
    GDateTime* dt = g_mime_utils_header_decode_date(value.constData());
    const QDateTime date = fromGDateTime(dt);
    if (dt)
        g_date_time_unref(dt);
    return date;
}

namespace {

// While the library parses a field, "=?" stands as this private-use character, so
// its own decoding of encoded words never runs: ours does, after.
const char kWordMark[] = "\xEE\x80\x80";

// A field value as the library is given it: valid UTF-8, encoded words marked.
QByteArray protectWords(const QByteArray& value, QByteArrayView declared, bool* marked)
{
    // 8-bit text is converted before the marks go in, so the parser and unprotectWords both deal
    // with UTF-8 only.
    QByteArray v = isAscii(value) ? value : undeclaredText(value, declared).toUtf8();
    *marked = v.contains("=?");
    if (*marked)
        v.replace("=?", kWordMark);
    return v;
}

// Null, as for a missing name or parameter, gives a null string. marked must be the flag
// protectWords set for the same value.
QString unprotectWords(const char* s, bool marked)
{
    if (!s)
        return {};
    if (!marked)
        return QString::fromUtf8(s);
    QByteArray b(s);
    b.replace(kWordMark, "=?");
    // The bytes are UTF-8 by now whatever charset was declared, so that is the charset for the
    // text around the words.
    return decodeHeaderText(b, "utf-8");
}

MailAddressList toList(InternetAddressList* list, bool marked)
{
    MailAddressList out;
    if (!list)
        return out;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            // A group's members join the flat result in their place, and the group's own name is
            // dropped.
            out += toList(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), marked);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            out.append({unprotectWords(internet_address_get_name(ia), marked),
                        unprotectWords(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)), marked)});
        }
    }
    return out;
}

} // namespace

MailAddressList parseAddresses(const QByteArray& value, QByteArrayView declared)
{
    if (value.isEmpty())
        return {};
    bool marked = false;
    const QByteArray v = protectWords(value, declared, &marked);
    GRef<InternetAddressList> list(internet_address_list_parse(parserOptions(), v.constData()));
    return toList(list.get(), marked);
}

// A parameter of a part's Content-Disposition or Content-Type, its encoded words
// decoded by our decoder.
QString partParameter(GMimeObject* obj, const char* header, const char* name, QByteArrayView declared)
{
    GMimeHeader* h = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), header);
    const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
    if (!raw)
        return {};
    QByteArray value(raw);
    // Unfolds the value: only the line ends go, and the blank that begins a continuation line
    // stays as the separator.
    value.replace('\r', "").replace('\n', "");
    bool marked = false;
    value = protectWords(value.trimmed(), declared, &marked);
    QString result;
    // Any header name other than Content-Disposition is parsed as a Content-Type.
    if (!g_ascii_strcasecmp(header, "Content-Disposition")) {
        GRef<GMimeContentDisposition> d(g_mime_content_disposition_parse(parserOptions(), value.constData()));
        if (d.get())
            result = unprotectWords(g_mime_content_disposition_get_parameter(d.get(), name), marked);
    } else {
        GRef<GMimeContentType> t(g_mime_content_type_parse(parserOptions(), value.constData()));
        if (t.get())
            result = unprotectWords(g_mime_content_type_get_parameter(t.get(), name), marked);
    }
    return result;
}

} // namespace mirelo::mime

namespace mirelo {

using namespace mime;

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
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled too. The name a"b comes out as "a\"b".
    n.replace(u'\\', QStringLiteral("\\\\"));
    n.replace(u'"', QStringLiteral("\\\""));
    return u'"' + n + QStringLiteral("\" <") + address + u'>';
}

MailAddressList MailMessage::ParseAddressList(const QString& text)
{
    initGMime();
    MailAddressList out;
    // The text is already UTF-8, so no charset is declared. Entries whose address is blank are
    // left out, so the result can be shorter than what was typed.
    for (const MailAddress& a : parseAddresses(text.trimmed().toUtf8(), {}))
        if (!a.address.trimmed().isEmpty())
            out.append(a);
    return out;
}

QByteArray MailMessage::FormatAddressList(const MailAddressList& list)
{
    return formatAddresses(list);
}

} // namespace mirelo
