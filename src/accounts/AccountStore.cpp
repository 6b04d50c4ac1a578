/*
 * Turns the numbered sections of "acc.ini", with two template files per section, into the list of
 * mail accounts and writes that list back. List position and section number may differ after
 * loading, so the sorted section numbers map one to the other. Both kinds of save first check the
 * file on disk and keep a copy of a damaged one, then put passwords into the keyring or scrambled
 * into the file, and write the templates last. Single fields can also be set from text, and
 * account names are checked because they serve as folder names.
 */
#include "accounts/AccountStore.h"

#include "accounts/Keyring.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace mirelo {

namespace {
const QString kAccounts = QStringLiteral("Accounts");
const QString kCnt = QStringLiteral("cnt");

QStringList loadLines(const QString& path)
{
    return ReadTextLines(path);
}

// The index a section stands for: its name is the decimal text of the index.
int sectionIndex(const QString& section)
{
    // toInt alone would also take "07" as 7, so the number is turned back into text and compared:
    // "7" gives 7, while "07", "-1" and "Accounts" give -1. Two different names thus cannot stand
    // for the same index.
    bool ok = false;
    const int i = section.toInt(&ok, 10);
    return ok && i >= 0 && QString::number(i) == section ? i : -1;
}

// Goes from the file as a whole to its sections, the count and then the keys, adding one text per
// finding. An unreadable file ends the check at once; one that does not exist counts as intact.
AccountFileReport checkAccountFile(const IniFile& ini)
{
    AccountFileReport r;
    if (ini.unreadable()) {
        r.problems << sAccountFileCannotRead;
        return r;
    }
    if (!ini.existed())
        return r;
    const QList<int> bad = ini.unreadableLines();
    if (!bad.isEmpty()) {
        QStringList numbers;
        for (int n : bad.mid(0, 5))
            numbers << QString::number(n);
        r.problems << FormatMsg(sAccountLinesNotUnderstood,
                                {numbers.join(QStringLiteral(", ")) + (bad.size() > 5 ? QStringLiteral(", ...") : QString())});
    }
    QSet<QString> seen;
    QList<int> indexes;
    for (const QString& section : ini.allSections()) {
        // Names are compared case-folded. A repeated section is reported but not added to indexes
        // again, so the indexes stay distinct for the count below.
        if (seen.contains(section.toCaseFolded())) {
            r.problems << FormatMsg(sAccountSectionTwice, {section});
            continue;
        }
        seen.insert(section.toCaseFolded());
        const int i = sectionIndex(section);
        if (i >= 0)
            indexes << i;
        else if (section.compare(kAccounts, Qt::CaseInsensitive) != 0)
            r.problems << FormatMsg(sAccountSectionNotAccount, {section});
    }
    bool countOk = false;
    const QString cntText = ini.readString(kAccounts, kCnt);
    const int cnt = cntText.toInt(&countOk, 10);
    if (!ini.valueExists(kAccounts, kCnt)) {
        if (!indexes.isEmpty())
            r.problems << sAccountCountMissing;
    } else if (!countOk || cnt < 0) {
        r.problems << FormatMsg(sAccountCountBad, {cntText});
    } else {
        // As the indexes are distinct and not negative, below equals cnt just when 0 to cnt-1 are
        // all present. With cnt 3 and sections 0, 1 and 3, below is 2 and beyond is 1: the total
        // is right, yet the gap is reported.
        int below = 0, beyond = 0;
        for (int i : std::as_const(indexes))
            (i < cnt ? below : beyond) += 1;
        if (below != cnt || beyond > 0)
            r.problems << FormatMsg(sAccountCountMismatch, {qint64(cnt), qint64(indexes.size())});
    }
    const QStringList& known = AccountKeys();
    for (int i : std::as_const(indexes)) {
        QSet<QString> keys;
        for (const QString& k : ini.keys(QString::number(i))) {
            if (!known.contains(k, Qt::CaseInsensitive))
                r.problems << FormatMsg(sAccountKeyNotKnown, {k, qint64(i)});
            else if (keys.contains(k.toCaseFolded()))
                r.problems << FormatMsg(sAccountKeyTwice, {k, qint64(i)});
            keys.insert(k.toCaseFolded());
        }
    }
    return r;
}

bool holdsAccounts(const IniFile& ini)
{
    if (ini.readInteger(kAccounts, kCnt, 0) > 0)
        return true;
    for (const QString& section : ini.sections())
        if (sectionIndex(section) >= 0)
            return true;
    return false;
}

// An empty file and a failed open both give empty bytes. Callers have to look at ok to tell them
// apart.
QByteArray readBytes(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& data, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a
    // failed write leaves an earlier file as it was. Access is narrowed to the owner before the
    // data goes in, because the bytes may contain account passwords.
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly) && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && f.write(data) == data.size() && f.commit();
    // The message is taken before cancelWriting, which sets an error text of its own.
    if (!ok && error)
        *error = FormatMsg(sCannotWriteFile, {path, f.errorString()});
    if (!ok)
        f.cancelWriting();
    return ok;
}

