// The summary of the commands, the help of one command and the usage error.
#include "cli/CliCommands.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

namespace mirelo::cli {

// Holds the command summary as one text and derives the rest of the help from it. The list of
// command names and the help of a single command are both found by scanning that text line by
// line, so its indentation works as a small grammar and a new command needs no second table.
// Longer notes, for the commands that have them, sit in a separate hash keyed by command name and
// are added after the summary lines. The usage error prints the same summary and returns the exit
// code, so a command can end with it in one statement.
QString usageText()
{
    // The layout is read back by the code below. Exactly two blanks start an entry, three or more
    // continue the one above, and a run of two or more blanks ends the synopsis. A continuation
    // line indented by only two blanks would be taken for an entry of its own, and a double blank
    // inside a synopsis would cut it short.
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
        "  search [--limit N] QUERY...         the messages of every account and folder QUERY finds, newest\n"
        "                                      first: account, folder, name, date, sender, subject, tab-separated\n"
        "  index [--rebuild]                   bring the search index in step with the folders, or make it anew\n"
        "  compose ACCOUNT --reply|--reply-all|--forward FOLDER/NAME [--as-attachment] [--to ADDR] ...\n"
        "                                      an answer to a stored message (NAME as list prints it) as the\n"
        "                                      editor builds it; the text on standard input goes above the quote\n"
        "  contacts                            the address book: one contact a line, seven fields tab-separated\n"
        "  contacts-import FILE                add the contacts of a vCard file (.vcf) to the address book\n"
        "  contacts-export FILE                write the address book as a vCard 3.0 file\n"
        "FOLDER is one of Inbox, Outbox, Later, Deleted.\n"
        "Options:\n"
        "  --profile DIR  the profile (else $MIRELO_PROFILE, a Profile beside the program,\n"
        "                 or ~/.local/share/mirelo/Profile)\n"
        "  --quiet        fetch, send: no progress, errors only\n"
        "  --json         accounts, list, check, search: the result as JSON\n"
        "Exit codes:\n"
        "  0  done\n"
        "  1  failed (a server, a file or an account; the reason is on standard error)\n"
        "  2  usage: an unknown command, option or a wrong number of arguments\n"
        "  3  profile in use: commands that change accounts or folders (account-add, keyring,\n"
        "     store, move, fetch, send, compose, contacts-import, index) while the Mirelo window holds\n"
        "     the profile\n");
}

// More about one command than the summary line says.
static QString commandDetails(const QString& cmd)
{
    // Built on the first call and kept. A key must equal the first word of the command's summary
    // line, or its text is never found.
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
        {QStringLiteral("search"),
         QStringLiteral("Words must all match (any case; English and Russian words by their stem, word* by its\n"
                        "start); \"a phrase\", -word, a OR b, and fields: from: to: cc: subject: body: file:\n"
                        "account: folder: date:2024 date:2024-05 date:2024-01-01..2024-06-30 date:7d (d, w, m, y)\n"
                        "date:today has:attachment is:unread is:read size:>1M size:<200K size:1M..5M.\n"
                        "The date is ISO 8601 in UTC. Unless the window or another run holds the profile, the\n"
                        "index is first brought in step with the folders (what fetch, send, store and move changed\n"
                        "is indexed then, not during their runs). A query that cannot be read: exit 2. With --json: [{\"account\", \"folder\",\n"
                        "\"name\", \"date\", \"from\", \"subject\", \"size\", \"attachment\", \"unread\"}, ...].\n"
                        "config [Options] SearchIndex=0 keeps no index: search and index then fail.\n")},
        {QStringLiteral("index"),
         QStringLiteral("Compares every folder with the index file by file and indexes what changed; with\n"
                        "--rebuild makes the index from nothing. Progress on standard error as for fetch.\n")},
        {QStringLiteral("send"),
         QStringLiteral("Progress on standard error as for fetch. A message that could not be sent stays in\n"
                        "Later: exit 1.\n")},
    };
    // A command without an entry, such as keyring or compose, gets an empty string, so its help is
    // just the summary lines.
    return details.value(cmd);
}

// The commands the summary names, in its order (for completion and "help").
QStringList commandNames()
{
    QStringList names;
    for (const QString& line : usageText().split(u'\n')) {
        // Passes entry lines only. The second "usage:" line and the continuation lines start with
        // at least three blanks and drop out here.
        if (!line.startsWith(QLatin1String("  ")) || line.startsWith(QLatin1String("   ")))
            continue;
        const QString word = line.mid(2).section(u' ', 0, 0);
        // The lower-case test drops entries that are not commands: "--profile" starts with a dash
        // and the exit code "0" is a digit. The contains test keeps compose, which has two
        // entries, from being listed twice.
        if (!word.isEmpty() && word[0].isLower() && !names.contains(word))
            names.append(word);
    }
    return names;
}

// The summary's lines of one command (with their continuation lines) and its details.
QString commandHelp(const QString& cmd)
{
    // Single blanks belong to the synopsis, wider gaps separate it from the description: "list
    // ACCOUNT FOLDER", then many blanks, then "the folder's rows".
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    QString text;
    bool inCommand = false;
    for (const QString& line : usageText().split(u'\n')) {
        if (line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "))) {
            const QString synopsis = line.mid(2).section(gap, 0, 0);
            // Set anew at each entry line, so the next command's entry ends the block. The whole
            // first word is compared: "contacts" does not pick up "contacts-import". For compose
            // both entries match, and the help shows two usage blocks.
            inCommand = synopsis.section(u' ', 0, 0) == cmd;
            // Everything after the first gap is the description. An entry such as the first
            // compose line has no gap; its description then comes from the continuation lines.
            if (inCommand)
                text += QStringLiteral("usage: mirelo-cli [--profile DIR] ") + synopsis + QStringLiteral("\n  ")
                    + line.mid(2).section(gap, 1).trimmed() + u'\n';
        } else if (inCommand && line.startsWith(QLatin1String("   "))) {
            // The deep indentation of the summary is cut down to two blanks, in line with the
            // description above it.
            text += QStringLiteral("  ") + line.trimmed() + u'\n';
        } else {
            // A line at the margin, such as "FOLDER is one of", closes the block. Without this the
            // option texts further down could be added to the last command.
            inCommand = false;
        }
    }
    // No entry matched. Returning before the fixed closing line is added lets a caller tell an
    // unknown command by the empty text.
    if (text.isEmpty())
        return {};
    text += commandDetails(cmd);
    text += QStringLiteral("Exit codes: 0 done, 1 failed, 2 usage, 3 profile in use (see mirelo-cli --help).\n");
    return text;
}

// A usage error: what was wrong and the summary, on standard error.
int usage(const QString& problem)
{
    // With no problem given, the summary alone is printed.
    if (!problem.isEmpty())
        err() << "mirelo-cli: " << problem << '\n';
    err() << usageText();
    // The text stream buffers, so the message is pushed out before the command returns.
    err().flush();
    return ExitUsage;
}

} // namespace mirelo::cli
