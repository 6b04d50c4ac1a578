#include "store/MessageStore.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "store/FolderSummary.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/TextCodec.h"
#include "util/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <cstring>

namespace mirelo {

namespace {
const QString kMsg = QStringLiteral(".msg");
const QString kHtm = QStringLiteral(".body.htm");
const QString kTxt = QStringLiteral(".body.txt");
const QString kAttach = QStringLiteral(".attach.");
const QString kRestore = QStringLiteral(".info_restore");
const QString kDeleted = QStringLiteral("Deleted");

QString longTimeFormat(const QLocale& locale)
{
    // Without the zone name, which does not read back.
    QString f = locale.timeFormat(QLocale::LongFormat);
    f.remove(u't');
    return f.trimmed();
}

QByteArray crlfLines(const QString& text)
{
    // One conversion, then the line ends mended on the bytes (CR and LF never
    // occur inside a UTF-8 sequence), a run of text at a time.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return utf8;
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const bool hasCr = std::memchr(p, '\r', utf8.size()) != nullptr;
    QByteArray out;
    out.resize(utf8.size() * 2 + 2);
    char* o = out.data();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = lf ? lf : end;
        if (hasCr)
            if (const void* cr = std::memchr(p, '\r', stop - p))
                stop = static_cast<const char*>(cr);
        std::memcpy(o, p, stop - p);
        o += stop - p;
        if (stop == end)
            break;
        *o++ = '\r';
        *o++ = '\n';
        p = stop + 1;
        if (*stop == '\r' && p < end && *p == '\n')
            ++p;
    }
    if (o[-1] != '\n') {
        *o++ = '\r';
        *o++ = '\n';
    }
    out.resize(o - out.constData());
    return out;
}

QStringList folderFiles(const QString& folderDir)
{
    return QDir(folderDir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

// Message names among a folder's files. A "*.msg" file whose name begins with
// another message's name and ".attach." is that message's attachment, not a message.
QStringList messageNamesOf(const QStringList& files)
{
    QStringList candidates;
    for (const QString& f : files)
        if (f.endsWith(kMsg))
            candidates.append(f.chopped(kMsg.size()));
    const QSet<QString> all(candidates.begin(), candidates.end());
    QStringList names;
    for (const QString& c : std::as_const(candidates)) {
        bool attachment = false;
        for (qsizetype pos = c.indexOf(kAttach); pos >= 0 && !attachment; pos = c.indexOf(kAttach, pos + 1))
            attachment = all.contains(c.left(pos));
        if (!attachment)
            names.append(c);
    }
    return names;
}

constexpr int kMaxFileNameBytes = 255;

int utf8Size(const QString& s)
{
    return static_cast<int>(s.toUtf8().size());
}

// The longest beginning of s within maxBytes UTF-8 bytes, never half a character.
QString cutToBytes(const QString& s, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const bool pair = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
        const ushort u = s.at(i).unicode();
        const int n = pair ? 4 : (u < 0x80 ? 1 : (u < 0x800 ? 2 : 3));
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        i += pair ? 2 : 1;
    }
    return s.left(i);
}

// stem + tag + ext within maxBytes, the stem giving way.
QString fitName(const QString& stem, const QString& tag, const QString& ext, int maxBytes)
{
    QString cut = cutToBytes(stem, maxBytes - utf8Size(tag) - utf8Size(ext));
    if (cut.isEmpty() && tag.isEmpty() && ext.isEmpty())
        cut = QStringLiteral("_");
    return cut + tag + ext;
}

void splitExtension(const QString& fileName, QString* stem, QString* ext)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A short ending after a dot that is not the first character is the extension.
    if (dot > 0 && fileName.size() - dot <= 16) {
        *stem = fileName.left(dot);
        *ext = fileName.mid(dot);
    } else {
        *stem = fileName;
        ext->clear();
    }
}

// Whether a message of the name is there for storing: a restore note alone (Deleted
// only) makes none.
bool nameUsed(const FileFolder& folder, const QString& name)
{
    for (const QString& suffix : {kMsg, kHtm, kTxt})
        if (folder.has(name + suffix))
            return true;
    return false;
}

// The raw header lines that tell a message: all but the program's own fields.
QList<QByteArray> identifyingLines(const QList<QByteArray>& raw)
{
    QList<QByteArray> out;
    bool skipping = false;
    for (const QByteArray& line : raw) {
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            if (!skipping)
                out.append(line);
            continue;
        }
        const QByteArray field = line.left(line.indexOf(':')).trimmed().toLower();
        skipping = field == "size" || field == "attach" || field == "unread";
        if (!skipping)
            out.append(line);
    }
    return out;
}