// Before "acc.ini" is written: a file that was not read as written is kept first.
bool guardAccountFile(const QString& profileDir, QString* error)
{
    // The file is read afresh, so damage done since the accounts were loaded is noticed too. A
    // missing file is intact here, which lets a first save go ahead.
    const AccountFileReport r = CheckAccountFile(profileDir);
    if (r.intact())
        return true;
    QString copy, why;
    if (KeepBrokenAccountFile(profileDir, &copy, &why))
        return true;
    if (error)
        *error = FormatMsg(sAccountFileNotWritten, {AccountFilePath(profileDir), r.problems.join(QStringLiteral("; ")), why});
    return false;
}

bool saveTemplates(const MailBox& box, int index, const QString& profileDir, QString* error)
{
    return WriteLinesFile(TemplateFilePath(profileDir, index), box.templ, error)
        && WriteLinesFile(ReplyTemplateFilePath(profileDir, index), box.rtempl, error);
}

// Whether the account's passwords went into the keyring (the file then keeps
// empty values); a keyring that cannot take them is reported once per save.
bool passwordsToKeyring(const MailBox& b, const QString& profileDir, bool* reported)
{
    // After a false result the callers write the scrambled passwords to the file instead, where
    // ReadKeyringPasswords lets them win over what the keyring holds.
    if (!KeyringInUse(profileDir))
        return false;
    QString why;
    if (WriteKeyringPasswords(b, profileDir, &why))
        return true;
    // The flag is shared by the accounts of one save, so ten failing accounts bring up one box.
    // SaveAccounts also reads it to leave old keyring entries alone after a failure.
    if (!*reported)
        ShowErrorBox(why);
    *reported = true;
    return false;
}

// The seventeen keys SaveAccount writes, in file order.
void writeAccountKeys(IniFile& ini, const QString& section, const MailBox& b, const QString& key, bool inKeyring)
{
    ini.writeString(section, QStringLiteral("name"), b.name);
    ini.writeString(section, QStringLiteral("person"), b.person);
    ini.writeString(section, QStringLiteral("email"), b.email);
    ini.writeString(section, QStringLiteral("replyemail"), b.replyemail);
    ini.writeString(section, QStringLiteral("organization"), b.organization);
    ini.writeString(section, QStringLiteral("pop3server"), b.pop3server);
    ini.writeString(section, QStringLiteral("pop3user"), b.pop3user);
    // Empty text is written rather than the key left alone, since a password still in the file
    // would be preferred to the keyring's at the next load.
    ini.writeString(section, QStringLiteral("pop3pass"), inKeyring ? QString() : HexScramble(key, b.pop3pass));
    ini.writeInteger(section, QStringLiteral("pop3port"), b.pop3port);
    ini.writeInteger(section, QStringLiteral("pop3ssl"), SecurityValue(b.pop3ssl, b.pop3starttls));
    ini.writeBool(section, QStringLiteral("pop3keeponsrv"), b.pop3keeponsrv);
    ini.writeString(section, QStringLiteral("smtpserver"), b.smtpserver);
    ini.writeString(section, QStringLiteral("smtpuser"), b.smtpuser);
    ini.writeString(section, QStringLiteral("smtppass"), inKeyring ? QString() : HexScramble(key, b.smtppass));
    ini.writeInteger(section, QStringLiteral("smtpport"), b.smtpport);
    ini.writeInteger(section, QStringLiteral("smtpssl"), SecurityValue(b.smtpssl, b.smtpstarttls));
    ini.writeBool(section, QStringLiteral("smtpneedauth"), b.smtpneedauth);
}
} // namespace

