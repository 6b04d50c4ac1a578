// mirelo-cli: the account store and (later) the mail runs for scripts and cron.
#include "Version.h"
#include "accounts/AccountStore.h"
#include "accounts/Keyring.h"
#include "editor/Compose.h"
#include "addressbook/AddressBook.h"
#include "addressbook/VCard.h"
#include "settings/Options.h"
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
#include "util/Privacy.h"
#include "util/ProfileLock.h"
#include "util/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/ioctl.h>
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

// Options every command takes; set before a command runs.
struct CliOptions {
    bool quiet = false; // fetch, send: no progress, only errors
    bool json = false;  // list, accounts, check: one JSON document on standard output
};
CliOptions g_options;

enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitUsage = 2, ExitProfileInUse = 3 };

QString usageText()
{
    return QStringLiteral(
        "usage: mirelo-cli [--profile DIR] [--quiet] [--json] COMMAND [ARGS]\n"
        "       mirelo-cli help COMMAND | COMMAND --help\n"
        "  --version           print the version\n"
        "  accounts            list the accounts: index, a tab, name\n"
        "  account-add NAME    add an account; key=value lines of acc.ini keys on standard input\n"
        "                      (passwords in plain: they are stored scrambled)\n"
        "  keyring on|off      keep the passwords in the system keyring, or scrambled in acc.ini\n"
        "  store ACCOUNT FOLDER FILE...        store whole messages into a folder\n"
        "  list ACCOUNT FOLDER                 the folder's rows: seven columns, the icon, the message name and\n"
        "                                      why the server refused it (when it did), tab-separated\n"
        "  export ACCOUNT FOLDER NAME OUTFILE  write a stored message as one whole message\n"
        "  move ACCOUNT FROM TO NAME           move a message between the account's folders\n"
        "  fetch [ACCOUNT...]                  receive new mail of the accounts (all when none is named)\n"
        "  check                               Quick Mail: new messages on the server per account with useqm\n"
        "  send [ACCOUNT...]                   send the Later folders of the accounts (all when none is named)\n"
        "  compose ACCOUNT --to ADDR [--cc ADDR] [--bcc ADDR] --subject S [--attach FILE] [--html] [--later]\n"
        "                                      a message as the editor builds it, its body (text, or HTML with\n"
        "                                      --html) on standard input; sent now and filed in Outbox, or filed\n"
        "                                      in Later; address and attach options repeat\n"
        "  contacts                            the address book: one contact a line, seven fields tab-separated\n"
        "  contacts-import FILE                add the contacts of a vCard file (.vcf) to the address book\n"
        "  contacts-export FILE                write the address book as a vCard 3.0 file\n"
        "FOLDER is one of Inbox, Outbox, Later, Deleted.\n"
        "Options:\n"
        "  --profile DIR  the profile (else $MIRELO_PROFILE, a Profile beside the program,\n"
        "                 or ~/.local/share/mirelo/Profile)\n"
        "  --quiet        fetch, send: no progress, errors only\n"
        "  --json         accounts, list, check: the result as JSON\n"
        "Exit codes:\n"
        "  0  done\n"
        "  1  failed (a server, a file or an account; the reason is on standard error)\n"
        "  2  usage: an unknown command, option or a wrong number of arguments\n"
        "  3  profile in use: commands that change accounts or folders (account-add, keyring,\n"
        "     store, move, fetch, send, compose, contacts-import) while the Mirelo window holds\n"
        "     the profile\n");
}

