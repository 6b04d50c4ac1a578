/*
 * Holds independent helpers for file names and folders, size texts, folder names, keyed hex text,
 * colour notation and Windows version names. The size texts and their parser have to agree on
 * units and locale, and the three folder lookups share one table that points at the language
 * strings. The scramble functions undo each other only with the same key. DeleteDirTree calls
 * itself and gathers what it had to leave in one list.
 */
#include "util/Funcs.h"

#include "lang/Lang.h"
#include "util/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <cmath>

namespace mirelo {

bool EnsureDir(const QString& dir)
{
    return QDir().mkpath(dir);
}

QString CleanFileName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != u'<' && c != u'+' && c != u'=' && c != u'\\' && c != u'/' && c != u'>')
            out.append(c);
    return out;
}

namespace {
QString oneDecimal(double v, const QLocale& locale)
{
    QLocale l = locale;
    // Turns digit grouping on even for a locale that omits it, such as the C locale;
    // SizeStrToBytes takes the separators out again.
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l.toString(v, 'f', 1);
}
} // namespace

QString LargeSizeToStr(qint64 bytes, const QLocale& locale)
{
    if (bytes >= INT32_MIN && bytes <= INT32_MAX)
        return SizeToStr(static_cast<qint32>(bytes), locale);
    // Below the 32-bit range the count is clamped, not wrapped.
    if (bytes < 0)
        return SizeToStr(INT32_MIN, locale);
    // Halves go to the even number: 2684354560 bytes are 2.5 GB and give "2 GB".
    return QString::number(static_cast<qint64>(std::nearbyint(double(bytes) / 1024 / 1024 / 1024))) + QStringLiteral(" GB");
}

QString SizeToStr(qint32 bytes, const QLocale& locale)
{
    const double n = bytes;
    QString s;
    if (bytes == 0) {
        s = QStringLiteral("0 Byte");
    } else if (bytes < 0x100000) {
        // Negative counts land here too, whatever their size. 512 bytes give 0.5 KB.
        s = oneDecimal(n / 1024, locale) + QStringLiteral(" KB");
    } else if (bytes < 0x40000000) {
        const double m = n / 1024 / 1024;
        const double r = std::nearbyint(m); // default rounding mode: halves to even
        // The rounded value decides, so 9.5 MB already becomes "10 MB" while 9.4 MB keeps its
        // decimal.
        if (r >= 10)
            s = QString::number(static_cast<qint64>(r)) + QStringLiteral(" MB");
        else
            s = oneDecimal(m, locale) + QStringLiteral(" MB");
    } else {
        s = QString::number(static_cast<qint64>(std::nearbyint(n / 1024 / 1024 / 1024))) + QStringLiteral(" GB");
    }
    if (s.isEmpty())
        return QStringLiteral("n.a.");
    // "1,0 KB" -> "1 KB"; only a comma counts.
    const qsizetype len = s.size();
    // Counted from the end, past the blank and the two-letter unit: in "1,0 KB" (length 6) the
    // zero is at 2 and the comma at 1.
    if (len >= 5 && s.at(len - 4) == u'0' && s.at(len - 5) == u',')
        s.remove(len - 5, 2);
    return s;
}

qint64 SizeStrToBytes(const QString& text, const QLocale& locale)
{
    // The unit follows the last blank: a blank may also separate thousands.
    const qsizetype blank = text.lastIndexOf(u' ');
    // Without a blank there is no unit to read, and the text counts as 0.
    if (blank < 0)
        return 0;
    QString number = text.left(blank);
    const QString unit = text.mid(blank + 1);
    number.remove(u' ');
    // Separators go before the decimal point is rewritten. Where "." groups and "," is decimal,
    // "1.023,5" becomes "1023,5" and then "1023.5"; the other order would lose the decimal point.
    number.remove(locale.groupSeparator());
    number.replace(locale.decimalPoint(), QStringLiteral("."));
    const double v = number.toDouble();
    double bytes = v;
    if (unit == u"KB")
        bytes = v * 1024;
    else if (unit == u"MB")
        bytes = v * 1024 * 1024;
    else if (unit == u"GB")
        bytes = v * 1024 * 1024 * 1024;
    // The result is only as exact as the text: 1500 bytes are shown as 1.5 KB, which reads back as
    // 1536. An unknown unit counts as plain bytes, a bad number as 0.
    return static_cast<qint64>(std::trunc(bytes));
}

