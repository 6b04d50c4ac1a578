// mirelo-cli: the account store and (later) the mail runs for scripts and cron.
#include "accounts/AccountStore.h"
#include "store/MessageStore.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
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
             "                      (passwords in plain: they are stored scrambled)\n"
             "  store ACCOUNT FOLDER FILE...        store whole messages into a folder\n"
             "  list ACCOUNT FOLDER                 the folder's rows: seven columns and the icon, tab-separated\n"
             "  export ACCOUNT FOLDER NAME OUTFILE  write a stored message as one whole message\n"
             "  move ACCOUNT FROM TO NAME           move a message between the account's folders\n"
             "FOLDER is one of Inbox, Outbox, Later, Deleted.\n";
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

// Resolves ACCOUNT and FOLDER of a message command; prints why not and returns false.
bool findFolder(const QString& profile, const QString& account, const QString& folder, QString* dir)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    const bool known = std::any_of(mails.begin(), mails.end(), [&](const MailBox& m) { return m.name == account; });
    if (!known) {
        err() << "mirelo-cli: no account \"" << account << "\"\n";
        return false;
    }
    if (!SystemFolders().contains(folder)) {
        err() << "mirelo-cli: no folder \"" << folder << "\" (Inbox, Outbox, Later or Deleted)\n";
        return false;
    }
    *dir = FolderDir(profile, account, folder);
    return true;
}

bool knownMessage(const QString& dir, const QString& name)
{
    if (MessageNames(dir).contains(name))
        return true;
    err() << "mirelo-cli: no message \"" << name << "\" in " << QDir::toNativeSeparators(dir) << '\n';
    return false;
}

int cmdStore(const QString& profile, const QStringList& args)
{
    QString dir;
    if (!findFolder(profile, args[0], args[1], &dir))
        return 1;
    EnsureDir(dir);
    int rc = 0;
    for (const QString& file : args.mid(2)) {
        MailMessage m;
        QString error, name;
        if (!m.loadWhole(file, &error) || !StoreMessage(m, dir, QFileInfo(file).size(), &name, &error)) {
            err() << "mirelo-cli: " << file << ": " << error << '\n';
            rc = 1;
            continue;
        }
        out() << name << '\n';
    }
    return rc;
}

int cmdList(const QString& profile, const QStringList& args)
{
    QString dir;
    if (!findFolder(profile, args[0], args[1], &dir))
        return 1;
    std::vector<MessageRow> rows = ListFolder(dir);
    const FolderSort sort = ReadFolderSort(AccountDir(profile, args[0]), args[1]);
    if (sort.column >= 0)
        SortRows(rows, sort.column, sort.ascending);
    for (const MessageRow& r : rows) {
        for (const QString& t : r.texts)
            out() << QString(t).replace(u'\t', u' ') << '\t';
        out() << r.icon << '\n';
    }
    return 0;
}

int cmdExport(const QString& profile, const QStringList& args)
{
    QString dir;
    if (!findFolder(profile, args[0], args[1], &dir) || !knownMessage(dir, args[2]))
        return 1;
    MailMessage m;
    QString error;
    if (!AssembleStoredMessage(m, dir, args[2], AssemblyPurpose::SaveOrShow, &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    QSaveFile f(args[3]);
    const QByteArray data = m.toBytes();
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        err() << "mirelo-cli: cannot write \"" << args[3] << "\": " << f.errorString() << '\n';
        return 1;
    }
    return 0;
}

int cmdMove(const QString& profile, const QStringList& args)
{
    QString from, to;
    if (!findFolder(profile, args[0], args[1], &from) || !findFolder(profile, args[0], args[2], &to)
        || !knownMessage(from, args[3]))
        return 1;
    EnsureDir(to);
    const MoveResult r = MoveMessage(profile, args[3], args[0], args[1], args[0], args[2]);
    if (!r.complete()) {
        err() << "mirelo-cli: " << args[2] << " already holds " << r.kept.join(QStringLiteral(", "))
              << "; those files stay in " << args[1] << '\n';
        return 1;
    }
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
    else if (cmd == u"store" && args.size() >= 3)
        rc = cmdStore(profile, args);
    else if (cmd == u"list" && args.size() == 2)
        rc = cmdList(profile, args);
    else if (cmd == u"export" && args.size() == 4)
        rc = cmdExport(profile, args);
    else if (cmd == u"move" && args.size() == 4)
        rc = cmdMove(profile, args);
    else
        rc = usage();
    out().flush();
    err().flush();
    return rc;
}
