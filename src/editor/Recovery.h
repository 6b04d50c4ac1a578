#pragma once
#include "editor/Compose.h"

#include <QList>
#include <QString>

namespace mirelo {

// What an open editor holds, kept in the profile so a crash or a kill loses
// nothing typed: one file per editor in "Recovery/", written whole and renamed.
struct RecoveredMessage {
    QString file;    // the recovery file
    QString account; // the account's name
    ComposeFields fields;
};

QString RecoveryDir(const QString& profileDir);
// A file name no other editor of this or an earlier run uses.
QString NewRecoveryFile(const QString& profileDir);
bool WriteRecovery(const QString& file, const QString& account, const ComposeFields& fields, QString* error = nullptr);
// Every recovery file of the profile, oldest first. A file that does not read
// is left where it is and named in unreadable.
QList<RecoveredMessage> ReadRecoveries(const QString& profileDir, QStringList* unreadable = nullptr);
// A message sent, filed or closed on purpose needs its file no more.
void RemoveRecovery(const QString& file);

} // namespace mirelo
