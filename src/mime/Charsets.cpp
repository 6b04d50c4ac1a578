#include "mime/Charsets.h"

#include "mime/MailMessage.h"
#include "util/TextCodec.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <gmime/gmime.h>
#include <iconv.h>

#include <mutex>

#include <cerrno>

namespace mirelo::mime {

namespace {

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
    // Whether iconv knows the charset; a known one is held open from then on.
    bool knows(QByteArrayView charset)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        bool temporary = false;
        const iconv_t cd = find(charset, &temporary);
        if (temporary)
            iconv_close(cd);
        return cd != kNone;
    }
    // The bytes in charset as UTF-8; false when iconv does not know the charset.
    // A byte that is not valid in the charset becomes "?".
    bool toUtf8(QByteArrayView charset, QByteArrayView in, QByteArray* out)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        bool temporary = false;
        const iconv_t cd = find(charset, &temporary);
        if (cd == kNone)
            return false;
        convert(cd, in, out);
        if (temporary)
            iconv_close(cd);
        return true;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    static void convert(iconv_t cd, QByteArrayView in, QByteArray* out)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out->resize(in.size() * 2 + 16);
        char* inBuf = const_cast<char*>(in.data());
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
    }

    // Only charsets iconv knows are held, and only so many: a name one message
    // makes up is never remembered, and once the table is full a further charset
    // is opened for the one conversion, so no message changes how another reads.
    iconv_t find(QByteArrayView charset, bool* temporary)
    {
        constexpr qsizetype kMaxHeld = 128;
        *temporary = false;
        if (charset.isEmpty() || charset.size() > 64)
            return kNone;
        const QByteArray key = charset.toByteArray().toLower();
        const auto it = m_held.constFind(key);
        if (it != m_held.cend())
            return *it;
        const iconv_t cd = iconv_open("UTF-8", g_mime_charset_iconv_name(key.constData()));
        if (cd == kNone)
            return kNone;
        if (m_held.size() < kMaxHeld)
            m_held.insert(key, cd);
        else
            *temporary = true;
        return cd;
    }

    std::mutex m_lock;
    QHash<QByteArray, iconv_t> m_held;
};

} // namespace

bool holdConverter(QByteArrayView charset)
{
    return Converters::instance().knows(charset);
}

// The charsets named by the encoded words ("=?charset?Q?...?=") of a header text:
// the library decodes the words of the fields it parses itself with converters of
// its own, and a charset module that stays loaded is not loaded again for each.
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

bool isAscii(QByteArrayView b)
{
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isUtf8Charset(QByteArrayView charset)
{
    return charset.compare("utf-8", Qt::CaseInsensitive) == 0 || charset.compare("utf8", Qt::CaseInsensitive) == 0
        || charset.compare("us-ascii", Qt::CaseInsensitive) == 0;
}

bool isLatin1Charset(QByteArrayView charset)
{
    return charset.compare("iso-8859-1", Qt::CaseInsensitive) == 0 || charset.compare("latin1", Qt::CaseInsensitive) == 0;
}

// Bytes in a charset as text; false when the charset is unknown. A byte not
// valid in the charset becomes "?".
bool charsetText(QByteArrayView charset, QByteArrayView bytes, QString* out)
{
    if (isUtf8Charset(charset)) {
        *out = QString::fromUtf8(bytes);
        return true;
    }
    if (isLatin1Charset(charset)) {
        *out = QString::fromLatin1(bytes); // the first 256 code points, byte for byte
        return true;
    }
    QByteArray utf8;
    if (!Converters::instance().toUtf8(charset, bytes, &utf8))
        return false;
    *out = QString::fromUtf8(utf8);
    return true;
}

// Bytes that name no charset of their own: UTF-8 when they are, else the
// declared charset, else the Cyrillic code page of older mailers.
QString undeclaredText(QByteArrayView bytes, QByteArrayView declared)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(bytes);
    if (!utf8.hasError())
        return s;
    if (!declared.isEmpty() && !isUtf8Charset(declared) && charsetText(declared, bytes, &s))
        return s;
    return DecodeCp1251(bytes.toByteArray());
}

} // namespace mirelo::mime

namespace mirelo {

QString DecodeBodyText(const QByteArray& bytes, const QString& declaredCharset)
{
    QByteArrayView b(bytes);
    if (b.startsWith("\xEF\xBB\xBF"))
        b = b.sliced(3);
    return mime::undeclaredText(b, declaredCharset.toLatin1());
}

QString ReadBodyFile(const QString& path, const QString& declaredCharset, bool* ok)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? DecodeBodyText(f.readAll(), declaredCharset) : QString();
}

} // namespace mirelo
