/*
 * Lists the headers of a POP3 mailbox for a window and deletes chosen messages from it, telling
 * the window about progress and errors through the observer. ListHeaders checks the account's
 * folders, connects, asks for the totals, works out how many messages are new, then fetches size
 * and header one message at a time. DeleteListedMessages opens its own connection, deletes, and
 * connects once more to count what is left. Both share the Total kept in the account's mail stats:
 * the listing reads it to tell new from old, the deletion rewrites it.
 */
#include "receive/HeaderList.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "net/Pop3Client.h"
#include "receive/ReceiveRun.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"

#include <QHash>
#include <QLocale>

namespace mirelo {

namespace {
QString sizeText(qint64 size)
{
    // A negative size is shown as zero.
    return LargeSizeToStr(qMax<qint64>(size, 0));
}
} // namespace

HeaderRow MakeHeaderRow(const MailMessage& m, int number, qint64 size, int total)
{
    HeaderRow row;
    row.texts[0] = m.subject();
    row.texts[1] = QStringLiteral("%1 (%2)").arg(m.from().name, m.from().address);
    row.texts[2] = m.date().isValid() ? DateTimeText(m.date().toLocalTime()) : QString();
    row.texts[3] = sizeText(size);
    QStringList to;
    for (const MailAddress& a : m.to())
        to << a.address;
    row.texts[4] = to.join(QStringLiteral(", "));
    row.texts[5] = QString::number(m.priority());
    row.texts[6] = m.messageId();
    row.texts[7] = QString::number(number);
    row.number = number;
    row.multipart = m.contentType().contains(QStringLiteral("multipart"), Qt::CaseInsensitive);
    // With a total of 5, messages 6 and up are new. ListHeaders overrides this when it has usable
    // UIDLs.
    row.isNew = number > total;
    return row;
}

ListEnd ListHeaders(Pop3Client& c, const MailBox& box, const QString& profileDir, HeadersObserver& obs)
{
    if (QString refused; !AccountFoldersUsable(box, &refused)) {
        obs.errorBox(refused);
        return ListEnd::Failed;
    }
    // The stop request is tested first, so a connection that fails after the user closed the
    // window brings up no error box. The connection is not closed here.
    const auto failed = [&] {
        if (obs.stopRequested())
            return ListEnd::Stopped;
        obs.errorBox(c.lastError().text());
        return ListEnd::Failed;
    };
    obs.panel(0, QStringLiteral("........."));
    if (!c.connectToServer()) {
        if (obs.stopRequested())
            return ListEnd::Stopped;
        obs.errorBox(sNonConn + u'\n' + c.lastError().text());
        c.close();
        return ListEnd::ConnectFailed;
    }
    obs.panel(1, sManagerTryNew);
    int count = 0;
    if (!c.stat(&count))
        return failed();
    const qint64 mailSize = c.listTotal();
    // A missing total size is fatal only when the connection went with it; otherwise the panel
    // shows "?" and the listing goes on.
    if (mailSize < 0 && !c.isConnected())
        return failed();
    obs.panel(0, FormatMsg(sManagerTotal, {qint64(count), mailSize < 0 ? QStringLiteral("?") : sizeText(mailSize)}));
    if (count == 0) {
        obs.panel(1, sManagerNo);
        obs.pause(1000);
        c.disconnectFromServer();
        c.close();
        return ListEnd::Empty;
    }
    const QString accountDir = AccountDir(profileDir, box.name);
    const int total = ReadMailStats(accountDir).total;
    // With a record of UIDLs, new is what the record has not seen, as the
    // receive run will decide; Total alone would call deleted-and-arrived mail old.
    int fresh = count - total;
    const UidlRecord record = ReadUidlRecord(accountDir);
    QHash<int, QByteArray> ids;
    if (record.exists && record.readable) {
        if (c.uidlListing(&ids)) {
            // A negative result means the record cannot decide. Clearing ids then makes the rows
            // below fall back to the number rule, so they follow the same Total as the count in
            // the panel.
            if (const int unseen = UnseenCount(record, ids, count); unseen >= 0)
                fresh = unseen;
            else
                ids.clear();
        } else if (!c.isConnected()) {
            return failed();
        }
    }
    obs.panel(1, FormatMsg(sNew, {qint64(fresh)}));
    if (!c.rset())
        return failed();
    MailMessage m;
    for (int n = 1; n <= count; ++n) {
        m.clear();
        qint64 size = 0;
        if (!c.listSize(n, &size))
            return failed();
        obs.panel(1, FormatMsg(sLoadHeader, {qint64(n), qint64(count), sizeText(size)}));
        QByteArray header;
        if (!c.top(n, &header))
            return failed();
        m.parseHeaders(header);
        HeaderRow row = MakeHeaderRow(m, n, size, total);
        // Here the record decides, whatever the number: message 2 is new if its UIDL was never
        // seen, even with a Total of 5.
        if (!ids.isEmpty())
            row.isNew = !record.seen.contains(ids.value(n));
        obs.addRow(row);
    }
    obs.panel(1, sClosedConn);
    c.disconnectFromServer();
    c.close();
    return ListEnd::Listed;
}

QList<int> DeleteListedMessages(Pop3Client& c, const MailBox& box, const QString& profileDir,
                                const QList<ListedMessage>& messages, bool renumbered, HeadersObserver& obs,
                                bool* connected)
{
    QList<int> deleted;
    *connected = c.connectToServer();
    if (!*connected) {
        c.close();
        obs.messageBox(sNonConn);
        return deleted;
    }
    QHash<QString, int> byId; // Message-ID -> number now; 0 when two messages share it
    if (renumbered) {
        int count = 0;
        c.stat(&count);
        MailMessage m;
        // A refused TOP skips just that message, which then cannot be matched; a lost connection
        // ends the loop.
        for (int n = 1; n <= count && c.isConnected(); ++n) {
            QByteArray header;
            if (!c.top(n, &header))
                continue;
            m.clear();
            m.parseHeaders(header);
            if (m.messageId().isEmpty())
                continue;
            // A repeated Message-ID is stored as 0 and stays 0: found at 2, 5 and 9 it goes 2, 0,
            // 0. No number is then used for it, since deleting one of several could hit the wrong
            // message.
            byId.insert(m.messageId(), byId.contains(m.messageId()) ? 0 : n);
        }
    }
    // Going backwards, the returned indexes come out highest first: with three messages all
    // deleted, 2, 1, 0. A message that fails gets a box and the loop moves on to the next.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ListedMessage& lm = messages.at(i);
        const int number = renumbered ? byId.value(lm.messageId, 0) : lm.number;
        if (number > 0 && c.dele(number)) {
            deleted << static_cast<int>(i);
            continue;
        }
        obs.messageBox(QStringLiteral("Cannot destroy letter!"));
    }
    c.disconnectFromServer();
    c.close();

    // The deletions took effect at QUIT: Total becomes the count left.
    int count = 0;
    if (c.connectToServer() && c.rset() && c.stat(&count)) {
        const QString accountDir = AccountDir(profileDir, box.name);
        // The stats are read again and only total is replaced, so the other values are written
        // back as they were. If the second connection or its count fails, the old Total stays.
        MailStats s = ReadMailStats(accountDir);
        s.total = count;
        QString error;
        if (!WriteMailStats(accountDir, s, &error))
            obs.errorBox(error);
    }
    c.disconnectFromServer();
    c.close();
    return deleted;
}

} // namespace mirelo
