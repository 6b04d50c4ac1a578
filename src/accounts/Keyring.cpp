/*
 * Keeps the POP3 and SMTP passwords of the accounts in the system keyring through QtKeychain, in
 * place of scrambled values in "acc.ini". Reads, writes and deletions are asynchronous jobs that
 * runJob waits out in a local event loop, so callers see plain blocking functions. Entries are
 * named by a profile id stored in the config, the account name and the password's key; ones under
 * the older path-based name are moved over when read. Entries that could not be read are
 * remembered while the program runs, so that later steps do not overwrite or delete them by
 * mistake.
 */
#include "accounts/Keyring.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <qt6keychain/keychain.h>

namespace mirelo {

namespace {

const QString kService = QStringLiteral("Mirelo");
const QString kPop3Pass = QStringLiteral("pop3pass");
const QString kSmtpPass = QStringLiteral("smtppass");
const QString kIdKey = QStringLiteral("KeyringId");
// A keyring that answers nothing must not hold the program for long; D-Bus gives up at 25 s.
constexpr int kAnswerTimeout = 30 * 1000;

// Entries that could not be read at load: their passwords are not in memory, so
// a save must not take the empty text for a cleared password.
QSet<QString>& unreadEntries()
{
    static QSet<QString> entries;
    return entries;
}

QString describe(QKeychain::Error code, const QString& text)
{
    switch (code) {
    case QKeychain::NoBackendAvailable:
        return sKeyringNoService;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return FormatMsg(sKeyringRefused, {text});
    default:
        return text.isEmpty() ? sKeyringFailed : text;
    }
}

// Runs a job to its end in a local event loop. A job that does not end in time
// is left to delete itself whenever it ends.
template<class Job, class Read>
bool runJob(Job* job, QString* error, const Read& read)
{
    bool done = false;
    QKeychain::Error code = QKeychain::NoError;
    QString text;
    QEventLoop loop;
    // The job must still exist after its finished signal, because it is deleted by hand below.
    // Automatic deletion is turned back on only after a timeout.
    job->setAutoDelete(false);
    // Without a keyring service the job then fails instead of storing the password unencrypted.
    job->setInsecureFallback(false);
    // The lambda writes to locals of this function, so it must not run after the return. read is
    // called in it, while the job still holds its result.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        done = true;
        code = j->error();
        text = j->errorString();
        read(j);
        loop.quit();
    });
    job->start();
    // A job may finish within start. The loop is then skipped, since a quit sent before exec has
    // no effect and the wait would last until the timer. While exec runs, other events of the
    // program are still handled.
    if (!done) {
        QTimer::singleShot(kAnswerTimeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) {
        // Cutting the connection keeps a late answer from writing to locals that no longer exist.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        *error = FormatMsg(sKeyringNoAnswer, {qint64(kAnswerTimeout / 1000)});
        return false;
    }
    delete job;
    // A missing entry counts as success: there is nothing left to delete, and KeyringRead tells
    // the case apart in its callback.
    if (code == QKeychain::NoError || code == QKeychain::EntryNotFound)
        return true;
    *error = describe(code, text);
    return false;
}

bool writeOption(const QString& profileDir, bool on, QString* error)
{
    IniFile config(profileDir + QStringLiteral("config"));
    config.writeBool(QStringLiteral("Options"), QStringLiteral("Keyring"), on);
    return config.updateFile(error);
}

// The two password values of every account section of an account file, set
// by value(section index, key); a missing file stays missing.
bool rewritePasswords(const QString& path, const std::function<QString(int, const QString&)>& value, QString* error)
{
    if (!QFileInfo(path).isFile())
        return true;
    IniFile ini(path);
    ini.setOwnerOnly(true);
    // value gets the position in the sorted sections, which is the account's list index, while the
    // text goes to the section's own number: with sections 0 and 3, position 1 is written to "3".
    const QList<int> sections = AccountSectionNumbers(ini);
    for (int i = 0; i < sections.size(); ++i)
        for (const QString& key : {kPop3Pass, kSmtpPass})
            ini.writeString(QString::number(sections[i]), key, value(i, key));
    return ini.updateFile(error);
}

} // namespace

bool KeyringInUse(const QString& profileDir)
{
    const IniFile config(profileDir + QStringLiteral("config"));
    return config.readBool(QStringLiteral("Options"), QStringLiteral("Keyring"), false);
}

QString KeyringProfileId(const QString& profileDir, QString* error)
{
    IniFile config(profileDir + QStringLiteral("config"));
    QString id = config.readString(QStringLiteral("Options"), kIdKey);
    if (!id.isEmpty())
        return id;
    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    config.writeString(QStringLiteral("Options"), kIdKey, id);
    QString why;
    // An id that could not be stored is not handed out, as the next start would not find passwords
    // saved under it. Callers take the empty result as having no id.
    if (!config.updateFile(&why)) {
        if (error)
            *error = why;
        return {};
    }
    return id;
}

QString KeyringEntryName(const QString& profileDir, const QString& account, const QString& passKey)
{
    const QString id = KeyringProfileId(profileDir, nullptr);
    return id.isEmpty() ? QString() : id + u'|' + account + u'|' + passKey;
}

QString LegacyKeyringEntryName(const QString& profileDir, const QString& account, const QString& passKey)
{
    const QFileInfo info(profileDir);
    QString profile = info.canonicalFilePath();
    if (profile.isEmpty())
        profile = info.absoluteFilePath();
    return profile + u'|' + account + u'|' + passKey;
}

bool KeyringRead(const QString& entry, QString* password, bool* found, QString* error)
{
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(entry);
    bool present = false;
    QString value;
    const bool ok = runJob(job, error, [&](QKeychain::Job* j) {
        present = j->error() == QKeychain::NoError;
        value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    });
    *found = ok && present;
    *password = *found ? value : QString();
    return ok;
}

