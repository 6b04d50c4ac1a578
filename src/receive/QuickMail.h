#pragma once
#include "accounts/MailBox.h"

#include <QDateTime>
#include <QString>

namespace mirelo {

class Pop3Client;

// The Quick Mail check of one account: STAT minus the account's Total. The
// client must hold the account's settings. Changes nothing on disk. False when
// the server could not be reached, refused the login or STAT; the connection is
// closed afterwards in every case.
bool QuickMailCount(Pop3Client& client, const MailBox& box, const QString& profileDir, int* fresh);

// Seconds left until the next check: interval minus the whole seconds since
// the last one (in either direction).
int QuickMailRemaining(int interval, const QDateTime& lastCheck, const QDateTime& now);
// The countdown as a time of day, "0:00:00" when nothing is left.
QString QuickMailCountdownText(int remaining);

} // namespace mirelo
