// accounts, account-add, keyring: the account file and where the passwords are kept.
#include "cli/CliCommands.h"

#include "accounts/AccountStore.h"
#include "accounts/Keyring.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>

namespace mirelo::cli {

// Looks accounts up by name, lists them, moves the passwords between acc.ini and the system
// keyring, and adds an account described on standard input. The commands all read the list through
// LoadAccounts but treat a damaged file differently: listing warns and goes on, the keyring switch
// stops, and adding keeps the broken file before writing. The two helpers report their own
// failure, so a caller only has to return. The lookup compares names exactly, case included, and
// its pointer leads into the caller's list, so it holds only while that list lives unchanged.
const MailBox* accountNamed(const MailBoxList& mails, const QString& name)
{
    const auto it = std::find_if(mails.begin(), mails.end(), [&](const MailBox& m) { return m.name == name; });
    if (it != mails.end())
        return &*it;
    err() << "mirelo-cli: no account \"" << name << "\"\n";
    return nullptr;
}

bool foldersUsable(const MailBox& box)
{
    QString refused;
    if (AccountFoldersUsable(box, &refused))
        return true;
    err() << "mirelo-cli: " << refused << '\n';
    return false;
}

int cmdAccounts(const QString& profile)
{
    MailBoxList mails;
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
    // A warning only: the accounts that could be read are still listed and the exit code stays 0.
    if (!report.intact() || !report.refusedNames.isEmpty())
        err() << "mirelo-cli: " << DescribeAccountFileReport(report, mails, profile, QString()) << '\n';
    if (g_options.json) {
        QJsonArray rows;
        for (size_t i = 0; i < mails.size(); ++i)
            rows.append(QJsonObject{{QStringLiteral("index"), qint64(i)}, {QStringLiteral("name"), mails[i].name}});
        printJson(rows);
        return 0;
    }
    for (size_t i = 0; i < mails.size(); ++i)
        out() << i << '\t' << mails[i].name << '\n';
    return 0;
}

int cmdKeyring(const QString& profile, const QString& state)
{
    if (state != u"on" && state != u"off")
        return usage();
    const bool on = state == u"on";
    // Asking for the state already in force succeeds before the account file is read, so nothing
    // is rewritten.
    if (KeyringInUse(profile) == on) {
        out() << "the passwords are " << (on ? "in the system keyring" : "in acc.ini") << " already\n";
        return 0;
    }
    MailBoxList mails;
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
    // SetKeyringUse works from the loaded list, so a partly read file must not get that far.
    if (!report.intact())
        return failed(DescribeAccountFileReport(report, mails, profile, QString()));
    QString error;
    if (!SetKeyringUse(on, mails, profile, &error))
        return failed(error);
    out() << "the passwords are " << (on ? "in the system keyring" : "in acc.ini, scrambled") << " now\n";
    return 0;
}

int cmdAccountAdd(const QString& profile, const QString& name)
{
    MailBox box;
    QString error;
    // The name passes the same setter as the other keys, so a refused one fails before any input
    // is read.
    if (!SetAccountField(box, QStringLiteral("name"), name, &error))
        return failed(error);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return failed(QStringLiteral("cannot read standard input"));
    int lineNo = 0;
    for (;;) {
        // An empty read is the end of the input or a failure: either way, no more lines.
        const QByteArray raw = in.readLine();
        if (raw.isEmpty())
            break;
        ++lineNo;
        QString line = QString::fromUtf8(raw);
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Catches a missing "=" (-1) and an empty key (0). The first "=" splits: "smtppass=a=b"
        // gives the value "a=b", its blanks kept.
        if (eq <= 0) {
            err() << "mirelo-cli: line " << lineNo << " is not key=value\n";
            return 1;
        }
        const QString key = line.left(eq).trimmed();
        // The checks and folders below use the command line's name; a second one here would leave
        // box under another.
        if (key.compare(u"name", Qt::CaseInsensitive) == 0) {
            err() << "mirelo-cli: the name is given on the command line, not as \"name\"\n";
            return 1;
        }
        if (!SetAccountField(box, key, line.mid(eq + 1), &error)) {
            err() << "mirelo-cli: line " << lineNo << ": " << error << '\n';
            return 1;
        }
    }
    MailBoxList mails;
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
    LoadUseQm(mails, profile);
    if (!report.intact()) {
        // Kept before the file is rewritten, and said.
        QString copy;
        if (!KeepBrokenAccountFile(profile, &copy, &error))
            return failed(error);
        err() << "mirelo-cli: " << DescribeAccountFileReport(report, mails, profile, copy) << '\n';
    }
    for (const MailBox& m : mails) {
        // Case is ignored here, unlike in accountNamed: with "Work" present, "work" is refused.
        if (m.name.compare(name, Qt::CaseInsensitive) == 0) {
            err() << "mirelo-cli: the account \"" << name << "\" already exists\n";
            return 1;
        }
    }
    if (QDir(AccountDir(profile, name)).exists()) {
        err() << "mirelo-cli: the folder \"" << QDir::toNativeSeparators(AccountDir(profile, name))
              << "\" already exists; choose another name\n";
        return 1;
    }
    // Folders come before the account file, so a failure here leaves the list on disk without the
    // new account.
    if (!CreateAccountFolders(profile, name, &error))
        return failed(error);
    mails.push_back(box);
    if (!SaveAccounts(mails, profile, &error))
        return failed(error);
    out() << (mails.size() - 1) << '\t' << name << '\n';
    return 0;
}

} // namespace mirelo::cli