qint32 GetFolderSize(const QString& dir)
{
    qint64 sum = 0;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries)
        sum += fi.size();
    return static_cast<qint32>(sum);
}

namespace {
// The shown texts are held by address, not copied, so each lookup compares with the language
// strings as they are at that moment.
struct FolderNames {
    const char* stored;
    const QString* shown;
    const QString* description;
};
const FolderNames kFolders[] = {
    {"Inbox", &sInbox, &sInboxDisc},
    {"Outbox", &sOutbox, &sOutboxDisc},
    {"Later", &sLater, &sLaterDisc},
    {"Deleted", &sDeleted, &sDeletedDisc},
};
} // namespace

QString SysFolderName(const QString& shownName)
{
    for (const FolderNames& f : kFolders)
        if (shownName == *f.shown)
            return QString::fromLatin1(f.stored);
    return {};
}

QString FolderDescription(const QString& shownName)
{
    for (const FolderNames& f : kFolders)
        if (shownName == *f.shown)
            return *f.description;
    return {};
}

QString ShownFolderName(const QString& storedName)
{
    for (const FolderNames& f : kFolders)
        if (storedName == QLatin1String(f.stored))
            return *f.shown;
    return {};
}

namespace {
QChar asciiLower(QChar c)
{
    // Only A to Z are folded; accented letters have to match exactly.
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
}
} // namespace

void ReplaceNoCase(QString& text, const QString& pattern, const QString& replacement, bool all)
{
    const qsizetype nul = text.indexOf(QChar(0));
    const QString src = nul >= 0 ? text.left(nul) : text;
    // An empty pattern would match without moving on, and the loop below would never end. The text
    // is still cut at the NUL.
    if (pattern.isEmpty()) {
        text = src;
        return;
    }
    QString out;
    out.reserve(src.size());
    qsizetype i = 0;
    bool replaced = false;
    while (i < src.size()) {
        // Once a single replacement is done, the rest is copied as it is. The length test keeps
        // the comparison inside the text.
        if (!(replaced && !all) && i + pattern.size() <= src.size()) {
            bool match = true;
            for (qsizetype j = 0; j < pattern.size() && match; ++j)
                match = asciiLower(src.at(i + j)) == asciiLower(pattern.at(j));
            if (match) {
                out += replacement;
                // The search goes on behind the match, so inserted text is not searched again:
                // "ab" to "b" turns "aab" into "ab".
                i += pattern.size();
                replaced = true;
                continue;
            }
        }
        out += src.at(i++);
    }
    text = out;
}

QString HexScramble(const QByteArray& key, const QByteArray& text)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // An empty key leaves the bytes unchanged and must be skipped, as the remainder would
        // divide by zero. Key "K" (0x4B) and text "A" (0x41) give 0x0A, written "0a".
        if (!key.isEmpty())
            c ^= static_cast<unsigned char>(key[i % key.size()]);
        out += QLatin1Char(digits[c >> 4]);
        out += QLatin1Char(digits[c & 15]);
    }
    return out;
}

QString HexScramble(const QString& key, const QString& text)
{
    return HexScramble(key.toUtf8(), text.toUtf8());
}

namespace {
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}
} // namespace

QByteArray HexUnscramble(const QByteArray& key, const QString& hex)
{
    QByteArray out;
    const qsizetype pairs = hex.size() / 2;
    out.reserve(pairs);
    for (qsizetype j = 0; j < pairs; ++j) {
        const int hi = hexDigit(hex.at(2 * j));
        const int lo = hexDigit(hex.at(2 * j + 1));
        // A bad pair still yields one byte, and that byte is XORed as well, so the pairs after it
        // stay in step with the key.
        int v = (hi < 0 || lo < 0) ? 32 : hi * 16 + lo;
        if (!key.isEmpty())
            v ^= static_cast<unsigned char>(key[j % key.size()]);
        out += static_cast<char>(v);
    }
    return out;
}

