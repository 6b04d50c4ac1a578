// mirelo-cli: the account store and (later) the mail runs for scripts and cron.
#include "accounts/AccountStore.h"
#include "addressbook/AddressBook.h"
#include "addressbook/VCard.h"
#include "app/Options.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "net/Pop3Client.h"
#include "receive/QuickMail.h"
#include "receive/ReceiveRun.h"
#include "net/SmtpClient.h"
#include "send/SendRun.h"
#include "store/MessageStore.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/ProfileLock.h"
#include "util/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
             "  list ACCOUNT FOLDER                 the folder's rows: seven columns, the icon and the message name, tab-separated\n"
             "  export ACCOUNT FOLDER NAME OUTFILE  write a stored message as one whole message\n"
             "  move ACCOUNT FROM TO NAME           move a message between the account's folders\n"
             "  fetch [ACCOUNT...]                  receive new mail of the accounts (all when none is named)\n"
             "  check                               Quick Mail: new messages on the server per account with useqm\n"
             "  send [ACCOUNT...]                   send the Later folders of the accounts (all when none is named)\n"
             "  contacts                            the address book: one contact a line, seven fields tab-separated\n"
             "  contacts-import FILE                add the contacts of a vCard file (.vcf) to the address book\n"
             "  contacts-export FILE                write the address book as a vCard 3.0 file\n"
             "FOLDER is one of Inbox, Outbox, Later, Deleted.\n"
             "Commands that change accounts or folders (account-add, store, move, fetch, send, contacts-import) end with\n"
             "exit code 3 while the Mirelo window holds the profile.\n";
    err().flush();
    return 1;
}

