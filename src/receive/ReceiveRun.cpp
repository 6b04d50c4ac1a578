#include "receive/ReceiveRun.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "net/Pop3Client.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"

#include <QDateTime>
#include <QHash>

#include <optional>

namespace mirelo {

namespace {

bool laterThan(const QDateTime& date, const QDateTime& last)
{
    return date.isValid() && (!last.isValid() || date > last);
}

QString sizeText(qint64 size)
{
    return SizeToStr(static_cast<qint32>(qBound<qint64>(qint64(0), size, qint64(INT32_MAX))));
}

// One run's state; the steps return false when the run must end.
class Run
{
public:
    Run(Pop3Client& client, const MailBox& box, const QString& profileDir, ReceiveMode mode, QSet<int>& marked,
        ReceiveObserver& observer)
        : c(client), box(box), profile(profileDir), mode(mode), marked(marked), obs(observer)
    {
    }

    RunReport go();

private:
    // A failed step: a stop ends the run quietly, anything else shows the failure.
    RunEnd failure()
    {
        if (obs.stopRequested())
            return RunEnd::Stopped;
        obs.errorBox(c.lastError().text());
        return RunEnd::Failed;
    }
    // TOP n 0, its Date kept in dates. The scans need only the Date; the message
    // about to be fetched has all its fields parsed into msg.
    bool header(int n, bool dateOnly = false)
    {
        QByteArray bytes;
        if (!c.top(n, &bytes))
            return false;
        if (dateOnly) {
            dates.insert(n, MailMessage::HeaderDate(bytes));
        } else {
            msg.clear();
            msg.parseHeaders(bytes);
            dates.insert(n, msg.date());
        }
        return true;
    }
    // Whether message k is fetched: by the marks, or, in a run that switched to
    // marked mode, by its Date. The scans stop at their bounds and at a missing
    // Date: only a message known to be old may be passed over, or new mail would
    // be lost. Empty while that Date has not been read.
    std::optional<bool> fetches(int k, bool newOnly, bool switched) const
    {
        if ((newOnly && !switched) || marked.contains(k))
            return true;
        if (!switched)
            return false;
        const auto date = dates.constFind(k);
        if (date == dates.cend())
            return std::nullopt;
        return !date->isValid() || laterThan(*date, last);
    }
    // The next message after m this run will fetch, when that is known without
    // asking the server; 0 otherwise.
    int nextFetched(int m, bool newOnly, bool switched, int count) const
    {
        for (int k = m + 1; k <= count; ++k) {
            const std::optional<bool> fetched = fetches(k, newOnly, switched);
            if (!fetched)
                return 0;
            if (*fetched)
                return k;
        }
        return 0;
    }
    // Keeps the server busy while messages are stored: the next messages are
    // asked ahead, up to a few of them or about a megabyte (always the next one),
    // topped up in one write when half of them have arrived.
    void askAhead(int m, bool newOnly, bool switched, int count)
    {
        constexpr int kAheadMessages = 8;
        constexpr qint64 kAheadBytes = 1024 * 1024;
        if (c.messagesAhead() > kAheadMessages / 2)
            return;
        QList<int> next;
        qint64 bytes = 0;
        for (int k = m; next.size() < kAheadMessages;) {
            k = nextFetched(k, newOnly, switched, count);
            if (k == 0)
                break;
            // A size the listing did not give counts as too much, bar the next one.
            const qint64 size = c.listedSize(k);
            bytes += size < 0 ? kAheadBytes + 1 : size;
            if (!next.isEmpty() && bytes > kAheadBytes)
                break;
            next << k;
        }
        c.fetchAhead(next);
    }
    // The scans read headers one after another from n towards stop: the next
    // ones are asked ahead (those a scan never reaches are dropped later).
    void scanAhead(int n, int stop)
    {
        constexpr int kScanAhead = 16;
        if (c.commandsAhead() > kScanAhead / 2)
            return;
        const int step = stop >= n ? 1 : -1;
        QList<int> next;
        for (int k = n; next.size() < kScanAhead && (k - stop) * step <= 0; k += step)
            next << k;
        c.topAhead(next);
    }
    void finish()
    {
        // A server that keeps answering is not waited on forever.
        for (int i = 0; i < 3 && c.isConnected(); ++i)
            c.disconnectFromServer();
        c.close();
    }

