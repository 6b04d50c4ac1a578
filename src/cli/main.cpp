// mirelo-cli: the accounts, the folders, the mail runs and the address book for
// scripts and cron. Here: the common options, the profile and its lock, and which
// command runs; the commands are in the Cli*.cpp files, by group.
#include "Version.h"
#include "cli/CliCommands.h"
#include "util/CoreUi.h"
#include "util/Paths.h"
#include "util/Privacy.h"
#include "util/ProfileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

using namespace mirelo;
using namespace mirelo::cli;

namespace mirelo::cli {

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

CliOptions g_options;

void printJson(const QJsonArray& rows)
{
    out() << QJsonDocument(rows).toJson(QJsonDocument::Compact) << '\n';
}

int failed(const QString& reason)
{
    err() << "mirelo-cli: " << reason << '\n';
    return ExitFailed;
}

} // namespace mirelo::cli

namespace {

// Commands that change accounts or folders: they need the profile to themselves.
bool changesProfile(const QString& cmd)
{
    return cmd == u"account-add" || cmd == u"keyring" || cmd == u"store" || cmd == u"move" || cmd == u"fetch" || cmd == u"send"
           || cmd == u"compose"
           || cmd == u"contacts-import" // the window writes its own rows over contacts.list at exit
           || cmd == u"index";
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
            } else if (args.value(0) == u"compose" || args.value(0) == u"search" || args.value(0) == u"index") {
                args.append(a); // its own options (--to, --limit ...) and a query's -word are its arguments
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
        return failed(error);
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
            if (!lock.errorString().isEmpty() && lock.holderPid() == 0)
                return failed(lock.errorString());
            if (window || !lock.tryLock(30000)) {
                err() << "mirelo-cli: the profile \"" << QDir::toNativeSeparators(profile) << "\" is in use by "
                      << lock.holderText() << (window ? "; close the Mirelo window first" : "")
                      << " (accounts, list, export, check and search still work while it runs)\n";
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
    else if (cmd == u"search")
        rc = cmdSearch(profile, args, lock);
    else if (cmd == u"index")
        rc = cmdIndex(profile, args);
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
