// fetch, check, send, compose: the runs against the POP3 and SMTP servers.
#include "cli/CliCommands.h"
#include "cli/CliProgress.h"

#include "accounts/AccountStore.h"
#include "settings/Options.h"
#include "editor/Compose.h"
#include "editor/ReplyForward.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "net/CaFile.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "receive/QuickMail.h"
#include "receive/ReceiveRun.h"
#include "send/SendRun.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

namespace mirelo::cli {

namespace {

// The message strings in the language the profile chose.
void applyLanguage(const QString& profile)
{
    const IniFile config(ConfigFilePath(profile));
    // The language file has to be set before the strings are applied. The observers below format
    // strings such as sNew, so each command calls this before its run starts.
    SetLangFile(ReadStartupOptions(config).langFile);
    ApplyLanguageStrings();
}

// A receive run reported through Progress.
class CliObserver : public ReceiveObserver
{
public:
    void runStarted(const MailBox& box) override { m_progress.account(box.name + QStringLiteral(" (") + box.email + u')'); }
    void status(const QString& text) override { m_progress.step(text); }
    void serverCounts(int count, qint64 size) override
    {
        // A negative size means it is not known and is shown as "?"; the count is printed either
        // way.
        m_progress.step(FormatMsg(sCntLetters, {qint64(count)}) + QStringLiteral(", ")
                        + FormatMsg(sAllMail, {size < 0 ? QStringLiteral("?") : LargeSizeToStr(size)}));
    }
    void newCount(int count) override
    {
        // The total is set before the step is reported, so the progress already knows how many
        // messages to expect.
        m_progress.setTotal(count);
        m_progress.step(FormatMsg(sNew, {qint64(count)}));
    }
    void processed(int done) override { m_progress.setDone(done); }
    void currentMessage(const QString& from, const QString& subject, qint64) override
    {
        // Moves on to the next message before its sender and subject are shown, so the byte counts
        // that follow belong to it. The size argument is not used.
        m_progress.nextMessage();
        m_progress.step(FormatMsg(ssCurrent, {from, subject}));
    }
    void bytesRead(qint64 bytes) override { m_progress.setMessageBytes(bytes); }
    void stored(const QString&, const QString&) override {}
    void errorBox(const QString& text) override { m_progress.error(text); }
    // Returns at once: a run that asks for a pause goes straight on.
    void pause(int) override {}
    void finished() override { m_progress.endBar(); }
    // The observer never asks a run to stop, so a run ends by itself or through an error.
    bool stopRequested() const override { return false; }

private:
    Progress m_progress;
};

// A send run reported through Progress.
class CliSendObserver : public SendObserver
{
public:
    void runStarted(const QString& account, const QString& totalText, int total) override
    {
        m_progress.account(account + QStringLiteral(": ") + totalText);
        m_progress.setTotal(total);
    }
    // Being measured is the sign that the next message begins; its size is not passed on.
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

// The accounts a run names (all when it names none) whose folders can be used; one
// left out for its folders is said and makes *rc ExitFailed. False when a name has
// no account (said): nothing runs then.
bool chooseAccounts(const QString& profile, const QStringList& names, MailBoxList* chosen, int* rc)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    // With no names the loop below has nothing to do and the full list stands.
    if (names.isEmpty())
        *chosen = mails;
    for (const QString& name : names) {
        const MailBox* box = accountNamed(mails, name);
        if (!box)
            return false;
        chosen->push_back(*box);
    }
    // Tests each account once, so an unusable one is reported once. The others still run, and *rc
    // is only ever set to failed, so the exit code remembers what was left out even if the rest
    // goes well.
    std::erase_if(*chosen, [&](const MailBox& m) {
        if (foldersUsable(m))
            return false;
        *rc = ExitFailed;
        return true;
    });
    return true;
}

} // namespace

int cmdFetch(const QString& profile, const QStringList& names)
{
    MailBoxList chosen;
    int rc = ExitDone;
    if (!chooseAccounts(profile, names, &chosen, &rc))
        return ExitFailed;
    applyLanguage(profile);
    const QString caFile = ConfiguredCaFile(profile);
    Pop3Client client;
    CliObserver observer;
    for (const MailBox& box : chosen) {
        client.setSettings(SetPop3Account(box, caFile));
        // New for each account, so marks from one mailbox cannot carry over to the next.
        QSet<int> marked;
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, observer);
        // An abnormal end makes the exit code 1 but does not by itself end the loop; only
        // RunEnd::Failed does that below.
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
    // Fills the useqm flags that decide in the loop which accounts are asked.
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
        // Line breaks become blanks because the reason is the last column of a one-line row. It is
        // taken now, before the client is set up for the next account.
        const QString reason = asked ? QString() : client.lastError().text().replace(u'\n', u' ');
        if (!asked)
            rc = ExitFailed;
        // A row has either "new" or "error", not both. The values are wrapped in QJsonValue so
        // that both arms of the choice have one type. A negative count is reported as 0.
        if (g_options.json)
            rows.append(QJsonObject{{QStringLiteral("account"), box.name},
                                    asked ? std::pair{QStringLiteral("new"), QJsonValue(qMax(fresh, 0))}
                                          : std::pair{QStringLiteral("error"), QJsonValue(reason)}});
        else if (asked)
            out() << box.name << '\t' << qMax(fresh, 0) << '\n';
        else
            out() << box.name << '\t' << "-\t" << reason << '\n';
        // Pushed out after each account, so finished rows show while a slow server is still being
        // asked.
        out().flush();
    }
    // JSON has to be one document, so the rows are collected and printed after the last account.
    if (g_options.json)
        printJson(rows);
    return rc;
}

