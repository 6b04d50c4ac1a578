#include "store/MessageStore.h"

#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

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

QString dateTimeFormat(const QLocale& locale)
{
    return locale.dateFormat(QLocale::ShortFormat) + u' ' + longTimeFormat(locale);
}

// Companion files are plain writes: no message shows before its header file,
// which is written last and atomically.
bool writeBytes(const QString& path, const QByteArray& data, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) || f.write(data) != data.size()) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    return true;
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

QStringList filesOf(const QStringList& files, const QString& name)
{
    QStringList out;
    const QString attachPrefix = name + kAttach;
    for (const QString& f : files)
        if (f == name + kMsg || f == name + kHtm || f == name + kTxt || f == name + kRestore || f.startsWith(attachPrefix))
            out.append(f);
    return out;
}
} // namespace

QString FolderDir(const QString& profileDir, const QString& account, const QString& folder)
{
    return profileDir + QStringLiteral("Mail/") + account + u'/' + folder + u'/';
}

QString MessageName(const QString& messageId)
{
    return CleanFileName(messageId);
}

QString DateTimeText(const QDateTime& dt, const QLocale& locale)
{
    return locale.toString(dt, dateTimeFormat(locale));
}

QDateTime ParseDateTimeText(const QString& text, const QLocale& locale)
{
    const QString format = dateTimeFormat(locale);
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

bool StoreMessage(MailMessage& message, const QString& folderDir, qint64 size, QString* nameOut, QString* error)
{
    QString id = message.messageId();
    if (id.isEmpty()) {
        const QString from = message.from().address;
        id = NewMessageId(from.isEmpty() ? QString::fromLatin1(kPlaceholderAddress) : from);
        message.setMessageId(id);
        message.setField(QStringLiteral("Message-ID"), id);
    }
    const QString name = MessageName(id);
    if (nameOut)
        *nameOut = name;
    message.setField(QStringLiteral("Size"), QString::number(size));
    message.setField(QStringLiteral("Attach"), QStringLiteral("0"));
    message.setField(QStringLiteral("Unread"), QStringLiteral("1"));

    const QString base = folderDir + name;
    if (!message.hasParts()) {
        const bool html = message.contentType().contains(u"text/html");
        if (!writeBytes(base + (html ? kHtm : kTxt), crlfLines(message.body()), error))
            return false;
    } else {
        // A later text part of a kind replaces an earlier one: only the last is written.
        const TextPart* lastHtml = nullptr;
        const TextPart* lastText = nullptr;
        for (const TextPart& t : message.textParts())
            (t.mimeType.contains(u"text/html") ? lastHtml : lastText) = &t;
        if (lastHtml && !writeBytes(base + kHtm, crlfLines(lastHtml->text), error))
            return false;
        if (lastText && !writeBytes(base + kTxt, crlfLines(lastText->text), error))
            return false;
        for (const Attachment& a : message.attachments()) {
            message.setField(QStringLiteral("Attach"), QStringLiteral("1"));
            const QString path = base + kAttach + MailMessage::SafeFileName(a.fileName);
            if (QFileInfo::exists(path))
                continue; // the first attachment of a name wins
            if (!writeBytes(path, a.data, error)) {
                if (error)
                    *error = QStringLiteral("Error saving attachment. ") + *error;
                return false;
            }
        }
    }
    // Last: a header file present means its companions are all there.
    return message.saveHeaders(base + kMsg, error);
}

QStringList MessageFiles(const QString& folderDir, const QString& name)
{
    return filesOf(folderFiles(folderDir), name);
}

QStringList MessageNames(const QString& folderDir)
{
    return messageNamesOf(folderFiles(folderDir));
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

bool AssembleStoredMessage(MailMessage& message, const QString& folderDir, const QString& name, AssemblyPurpose purpose,
                           QString* error)
{
    message.clear();
    if (!message.loadHeaders(folderDir + name + kMsg, error))
        return false;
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
                *error = QStringLiteral("Cannot read \"%1\": %2").arg(file.fileName(), file.errorString());
            return false;
        }
        Attachment a;
        a.fileName = f.mid(attachPrefix.size());
        a.contentId = a.fileName;
        a.data = file.readAll();
        message.attachments().append(a);
    }
    const bool withAttachments = !message.attachments().isEmpty();
    auto readBody = [&](const QString& suffix, QString& text) {
        bool ok = false;
        text = ReadBodyFile(folderDir + name + suffix, message.charset(), &ok);
        if (!ok && error)
            *error = QStringLiteral("Cannot read \"%1\"").arg(folderDir + name + suffix);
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

MoveResult MoveMessage(const QString& profileDir, const QString& name, const QString& sourceAccount,
                       const QString& sourceFolder, const QString& targetAccount, const QString& targetFolder)
{
    MoveResult r;
    const QString s = FolderDir(profileDir, sourceAccount, sourceFolder);
    const QString t = FolderDir(profileDir, targetAccount, targetFolder);
    const bool fromDeleted = sourceFolder == kDeleted;
    for (const QString& f : MessageFiles(s, name)) {
        if (fromDeleted && f == name + kRestore)
            continue;
        if (QFileInfo::exists(t + f)) {
            r.kept.append(f);
            continue;
        }
        if (QFile::rename(s + f, t + f) || (QFile::copy(s + f, t + f) && QFile::remove(s + f)))
            r.moved.append(f);
        else
            r.kept.append(f);
    }
    // The note goes only with the whole message: a message left split keeps its way back.
    if (fromDeleted && r.complete())
        QFile::remove(s + name + kRestore);
    if (targetFolder == kDeleted) {
        IniFile note(t + name + kRestore);
        note.writeString(QStringLiteral("Previous"), QStringLiteral("Folder"), sourceFolder);
        note.updateFile();
    }
    return r;
}

QStringList PurgeMessage(const QString& profileDir, const QString& account, const QString& name)
{
    const QString d = FolderDir(profileDir, account, kDeleted);
    QStringList removed;
    for (const QString& f : MessageFiles(d, name))
        if (QFile::remove(d + f))
            removed.append(f);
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

std::vector<MessageRow> ListFolder(const QString& folderDir, const QLocale& locale)
{
    return ListMessages(folderDir, MessageNames(folderDir), locale);
}

std::vector<MessageRow> ListMessages(const QString& folderDir, const QStringList& names, const QLocale& locale)
{
    std::vector<MessageRow> rows;
    rows.reserve(static_cast<size_t>(names.size()));
    MailMessage m;
    const QString dateFormat = dateTimeFormat(locale);
    for (const QString& name : names) {
        MessageRow row;
        row.fileName = name + kMsg;
        m.loadHeaders(folderDir + row.fileName);
        bool ok = false;
        const qint64 size = m.field(QStringLiteral("Size")).toLongLong(&ok);
        row.texts[0] = m.subject();
        row.texts[1] = QStringLiteral("%1 (%2)").arg(m.from().name, m.from().address);
        row.date = m.date().isValid() ? m.date().toLocalTime() : QDateTime();
        row.texts[2] = row.date.isValid() ? locale.toString(row.date, dateFormat) : QString();
        row.texts[3] = SizeToStr(ok ? static_cast<qint32>(qBound<qint64>(qint64(0), size, qint64(INT32_MAX))) : 0, locale);
        QStringList to;
        for (const MailAddress& a : m.to())
            to.append(a.display());
        row.texts[4] = to.join(QStringLiteral(", "));
        row.texts[5] = QString::number(m.priority());
        row.texts[6] = m.messageId();
        row.icon = (m.field(QStringLiteral("Unread")) == u"1" ? 1 : 0) + (m.field(QStringLiteral("Attach")) == u"1" ? 2 : 0);
        rows.push_back(std::move(row));
    }
    return rows;
}

int CompareMessages(const MessageRow& a, const MessageRow& b, int column, bool ascending, const QLocale& locale)
{
    int r = 0;
    if (column == 2) {
        const qint64 x = a.date.isValid() ? a.date.toMSecsSinceEpoch() : LLONG_MIN;
        const qint64 y = b.date.isValid() ? b.date.toMSecsSinceEpoch() : LLONG_MIN;
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else if (column == 3) {
        const qint64 x = SizeStrToBytes(a.texts[3], locale);
        const qint64 y = SizeStrToBytes(b.texts[3], locale);
        r = x < y ? -1 : (x > y ? 1 : 0);
    } else if (column >= 0 && column < 7) {
        const int c = locale.toUpper(a.texts[column]).compare(locale.toUpper(b.texts[column]));
        r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return ascending ? r : -r;
}

void SortRows(std::vector<MessageRow>& rows, int column, bool ascending, const QLocale& locale)
{
    // The keys are made once per row, not once per comparison: large folders sort at once.
    struct Key {
        QString text;
        qint64 number = 0;
        size_t index = 0;
    };
    std::vector<Key> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        keys[i].index = i;
        if (column == 2)
            keys[i].number = rows[i].date.isValid() ? rows[i].date.toMSecsSinceEpoch() : LLONG_MIN;
        else if (column == 3)
            keys[i].number = SizeStrToBytes(rows[i].texts[3], locale);
        else if (column >= 0 && column < 7)
            keys[i].text = locale.toUpper(rows[i].texts[column]);
    }
    const bool numeric = column == 2 || column == 3;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        const int c = numeric ? (a.number < b.number ? -1 : (a.number > b.number ? 1 : 0)) : a.text.compare(b.text);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<MessageRow> sorted;
    sorted.reserve(rows.size());
    for (const Key& k : keys)
        sorted.push_back(std::move(rows[k.index]));
    rows = std::move(sorted);
}

} // namespace mirelo