int cmdAccounts(const QString& profile)
{
    MailBoxList mails;
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
    if (!report.intact() || !report.refusedNames.isEmpty())
        err() << "mirelo-cli: " << DescribeAccountFileReport(report, mails, profile, QString()) << '\n';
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
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
    LoadUseQm(mails, profile);
    if (!report.intact()) {
        // Kept before the file is rewritten, and said.
        QString copy;
        if (!KeepBrokenAccountFile(profile, &copy, &error)) {
            err() << "mirelo-cli: " << error << '\n';
            return 1;
        }
        err() << "mirelo-cli: " << DescribeAccountFileReport(report, mails, profile, copy) << '\n';
    }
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
    const auto it = std::find_if(mails.begin(), mails.end(), [&](const MailBox& m) { return m.name == account; });
    if (it == mails.end()) {
        err() << "mirelo-cli: no account \"" << account << "\"\n";
        return false;
    }
    if (QString refused; !AccountFoldersUsable(*it, &refused)) {
        err() << "mirelo-cli: " << refused << '\n';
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
    // One row per line whatever a header holds: tabs, line breaks and every other
    // control character (a terminal's escapes among them) become blanks.
    auto cell = [](QString t) {
        for (QChar& c : t)
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        return t;
    };
    for (const MessageRow& r : rows) {
        for (const QString& t : r.texts)
            out() << cell(t) << '\t';
        out() << r.icon << '\t' << cell(r.name()) << '\n';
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

// The message strings in the language the profile chose.
void applyLanguage(const QString& profile)
{
    const IniFile config(ConfigFilePath(profile));
    SetLangFile(ReadStartupOptions(config).langFile);
    ApplyLanguageStrings();
}

// A receive run reported on standard error, one line per step.
class CliObserver : public ReceiveObserver
{
public:
    void runStarted(const MailBox& box) override { line(box.name + QStringLiteral(" (") + box.email + u')'); }
    void status(const QString& text) override { line(QStringLiteral("  ") + text); }
    void serverCounts(int count, qint64 size) override
    {
        line(QStringLiteral("  ") + FormatMsg(sCntLetters, {qint64(count)}) + QStringLiteral(", ")
             + FormatMsg(sAllMail, {size < 0 ? QStringLiteral("?") : LargeSizeToStr(size)}));
    }
    void newCount(int count) override { line(QStringLiteral("  ") + FormatMsg(sNew, {qint64(count)})); }
    void processed(int) override {}
    void currentMessage(const QString& from, const QString& subject, qint64) override
    {
        line(QStringLiteral("  ") + FormatMsg(ssCurrent, {from, subject}));
    }
    void bytesRead(qint64) override {}
    void stored(const QString&, const QString&) override {}
    void errorBox(const QString& text) override { line(QStringLiteral("error: ") + text); }
    void pause(int) override {}
    void finished() override {}
    bool stopRequested() const override { return false; }

private:
    static void line(const QString& text)
    {
        err() << text << '\n';
        err().flush();
    }
};

int cmdFetch(const QString& profile, const QStringList& names)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    std::vector<const MailBox*> chosen;
    for (const QString& name : names) {
        const auto it = std::find_if(mails.begin(), mails.end(), [&](const MailBox& m) { return m.name == name; });
        if (it == mails.end()) {
            err() << "mirelo-cli: no account \"" << name << "\"\n";
            return 1;
        }
        chosen.push_back(&*it);
    }
    if (names.isEmpty())
        for (const MailBox& m : mails)
            chosen.push_back(&m);
    int rc = 0;
    const auto usable = std::remove_if(chosen.begin(), chosen.end(), [&](const MailBox* m) {
        QString refused;
        if (AccountFoldersUsable(*m, &refused))
            return false;
        err() << "mirelo-cli: " << refused << '\n';
        rc = 1;
        return true;
    });
    chosen.erase(usable, chosen.end());
    applyLanguage(profile);
    const QString caFile = ConfiguredCaFile(profile);
    Pop3Client client;
    CliObserver observer;
    for (const MailBox* box : chosen) {
        client.setSettings(SetPop3Account(*box, caFile));
        QSet<int> marked;
        const RunReport r = ReceiveAccountMail(client, *box, profile, ReceiveMode::NewOnly, marked, observer);
        if (!EndedNormally(r.end))
            rc = 1;
        if (r.end == RunEnd::Failed) {
            // Nobody is there to press stop: the failed run ends here, and the others with it.
            client.close();
            break;
        }
    }
    return rc;
}

int cmdCheck(const QString& profile)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    LoadUseQm(mails, profile);
    applyLanguage(profile);
    const QString caFile = ConfiguredCaFile(profile);
    Pop3Client client;
    for (const MailBox& box : mails) {
        if (!box.useqm)
            continue;
        client.setSettings(SetPop3Account(box, caFile));
        int fresh = 0;
        if (QuickMailCount(client, box, profile, &fresh))
            out() << box.name << '\t' << qMax(fresh, 0) << '\n';
        else
            out() << box.name << '\t' << "-\t" << client.lastError().text().replace(u'\n', u' ') << '\n';
    }
    return 0;
}

// A send run reported on standard error, one line per step.
class CliSendObserver : public SendObserver
{
public:
    void runStarted(const QString& account, const QString& totalText, int) override
    {
        line(account + QStringLiteral(": ") + totalText);
    }
    void messageMeasured(const QString&, qint64) override {}
    void status(const QString& text) override { line(QStringLiteral("  ") + text); }
    void current(const QString& text) override { line(QStringLiteral("  ") + text); }
    void bytesWritten(qint64) override {}
    void sent(int) override {}
    void errorBox(const QString& text) override { line(QStringLiteral("error: ") + text); }
    void finished() override {}
    bool stopRequested() const override { return false; }

private:
    static void line(const QString& text)
    {
        err() << text << '\n';
        err().flush();
    }
};

int cmdSend(const QString& profile, const QStringList& names)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    MailBoxList chosen;
    for (const QString& name : names) {
        const auto it = std::find_if(mails.begin(), mails.end(), [&](const MailBox& m) { return m.name == name; });
        if (it == mails.end()) {
            err() << "mirelo-cli: no account \"" << name << "\"\n";
            return 1;
        }
        chosen.push_back(*it);
    }
    if (names.isEmpty())
        chosen = mails;
    int rc = 0;
    const auto usable = std::remove_if(chosen.begin(), chosen.end(), [&](const MailBox& m) {
        QString refused;
        if (AccountFoldersUsable(m, &refused))
            return false;
        err() << "mirelo-cli: " << refused << '\n';
        rc = 1;
        return true;
    });
    chosen.erase(usable, chosen.end());
    applyLanguage(profile);
    SmtpClient smtp;
    CliSendObserver observer;
    bool stopAllSend = false;
    const SendEnd end = SendAllLater(smtp, chosen, profile, stopAllSend,
                                     [&](const MailBox&) -> SendObserver& { return observer; });
    return end == SendEnd::Done ? rc : 1;
}