bool sameMessage(const QString& headerPath, const MailMessage& message)
{
    MailMessage stored;
    return stored.loadHeaders(headerPath) && identifyingLines(stored.rawHeaders()) == identifyingLines(message.rawHeaders());
}

QString candidateName(const QString& base, int n)
{
    return n == 1 ? base : SafeMessageName(base + u'_' + QString::number(n));
}

// "cid:" references to a Content-ID point at the attachment's stored file name,
// the form the view and the program's own messages use.
QString rewriteContentIds(const QString& html, const QHash<QString, QString>& fileByContentId)
{
    if (fileByContentId.isEmpty())
        return html;
    static const QRegularExpression ref(QStringLiteral(R"(cid:([^"'\s<>()]+))"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    for (auto it = ref.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString id = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
        const auto file = fileByContentId.constFind(id);
        if (file == fileByContentId.cend())
            continue;
        out += QStringView(html).mid(done, m.capturedStart(1) - done);
        out += QString::fromLatin1(QUrl::toPercentEncoding(*file));
        done = m.capturedEnd(1);
    }
    if (done == 0)
        return html;
    out += QStringView(html).mid(done);
    return out;
}

QStringList filesOf(const QStringList& files, const QString& name)
{
    QStringList out;
    const QString attachPrefix = name + kAttach;
    for (const QString& f : files)
        if (f == name + kMsg || f == name + kHtm || f == name + kTxt || f == name + kRestore || f.startsWith(attachPrefix))
            out.append(f);
    return out;
}

// A name the folder holds no file of (anything of a name takes it: a directory
// "name.msg" no file can be moved onto): `name` itself, else name + "_2", "_3" …,
// the name cut (never inside a character) so that it and the longest ending of
// its files, tailBytes, stay within a file name's 255 bytes.
QString freeNameInFolder(const QString& folderDir, const QString& name, qsizetype tailBytes)
{
    const QStringList present = QDir(folderDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                              | QDir::System,
                                                          QDir::Unsorted);
    for (int n = 1;; ++n) {
        const QString tag = n == 1 ? QString() : QStringLiteral("_%1").arg(n);
        QString base = name;
        while (!base.isEmpty() && (base + tag).toUtf8().size() + tailBytes > kMaxFileNameBytes)
            base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
        const QString candidate = base + tag;
        if (!candidate.isEmpty() && filesOf(present, candidate).isEmpty())
            return candidate;
    }
}
} // namespace

QString FolderDir(const QString& profileDir, const QString& account, const QString& folder)
{
    return profileDir + QStringLiteral("Mail/") + account + u'/' + folder + u'/';
}

QString MessageName(const QString& messageId)
{
    return SafeMessageName(CleanFileName(messageId));
}

QString SafeMessageName(const QString& name)
{
    QString s = name;
    for (QChar& c : s) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || c == u'/' || c == u'\\')
            c = u'_';
    }
    while (s.contains(QStringLiteral("..")))
        s.replace(QStringLiteral(".."), QStringLiteral("._"));
    if (s.startsWith(u'.'))
        s[0] = u'_';
    for (const QString& run : {QStringLiteral(".attach."), QStringLiteral(".body.")}) {
        QString safe = run;
        safe.replace(u'.', u'_');
        while (s.contains(run, Qt::CaseInsensitive))
            s.replace(run, safe, Qt::CaseInsensitive);
    }
    if (s.endsWith(QStringLiteral(".attach"), Qt::CaseInsensitive))
        s[s.size() - 7] = u'_';
    if (s.isEmpty())
        return QStringLiteral("_");
    if (utf8Size(s) <= kMaxMessageNameBytes)
        return s;
    // Cut, with a hash of the whole so that long names stay apart.
    const QByteArray hash = QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return cutToBytes(s, kMaxMessageNameBytes - 9) + u'~' + QString::fromLatin1(hash);
}