    Pop3Client& c;
    const MailBox& box;
    QString profile;
    ReceiveMode mode;
    QSet<int>& marked;
    ReceiveObserver& obs;
    MailMessage msg;
    QHash<int, QDateTime> dates; // Date of each header fetched in this run
    QDateTime last;              // LastDT of the statistics
    RunReport report;
};

RunReport Run::go()
{
    const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
    const QString accountDir = AccountDir(profile, box.name);
    EnsureDir(inbox);

    obs.runStarted(box);
    obs.status(sTryConn);
    if (!c.connectToServer()) {
        if (obs.stopRequested()) {
            report.end = RunEnd::Stopped;
            return report;
        }
        obs.errorBox(sNonConn + QStringLiteral("\n") + c.lastError().text());
        c.close();
        obs.finished();
        report.end = RunEnd::ConnectFailed;
        return report;
    }
    if (!c.isConnected()) {
        obs.status(sNonConn);
        obs.pause(1000);
        finish();
        obs.finished();
        report.end = RunEnd::NotOpen;
        return report;
    }

    obs.status(sOnServer);
    int count = 0;
    if (!c.stat(&count)) {
        report.end = failure();
        return report;
    }
    const qint64 mailSize = c.listTotal();
    if (obs.stopRequested()) {
        report.end = RunEnd::Stopped;
        return report;
    }
    obs.serverCounts(count, mailSize);
    if (count == 0) {
        finish();
        obs.finished();
        return report;
    }

    obs.status(sGetting);
    const MailStats stats = ReadMailStats(accountDir);
    int fresh = count - stats.total;
    last = stats.lastDT;
    const bool newOnly = mode == ReceiveMode::NewOnly;

    if (newOnly && fresh < 1) {
        // No more on the server than Total says we took (mail deleted elsewhere?): count by date.
        fresh = 0;
        for (int n = count; n >= 1; --n) {
            scanAhead(n, 1);
            if (!header(n, true)) {
                report.end = failure();
                return report;
            }
            if (!laterThan(dates.value(n), last))
                break;
            ++fresh;
        }
        if (fresh == 0) {
            obs.status(sNonNew);
            finish();
            obs.pause(100);
            MailStats s = ReadMailStats(accountDir);
            s.lastDT = QDateTime::currentDateTime();
            QString error;
            if (!WriteMailStats(accountDir, s, &error))
                obs.errorBox(error);
            obs.finished();
            return report;
        }
    }

    int totalToWrite = count - fresh;
    QDateTime lastToWrite = last;
    const int first = newOnly ? count - fresh + 1 : 1;
    // The marked mode counts what it will fetch; the new-only formulas do not fit it.
    const int shownNew = newOnly ? fresh : static_cast<int>(marked.size());
    obs.newCount(shownNew);

    bool switched = false;
    if (fresh > 0 && newOnly) {
        int i = 1;
        scanAhead(i, qMax(1, fresh - 1));
        if (!header(i, true)) {
            report.end = failure();
            return report;
        }
        while (laterThan(dates.value(i), last)) {
            switched = true;
            marked.insert(i);
            ++i;
            if (i >= fresh)
                break;
            scanAhead(i, fresh - 1);
            if (!header(i, true)) {
                report.end = failure();
                return report;
            }
        }
        if (fresh - i > 0) {
            int j = count;
            scanAhead(j, i + 1);
            if (!header(j, true)) {
                report.end = failure();
                return report;
            }
            while (laterThan(dates.value(j), last)) {
                switched = true;
                marked.insert(j);
                --j;
                if (j <= i)
                    break;
                scanAhead(j, i + 1);
                if (!header(j, true)) {
                    report.end = failure();
                    return report;
                }
            }
        }
    }

    int done = 0;
    int shownIndex = 0;
    for (int m = first; m <= count; ++m) {
        if (obs.stopRequested()) {
            report.end = RunEnd::Stopped;
            return report;
        }
        msg.clear();
        obs.bytesRead(0);
        std::optional<bool> fetched = fetches(m, newOnly, switched);
        if (!fetched) {
            if (!header(m, true)) {
                report.end = failure();
                return report;
            }
            fetched = fetches(m, newOnly, switched);
        }
        const bool isMarked = *fetched;
        if (!isMarked) {
            obs.status(FormatMsg(sNoMarked, {qint64(newOnly ? m - count + fresh : m)}));
        } else {
            const int shownNumber = newOnly ? m - count + fresh : ++shownIndex;
            c.fetchAhead({m});
            qint64 size = 0;
            for (int tries = 0; tries < kListZeroTries; ++tries) {
                if (!c.listSize(m, &size)) {
                    report.end = failure();
                    return report;
                }
                if (size != 0)
                    break;
            }
            if (size == 0)
                size = -1;
            obs.status(FormatMsg(sLoadLetter, {qint64(shownNumber), qint64(shownNew), sizeText(size)}));
            if (!header(m)) {
                report.end = failure();
                return report;
            }
            obs.currentMessage(msg.from().address, msg.subject(), size);
            QByteArray whole;
            if (!c.retr(m, &whole)) {
                // A broken connection ends the run; a refused message is passed over.
                if (obs.stopRequested() || !c.isConnected()) {
                    report.end = failure();
                    return report;
                }
                // Not stored, not deleted, not counted: the next run visits it again.
                obs.errorBox(QStringLiteral("Unknown message part type\n") + c.lastError().text());
                continue;
            }
            // The next messages travel while this one is stored; its DELE (sent
            // only once it is stored) follows them.
            askAhead(m, newOnly, switched, count);
            msg.parseWhole(whole);
            QString name, error;
            if (!StoreMessage(msg, inbox, size > 0 ? size : whole.size(), &name, &error)) {
                obs.errorBox(error);
                report.end = RunEnd::Failed;
                return report;
            }
            report.storedNames << name;
            obs.stored(inbox, name);
        }
        totalToWrite = m;
        lastToWrite = QDateTime::currentDateTime();
        if (newOnly || isMarked)
            obs.processed(++done);
        if (isMarked && !box.pop3keeponsrv) {
            if (obs.stopRequested()) {
                report.end = RunEnd::Stopped;
                return report;
            }
            if (!c.deleAhead(m)) {
                report.end = failure();
                return report;
            }
            ++report.deleted;
        }
    }
    if (obs.stopRequested()) {
        report.end = RunEnd::Stopped;
        return report;
    }

    // Every deletion sent ahead must have been taken before the statistics say so.
    if (!c.settle()) {
        report.end = failure();
        return report;
    }
    MailStats s = ReadMailStats(accountDir);
    s.total = totalToWrite;
    s.lastDT = lastToWrite;
    QString error;
    if (!WriteMailStats(accountDir, s, &error)) {
        obs.errorBox(error);
        report.end = RunEnd::Failed;
        return report;
    }
    obs.status(sCloseConn);
    finish();
    obs.pause(100);
    obs.finished();
    return report;
}

} // namespace

RunReport ReceiveAccountMail(Pop3Client& client, const MailBox& box, const QString& profileDir, ReceiveMode mode,
                             QSet<int>& marked, ReceiveObserver& observer)
{
    QString refused;
    if (!AccountFoldersUsable(box, &refused)) {
        observer.runStarted(box);
        observer.errorBox(refused);
        observer.finished();
        marked.clear();
        RunReport r;
        r.end = RunEnd::ConnectFailed;
        return r;
    }
    auto onProgress = QObject::connect(&client, &Pop3Client::progress, &client,
                                       [&observer](qint64 n) { if (!observer.stopRequested()) observer.bytesRead(n); });
    RunReport r = Run(client, box, profileDir, mode, marked, observer).go();
    QObject::disconnect(onProgress);
    marked.clear();
    return r;
}

} // namespace mirelo
