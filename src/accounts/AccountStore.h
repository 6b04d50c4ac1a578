#pragma once
#include "accounts/MailBox.h"

#include <QString>

namespace mirelo {

// Key of the password scrambling in "acc.ini": config [Options] "PassKey",
// defaulting to the key every existing account file was written with.
QString PassKey(const QString& profileDir);
inline constexpr char kDefaultPassKey[] = "M1r!";

QString AccountFilePath(const QString& profileDir);       // "acc.ini"
QString AccountBackupFilePath(const QString& profileDir); // "acc.backup.ini"
QString TemplateFilePath(const QString& profileDir, int index);      // "acc.templ.N.txt"
QString ReplyTemplateFilePath(const QString& profileDir, int index); // "acc.rtempl.N.txt"

// Fills the list from "acc.ini" and the template files ("useqm" is read by LoadUseQm).
void LoadAccounts(MailBoxList& mails, const QString& profileDir);
// Every account's "useqm" from "acc.ini".
void LoadUseQm(MailBoxList& mails, const QString& profileDir);
// Writes one account's section (without "cnt" and "useqm") and its template files.
bool SaveAccount(const MailBoxList& mails, int index, const QString& profileDir, QString* error = nullptr);
// Backs up "acc.ini" and rewrites it whole, with every template file.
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

} // namespace mirelo