// Sorting is by number, not by text: "10", "0" and "2" give 0, 2, 10. The position in the result
// is the account's index in the list.
QList<int> AccountSectionNumbers(const IniFile& ini)
{
    QList<int> out;
    for (const QString& section : ini.sections())
        if (const int i = sectionIndex(section); i >= 0)
            out << i;
    std::sort(out.begin(), out.end());
    return out;
}

QString AccountSection(const QList<int>& sections, int index)
{
    // With sections 0, 2 and 5, index 1 gives "2"; index 3 is past the end and gives "3".
    return QString::number(sections.value(index, index));
}

int SecurityValue(bool ssl, bool startTls)
{
    // STARTTLS wins when both flags are set, so that pair is stored as 2.
    return startTls ? kSecurityStartTls : ssl ? kSecurityTls : kSecurityPlain;
}

QString PassKey(const QString& profileDir)
{
    const IniFile config(profileDir + QStringLiteral("config"));
    const QString key = config.readString(QStringLiteral("Options"), QStringLiteral("PassKey"), QString::fromLatin1(kDefaultPassKey));
    return key.isEmpty() ? QString::fromLatin1(kDefaultPassKey) : key;
}

// The folder is joined without a separator, here and in the other path functions, so profileDir
// must end with a slash: "/p/" gives "/p/acc.ini", but "/p" would give "/pacc.ini".
QString AccountFilePath(const QString& profileDir)
{
    return profileDir + QStringLiteral("acc.ini");
}

QString AccountBackupFilePath(const QString& profileDir)
{
    return profileDir + QStringLiteral("acc.backup.ini");
}

QString TemplateFilePath(const QString& profileDir, int index)
{
    return profileDir + QStringLiteral("acc.templ.") + QString::number(index) + QStringLiteral(".txt");
}

QString ReplyTemplateFilePath(const QString& profileDir, int index)
{
    return profileDir + QStringLiteral("acc.rtempl.") + QString::number(index) + QStringLiteral(".txt");
}

void LoadAccounts(MailBoxList& mails, const QString& profileDir)
{
    LoadAccounts(mails, profileDir, nullptr);
}

