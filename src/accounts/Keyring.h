#pragma once
#include "accounts/MailBox.h"

#include <QString>

namespace mirelo {

// Account passwords in the desktop's keyring (the Secret Service, through
// QtKeychain), for config [Options] "Keyring". With it on, "acc.ini" keeps
// empty "pop3pass"/"smtppass" values and the keyring holds one entry per
// password, named by the profile's id, the account name and the key.
// Without a keyring service the passwords stay scrambled in "acc.ini".

// config [Options] "Keyring" (default off).
bool KeyringInUse(const QString& profileDir);

// The profile's name in the keyring, made once and kept in "config" [Options]
// "KeyringId": entries named by it follow the profile wherever it is moved.
// Empty, with the reason in *error, when it could not be written.
QString KeyringProfileId(const QString& profileDir, QString* error);
// The entry name of one password: "<profile id>|<account>|pop3pass" (or
// smtppass); empty when the profile has no id and none can be kept.
QString KeyringEntryName(const QString& profileDir, const QString& account, const QString& passKey);
// The name entries had before profiles had an id: "<canonical profile path>|<account>|<key>".
// They are found at load and moved to the id.
QString LegacyKeyringEntryName(const QString& profileDir, const QString& account, const QString& passKey);

// One entry. Read: *found false (and true returned) when there is none. Write of
// an empty password deletes the entry. False with the reason in *error when the
// keyring service could not be reached or refused.
bool KeyringRead(const QString& entry, QString* password, bool* found, QString* error);
bool KeyringWrite(const QString& entry, const QString& password, QString* error);
bool KeyringDelete(const QString& entry, QString* error);

// Moves the passwords of every account: on, into the keyring (then "acc.ini"
// and its backup keep empty values); off, back into "acc.ini", scrambled (then
// the entries are removed). The option is written only when the move worked:
// without a keyring service, turning it on fails with a clear message and
// nothing changes. False with the sentence to show in *error.
bool SetKeyringUse(bool on, const MailBoxList& mails, const QString& profileDir, QString* error);

// For the account store. Fills the empty passwords of the accounts from the
// keyring; entries it could not read are left alone by later saves.
bool ReadKeyringPasswords(MailBoxList& mails, const QString& profileDir, QString* error);
// Puts the account's two passwords into the keyring; false when it could not
// take them (the caller then keeps them scrambled in the file).
bool WriteKeyringPasswords(const MailBox& box, const QString& profileDir, QString* error);
// Removes the entries of an account name no account has any more.
void ForgetKeyringPasswords(const QString& profileDir, const QString& account);

} // namespace mirelo