// More about one command than the summary line says.
QString commandDetails(const QString& cmd)
{
    static const QHash<QString, QString> details{
        {QStringLiteral("accounts"), QStringLiteral("With --json: [{\"index\": 0, \"name\": \"...\"}, ...].\n")},
        {QStringLiteral("account-add"),
         QStringLiteral("Reads key=value lines (acc.ini keys such as email, pop3server, pop3port, pop3ssl,\n"
                        "pop3user, pop3pass, smtpserver, smtpport, smtpssl, smtpneedauth, smtpuser, smtppass,\n"
                        "useqm) from standard input; \"#\" starts a comment. Prints index and name.\n")},
        {QStringLiteral("store"), QStringLiteral("Prints the name each message was stored under.\n")},
        {QStringLiteral("list"),
         QStringLiteral("Columns: subject, sender, date, size, recipients, priority, Message-ID, icon, name,\n"
                        "refused (when and why the server refused a queued message; empty when it did not);\n"
                        "sorted as the folder's stored sort. With --json: one object per row.\n")},
        {QStringLiteral("export"), QStringLiteral("NAME is a message name as \"list\" prints it.\n")},
        {QStringLiteral("move"), QStringLiteral("NAME is a message name as \"list\" prints it.\n")},
        {QStringLiteral("fetch"),
         QStringLiteral("Progress on standard error: a bar (messages, bytes, rate) on a terminal, one line per\n"
                        "step otherwise; --quiet leaves only errors. A failed account ends the run: exit 1.\n")},
        {QStringLiteral("check"),
         QStringLiteral("Prints account, a tab and the count of new messages; \"-\" and the reason when the\n"
                        "server could not be asked (exit 1). Changes nothing. With --json:\n"
                        "[{\"account\": \"...\", \"new\": 2}, {\"account\": \"...\", \"error\": \"...\"}].\n")},
        {QStringLiteral("send"),
         QStringLiteral("Progress on standard error as for fetch. A message that could not be sent stays in\n"
                        "Later: exit 1.\n")},
    };
    return details.value(cmd);
}

// The commands the summary names, in its order (for completion and "help").
QStringList commandNames()
{
    QStringList names;
    for (const QString& line : usageText().split(u'\n')) {
        if (!line.startsWith(QLatin1String("  ")) || line.startsWith(QLatin1String("   ")))
            continue;
        const QString word = line.mid(2).section(u' ', 0, 0);
        if (!word.isEmpty() && word[0].isLower() && !names.contains(word))
            names.append(word);
    }
    return names;
}

// The summary's lines of one command (with their continuation lines) and its details.
QString commandHelp(const QString& cmd)
{
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    QString text;
    bool inCommand = false;
    for (const QString& line : usageText().split(u'\n')) {
        if (line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "))) {
            const QString synopsis = line.mid(2).section(gap, 0, 0);
            inCommand = synopsis.section(u' ', 0, 0) == cmd;
            if (inCommand)
                text += QStringLiteral("usage: mirelo-cli [--profile DIR] ") + synopsis + QStringLiteral("\n  ")
                    + line.mid(2).section(gap, 1).trimmed() + u'\n';
        } else if (inCommand && line.startsWith(QLatin1String("   "))) {
            text += QStringLiteral("  ") + line.trimmed() + u'\n';
        } else {
            inCommand = false;
        }
    }
    if (text.isEmpty())
        return {};
    text += commandDetails(cmd);
    text += QStringLiteral("Exit codes: 0 done, 1 failed, 2 usage, 3 profile in use (see mirelo-cli --help).\n");
    return text;
}

// A usage error: what was wrong and the summary, on standard error.
int usage(const QString& problem = QString())
{
    if (!problem.isEmpty())
        err() << "mirelo-cli: " << problem << '\n';
    err() << usageText();
    err().flush();
    return ExitUsage;
}

void printJson(const QJsonArray& rows)
{
    out() << QJsonDocument(rows).toJson(QJsonDocument::Compact) << '\n';
}