QString FreeMessageName(const QString& folderDir, const QString& name)
{
    // A new message's name stays within the stored names' length, whatever its files.
    return freeNameInFolder(folderDir, SafeMessageName(name), kMaxFileNameBytes - kMaxMessageNameBytes);
}

QStringList AttachmentFileNames(const QString& messageName, const QStringList& fileNames)
{
    const int budget = kMaxFileNameBytes - utf8Size(messageName) - kAttach.size();
    QStringList out;
    QSet<QString> taken;
    for (const QString& f : fileNames) {
        QString stem, ext;
        splitExtension(f, &stem, &ext);
        QString name = utf8Size(f) <= budget ? f : fitName(stem, QString(), ext, budget);
        for (int n = 2; taken.contains(name); ++n)
            name = fitName(stem, QStringLiteral(" (%1)").arg(n), ext, budget);
        taken.insert(name);
        out.append(name);
    }
    return out;
}

namespace {

// What is left out of a shown text, by the rule stored names follow: an override from the
// sender must not reorder the row (a name ending "fdp.exe" shown as "exe.pdf"). Tabs
// (folded header lines) and the joiners (they only join letters) stay.
bool hiddenWhenShown(QChar c)
{
    return MailMessage::IsHiddenCharacter(c) && c != u'\t' && c.unicode() != 0x200C && c.unicode() != 0x200D;
}

} // namespace

QString ShownText(const QString& text)
{
    QString shown = text;
    if (shown.size() > kMaxShownText) {
        qsizetype n = kMaxShownText;
        if (shown.at(n - 1).isHighSurrogate())
            --n;
        shown = shown.left(n) + QChar(0x2026);
    }
    // A control becomes a blank; the other hidden characters go.
    if (std::none_of(shown.cbegin(), shown.cend(), hiddenWhenShown))
        return shown;
    QString out;
    out.reserve(shown.size());
    for (QChar c : std::as_const(shown)) {
        if (!hiddenWhenShown(c))
            out += c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += u' ';
    }
    return out;
}

QStringList ShownLines(const QStringList& lines)
{
    QStringList out;
    out.reserve(qMin<qsizetype>(lines.size(), kMaxShownLines + 1));
    for (const QString& line : lines.mid(0, kMaxShownLines))
        out << ShownText(line);
    if (lines.size() > kMaxShownLines)
        out << QString(QChar(0x2026));
    return out;
}

QString DateTimeFormat(const QLocale& locale)
{
    return locale.dateFormat(QLocale::ShortFormat) + u' ' + longTimeFormat(locale);
}

QString DateTimeText(const QDateTime& dt, const QLocale& locale)
{
    return locale.toString(dt, DateTimeFormat(locale));
}

QDateTime ParseDateTimeText(const QString& text, const QLocale& locale)
{
    const QString format = DateTimeFormat(locale);
    QDateTime dt = locale.toDateTime(text.trimmed(), format);
    if (!dt.isValid())
        return {};
    if (!format.contains(QStringLiteral("yyyy")) && format.contains(QStringLiteral("yy"))) {
        const int now = QDate::currentDate().year();
        int year = dt.date().year();
        while (year <= now - 50)
            year += 100;
        while (year > now + 50)
            year -= 100;
        dt.setDate(QDate(year, dt.date().month(), dt.date().day()));
    }
    return dt;
}

QString NewMessageIdAt(const QString& address, const QDateTime& now, int keyDigit)
{
    const QByteArray key(1, static_cast<char>('0' + keyDigit));
    QString s = HexScramble(key, DateTimeText(now).toUtf8());
    const qsizetype at = address.indexOf(u'@');
    s += at >= 0 ? address.mid(at) : address;
    const qsizetype half = s.size() / 2;
    const qsizetype start = qMax<qsizetype>(half, 1) - 1;
    return u'<' + s.mid(start, half + 1) + u'>';
}

