// mirelo-cli: the account store and (later) the mail runs for scripts and cron.
#include "accounts/AccountStore.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace mirelo;

namespace {

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

int usage()
{
    err() << "usage: mirelo-cli [--profile DIR] COMMAND\n"
             "  --version           print the version\n"
             "  accounts            list the accounts: index, a tab, name\n"
             "  account-add NAME    add an account; key=value lines of acc.ini keys on standard input\n"
             "                      (passwords in plain: they are stored scrambled)\n";
    err().flush();
    return 1;
}

int cmdAccounts(const QString& profile)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    for (size_t i = 0; i < mails.size(); ++i)
        out() << i << '\t' << mails[i].name << '\n';
    return 0;
}

int cmdAccountAdd(const QString& profile, const QString& name)
{
    MailBox box;
    QString error;
    if (!SetAccountField(box, QStringLiteral("name"), name, &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        err() << "mirelo-cli: cannot read standard input\n";
        return 1;
    }
    int lineNo = 0;
    while (!in.atEnd()) {
        ++lineNo;
        QString line = QString::fromUtf8(in.readLine());
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            err() << "mirelo-cli: line " << lineNo << " is not key=value\n";
            return 1;
        }
        const QString key = line.left(eq).trimmed();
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
    LoadAccounts(mails, profile);
    LoadUseQm(mails, profile);
    for (const MailBox& m : mails) {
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
    if (!CreateAccountFolders(profile, name, &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    mails.push_back(box);
    if (!SaveAccounts(mails, profile, &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    out() << (mails.size() - 1) << '\t' << name << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetCoreUiHandlers({[](const QString& t) { err() << "error: " << t << '\n'; err().flush(); },
                       [](const QString& t) { err() << t << '\n'; err().flush(); }});
    const QStringList all = app.arguments().mid(1);
    QStringList args = StripProfileArgument(all);
    if (args.value(0) == u"--version") {
        out() << "mirelo-cli " << MIRELO_VERSION << '\n';
        return 0;
    }
    if (args.isEmpty() || args.value(0) == u"--help" || args.value(0) == u"-h")
        return usage();

    QString error;
    const QString profile = ResolveProfileDir(all, &error);
    if (profile.isEmpty()) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    SetProfileDir(profile);

    const QString cmd = args.takeFirst();
    int rc;
    if (cmd == u"accounts" && args.isEmpty())
        rc = cmdAccounts(profile);
    else if (cmd == u"account-add" && args.size() == 1)
        rc = cmdAccountAdd(profile, args.first());
    else
        rc = usage();
    out().flush();
    err().flush();
    return rc;
}
