// mirelo-cli's command groups and what they share; main.cpp picks the command.
#pragma once

#include "accounts/MailBox.h"

#include <QString>
#include <QStringList>

class QJsonArray;
class QTextStream;

namespace mirelo {
class ProfileLock;
}

namespace mirelo::cli {

QTextStream& err();
QTextStream& out();

// Options every command takes; set before a command runs.
struct CliOptions {
    bool quiet = false; // fetch, send: no progress, only errors
    bool json = false;  // list, accounts, check: one JSON document on standard output
};
extern CliOptions g_options;

enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitUsage = 2, ExitProfileInUse = 3 };

void printJson(const QJsonArray& rows);
// Why a command failed, on standard error; its exit code.
int failed(const QString& reason);

// Help (CliHelp.cpp).
QString usageText();
QStringList commandNames();
QString commandHelp(const QString& cmd);
int usage(const QString& problem = QString());

// Accounts (CliAccounts.cpp).
int cmdAccounts(const QString& profile);
int cmdKeyring(const QString& profile, const QString& state);
int cmdAccountAdd(const QString& profile, const QString& name);
// The account of that name; null, and said, when there is none.
const MailBox* accountNamed(const MailBoxList& mails, const QString& name);
// Whether the account's folders can be used; said when not.
bool foldersUsable(const MailBox& box);

// Messages in the folders (CliStore.cpp).
int cmdStore(const QString& profile, const QStringList& args);
int cmdList(const QString& profile, const QStringList& args);
int cmdExport(const QString& profile, const QStringList& args);
int cmdMove(const QString& profile, const QStringList& args);

// Runs against the servers (CliMailRuns.cpp).
int cmdFetch(const QString& profile, const QStringList& names);
int cmdCheck(const QString& profile);
int cmdSend(const QString& profile, const QStringList& names);
int cmdCompose(const QString& profile, QStringList args);

// The search index (CliSearch.cpp). lock: the profile's, taken when it is free
// so the index is first brought in step.
int cmdSearch(const QString& profile, const QStringList& args, ProfileLock& lock);
int cmdIndex(const QString& profile, const QStringList& args);
// A text on one line: tabs, line breaks and other controls (a terminal's escapes) as blanks.
QString oneLine(QString text);

// The address book (CliContacts.cpp).
int cmdContacts(const QString& profile);
int cmdContactsImport(const QString& profile, const QString& file);
int cmdContactsExport(const QString& profile, const QString& file);

} // namespace mirelo::cli