QString NewMessageId(const QString& address)
{
    return NewMessageIdAt(address, QDateTime::currentDateTime(), static_cast<int>(QRandomGenerator::global()->bounded(9)));
}

QString NewOutgoingMessageId(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    QByteArray domain = at >= 0 ? QUrl::toAce(address.mid(at + 1).trimmed().remove(u'>').toLower()) : QByteArray();
    const bool usable = !domain.isEmpty() && domain.size() <= 200 && !domain.startsWith('.') && !domain.endsWith('.')
        && !domain.contains("..") && std::all_of(domain.cbegin(), domain.cend(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
           });
    if (!usable)
        domain = "mirelo.invalid";
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray bits = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    return QStringLiteral("<%1.%2@%3>")
        .arg(QString::number(QDateTime::currentMSecsSinceEpoch(), 36), QString::fromLatin1(bits),
             QString::fromLatin1(domain));
}

bool StoreMessage(MailMessage& message, const QString& folderDir, qint64 size, QString* nameOut, QString* error)
{
    QStringList attachmentNames;
    for (const Attachment& a : message.attachments())
        attachmentNames.append(MailMessage::SafeFileName(a.fileName));
    // The companion files the message gets under a name (their names and the
    // HTML's "cid:" references depend on it).
    struct Companion {
        QString file;
        QByteArray data;
        const Attachment* attachment = nullptr; // its bytes instead of data, in pieces
        ByteProducer content() const
        {
            if (attachment)
                return [a = attachment](const ByteSink& put, QString* error) { return ReadAttachment(*a, put, error); };
            return [d = data](const ByteSink& put, QString*) { return put(d); };
        }
    };
    auto companions = [&](const QString& name) {
        QList<Companion> out;
        if (!message.hasParts()) {
            const bool html = message.contentType().contains(u"text/html");
            out.append({name + (html ? kHtm : kTxt), crlfLines(message.body())});
            return out;
        }
        const QStringList files = AttachmentFileNames(name, attachmentNames);
        QHash<QString, QString> fileByContentId;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString& cid = message.attachments().at(i).contentId;
            if (!cid.isEmpty() && cid != files[i] && !fileByContentId.contains(cid))
                fileByContentId.insert(cid, files[i]);
        }
        // A later text part of a kind replaces an earlier one: only the last is written.
        const TextPart* lastHtml = nullptr;
        const TextPart* lastText = nullptr;
        for (const TextPart& t : message.textParts())
            (t.mimeType.contains(u"text/html") ? lastHtml : lastText) = &t;
        if (lastHtml)
            out.append({name + kHtm, crlfLines(rewriteContentIds(lastHtml->text, fileByContentId))});
        if (lastText)
            out.append({name + kTxt, crlfLines(lastText->text)});
        for (qsizetype i = 0; i < files.size(); ++i)
            out.append({name + kAttach + files[i], {}, &message.attachments().at(i)});
        return out;
    };
    // The same message as the one stored under name: the same header lines and
    // exactly the same companion files, byte for byte. Two messages that share
    // a header block but not their content are two messages.
    auto storedBefore = [&](const QString& name) {
        if (!sameMessage(folderDir + name + kMsg, message))
            return false;
        const QList<Companion> planned = companions(name);
        QStringList there = MessageFiles(folderDir, name);
        there.removeAll(name + kMsg);
        there.removeAll(name + kRestore);
        if (there.size() != planned.size())
            return false;
        // Compared a piece at a time: a big attachment is never read whole.
        return std::all_of(planned.cbegin(), planned.cend(), [&](const Companion& c) {
            return there.contains(c.file) && FileHolds(folderDir + c.file, c.content());
        });
    };
    // A name whose header, body or attachment files are there without being this
    // message's is never used: the files of two messages never mix.
    const FileFolder folder(folderDir);
    auto freeFor = [&](const QString& name) {
        if (nameUsed(folder, name))
            return false;
        for (const QString& a : AttachmentFileNames(name, attachmentNames))
            if (folder.has(name + kAttach + a))
                return false;
        return true;
    };
    QString id = message.messageId();
    QString name;
    bool again = false; // the same message stored again
    if (id.isEmpty()) {
        const QString from = message.from().address;
        const QString address = from.isEmpty() ? QString::fromLatin1(kPlaceholderAddress) : from;
        // The made-up id is drawn again while its name is taken, then numbered.
        for (int draw = 0; draw < 9; ++draw) {
            id = NewMessageId(address);
            if (freeFor(MessageName(id)))
                break;
        }
        const QString base = MessageName(id);
        for (int n = 1; !freeFor(name = candidateName(base, n)); ++n) {
        }
        if (name != base && name.startsWith(base))
            id = id.chopped(1) + name.mid(base.size()) + u'>';
        message.setMessageId(id);
        message.setField(QStringLiteral("Message-ID"), id);
    } else {
        const QString base = MessageName(id);
        for (int n = 1;; ++n) {
            name = candidateName(base, n);
            if (freeFor(name))
                break;
            const bool hasHeader = folder.has(name + kMsg);
            if (!hasHeader && !folder.has(name + kRestore)) {
                // Companions without their header file are what an interrupted store
                // of this Message-ID left: never shown, so they give way to it.
                for (const QString& f : MessageFiles(folderDir, name))
                    QFile::remove(folderDir + f);
                if (freeFor(name))
                    break;
            }
            if (hasHeader && storedBefore(name)) {
                again = true;
                break;
            }
        }
    }
    if (nameOut)
        *nameOut = name;
    message.setField(QStringLiteral("Size"), QString::number(size));
    const bool withAttachments = message.hasParts() && !message.attachments().isEmpty();
    message.setField(QStringLiteral("Attach"), withAttachments ? QStringLiteral("1") : QStringLiteral("0"));
    message.setField(QStringLiteral("Unread"), QStringLiteral("1"));
    // Only the program marks a Bcc line as the user's own, or a message as sent: a message from elsewhere never does.
    message.removeField(QLatin1String(kOwnBccField));
    message.removeField(QLatin1String(kSentMarkField));
    message.removeField(QLatin1String(kRefusedField));

    // A store that fails takes back the files it made under a new name: the
    // next attempt finds the name free again.
    QStringList written;
    // A new name's files never take the place of anything found there meanwhile.
    // Stored again, only the header file is written, over the one there.
    auto write = [&](const QString& file, const ByteProducer& produce) {
        if (!(again ? WriteWholeFile(folderDir + file, message.headersBytes(), error) : folder.writeNew(file, produce, error))) {
            if (!again)
                for (const QString& w : std::as_const(written))
                    QFile::remove(folderDir + w);
            return false;
        }
        written.append(file);
        return true;
    };
    // Stored again: every companion is there already, byte for byte.
    for (const Companion& c : again ? QList<Companion>() : companions(name)) {
        if (!write(c.file, c.content())) {
            if (c.attachment && error)
                *error = QStringLiteral("Error saving attachment. ") + *error;
            return false;
        }
    }
    // Last: a header file present means its companions are all there.
    const QByteArray header = message.headersBytes();
    const bool stored = write(name + kMsg, [&](const ByteSink& put, QString*) { return put(header); });
    if (stored)
        NoteFolderChanged(folderDir);
    return stored;
}