QString HexUnscrambleText(const QString& key, const QString& hex)
{
    return DecodeText(HexUnscramble(key.toUtf8(), hex));
}

NameAddress ParseNameAddress(const QString& text)
{
    const qsizetype open = text.indexOf(QStringLiteral(" ("));
    if (open < 0)
        return {};
    NameAddress r;
    r.name = text.left(open);
    const qsizetype start = open + 2;
    // The first closing bracket ends the address, and without one it runs to the end: "A (b) (c)"
    // gives "A" and "b".
    const qsizetype close = text.indexOf(u')', start);
    r.address = close < 0 ? text.mid(start) : text.mid(start, close - start);
    return r;
}

QString ColorToHex(int color)
{
    const auto c = static_cast<quint32>(color);
    return QStringLiteral("%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString HexToColor(const QString& htmlColor)
{
    // Position 0 is skipped without a check. "#FF8000" has red FF, green 80 and blue 00, and
    // becomes "$000080FF".
    const QString red = htmlColor.mid(1, 2);
    const QString green = htmlColor.mid(3, 2);
    const QString blue = htmlColor.mid(5, 2);
    return QStringLiteral("$00") + blue + green + red;
}

QString StripAmpersands(const QString& caption)
{
    QString s = caption;
    s.remove(u'&');
    return s;
}

QString WindowsNameFor(WindowsFamily family, int major, int minor, const QString& serviceText)
{
    // Trimmed so that " B" with a leading blank still matches.
    const QString service = serviceText.trimmed();
    if (family == WindowsFamily::Win9x) {
        if (minor < 10)
            return service == u"B" ? QStringLiteral("95 OSR2") : QStringLiteral("95");
        if (minor < 90)
            return service == u"A" ? QStringLiteral("98 SE") : QStringLiteral("98");
        if (minor == 90)
            return QStringLiteral("Me");
        return QStringLiteral("??");
    }
    if (family == WindowsFamily::NT) {
        if (major == 3 && minor == 1)
            return QStringLiteral("NT 3.1");
        if (major == 3 && minor == 5)
            return QStringLiteral("NT 3.5");
        if (major == 3 && minor == 51)
            return QStringLiteral("NT 3.51");
        if (major == 4)
            return QStringLiteral("NT 4.0");
        if (major == 5 && minor == 0)
            return QStringLiteral("2000");
        if (major == 5 && minor == 1)
            return QStringLiteral("XP");
    }
    return QStringLiteral("??");
}

QString GetWindowsName()
{
#ifdef Q_OS_WIN
    const QStringList v = QSysInfo::kernelVersion().split(u'.');
    // value() gives an empty string for a missing part, which reads as 0.
    const int major = v.value(0).toInt();
    const int minor = v.value(1).toInt();
    const QString name = WindowsNameFor(WindowsFamily::NT, major, minor, {});
    // Versions the table does not know, such as 10.0, take the system's own product name.
    return name == u"??" ? QSysInfo::prettyProductName() : name;
#else
    return QSysInfo::prettyProductName();
#endif
}

bool DeleteDirTree(const QString& dir, QStringList* kept)
{
    QDir d(dir);
    bool ok = true;
    const auto keep = [&](const QString& path) {
        ok = false;
        if (kept)
            kept->append(path);
    };
    const QFileInfoList entries = d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        // A link to a directory also counts as a directory, so links are sorted out here and
        // removed as files below.
        if (fi.isDir() && !fi.isSymLink()) {
            if (fi.fileName().contains(u'.'))
                keep(fi.absoluteFilePath()); // not ours to go into: the folder stays for it
            else if (!DeleteDirTree(fi.absoluteFilePath(), kept))
                ok = false;
        } else if (!QFile::remove(fi.absoluteFilePath())) {
            keep(fi.absoluteFilePath());
        }
    }
    // The folder is listed only if everything in it went and it still stands. When something
    // inside was kept, the failure is expected and already reported. A folder that never existed
    // counts as success.
    if (!QDir().rmdir(d.absolutePath()) && ok && QFileInfo::exists(d.absolutePath()))
        keep(d.absolutePath());
    return ok;
}

} // namespace mirelo
