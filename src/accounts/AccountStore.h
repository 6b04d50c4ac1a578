#pragma once
#include "accounts/MailBox.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirelo {

class IniFile;

// Key of the password scrambling in "acc.ini": config [Options] "PassKey",
// defaulting to the key every existing account file was written with.
QString PassKey(const QString& profileDir);
inline constexpr char kDefaultPassKey[] = "M1r!";

// "pop3ssl" and "smtpssl": 0 plain and 1 TLS from the first byte as the program
// always wrote them; 2 a plain connection upgraded by STLS / STARTTLS.
inline constexpr int kSecurityPlain = 0;
inline constexpr int kSecurityTls = 1;
inline constexpr int kSecurityStartTls = 2;
int SecurityValue(bool ssl, bool startTls);

QString AccountFilePath(const QString& profileDir);       // "acc.ini"
QString AccountBackupFilePath(const QString& profileDir); // "acc.backup.ini"
QString TemplateFilePath(const QString& profileDir, int index);      // "acc.templ.N.txt"
QString ReplyTemplateFilePath(const QString& profileDir, int index); // "acc.rtempl.N.txt"

// What reading "acc.ini" found that the program would not have written.
struct AccountFileReport {
    // Why the file could not be read as written (count and sections disagree,
    // lines not understood, a bad count...); empty when it could.
    QStringList problems;
    // Accounts whose name is not one folder name: they are listed, but no folder
    // of theirs is made, read or written until they are renamed.
    QList<int> refusedNames;
    bool intact() const { return problems.isEmpty(); }
};

// The numbers of the account sections "acc.ini" holds, in ascending order: the
// accounts in list order, whatever "cnt" says and wherever numbers are skipped.
QList<int> AccountSectionNumbers(const IniFile& ini);
// The section of the account at a list index (its own number past the file's sections).
QString AccountSection(const QList<int>& sections, int index);

// Fills the list from "acc.ini" and the template files ("useqm" is read by LoadUseQm):
// one account per numbered section present, none for a number that is missing.
void LoadAccounts(MailBoxList& mails, const QString& profileDir);
void LoadAccounts(MailBoxList& mails, const QString& profileDir, AccountFileReport* report);
// Checks "acc.ini" as it is on disk now.
AccountFileReport CheckAccountFile(const QString& profileDir);
// Keeps a copy "acc.ini.broken-DATE" of an "acc.ini" that was not read as written,
// once per content: copyPath names the copy (new or earlier). False when it
// could not be made; then the file must not be rewritten.
bool KeepBrokenAccountFile(const QString& profileDir, QString* copyPath, QString* error = nullptr);
// The sentence the user reads about a report: what was wrong and where the copy is.
QString DescribeAccountFileReport(const AccountFileReport& report, const MailBoxList& mails, const QString& profileDir,
                                  const QString& copyPath);
// Every account's "useqm" from "acc.ini".
void LoadUseQm(MailBoxList& mails, const QString& profileDir);
// Writes one account's section (without "cnt" and "useqm") and its template files;
// a file whose sections are not 0 … n-1 is rewritten whole by SaveAccounts.
bool SaveAccount(const MailBoxList& mails, int index, const QString& profileDir, QString* error = nullptr);
// Backs up "acc.ini" and rewrites it whole, with every template file. A file not
// read as written is first kept as "acc.ini.broken-DATE"; one that cannot be read
// is not rewritten. A backup that cannot be written is reported (core error box)
// and the save goes on; a backup holding accounts is not replaced by a file holding none.
bool SaveAccounts(const MailBoxList& mails, const QString& profileDir, QString* error = nullptr);

// Removes record `index`; a bad index is reported in a message box and changes nothing.
bool DeleteMailBoxAt(MailBoxList& mails, int index);

// The names of the keys of an account section, in file order.
const QStringList& AccountKeys();
// Sets one field from its "acc.ini" key and text (plain password); false with
// an error naming the key or value when either is not valid.
bool SetAccountField(MailBox& box, const QString& key, const QString& value, QString* error);

// Account folder: profile + "Mail/" + name + "/".
QString AccountDir(const QString& profileDir, const QString& name);
// The four stored folder names, in tree order.
const QStringList& SystemFolders();
// Creates the account folder with its four subfolders.
bool CreateAccountFolders(const QString& profileDir, const QString& name, QString* error = nullptr);

// The account name becomes one folder name: refuses what cannot be that.
bool IsValidAccountName(const QString& name, QString* why = nullptr);
// Whether the account's folders may be made, read or written: false (with the
// sentence to show) for a name from the file that is not one folder name.
bool AccountFoldersUsable(const MailBox& box, QString* error = nullptr);

} // namespace mirelo