QStringList MessageFiles(const QString& folderDir, const QString& name)
{
    return filesOf(folderFiles(folderDir), name);
}

QStringList MessageNames(const QString& folderDir)
{
    return messageNamesOf(folderFiles(folderDir));
}

QStringList MessageNamesAmong(const QStringList& fileNames)
{
    return messageNamesOf(fileNames);
}

QString MailStatsPath(const QString& accountDir)
{
    return accountDir + QStringLiteral("mailstats.ini");
}

MailStats ReadMailStats(const QString& accountDir)
{
    const IniFile ini(MailStatsPath(accountDir));
    MailStats s;
    s.total = ini.readInteger(QStringLiteral("Mail"), QStringLiteral("Total"), 0);
    s.lastDT = ParseDateTimeText(ini.readString(QStringLiteral("Mail"), QStringLiteral("LastDT")));
    return s;
}

bool WriteMailStats(const QString& accountDir, const MailStats& stats, QString* error)
{
    IniFile ini(MailStatsPath(accountDir));
    ini.writeInteger(QStringLiteral("Mail"), QStringLiteral("Total"), stats.total);
    ini.writeString(QStringLiteral("Mail"), QStringLiteral("LastDT"), stats.lastDT.isValid() ? DateTimeText(stats.lastDT) : QStringLiteral("0"));
    return ini.updateFile(error);
}