bool KeyringWrite(const QString& entry, const QString& password, QString* error)
{
    // An empty password is kept as no entry at all, which KeyringRead gives back as empty text
    // with found false.
    if (password.isEmpty())
        return KeyringDelete(entry, error);
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(entry);
    job->setTextData(password);
    return runJob(job, error, [](QKeychain::Job*) {});
}

bool KeyringDelete(const QString& entry, QString* error)
{
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(entry);
    return runJob(job, error, [](QKeychain::Job*) {});
}

bool ReadKeyringPasswords(MailBoxList& mails, const QString& profileDir, QString* error)
{
    QStringList failed;
    QString why;
    for (MailBox& box : mails) {
        for (QString* field : {&box.pop3pass, &box.smtppass}) {
            // A value in the file wins: it was written when the keyring could not take it.
            if (!field->isEmpty())
                continue;
            const QString key = field == &box.pop3pass ? kPop3Pass : kSmtpPass;
            const QString entry = KeyringEntryName(profileDir, box.name, key);
            bool found = false;
            // Without a profile id there is no entry name to try, so read is true and found stays
            // false, which sends the search on to the legacy name.
            bool read = entry.isEmpty() || KeyringRead(entry, field, &found, &why);
            if (read && !found) {
                // Named by the profile's place, before the profile had an id of its own:
                // moved over to the id, and the old entry removed only once the new one is there.
                const QString legacy = LegacyKeyringEntryName(profileDir, box.name, key);
                read = KeyringRead(legacy, field, &found, &why);
                // A failed move is ignored: the password is already in field, the old entry stays,
                // and the next load can try again.
                QString ignored;
                if (read && found && !entry.isEmpty() && KeyringWrite(entry, *field, &ignored))
                    KeyringDelete(legacy, &ignored);
            }
            if (read) {
                unreadEntries().remove(entry);
            } else {
                unreadEntries().insert(entry);
                if (!failed.contains(box.name))
                    failed << box.name;
            }
        }
    }
    if (failed.isEmpty())
        return true;
    *error = FormatMsg(sKeyringReadFailed, {failed.join(QStringLiteral(", ")), why});
    return false;
}

bool WriteKeyringPasswords(const MailBox& box, const QString& profileDir, QString* error)
{
    QString idError;
    if (KeyringProfileId(profileDir, &idError).isEmpty()) {
        *error = FormatMsg(sKeyringNoProfileName, {box.name, idError});
        return false;
    }
    for (const auto& [key, password] : {std::pair{kPop3Pass, box.pop3pass}, std::pair{kSmtpPass, box.smtppass}}) {
        const QString entry = KeyringEntryName(profileDir, box.name, key);
        if (password.isEmpty() && unreadEntries().contains(entry))
            continue;
        QString why;
        // The POP3 password may already be stored when the SMTP one fails. passwordsToKeyring then
        // has both written to the file, so neither depends on the half-finished write.
        if (!KeyringWrite(entry, password, &why)) {
            *error = FormatMsg(sKeyringWriteFailed, {box.name, why});
            return false;
        }
        unreadEntries().remove(entry);
    }
    return true;
}

void ForgetKeyringPasswords(const QString& profileDir, const QString& account)
{
    QString ignored;
    for (const QString& key : {kPop3Pass, kSmtpPass}) {
        const QString entry = KeyringEntryName(profileDir, account, key);
        // An entry that could not be read may hold the sole copy of its password, so it is spared
        // together with its legacy counterpart.
        if (!unreadEntries().contains(entry)) {
            if (!entry.isEmpty())
                KeyringDelete(entry, &ignored);
            KeyringDelete(LegacyKeyringEntryName(profileDir, account, key), &ignored);
        }
    }
}

bool SetKeyringUse(bool on, const MailBoxList& mails, const QString& profileDir, QString* error)
{
    if (on) {
        for (const MailBox& box : mails) {
            QString why;
            if (!WriteKeyringPasswords(box, profileDir, &why)) {
                *error = FormatMsg(sKeyringCannotUse, {why});
                return false;
            }
        }
        // The option is set after the keyring has the passwords and before the files are emptied.
        // If emptying fails, the values left in the file still win on reading. The backup is
        // emptied too, or it would keep the old passwords.
        if (!writeOption(profileDir, true, error))
            return false;
        const auto empty = [](int, const QString&) { return QString(); };
        return rewritePasswords(AccountFilePath(profileDir), empty, error)
            && rewritePasswords(AccountBackupFilePath(profileDir), empty, error);
    }
    // Switching back writes the passwords from memory, so one that was never read would be stored
    // as empty. The check therefore runs before anything is changed.
    for (const MailBox& box : mails) {
        for (const QString& key : {kPop3Pass, kSmtpPass}) {
            if (unreadEntries().contains(KeyringEntryName(profileDir, box.name, key))) {
                *error = FormatMsg(sKeyringCannotMoveBack, {box.name});
                return false;
            }
        }
    }
    const QString passKey = PassKey(profileDir);
    const auto scrambled = [&](int i, const QString& key) {
        if (i >= int(mails.size()))
            return QString();
        const MailBox& box = mails[size_t(i)];
        return HexScramble(passKey, key == kPop3Pass ? box.pop3pass : box.smtppass);
    };
    // The file is written first, then the option, and the keyring entries go last, so a failure on
    // the way leaves them in place.
    if (!rewritePasswords(AccountFilePath(profileDir), scrambled, error) || !writeOption(profileDir, false, error))
        return false;
    for (const MailBox& box : mails)
        ForgetKeyringPasswords(profileDir, box.name);
    return true;
}

} // namespace mirelo