void LoadAccounts(MailBoxList& mails, const QString& profileDir, AccountFileReport* report)
{
    const IniFile ini(AccountFilePath(profileDir));
    const QString key = PassKey(profileDir);
    const QList<int> sections = AccountSectionNumbers(ini);
    const int cnt = static_cast<int>(sections.size());
    // The old list is dropped whole, so no field of an earlier load survives, useqm included.
    // LoadUseQm has to run after this function to fill that one.
    mails.assign(static_cast<size_t>(cnt), MailBox{});
    for (int i = 0; i < cnt; ++i) {
        MailBox& b = mails[static_cast<size_t>(i)];
        // With sections 0 and 3 the second account has list index 1, but reads section "3" and the
        // templates numbered 3.
        const QString s = QString::number(sections[i]);
        b.name = ini.readString(s, QStringLiteral("name"));
        b.person = ini.readString(s, QStringLiteral("person"));
        b.email = ini.readString(s, QStringLiteral("email"));
        b.replyemail = ini.readString(s, QStringLiteral("replyemail"));
        b.organization = ini.readString(s, QStringLiteral("organization"));
        b.pop3server = ini.readString(s, QStringLiteral("pop3server"));
        b.pop3user = ini.readString(s, QStringLiteral("pop3user"));
        b.pop3pass = HexUnscrambleText(key, ini.readString(s, QStringLiteral("pop3pass")));
        b.pop3port = ini.readInteger(s, QStringLiteral("pop3port"), 110);
        // The stored number is read twice. A 2 sets the STARTTLS flag, and testing that flag next
        // keeps a boolean reading of the same 2 from turning on pop3ssl as well. The SMTP pair
        // works the same way.
        b.pop3starttls = ini.readInteger(s, QStringLiteral("pop3ssl"), 0) == kSecurityStartTls;
        b.pop3ssl = !b.pop3starttls && ini.readBool(s, QStringLiteral("pop3ssl"), false);
        b.pop3keeponsrv = ini.readBool(s, QStringLiteral("pop3keeponsrv"), true);
        b.smtpserver = ini.readString(s, QStringLiteral("smtpserver"));
        b.smtpuser = ini.readString(s, QStringLiteral("smtpuser"));
        b.smtppass = HexUnscrambleText(key, ini.readString(s, QStringLiteral("smtppass")));
        b.smtpport = ini.readInteger(s, QStringLiteral("smtpport"), 25);
        b.smtpstarttls = ini.readInteger(s, QStringLiteral("smtpssl"), 0) == kSecurityStartTls;
        b.smtpssl = !b.smtpstarttls && ini.readBool(s, QStringLiteral("smtpssl"), false);
        b.smtpneedauth = ini.readBool(s, QStringLiteral("smtpneedauth"), false);
        b.templ = loadLines(TemplateFilePath(profileDir, sections[i]));
        b.rtempl = loadLines(ReplyTemplateFilePath(profileDir, sections[i]));
    }
    QString why;
    // This has to follow the loop, as ReadKeyringPasswords looks entries up by account name and
    // fills only password fields the file left empty. After a failure the accounts stay in the
    // list.
    if (KeyringInUse(profileDir) && !ReadKeyringPasswords(mails, profileDir, &why))
        ShowErrorBox(why);
    if (report) {
        *report = checkAccountFile(ini);
        for (int i = 0; i < cnt; ++i)
            if (!IsValidAccountName(mails[static_cast<size_t>(i)].name))
                report->refusedNames << i;
    }
}

AccountFileReport CheckAccountFile(const QString& profileDir)
{
    return checkAccountFile(IniFile(AccountFilePath(profileDir)));
}