FolderSort ReadFolderSort(const QString& accountDir, const QString& folder)
{
    const IniFile ini(MailStatsPath(accountDir));
    return {ini.readInteger(QStringLiteral("Sorts"), folder, -1), ini.readBool(QStringLiteral("ASSort"), folder, true)};
}

bool WriteFolderSort(const QString& accountDir, const QString& folder, const FolderSort& sort, QString* error)
{
    IniFile ini(MailStatsPath(accountDir));
    ini.writeInteger(QStringLiteral("Sorts"), folder, sort.column);
    ini.writeBool(QStringLiteral("ASSort"), folder, sort.ascending);
    return ini.updateFile(error);
}

void RemoveStoredOnlyFields(MailMessage& message)
{
    for (const QString& field : {QStringLiteral("Size"), QStringLiteral("Attach"), QStringLiteral("Unread"),
                                 QString::fromLatin1(kOwnBccField), QString::fromLatin1(kSentMarkField),
                                 QString::fromLatin1(kRefusedField)})
        message.removeField(field);
}

namespace {

// Sets (a value given) or removes the program's own fields in a header file:
// every line of those names goes, the set ones are added at the end of the
// header block, and every other byte stays as it was. Unchanged, nothing is written.
struct OwnField {
    QByteArrayView name;
    QByteArray value; // empty: removed
};
bool editOwnFields(const QString& path, std::initializer_list<OwnField> fields, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatMsg(sCannotRead, {path, file.errorString()});
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = FormatMsg(sCannotRead, {path, file.errorString()});
        return false;
    }
    file.close();
    // The header block's lines end before the blank line that ends it.
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    const qsizetype end = crlf >= 0 && (lf < 0 || crlf < lf) ? crlf + 2 : (lf >= 0 ? lf + 1 : data.size());
    QByteArray header;
    header.reserve(end + 256);
    bool changed = false;
    bool dropping = false; // within a removed field's continuation lines
    for (qsizetype p = 0; p < end;) {
        qsizetype eol = data.indexOf('\n', p);
        eol = eol < 0 || eol >= end ? end : eol + 1;
        const QByteArrayView line(data.constData() + p, eol - p);
        p = eol;
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (!continuation) {
            const qsizetype colon = line.indexOf(':');
            const QByteArrayView name = colon > 0 ? line.first(colon).trimmed() : QByteArrayView();
            dropping = false;
            for (const OwnField& f : fields)
                dropping = dropping || (!name.isEmpty() && name.compare(f.name, Qt::CaseInsensitive) == 0);
        }
        if (dropping)
            changed = true;
        else
            header += line;
    }
    if (!header.isEmpty() && !header.endsWith('\n'))
        header += "\r\n";
    for (const OwnField& f : fields) {
        if (f.value.isEmpty())
            continue;
        header += f.name.toByteArray() + ": " + f.value + "\r\n";
        changed = true;
    }
    if (!changed)
        return true;
    const bool written = WriteWholeFile(path, header + data.mid(end), error);
    NoteFolderChanged(path.left(path.lastIndexOf(u'/') + 1));
    return written;
}

} // namespace

bool MarkMessageSent(const QString& folderDir, const QString& name, QString* error)
{
    // Sent, it is no longer a refused message.
    return editOwnFields(folderDir + name + kMsg,
                         {{kRefusedField, {}},
                          {kSentMarkField, DateTimeText(QDateTime::currentDateTime()).toUtf8()}},
                         error);
}