int cmdSend(const QString& profile, const QStringList& names)
{
    MailBoxList chosen;
    int rc = ExitDone;
    if (!chooseAccounts(profile, names, &chosen, &rc))
        return ExitFailed;
    applyLanguage(profile);
    SmtpClient smtp;
    CliSendObserver observer;
    bool stopAllSend = false;
    const SendEnd end = SendAllLater(smtp, chosen, profile, stopAllSend,
                                     [&](const MailBox&) -> SendObserver& { return observer; });
    // A run that ended well still returns rc, which is ExitFailed when an account was left out for
    // its folders.
    return end == SendEnd::Done ? rc : 1;
}

int cmdCompose(const QString& profile, QStringList args)
{
    MailBoxList mails;
    LoadAccounts(mails, profile);
    // Takes the account from the front without a test, so the caller must pass at least one
    // argument.
    const MailBox* account = accountNamed(mails, args.takeFirst());
    if (!account || !foldersUsable(*account))
        return 1;
    const MailBox box = *account;
    ComposeFields f;
    QStringList to, cc, bcc;
    bool html = false, later = false, subjectGiven = false, asAttachment = false;
    std::optional<AnswerKind> answerKind;
    QString answered; // FOLDER/NAME
    // Options without a value are tested first. After them one test for an empty list covers each
    // option that needs a value, so the later branches can take theirs unchecked. "--reply" as the
    // last word fails its own condition and ends in that same test.
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == u"--html") {
            html = true;
        } else if (opt == u"--as-attachment") {
            asAttachment = true;
        } else if ((opt == u"--reply" || opt == u"--reply-all" || opt == u"--forward") && !args.isEmpty()) {
            if (answerKind)
                return usage(QStringLiteral("one of --reply, --reply-all and --forward"));
            answerKind = opt == u"--reply" ? AnswerKind::Reply : opt == u"--reply-all" ? AnswerKind::ReplyAll : AnswerKind::Forward;
            answered = args.takeFirst();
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
            // Checked while the options are read, so a missing file or a folder ends the command
            // before standard input is read or a server is reached.
            if (!file.isFile()) {
                err() << "mirelo-cli: no file \"" << file.filePath() << "\" to attach\n";
                return 1;
            }
            f.attachments.append({file.fileName(), file.absoluteFilePath()});
        } else {
            return usage();
        }
    }
    // Done after the loop, so the two options may come in either order. An empty answerKind also
    // differs from Forward, so "--as-attachment" alone is refused.
    if (asAttachment && answerKind != AnswerKind::Forward)
        return usage(QStringLiteral("--as-attachment goes with --forward"));
    if (asAttachment)
        answerKind = AnswerKind::ForwardAsAttachment;
    const bool replying = answerKind == AnswerKind::Reply || answerKind == AnswerKind::ReplyAll;
    // A new message needs --to and --subject, a forward needs only --to, and a reply needs neither
    // because the answered message supplies them.
    if ((to.isEmpty() && !replying) || (!subjectGiven && !answerKind))
        return usage();
    applyLanguage(profile);
    // Declared outside the block because its folder is deleted with it, and the answer made there
    // may refer to files inside until the message is built.
    QTemporaryDir forwardDir;
    if (answerKind) {
        // FOLDER/NAME as `list` prints them; a stored name never holds "/".
        const QString folder = answered.section(u'/', 0, -2), name = answered.section(u'/', -1);
        // The last "/" splits the two: "Inbox/abc" gives "Inbox" and "abc". "Inbox" alone leaves
        // the folder empty and is refused here.
        if (!SystemFolders().contains(folder)) {
            err() << "mirelo-cli: no folder \"" << folder << "\" (Inbox, Outbox, Later or Deleted)\n";
            return 1;
        }
        const QString dir = FolderDir(profile, box.name, folder);
        if (name.isEmpty() || !MessageNames(dir).contains(name)) {
            err() << "mirelo-cli: no message \"" << name << "\" in " << QDir::toNativeSeparators(dir) << '\n';
            return 1;
        }
        Answer answer;
        QString error;
        if (!forwardDir.isValid())
            return failed(QStringLiteral("cannot make a temporary folder: ") + forwardDir.errorString());
        if (!MakeAnswer(*answerKind, box, dir, name, forwardDir.path(), answer, &error))
            return failed(error);
        // The next assignment replaces all of f, so what the options set is saved first. A given
        // subject then wins over the answer's, and given attachments follow the answer's own.
        const QString subject = f.subject;
        const QList<ComposeRow> attachments = f.attachments;
        f = answer.fields;
        if (subjectGiven)
            f.subject = subject;
        f.attachments += attachments;
    } else {
        f.from = QStringLiteral("\"%1\" <%2>").arg(box.person, box.email);
        f.reply = QStringLiteral("\"%1\" <%2>").arg(box.person, box.replyemail);
        f.org = box.organization;
        f.account = box.email;
    }
    // Blank entries are dropped before joining, so an empty first part leaves no stray comma: ""
    // with A and B gives "A, B", and a reply to A with --to B gives the same.
    const auto joined = [](const QString& given, const QStringList& more) {
        return (QStringList{given} + more).filter(QRegularExpression(QStringLiteral("\\S"))).join(QStringLiteral(", "));
    };
    f.to = joined(f.to, to);
    f.cc = joined(f.cc, cc);
    f.bcc = joined(f.bcc, bcc);
    QFile in;
    // Read only after the arguments have passed, so a mistake in them is reported without waiting
    // for input.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return failed(QStringLiteral("cannot read standard input"));
    const QString body = QString::fromUtf8(in.readAll());
    if (answerKind) {
        PutTypedText(f, body, html);
    } else {
        f.format = html ? 1 : 0;
        (html ? f.pageSource : f.plainText) = body;
    }

    MailMessage message;
    QString error;
    if (!BuildMessage(f, message, &error))
        return failed(error);
    QString filed;
    // Filed without any connection, and the date stays as BuildMessage left it; only the path
    // below sets it to the present.
    if (later) {
        if (!FileComposedMessage(message, FolderDir(profile, box.name, QStringLiteral("Later")), LaterIdSource(message),
                                 &filed, &error))
            return failed(error);
        out() << filed << '\n';
        return 0;
    }
    message.setDate(QDateTime::currentDateTime());
    SmtpClient smtp;
    smtp.setSettings(SetSmtpAccount(box, ConfiguredCaFile(profile)));
    CliSendObserver observer;
    // Starts false, so a run that never calls the lambda counts as not filed. The lambda has its
    // own error string, which keeps a filing error apart from the sending error.
    bool stored = false;
    QString fileError;
    const auto file = [&] {
        stored = FileComposedMessage(message, FolderDir(profile, box.name, QStringLiteral("Outbox")),
                                     NowIdSource(message), &filed, &fileError);
    };
    const SendNowEnd end = SendMessageNow(smtp, box, profile, message, observer, &error, file);
    // Nothing is kept in this case, not even in Later, so the text has to be given again. A
    // failure after connecting is handled differently below.
    if (end == SendNowEnd::ConnectFailed) {
        err() << "mirelo-cli: " << error << " (nothing was sent or filed)\n";
        return 1;
    }
    if (end == SendNowEnd::SendFailed) {
        // Not taken: it waits in Later, not filed as sent.
        err() << "Failed: " << error << '\n';
        // Saving the message does not make the run a success: the exit code is 1 whether or not
        // this works.
        if (!FileComposedMessage(message, FolderDir(profile, box.name, QStringLiteral("Later")), LaterIdSource(message),
                                 &filed, &fileError)) {
            err() << "mirelo-cli: the message could not be kept in Later either: " << fileError << '\n';
            return 1;
        }
        err() << "mirelo-cli: the message was kept in Later as " << filed << '\n';
        return 1;
    }
    // Exit code 1 here does not mean the message stayed behind. It has gone out, and running the
    // command again would send it twice.
    if (!stored) {
        err() << "mirelo-cli: the message was sent, but its copy could not be filed: " << fileError << '\n';
        return 1;
    }
    // The name the Outbox copy was stored under, printed alone so that a script can use it.
    out() << filed << '\n';
    return 0;
}

} // namespace mirelo::cli