int cmdAccounts(const QString& profile)
{
    MailBoxList mails;
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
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
    if (KeyringInUse(profile) == on) {
        out() << "the passwords are " << (on ? "in the system keyring" : "in acc.ini") << " already\n";
        return 0;
    }
    MailBoxList mails;
    AccountFileReport report;
    LoadAccounts(mails, profile, &report);
    if (!report.intact()) {
        err() << "mirelo-cli: " << DescribeAccountFileReport(report, mails, profile, QString()) << '\n';
        return 1;
    }
    QString error;
    if (!SetKeyringUse(on, mails, profile, &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    out() << "the passwords are " << (on ? "in the system keyring" : "in acc.ini, scrambled") << " now\n";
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
    if (g_options.json) {
        static const char* const keys[] = {"subject", "sender", "date", "size", "recipients", "priority", "messageId"};
        QJsonArray list;
        for (const MessageRow& r : rows) {
            QJsonObject o;
            for (int i = 0; i < 7; ++i)
                o.insert(QLatin1String(keys[i]), r.texts[i]);
            o.insert(QStringLiteral("icon"), r.icon);
            o.insert(QStringLiteral("name"), r.name());
            o.insert(QStringLiteral("refused"), r.refused);
            list.append(o);
        }
        printJson(list);
        return 0;
    }
    for (const MessageRow& r : rows) {
        for (const QString& t : r.texts)
            out() << cell(t) << '\t';
        out() << r.icon << '\t' << cell(r.name()) << '\t' << cell(r.refused) << '\n';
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
    if (!WriteWholeFile(args[3], m.toBytes(), &error, ExistingFile::Users)) {
        err() << "mirelo-cli: " << error << '\n';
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
    if (!r.noteError.isEmpty())
        err() << "mirelo-cli: " << r.noteError << '\n';
    if (r.nameTaken) {
        err() << "mirelo-cli: " << args[2] << " already holds a message named " << args[3] << "; nothing was moved\n";
        return 1;
    }
    if (!r.complete()) {
        err() << "mirelo-cli: these files could not be moved and stay in " << args[1] << ": "
              << r.kept.join(QStringLiteral(", ")) << '\n';
        return 1;
    }
    return r.noteError.isEmpty() ? 0 : 1;
}

// The message strings in the language the profile chose.
void applyLanguage(const QString& profile)
{
    const IniFile config(ConfigFilePath(profile));
    SetLangFile(ReadStartupOptions(config).langFile);
    ApplyLanguageStrings();
}

// Progress of a run on standard error. On a terminal: a bar redrawn in place
// (messages, bytes, rate, the current step) under a line per account; else one
// line per step, for logs. --quiet leaves errors only.
class Progress
{
public:
    Progress()
        : m_terminal(::isatty(STDERR_FILENO) == 1)
    {
    }
    ~Progress()
    {
        endBar();
        err().flush();
    }

    // A new account: its own line, and the bar starts again.
    void account(const QString& text)
    {
        endBar();
        m_total = m_done = 0;
        m_bytesBefore = m_bytesNow = 0;
        m_step.clear();
        m_clock.start();
        line(text);
    }
    // A step: a line of its own, or the bar's tail on a terminal.
    void step(const QString& text)
    {
        if (!m_terminal) {
            line(QStringLiteral("  ") + text);
            return;
        }
        m_step = text;
        draw(true);
    }
    void error(const QString& text)
    {
        clearBar();
        err() << "error: " << text << '\n';
        err().flush();
        draw(true);
    }
    void setTotal(int total)
    {
        m_total = total;
        draw(true);
    }
    void setDone(int done)
    {
        m_done = done;
        draw(true);
    }
    // The next message starts: what the last one read counts as done.
    void nextMessage()
    {
        m_bytesBefore += m_bytesNow;
        m_bytesNow = 0;
    }
    // Bytes of the current message so far.
    void setMessageBytes(qint64 bytes)
    {
        m_bytesNow = bytes;
        draw(false);
    }
    void endBar()
    {
        if (m_barShown) {
            draw(true);
            err() << '\n';
            err().flush();
            m_barShown = false;
        }
    }

private:
    void line(const QString& text)
    {
        if (g_options.quiet)
            return;
        clearBar();
        err() << text << '\n';
        // Into a pipe or a log, lines go out in batches a tenth of a second
        // apart: a write per message line costs a run of thousands a tenth of its time.
        if (m_terminal || !m_lastFlush.isValid() || m_lastFlush.elapsed() >= 100) {
            err().flush();
            m_lastFlush.start();
        }
        draw(true);
    }
    void clearBar()
    {
        if (m_barShown) {
            err() << "\r\x1b[K";
            m_barShown = false;
        }
    }
    static int columns()
    {
        winsize ws{};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 40 ? ws.ws_col : 80;
    }
    static QString bytesText(double bytes)
    {
        if (bytes < 1024)
            return QStringLiteral("%1 B").arg(qint64(bytes));
        if (bytes < 1024 * 1024)
            return QStringLiteral("%1 KB").arg(bytes / 1024, 0, 'f', 1);
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024), 0, 'f', 1);
    }
    void draw(bool force)
    {
        if (!m_terminal || g_options.quiet || !m_clock.isValid())
            return;
        // A redraw ten times a second is enough for the eye and cheap for the run.
        if (!force && m_lastDraw.isValid() && m_lastDraw.elapsed() < 100)
            return;
        m_lastDraw.start();
        const qint64 bytes = m_bytesBefore + m_bytesNow;
        const double seconds = qMax<qint64>(m_clock.elapsed(), 1) / 1000.0;
        constexpr int kWidth = 24;
        const int filled = m_total > 0 ? int(qint64(kWidth) * qMin(m_done, m_total) / m_total) : 0;
        QString text = QStringLiteral("  [") + QString(filled, u'#') + QString(kWidth - filled, u'-')
            + QStringLiteral("] %1/%2  %3  %4/s").arg(m_done).arg(m_total).arg(bytesText(double(bytes)),
                                                                              bytesText(bytes / seconds));
        if (!m_step.isEmpty())
            text += QStringLiteral("  ") + m_step;
        text = text.left(columns() - 1);
        err() << "\r" << text << "\x1b[K";
        err().flush();
        m_barShown = true;
    }

    const bool m_terminal;
    int m_total = 0;
    int m_done = 0;
    qint64 m_bytesBefore = 0;
    qint64 m_bytesNow = 0;
    QString m_step;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastDraw;
    QElapsedTimer m_lastFlush;
    bool m_barShown = false;
};

// A receive run reported through Progress.
class CliObserver : public ReceiveObserver
{
public:
    void runStarted(const MailBox& box) override { m_progress.account(box.name + QStringLiteral(" (") + box.email + u')'); }
    void status(const QString& text) override { m_progress.step(text); }
    void serverCounts(int count, qint64 size) override
    {
        m_progress.step(FormatMsg(sCntLetters, {qint64(count)}) + QStringLiteral(", ")
                        + FormatMsg(sAllMail, {size < 0 ? QStringLiteral("?") : LargeSizeToStr(size)}));
    }
    void newCount(int count) override
    {
        m_progress.setTotal(count);
        m_progress.step(FormatMsg(sNew, {qint64(count)}));
    }
    void processed(int done) override { m_progress.setDone(done); }
    void currentMessage(const QString& from, const QString& subject, qint64) override
    {
        m_progress.nextMessage();
        m_progress.step(FormatMsg(ssCurrent, {from, subject}));
    }
    void bytesRead(qint64 bytes) override { m_progress.setMessageBytes(bytes); }
    void stored(const QString&, const QString&) override {}
    void errorBox(const QString& text) override { m_progress.error(text); }
    void pause(int) override {}
    void finished() override { m_progress.endBar(); }
    bool stopRequested() const override { return false; }

private:
    Progress m_progress;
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
    int rc = ExitDone;
    QJsonArray rows;
    for (const MailBox& box : mails) {
        if (!box.useqm)
            continue;
        client.setSettings(SetPop3Account(box, caFile));
        int fresh = 0;
        const bool asked = QuickMailCount(client, box, profile, &fresh);
        const QString reason = asked ? QString() : client.lastError().text().replace(u'\n', u' ');
        if (!asked)
            rc = ExitFailed;
        if (g_options.json)
            rows.append(QJsonObject{{QStringLiteral("account"), box.name},
                                    asked ? std::pair{QStringLiteral("new"), QJsonValue(qMax(fresh, 0))}
                                          : std::pair{QStringLiteral("error"), QJsonValue(reason)}});
        else if (asked)
            out() << box.name << '\t' << qMax(fresh, 0) << '\n';
        else
            out() << box.name << '\t' << "-\t" << reason << '\n';
        out().flush();
    }
    if (g_options.json)
        printJson(rows);
    return rc;
}

// A send run reported through Progress.
class CliSendObserver : public SendObserver
{
public:
    void runStarted(const QString& account, const QString& totalText, int total) override
    {
        m_progress.account(account + QStringLiteral(": ") + totalText);
        m_progress.setTotal(total);
    }
    void messageMeasured(const QString&, qint64) override { m_progress.nextMessage(); }
    void status(const QString& text) override { m_progress.step(text); }
    void current(const QString& text) override { m_progress.step(text); }
    void bytesWritten(qint64 bytes) override { m_progress.setMessageBytes(bytes); }
    void sent(int count) override { m_progress.setDone(count); }
    void errorBox(const QString& text) override { m_progress.error(text); }
    void finished() override { m_progress.endBar(); }
    bool stopRequested() const override { return false; }

private:
    Progress m_progress;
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

int cmdCompose(const QString& profile, QStringList args)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    const QString name = args.takeFirst();
    const auto it = std::find_if(mails.begin(), mails.end(), [&](const MailBox& m) { return m.name == name; });
    if (it == mails.end()) {
        err() << "mirelo-cli: no account \"" << name << "\"\n";
        return 1;
    }
    const MailBox box = *it;
    if (QString refused; !AccountFoldersUsable(box, &refused)) {
        err() << "mirelo-cli: " << refused << '\n';
        return 1;
    }
    ComposeFields f;
    QStringList to, cc, bcc;
    bool html = false, later = false, subjectGiven = false;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == u"--html") {
            html = true;
        } else if (opt == u"--later") {
            later = true;
        } else if (args.isEmpty()) {
            return usage();
        } else if (opt == u"--to") {
            to << args.takeFirst();
        } else if (opt == u"--cc") {
            cc << args.takeFirst();
        } else if (opt == u"--bcc") {
            bcc << args.takeFirst();
        } else if (opt == u"--subject") {
            f.subject = args.takeFirst();
            subjectGiven = true;
        } else if (opt == u"--attach") {
            const QFileInfo file(args.takeFirst());
            if (!file.isFile()) {
                err() << "mirelo-cli: no file \"" << file.filePath() << "\" to attach\n";
                return 1;
            }
            f.attachments.append({file.fileName(), file.absoluteFilePath()});
        } else {
            return usage();
        }
    }
    if (to.isEmpty() || !subjectGiven)
        return usage();
    f.to = to.join(QStringLiteral(", "));
    f.cc = cc.join(QStringLiteral(", "));
    f.bcc = bcc.join(QStringLiteral(", "));
    f.from = QStringLiteral("\"%1\" <%2>").arg(box.person, box.email);
    f.reply = QStringLiteral("\"%1\" <%2>").arg(box.person, box.replyemail);
    f.org = box.organization;
    f.account = box.email;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        err() << "mirelo-cli: cannot read standard input\n";
        return 1;
    }
    const QString body = QString::fromUtf8(in.readAll());
    f.format = html ? 1 : 0;
    (html ? f.pageSource : f.plainText) = body;

    applyLanguage(profile);
    MailMessage message;
    QString error;
    if (!BuildMessage(f, message, &error)) {
        err() << "mirelo-cli: " << error << '\n';
        return 1;
    }
    QString filed;
    if (later) {
        if (!FileComposedMessage(message, FolderDir(profile, box.name, QStringLiteral("Later")), LaterIdSource(message),
                                 &filed, &error)) {
            err() << "mirelo-cli: " << error << '\n';
            return 1;
        }
        out() << filed << '\n';
        return 0;
    }
    message.setDate(QDateTime::currentDateTime());
    SmtpClient smtp;
    smtp.setSettings(SetSmtpAccount(box, ConfiguredCaFile(profile)));
    CliSendObserver observer;
    bool stored = false;
    QString fileError;
    const auto file = [&] {
        stored = FileComposedMessage(message, FolderDir(profile, box.name, QStringLiteral("Outbox")),
                                     NowIdSource(message), &filed, &fileError);
    };
    const SendNowEnd end = SendMessageNow(smtp, box, message, observer, &error, file);
    if (end == SendNowEnd::ConnectFailed) {
        err() << "mirelo-cli: " << error << " (nothing was sent or filed)\n";
        return 1;
    }
    if (end == SendNowEnd::SendFailed) {
        // Not taken: it waits in Later, not filed as sent.
        err() << "Failed: " << error << '\n';
        if (!FileComposedMessage(message, FolderDir(profile, box.name, QStringLiteral("Later")), LaterIdSource(message),
                                 &filed, &fileError)) {
            err() << "mirelo-cli: the message could not be kept in Later either: " << fileError << '\n';
            return 1;
        }
        err() << "mirelo-cli: the message was kept in Later as " << filed << '\n';
        return 1;
    }
    if (!stored) {
        err() << "mirelo-cli: the message was sent, but its copy could not be filed: " << fileError << '\n';
        return 1;
    }
    out() << filed << '\n';
    return 0;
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
    return cmd == u"account-add" || cmd == u"keyring" || cmd == u"store" || cmd == u"move" || cmd == u"fetch" || cmd == u"send"
           || cmd == u"compose"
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
#if defined(__GLIBC__)
    // A run allocates and frees a message's buffers thousands of times: the heap's
    // top stays mapped between them instead of going back to the system and
    // faulting in again (a short-lived program; what it keeps is its peak).
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 8 << 20);
#endif
    openClosedStandardStreams();
    MakeFilesPrivate();
    QCoreApplication app(argc, argv);
    SetCoreUiHandlers({[](const QString& t) { err() << "error: " << t << '\n'; err().flush(); },
                       [](const QString& t) { err() << t << '\n'; err().flush(); }});
    const QStringList all = app.arguments().mid(1);
    QStringList args;
    bool help = false;
    {
        // Options may stand anywhere before a "--"; what follows it is taken as it is.
        const QStringList given = StripProfileArgument(all);
        bool optionsEnd = false;
        for (const QString& a : given) {
            if (optionsEnd || !a.startsWith(QLatin1String("-")) || a == u"-") {
                args.append(a);
            } else if (a == u"--") {
                optionsEnd = true;
            } else if (a == u"--quiet" || a == u"-q") {
                g_options.quiet = true;
            } else if (a == u"--json") {
                g_options.json = true;
            } else if (a == u"--help" || a == u"-h") {
                help = true;
            } else if (a == u"--version") {
                out() << "mirelo-cli " << MIRELO_VERSION << '\n';
                return ExitDone;
            } else if (a == u"--commands") {
                // For the shell's completion.
                out() << (commandNames() << QStringLiteral("help")).join(u'\n') << '\n';
                return ExitDone;
            } else if (args.value(0) == u"compose") {
                args.append(a); // its own options (--to, --attach ...) are its arguments
            } else {
                return usage(QStringLiteral("unknown option \"%1\"").arg(a));
            }
        }
    }
    if (args.value(0) == u"help" && args.size() <= 2) {
        help = true;
        args.removeFirst();
    }
    if (help) {
        const QString text = args.isEmpty() ? usageText() : commandHelp(args.first());
        if (text.isEmpty())
            return usage(QStringLiteral("no command \"%1\"").arg(args.first()));
        out() << text;
        return ExitDone;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    if (!commandNames().contains(args.first()))
        return usage(QStringLiteral("no command \"%1\"").arg(args.first()));

    QString error;
    const QString profile = ResolveProfileDir(all, &error);
    if (profile.isEmpty()) {
        if (all.value(all.size() - 1) == u"--profile")
            return usage(error);
        err() << "mirelo-cli: " << error << '\n';
        return ExitFailed;
    }
    SetProfileDir(profile);
    if (const QString note = TightenProfileDir(profile); !note.isEmpty())
        err() << "mirelo-cli: " << note << '\n';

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
                return ExitProfileInUse;
            }
        }
    }
    int rc;
    if (cmd == u"accounts" && args.isEmpty())
        rc = cmdAccounts(profile);
    else if (cmd == u"account-add" && args.size() == 1)
        rc = cmdAccountAdd(profile, args.first());
    else if (cmd == u"keyring" && args.size() == 1)
        rc = cmdKeyring(profile, args.first());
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
    else if (cmd == u"compose" && !args.isEmpty())
        rc = cmdCompose(profile, args);
    else if (cmd == u"contacts" && args.isEmpty())
        rc = cmdContacts(profile);
    else if (cmd == u"contacts-import" && args.size() == 1)
        rc = cmdContactsImport(profile, args.first());
    else if (cmd == u"contacts-export" && args.size() == 1)
        rc = cmdContactsExport(profile, args.first());
    else
        rc = usage(QStringLiteral("wrong arguments for \"%1\"").arg(cmd));
    out().flush();
    err().flush();
    return rc;
}