bool NoteRefusal(const QString& folderDir, const QString& name, const QString& reason, QString* error)
{
    QByteArray value;
    if (!reason.isEmpty()) {
        // One line whatever the server said: its reply lines, a terminal's escapes and the like become blanks.
        QString text = DateTimeText(QDateTime::currentDateTime()) + u' ' + reason;
        for (QChar& c : text)
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                || hiddenWhenShown(c))
                c = u' ';
        text = text.simplified();
        if (text.size() > kMaxRefusalNote)
            text.truncate(text.at(kMaxRefusalNote - 1).isHighSurrogate() ? kMaxRefusalNote - 1 : kMaxRefusalNote);
        value = text.toUtf8();
    }
    return editOwnFields(folderDir + name + kMsg, {{kRefusedField, value}}, error);
}

bool AssembleStoredMessage(MailMessage& message, const QString& folderDir, const QString& name, AssemblyPurpose purpose,
                           QString* error)
{
    message.clear();
    if (!message.loadHeaders(folderDir + name + kMsg, error))
        return false;
    if (!message.hasField(QLatin1String(kOwnBccField)))
        message.setBcc({});
    message.removeField(QLatin1String(kOwnBccField));
    if (purpose != AssemblyPurpose::SendSelected)
        message.removeField(QStringLiteral("Unread"));
    if (purpose == AssemblyPurpose::SaveOrShow) {
        message.removeField(QStringLiteral("Size"));
        message.removeField(QStringLiteral("Attach"));
    }
    message.setContentType(QStringLiteral("multipart/mixed"), message.charset());

    const QStringList files = folderFiles(folderDir);
    const QString attachPrefix = name + kAttach;
    for (const QString& f : filesOf(files, name)) {
        if (!f.startsWith(attachPrefix))
            continue;
        QFile file(folderDir + f);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = FormatMsg(sCannotRead, {file.fileName(), file.errorString()});
            return false;
        }
        // Referred to, not read: a big one is read as it is written out.
        Attachment a = Attachment::FromFile(folderDir + f);
        a.fileName = f.mid(attachPrefix.size());
        a.contentId = a.fileName;
        message.attachments().append(a);
    }
    const bool withAttachments = !message.attachments().isEmpty();
    auto readBody = [&](const QString& suffix, QString& text) {
        bool ok = false;
        text = ReadBodyFile(folderDir + name + suffix, message.charset(), &ok);
        if (!ok && error)
            *error = FormatMsg(sCannotReadName, {folderDir + name + suffix});
        return ok;
    };
    const bool hasHtm = files.contains(name + kHtm);
    const bool hasTxt = files.contains(name + kTxt);
    QString html, text;
    if ((hasHtm && !readBody(kHtm, html)) || (hasTxt && !readBody(kTxt, text)))
        return false;
    if (hasHtm && hasTxt) {
        message.textParts().append({QStringLiteral("text/html"), html});
        message.textParts().append({QStringLiteral("text/plain"), text});
    } else if (hasHtm && withAttachments) {
        message.textParts().append({QStringLiteral("text/html"), html});
        message.textParts().append({QStringLiteral("text/plain"), QString()});
    } else if (hasHtm) {
        // Written quoted-printable, so every "=" of the markup goes out as "=3D".
        message.setContentType(QStringLiteral("text/html"), message.charset());
        message.setBody(html);
    } else if (hasTxt) {
        message.setContentType(QStringLiteral("text/plain"), message.charset());
        message.setBody(text);
    }
    message.setHasParts(withAttachments || !message.textParts().isEmpty());
    return true;
}

namespace {

// Neither call replaces a file that is there already; a copy whose original
// cannot go is taken back, so the file is in one place only.
bool moveFile(const QString& from, const QString& to)
{
    if (QFile::rename(from, to))
        return true;
    if (!QFile::copy(from, to))
        return false;
    if (QFile::remove(from))
        return true;
    QFile::remove(to);
    return false;
}

void writeRestoreNote(const QString& path, const QString& sourceFolder, MoveResult* r)
{
    IniFile note(path);
    note.writeString(QStringLiteral("Previous"), QStringLiteral("Folder"), sourceFolder);
    if (QString why; !note.updateFile(&why))
        r->noteError = FormatMsg(sRestoreNoteFailed, {sourceFolder, why});
}

} // namespace