bool KeepBrokenAccountFile(const QString& profileDir, QString* copyPath, QString* error)
{
    const QString path = AccountFilePath(profileDir);
    bool ok = false;
    const QByteArray data = readBytes(path, &ok);
    if (!ok) {
        if (error)
            *error = FormatMsg(sCannotReadFile, {path});
        return false;
    }
    const QString prefix = QStringLiteral("acc.ini.broken-");
    const QDir dir(profileDir);
    // Earlier copies are compared by content first, so a file that stays damaged does not pile up
    // one copy per save.
    for (const QString& name : dir.entryList({prefix + u'*'}, QDir::Files)) {
        bool same = false;
        // An unreadable copy also gives empty bytes and would pass for a match of an empty file,
        // so same has to be tested too, after the call has set it.
        if (readBytes(dir.filePath(name), &same) == data && same) {
            if (copyPath)
                *copyPath = dir.filePath(name);
            return true;
        }
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString target = dir.filePath(prefix + stamp);
    // The stamp is exact to the second only, so a different file kept within the same second gets
    // "-2" appended, the next one "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.filePath(prefix + stamp + u'-' + QString::number(n));
    if (!writeBytes(target, data, error))
        return false;
    if (copyPath)
        *copyPath = target;
    return true;
}

QString DescribeAccountFileReport(const AccountFileReport& report, const MailBoxList& mails, const QString& profileDir,
                                  const QString& copyPath)
{
    QStringList parts;
    if (!report.intact()) {
        parts << FormatMsg(sAccountFileUnreadable, {QDir::toNativeSeparators(AccountFilePath(profileDir)), report.problems.join(QStringLiteral("; "))});
        if (!copyPath.isEmpty())
            parts << FormatMsg(sAccountFileCopyKept, {QDir::toNativeSeparators(copyPath)});
    }
    for (int i : report.refusedNames) {
        const QString name = i < static_cast<int>(mails.size()) ? mails[static_cast<size_t>(i)].name : QString();
        QString why;
        IsValidAccountName(name, &why);
        parts << FormatMsg(sAccountUnusedAt, {qint64(i), name, why});
    }
    return parts.join(u'\n');
}

void LoadUseQm(MailBoxList& mails, const QString& profileDir)
{
    const IniFile ini(AccountFilePath(profileDir));
    const QList<int> sections = AccountSectionNumbers(ini);
    // Accounts are matched to sections by position, so the list must still be in the order
    // LoadAccounts gave it.
    for (size_t i = 0; i < mails.size(); ++i)
        mails[i].useqm = ini.readBool(AccountSection(sections, static_cast<int>(i)), QStringLiteral("useqm"), false);
}

bool SaveAccount(const MailBoxList& mails, int index, const QString& profileDir, QString* error)
{
    if (index < 0 || index >= static_cast<int>(mails.size()))
        return false;
    IniFile ini(AccountFilePath(profileDir));
    // Sections out of their places would leave the account where another one is read
    // next time: the whole list is written back in order instead.
    QList<int> inOrder(static_cast<qsizetype>(mails.size()));
    // The file must hold exactly the sections 0 to n-1 to be updated in place. After a third
    // account is added, the file still has just 0 and 1, so SaveAccounts takes over and also
    // brings "cnt" up to date.
    std::iota(inOrder.begin(), inOrder.end(), 0);
    if (AccountSectionNumbers(ini) != inOrder)
        return SaveAccounts(mails, profileDir, error);
    if (!guardAccountFile(profileDir, error))
        return false;
    ini.setOwnerOnly(true);
    const MailBox& box = mails[static_cast<size_t>(index)];
    const QString section = QString::number(index);
    // The old name has to be read before writeAccountKeys replaces it, or a rename could not be
    // detected.
    const QString oldName = ini.readString(section, QStringLiteral("name"));
    bool reported = false;
    const bool inKeyring = passwordsToKeyring(box, profileDir, &reported);
    writeAccountKeys(ini, section, box, PassKey(profileDir), inKeyring);
    // Keyring entries under the old name are removed only after this succeeds; until then the file
    // on disk still refers to them.
    if (!ini.updateFile(error))
        return false;
    // A renamed account's entries under its old name would keep its password.
    if (inKeyring && !oldName.isEmpty() && oldName != box.name)
        ForgetKeyringPasswords(profileDir, oldName);
    return saveTemplates(box, index, profileDir, error);
}

bool SaveAccounts(const MailBoxList& mails, const QString& profileDir, QString* error)
{
    const QString path = AccountFilePath(profileDir);
    const QString backup = AccountBackupFilePath(profileDir);
    if (!guardAccountFile(profileDir, error))
        return false;
    if (QFileInfo(path).isFile()) {
        bool ok = false;
        const QByteArray old = readBytes(path, &ok);
        // A file without accounts (a first start, a corrupt file read as empty)
        // must not push the last good list out of the backup.
        const bool keepBackup = !holdsAccounts(IniFile(path)) && holdsAccounts(IniFile(backup));
        QString why;
        if (!ok)
            why = FormatMsg(sCannotReadFile, {path});
        // ok is tested before the write, so a file that could not be read does not replace the
        // backup with empty bytes. The failure goes to an error box and not to error, because the
        // save itself continues.
        if (!keepBackup && (!ok || !writeBytes(backup, old, &why)))
            ShowErrorBox(FormatMsg(sAccountBackupFailed, {backup, why}));
    }
    // The new file replaces the old one in one rename: a failed write keeps the old file.
    IniFile ini(path);
    ini.setOwnerOnly(true);
    // The names have to be collected before clear; they are compared with the new list once the
    // file is written.
    QStringList oldNames;
    for (int i : AccountSectionNumbers(ini))
        oldNames << ini.readString(QString::number(i), QStringLiteral("name"));
    ini.clear();
    ini.writeInteger(kAccounts, kCnt, static_cast<int>(mails.size()));
    const QString key = PassKey(profileDir);
    bool reported = false;
    bool anyInKeyring = false;
    for (size_t i = 0; i < mails.size(); ++i) {
        const QString s = QString::number(i);
        const bool inKeyring = passwordsToKeyring(mails[i], profileDir, &reported);
        anyInKeyring = anyInKeyring || inKeyring;
        writeAccountKeys(ini, s, mails[i], key, inKeyring);
        ini.writeBool(s, QStringLiteral("useqm"), mails[i].useqm);
    }
    if (!ini.updateFile(error))
        return false;
    // Entries of deleted or renamed accounts would keep their passwords.
    if ((anyInKeyring || mails.empty()) && !reported && KeyringInUse(profileDir)) {
        // An empty list never enters the loop above, so anyInKeyring stays false and mails.empty()
        // has to open this branch when the last account was deleted. After a reported keyring
        // failure no old entry is removed.
        for (const QString& name : oldNames) {
            // Matching is by exact name and not by position, since deleting an account moves the
            // others. Old names Work and Home with a new list of Home alone make only Work
            // forgotten.
            const bool kept = std::any_of(mails.begin(), mails.end(), [&](const MailBox& b) { return b.name == name; });
            if (!name.isEmpty() && !kept)
                ForgetKeyringPasswords(profileDir, name);
        }
    }
    // The account file is already replaced here, so false from this loop means a template file
    // failed, not that the accounts were left unsaved.
    for (size_t i = 0; i < mails.size(); ++i)
        if (!saveTemplates(mails[i], static_cast<int>(i), profileDir, error))
            return false;
    return true;
}

bool DeleteMailBoxAt(MailBoxList& mails, int index)
{
    if (index < 0 || index >= static_cast<int>(mails.size())) {
        ShowMessageBox(QStringLiteral("Index out of bounds array! (%1)").arg(index));
        return false;
    }
    // Later accounts move down by one, in memory only. While the file still has one section more
    // than the list, the next SaveAccount hands over to SaveAccounts, which rewrites it whole.
    mails.erase(mails.begin() + index);
    return true;
}

const QStringList& AccountKeys()
{
    // A key written to the account file has to be listed here too. checkAccountFile would
    // otherwise report it as unknown, and a save would first keep a copy of the file as damaged.
    static const QStringList keys = {
        QStringLiteral("name"), QStringLiteral("person"), QStringLiteral("email"), QStringLiteral("replyemail"),
        QStringLiteral("organization"), QStringLiteral("pop3server"), QStringLiteral("pop3user"), QStringLiteral("pop3pass"),
        QStringLiteral("pop3port"), QStringLiteral("pop3ssl"), QStringLiteral("pop3keeponsrv"), QStringLiteral("smtpserver"),
        QStringLiteral("smtpuser"), QStringLiteral("smtppass"), QStringLiteral("smtpport"), QStringLiteral("smtpssl"),
        QStringLiteral("smtpneedauth"), QStringLiteral("useqm"),
    };
    return keys;
}

bool SetAccountField(MailBox& b, const QString& key, const QString& value, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    auto toInt = [&](int& field) {
        bool ok = false;
        const int v = value.trimmed().toInt(&ok, 10);
        if (!ok)
            return fail(FormatMsg(sAccountFieldNumber, {key, value}));
        field = v;
        return true;
    };
    auto toPort = [&](int& field) {
        // Parsing goes into a local first: "70000" is a valid number but not a valid port, and
        // must not reach the field.
        int v = 0;
        if (!toInt(v))
            return false;
        if (v < 1 || v > 65535)
            return fail(FormatMsg(sAccountFieldPort, {key, value}));
        field = v;
        return true;
    };
    auto toBool = [&](bool& field) {
        const QString v = value.trimmed();
        if (v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0 || v.compare(u"yes", Qt::CaseInsensitive) == 0)
            field = true;
        else if (v == u"0" || v.compare(u"false", Qt::CaseInsensitive) == 0 || v.compare(u"no", Qt::CaseInsensitive) == 0)
            field = false;
        else
            return fail(FormatMsg(sAccountFieldBool, {key, value}));
        return true;
    };
    auto toSecurity = [&](bool& ssl, bool& startTls) {
        const QString v = value.trimmed();
        if (v == u"2" || v.compare(u"starttls", Qt::CaseInsensitive) == 0) {
            ssl = false;
            startTls = true;
            return true;
        }
        bool implicit = false;
        // What is not STARTTLS goes through toBool, so "1", "true" and "yes" mean TLS, and "0",
        // "false" and "no" mean plain. On bad text toBool sets its own message, which is then
        // replaced by the one about security values.
        if (!toBool(implicit))
            return fail(FormatMsg(sAccountFieldSecurity, {key, value}));
        ssl = implicit;
        startTls = false;
        return true;
    };
    if (value.contains(u'\n') || value.contains(u'\r'))
        return fail(FormatMsg(sAccountFieldOneLine, {key}));
    // Names, addresses and passwords are stored as given, spaces included, while server names,
    // numbers and flags are trimmed. The key " POP3Port " with the value " 995 " sets the port to
    // 995.
    const QString k = key.trimmed().toLower();
    if (k == u"name") {
        QString why;
        if (!IsValidAccountName(value, &why))
            return fail(why);
        b.name = value;
    } else if (k == u"person") b.person = value;
    else if (k == u"email") b.email = value;
    else if (k == u"replyemail") b.replyemail = value;
    else if (k == u"organization") b.organization = value;
    else if (k == u"pop3server") b.pop3server = value.trimmed();
    else if (k == u"pop3user") b.pop3user = value;
    else if (k == u"pop3pass") b.pop3pass = value;
    else if (k == u"pop3port") return toPort(b.pop3port);
    else if (k == u"pop3ssl") return toSecurity(b.pop3ssl, b.pop3starttls);
    else if (k == u"pop3keeponsrv") return toBool(b.pop3keeponsrv);
    else if (k == u"smtpserver") b.smtpserver = value.trimmed();
    else if (k == u"smtpuser") b.smtpuser = value;
    else if (k == u"smtppass") b.smtppass = value;
    else if (k == u"smtpport") return toPort(b.smtpport);
    else if (k == u"smtpssl") return toSecurity(b.smtpssl, b.smtpstarttls);
    else if (k == u"smtpneedauth") return toBool(b.smtpneedauth);
    else if (k == u"useqm") return toBool(b.useqm);
    else
        return fail(FormatMsg(sAccountKeyUnknown, {key}));
    return true;
}

// The name goes into the path unchecked, so it has to pass IsValidAccountName first, as it does in
// CreateAccountFolders.
QString AccountDir(const QString& profileDir, const QString& name)
{
    return profileDir + QStringLiteral("Mail/") + name + u'/';
}

const QStringList& SystemFolders()
{
    static const QStringList folders = {QStringLiteral("Inbox"), QStringLiteral("Outbox"), QStringLiteral("Later"),
                                        QStringLiteral("Deleted")};
    return folders;
}

bool CreateAccountFolders(const QString& profileDir, const QString& name, QString* error)
{
    if (!IsValidAccountName(name, error))
        return false;
    const QString dir = AccountDir(profileDir, name);
    for (const QString& f : SystemFolders()) {
        if (!EnsureDir(dir + f)) {
            if (error)
                *error = FormatMsg(sCannotCreateFolder, {dir + f});
            return false;
        }
    }
    return true;
}

bool AccountFoldersUsable(const MailBox& box, QString* error)
{
    QString why;
    if (IsValidAccountName(box.name, &why))
        return true;
    if (error)
        *error = FormatMsg(sAccountUnused, {box.name, why});
    return false;
}

bool IsValidAccountName(const QString& name, QString* why)
{
    auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // Trimming serves this test only: " Work " passes and keeps its spaces, while a name made of
    // spaces is refused.
    if (name.trimmed().isEmpty())
        return fail(sAccountNameEmpty);
    // As folder names these mean the Mail folder itself and its parent, so ".." would put the
    // account's folders straight into the profile.
    if (name == u"." || name == u"..")
        return fail(FormatMsg(sAccountNameDots, {name}));
    for (QChar c : name) {
        if (c == u'/' || c == u'\\')
            return fail(FormatMsg(sAccountNameSeparator, {name, QString(c)}));
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return fail(FormatMsg(sAccountNameControl, {name}));
    }
    // The limit counts UTF-8 bytes, as common Linux file systems do for a file name: 128 letters
    // "ä" take 256 bytes and are refused, while 255 ASCII letters pass.
    if (name.toUtf8().size() > 255)
        return fail(sAccountNameLong);
    return true;
}

} // namespace mirelo
