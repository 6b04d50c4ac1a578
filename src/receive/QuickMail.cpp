#include "receive/QuickMail.h"

#include "accounts/AccountStore.h"
#include "net/Pop3Client.h"
#include "receive/ReceiveRun.h"
#include "store/MessageStore.h"


#include <cstdlib>

namespace mirelo {

bool QuickMailCount(Pop3Client& client, const MailBox& box, const QString& profileDir, int* fresh)
{
    int count = 0;
    const bool ok = client.connectToServer() && client.stat(&count);
    if (ok) {
        const QString accountDir = AccountDir(profileDir, box.name);
        *fresh = count - ReadMailStats(accountDir).total;
        // With a UIDL record, new is what the record has not seen, as for the run.
        const UidlRecord record = ReadUidlRecord(accountDir);
        QHash<int, QByteArray> ids;
        if (record.exists && count > 0 && client.uidlListing(&ids)) {
            const int unseen = UnseenCount(record, ids, count);
            if (unseen >= 0)
                *fresh = unseen;
        }
        client.disconnectFromServer();
    }
    client.close();
    return ok;
}

int QuickMailRemaining(int interval, const QDateTime& lastCheck, const QDateTime& now)
{
    const qint64 passed = std::llabs(lastCheck.secsTo(now));
    return static_cast<int>(qMax<qint64>(interval - passed, INT32_MIN));
}

QString QuickMailCountdownText(int remaining)
{
    if (remaining <= 0)
        remaining = 0;
    // Hours, minutes, seconds without a zone: a locale's long time format adds one.
    return QStringLiteral("%1:%2:%3")
        .arg(remaining / 3600)
        .arg(remaining % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(remaining % 60, 2, 10, QLatin1Char('0'));
}

} // namespace mirelo