MoveResult MoveMessage(const QString& profileDir, const QString& name, const QString& sourceAccount,
                       const QString& sourceFolder, const QString& targetAccount, const QString& targetFolder)
{
    MoveResult r;
    const QString s = FolderDir(profileDir, sourceAccount, sourceFolder);
    const QString t = FolderDir(profileDir, targetAccount, targetFolder);
    const bool fromDeleted = sourceFolder == kDeleted;
    QStringList files = MessageFiles(s, name);
    if (fromDeleted)
        files.removeAll(name + kRestore);
    // Any file of that name there (also an orphan body, a stale note) would join this message.
    if (!MessageFiles(t, name).isEmpty()) {
        r.kept = files;
        r.nameTaken = true;
        return r;
    }
    for (const QString& f : std::as_const(files)) {
        if (moveFile(s + f, t + f))
            r.moved.append(f);
        else
            r.kept.append(f);
    }
    // The note goes only with the whole message: a message left split keeps its way back.
    if (fromDeleted && r.complete())
        QFile::remove(s + name + kRestore);
    // A note already there belongs to the copy that kept this one out.
    if (targetFolder == kDeleted && !r.moved.isEmpty() && (r.complete() || !QFileInfo::exists(t + name + kRestore)))
        writeRestoreNote(t + name + kRestore, sourceFolder, &r);
    NoteFolderChanged(s);
    NoteFolderChanged(t);
    return r;
}

QStringList PurgeMessage(const QString& profileDir, const QString& account, const QString& name)
{
    const QString d = FolderDir(profileDir, account, kDeleted);
    QStringList removed;
    for (const QString& f : MessageFiles(d, name))
        if (QFile::remove(d + f))
            removed.append(f);
    NoteFolderChanged(d);
    return removed;
}

QString RestoreFolder(const QString& profileDir, const QString& account, const QString& name)
{
    const IniFile note(FolderDir(profileDir, account, kDeleted) + name + kRestore);
    const QString folder = note.readString(QStringLiteral("Previous"), QStringLiteral("Folder"), QStringLiteral("Inbox"));
    // Only one of the account's own folders: the note never sends a message elsewhere.
    for (const char* f : {"Inbox", "Outbox", "Later"})
        if (folder == QLatin1String(f))
            return folder;
    return QStringLiteral("Inbox");
}

QString MoveMessageToFreeName(const QString& profileDir, const QString& name, const QString& sourceAccount,
                              const QString& sourceFolder, const QString& targetAccount, const QString& targetFolder,
                              MoveResult* result)
{
    MoveResult r;
    const QString s = FolderDir(profileDir, sourceAccount, sourceFolder);
    const QString t = FolderDir(profileDir, targetAccount, targetFolder);
    const bool fromDeleted = sourceFolder == kDeleted;
    QStringList files = MessageFiles(s, name);
    if (fromDeleted)
        files.removeAll(name + kRestore);
    // The header file first: once it is gone the source no longer lists the message.
    const QString header = name + kMsg;
    if (files.removeAll(header) > 0)
        files.prepend(header);
    qsizetype longestTail = 0;
    for (const QString& f : std::as_const(files))
        longestTail = qMax(longestTail, f.mid(name.size()).toUtf8().size());
    const QString target = freeNameInFolder(t, name, longestTail);
    bool headerMoved = false;
    for (const QString& f : std::as_const(files)) {
        if (moveFile(s + f, t + target + f.mid(name.size()))) {
            r.moved.append(f);
            headerMoved = headerMoved || f == header;
        } else {
            r.kept.append(f);
            // Its companions would go where no header names them, and the
            // header left behind would stand for the message without them.
            if (f == header) {
                r.kept = files;
                break;
            }
        }
    }
    if (fromDeleted && r.complete())
        QFile::remove(s + name + kRestore);
    if (headerMoved && targetFolder == kDeleted)
        writeRestoreNote(t + target + kRestore, sourceFolder, &r);
    if (result)
        *result = r;
    NoteFolderChanged(s);
    NoteFolderChanged(t);
    return headerMoved ? target : QString();
}

} // namespace mirelo