// The address book's rows as the window would show them.
void loadContacts(const QString& profile, AddressBook& book)
{
    book.SetLines(ReadContactsFile(ContactsFilePath(profile)));
}

int cmdContacts(const QString& profile)
{
    AddressBook book;
    loadContacts(profile, book);
    for (int i = 0; i < book.count(); ++i) {
        QStringList fields = book.contact(i).fields.mid(0, Contact::kFieldCount);
        for (QString& f : fields)
            f.replace(u'\t', u' ');
        out() << fields.join(u'\t') << '\n';
    }
    return 0;
}

int cmdContactsImport(const QString& profile, const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        err() << "mirelo-cli: cannot read \"" << file << "\": " << in.errorString() << '\n';
        return 1;
    }
    const QList<Contact> cards = ReadVCards(in.readAll());
    AddressBook book;
    loadContacts(profile, book);
    const int added = book.AddNewContacts(cards);
    QString error;
    if (!WriteContactsFile(ContactsFilePath(profile), book.Lines(), &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    err() << file << ": " << cards.size() << " contact(s) read, " << added << " added\n";
    return 0;
}

int cmdContactsExport(const QString& profile, const QString& file)
{
    AddressBook book;
    loadContacts(profile, book);
    QString error;
    if (!WriteWholeFile(file, WriteVCards(book.contacts()), &error, ExistingFile::Users)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    return 0;
}

// Commands that change accounts or folders: they need the profile to themselves.
bool changesProfile(const QString& cmd)
{
    return cmd == u"account-add" || cmd == u"store" || cmd == u"move" || cmd == u"fetch" || cmd == u"send"
        || cmd == u"contacts-import"; // the window writes its own rows over contacts.list at exit
}

// A closed standard stream would hand its number to the next file opened, so
// that reading "standard input" read that file: it reads as empty instead.
void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (n >= 0 && n != fd) {
                ::dup2(n, fd);
                ::close(n);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    openClosedStandardStreams();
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
    ProfileLock lock(profile);
    if (changesProfile(cmd)) {
        // The window rewrites the account file from memory at its exit: nothing may
        // change under it. Another command-line run is waited for a while.
        if (!lock.tryLock()) {
            const bool window = lock.holderProgram() == u"mirelo";
            if (!lock.errorString().isEmpty() && lock.holderPid() == 0) {
                err() << "mirelo-cli: " << lock.errorString() << '\n';
                return 1;
            }
            if (window || !lock.tryLock(30000)) {
                err() << "mirelo-cli: the profile \"" << QDir::toNativeSeparators(profile) << "\" is in use by "
                      << lock.holderText() << (window ? "; close the Mirelo window first" : "")
                      << " (accounts, list, export and check still work while it runs)\n";
                err().flush();
                return 3;
            }
        }
    }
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
    else if (cmd == u"fetch")
        rc = cmdFetch(profile, args);
    else if (cmd == u"check" && args.isEmpty())
        rc = cmdCheck(profile);
    else if (cmd == u"send")
        rc = cmdSend(profile, args);
    else if (cmd == u"contacts" && args.isEmpty())
        rc = cmdContacts(profile);
    else if (cmd == u"contacts-import" && args.size() == 1)
        rc = cmdContactsImport(profile, args.first());
    else if (cmd == u"contacts-export" && args.size() == 1)
        rc = cmdContactsExport(profile, args.first());
    else
        rc = usage();
    out().flush();
    err().flush();
    return rc;
}
