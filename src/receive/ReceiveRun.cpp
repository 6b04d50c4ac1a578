#include "receive/ReceiveRun.h"
#include "receive/FetchedMessage.h"
#include "util/WholeFile.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "net/Pop3Client.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace mirelo {

namespace {

bool laterThan(const QDateTime& date, const QDateTime& last)
{
    return date.isValid() && (!last.isValid() || date > last);
}

QString sizeText(qint64 size)
{
    return LargeSizeToStr(qMax<qint64>(size, 0));
}

// Lines ended by a line end: a line cut short by a kill is no entry. An id
// marked " stored" (every id of the stored list) goes into stored as well.
void readIdLines(const QString& path, bool allStored, UidlRecord* r)
{
    QFile f(path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        r->readable = false;
        return;
    }
    const QByteArray data = f.readAll();
    const qsizetype end = data.lastIndexOf('\n');
    for (const QByteArray& line : data.left(end < 0 ? 0 : end).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        const QByteArray& id = words.first();
        if (id.isEmpty())
            continue;
        r->seen.insert(id);
        if (allStored || words.value(1) == "stored")
            r->stored.insert(id);
    }
}

// A sync of the folder's messages failed with err.
QString syncFailure(const QString& folderDir, int err)
{
    return FormatMsg(sCannotSyncWrite, {folderDir, QString::fromLocal8Bit(std::strerror(err))});
}

// Every file just written in the folder reaches the disk, and the folder's
// entries with them: one syncfs for the whole run, or, where the system has
// none, an fsync of each file of the folder and of the folder.
bool syncFolder(const QString& folderDir, QString* error)
{
    const QByteArray dir = QFile::encodeName(folderDir);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = FormatMsg(sCannotOpenToSync, {folderDir, QString::fromLocal8Bit(std::strerror(errno))});
        return false;
    }
    bool ok = ::syncfs(fd) == 0;
    // A system without syncfs has each file synced instead; any other failure is
    // one of the disk, and syncfs reports it once.
    if (!ok && errno != ENOSYS) {
        *error = syncFailure(folderDir, errno);
    } else if (!ok) {
        ok = true;
        for (const QString& file : QDir(folderDir).entryList(QDir::Files | QDir::Hidden)) {
            const int f = ::open(QFile::encodeName(folderDir + file).constData(), O_RDONLY | O_CLOEXEC);
            if (f < 0 || ::fsync(f) != 0) {
                *error = FormatMsg(sCannotSync, {folderDir + file, QString::fromLocal8Bit(std::strerror(errno))});
                ok = false;
            }
            if (f >= 0)
                ::close(f);
            if (!ok)
                break;
        }
        if (ok && ::fsync(fd) != 0) {
            *error = FormatMsg(sCannotSyncFolder, {folderDir, QString::fromLocal8Bit(std::strerror(errno))});
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

// Starts writing what the run stored to disk while it goes on: the sync before
// QUIT then finds little left to wait for. The system reports a failed write
// once, to whichever sync comes first: a failure here is kept for the run.
class EarlyWriteback
{
public:
    explicit EarlyWriteback(const QString& folderDir)
        : m_fd(::open(QFile::encodeName(folderDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_folder(folderDir)
    {
    }
    ~EarlyWriteback()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Some bytes more were stored.
    void stored(qint64 bytes)
    {
        if (m_fd < 0)
            return;
        m_pending += bytes;
        if (m_pending < kBatch)
            return;
        m_pending = 0;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_due = true;
        }
        m_wake.notify_one();
    }
    // Why a sync failed; empty while none did.
    QString error()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_errno == 0)
            return {};
        return syncFailure(m_folder, m_errno);
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    static constexpr qint64 kBatch = 4 * 1024 * 1024;
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_due || m_stop; });
            if (m_stop)
                return;
            m_due = false;
            lock.unlock();
            const int failed = ::syncfs(m_fd) == 0 || errno == ENOSYS ? 0 : errno;
            lock.lock();
            if (failed != 0 && m_errno == 0)
                m_errno = failed;
        }
    }

    const int m_fd;
    const QString m_folder;
    int m_errno = 0;
    qint64 m_pending = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stop = false;
};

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
    // The header of message n, read once: the scans keep what they read for the
    // message fetched later. dateOnly: only its Date is needed now; otherwise
    // msg holds all its fields.
    bool header(int n, bool dateOnly = false)
    {
        if (dateOnly && dates.contains(n))
            return true;
        QByteArray bytes = kept.value(n);
        if (!kept.contains(n)) {
            if (!c.top(n, &bytes))
                return false;
            dates.insert(n, MailMessage::HeaderDate(bytes));
            if (keptBytes + bytes.size() <= kMaxKeptBytes) {
                keptBytes += bytes.size();
                kept.insert(n, bytes);
            }
        }
        if (!dateOnly) {
            msg.clear();
            msg.parseHeaders(bytes);
            current = bytes;
        }
        return true;
    }
    void forget(int n)
    {
        const auto it = kept.constFind(n);
        if (it != kept.cend()) {
            keptBytes -= it->size();
            kept.erase(it);
        }
    }
    bool seenBefore(int k) const
    {
        return haveIds && record.readable && record.seen.contains(ids.value(k));
    }
    // Whether message k is fetched. By its UIDL when the account has a record;
    // else by the marks, or, in a run that switched to marked mode, by its Date.
    // A message stored before (its UIDL noted) never again. Empty while the Date
    // that decides is not read.
    std::optional<bool> fetches(int k) const
    {
        if (!newOnly)
            return marked.contains(k);
        if (seenBefore(k))
            return false;
        if (byRecord || !switched || marked.contains(k))
            return true;
        const auto date = dates.constFind(k);
        if (date == dates.cend())
            return std::nullopt;
        return !date->isValid() || laterThan(*date, last);
    }
    bool haveHeader(int k) const { return kept.contains(k) || c.hasTop(k); }
    // Keeps the server busy while messages are stored: the next messages are
    // asked ahead, up to 32 of them or about a megabyte (always the next one),
    // topped up when half of them have arrived. Over TLS a window of 8 cost a
    // tenth more time: more, smaller exchanges with the server. Past a message not decided yet
    // (its Date unread) only headers are asked: they are kept when read early,
    // while a message's data is not.
    void askAhead(int from)
    {
        constexpr int kAheadMessages = 32;
        constexpr int kAheadHeaders = 16;
        constexpr qint64 kAheadBytes = 1024 * 1024;
        if (c.messagesAhead() > kAheadMessages / 2)
            return;
        QList<int> next;
        QList<int> tops;
        qint64 bytes = 0;
        bool undecided = false;
        for (int k = from; k <= count && next.size() < kAheadMessages && tops.size() < kAheadHeaders; ++k) {
            const std::optional<bool> fetched = fetches(k);
            if (fetched && !*fetched)
                continue;
            if (!fetched || undecided) {
                undecided = true;
                if (!haveHeader(k))
                    tops << k;
                continue;
            }
            // A size the listing did not give counts as too much, bar the next one.
            const qint64 size = c.listedSize(k);
            bytes += size < 0 ? kAheadBytes + 1 : size;
            if (!next.isEmpty() && bytes > kAheadBytes)
                break;
            next << k;
        }
        c.fetchAhead(next, [this](int k) { return kept.contains(k); });
        c.topAhead(tops);
    }
    // The scans read headers one after another from n towards stop: the next
    // ones are asked ahead, a few more each time (1, 2, 4 ... 16), so a scan that
    // stops at once asked for one.
    void scanAhead(int n, int stop)
    {
        constexpr int kScanAhead = 16;
        if (c.commandsAhead() > scanWindow / 2)
            return;
        const int step = stop >= n ? 1 : -1;
        QList<int> next;
        for (int k = n; next.size() < scanWindow && (k - stop) * step <= 0; k += step)
            if (!dates.contains(k))
                next << k;
        c.topAhead(next);
        scanWindow = qMin(kScanAhead, scanWindow * 2);
    }
    // QUIT; false (and the user told) when the server refused it: then it
    // deleted nothing.
    bool quit()
    {
        const bool ok = c.disconnectFromServer();
        c.close();
        if (!ok && !obs.stopRequested())
            obs.errorBox(c.lastError().text());
        return ok;
    }
    // The UIDLs to remember after this run; empty when nothing is to be written.
    // Those of stored messages are in *stored.
    std::optional<QList<QByteArray>> recordAfterRun(const QSet<int>& notStored, QSet<QByteArray>* stored) const
    {
        if (!haveIds || !record.readable || (!record.exists && !newOnly))
            return std::nullopt;
        QList<QByteArray> out;
        for (int k = 1; k <= count; ++k) {
            const QByteArray& id = ids.value(k);
            // Without a record the Part's rule decided: what it passed over counts as seen.
            if (record.seen.contains(id) || storedNumbers.contains(k) || (!byRecord && newOnly && !notStored.contains(k)))
                out << id;
            if (record.stored.contains(id) || storedNumbers.contains(k))
                stored->insert(id);
        }
        return out;
    }
    // Writes the record after the run; false (and the user told) when it failed.
    bool writeRecord(const QSet<int>& notStored)
    {
        QSet<QByteArray> stored;
        QString error;
        if (const auto ids = recordAfterRun(notStored, &stored); ids && !WriteUidlRecord(accountDir, *ids, &error, stored)) {
            obs.errorBox(error);
            return false;
        }
        return true;
    }
    // Messages an earlier run stored that are still on the server of a deleting
    // account: that run was killed, its QUIT refused, its DELE unanswered, or
    // the account kept its mail until now. Only what the record holds as stored.
    QList<int> storedEarlier() const
    {
        QList<int> out;
        if (!newOnly || box.pop3keeponsrv || !haveIds || !record.readable)
            return out;
        for (int k = 1; k <= count; ++k)
            if (!storedNumbers.contains(k) && record.stored.contains(ids.value(k)))
                out << k;
        return out;
    }
    // Marks them for deletion; called once what was stored is on disk.
    bool deleteStoredEarlier(const QList<int>& numbers)
    {
        for (const int k : numbers) {
            if (obs.stopRequested())
                return false;
            if (!c.deleAhead(k))
                return false;
            ++report.deleted;
        }
        return true;
    }
    // Notes a stored message's UIDL at once, so a run that is killed later
    // still never fetches it again; false (and the user told) when it cannot.
    bool noteStored(int m)
    {
        storedNumbers.insert(m);
        if (!haveIds || !record.readable)
            return true;
        if (!journal.isOpen()) {
            journal.setFileName(StoredUidlsPath(accountDir));
            if (!journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                obs.errorBox(FormatMsg(sCannotOpenFile, {journal.fileName(), journal.errorString()}));
                return false;
            }
        }
        const QByteArray line = ids.value(m) + '\n';
        if (journal.write(line) != line.size()) {
            obs.errorBox(FormatMsg(sCannotWriteFile, {journal.fileName(), journal.errorString()}));
            return false;
        }
        return true;
    }

    static constexpr qint64 kMaxKeptBytes = 16 * 1024 * 1024;

    Pop3Client& c;
    const MailBox& box;
    QString profile;
    QString accountDir;
    ReceiveMode mode;
    bool newOnly = true;
    bool switched = false; // a new-only run that switched itself to marked mode
    bool byRecord = false; // the UIDL record decides what is new
    bool haveIds = false;  // the server gave a UIDL for every message
    int count = 0;
    int scanWindow = 1;
    QSet<int>& marked;
    ReceiveObserver& obs;
    MailMessage msg;
    QByteArray current;               // header block of the message being fetched
    QHash<int, QDateTime> dates;      // Date of each header read in this run
    QHash<int, QByteArray> kept;      // headers read by the scans, for the messages fetched later
    qint64 keptBytes = 0;
    QDateTime last;                   // LastDT of the statistics
    QHash<int, QByteArray> ids;       // UIDL of each message
    UidlRecord record;
    QSet<int> storedNumbers;
    QFile journal;
    RunReport report;
};

RunReport Run::go()
{
    const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
    accountDir = AccountDir(profile, box.name);
    newOnly = mode == ReceiveMode::NewOnly;
    EnsureDir(inbox);
    // What a killed run was writing is never a message: clear it before this one stores.
    RemoveStaleWholeFileTemps(inbox);
    EarlyWriteback writeback(inbox);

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
        c.disconnectFromServer();
        c.close();
        obs.finished();
        report.end = RunEnd::NotOpen;
        return report;
    }

    obs.status(sOnServer);
    if (!c.stat(&count)) {
        report.end = failure();
        return report;
    }
    // The listing and the ids travel together.
    if (count > 0)
        c.listingAhead();
    const qint64 mailSize = c.listTotal();
    if (obs.stopRequested()) {
        report.end = RunEnd::Stopped;
        return report;
    }
    obs.serverCounts(count, mailSize);
    if (count == 0) {
        if (!quit()) {
            report.end = RunEnd::Failed;
            return report;
        }
        obs.finished();
        return report;
    }

    // One listing of the ids per run. A server without UIDL (or one that gives
    // some messages none, or one id twice) keeps the rule of Total and LastDT.
    if (c.uidlListing(&ids)) {
        haveIds = ids.size() == count;
        QSet<QByteArray> distinct;
        for (int k = 1; haveIds && k <= count; ++k) {
            const QByteArray id = ids.value(k);
            haveIds = !id.isEmpty() && !distinct.contains(id);
            distinct.insert(id);
        }
    } else if (!c.isConnected()) {
        report.end = failure();
        return report;
    }
    if (obs.stopRequested()) {
        report.end = RunEnd::Stopped;
        return report;
    }
    if (haveIds)
        record = ReadUidlRecord(accountDir);
    byRecord = newOnly && haveIds && record.exists && record.readable;

    obs.status(sGetting);
    const MailStats stats = ReadMailStats(accountDir);
    int fresh = count - stats.total;
    last = stats.lastDT;

    const auto nothingNew = [&] {
        obs.status(sNonNew);
        // The record learns what the rule counted old and forgets what is gone.
        // The statistics stay, unless messages stored before are deleted now.
        const QList<int> earlier = storedEarlier();
        QString error;
        if (!earlier.isEmpty() && !syncFolder(inbox, &error)) {
            obs.errorBox(error);
            c.close();
            report.end = RunEnd::Failed;
            return;
        }
        if (!writeRecord({})) {
            c.close();
            report.end = RunEnd::Failed;
            return;
        }
        if (!earlier.isEmpty()) {
            if (!deleteStoredEarlier(earlier) || !c.settle()) {
                report.end = failure();
                return;
            }
            MailStats s = ReadMailStats(accountDir);
            s.total = count - report.deleted;
            if (!WriteMailStats(accountDir, s, &error)) {
                obs.errorBox(error);
                report.end = RunEnd::Failed;
                return;
            }
        }
        if (!quit()) {
            report.end = RunEnd::Failed;
            return;
        }
        obs.pause(100);
        obs.finished();
    };

    if (byRecord) {
        fresh = 0;
        for (int k = 1; k <= count; ++k)
            fresh += seenBefore(k) ? 0 : 1;
        if (fresh == 0) {
            nothingNew();
            return report;
        }
    } else if (newOnly && fresh < 1) {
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
            nothingNew();
            return report;
        }
    }

    int totalToWrite = count - fresh;
    QDateTime lastToWrite = last;
    const int first = newOnly && !byRecord ? count - fresh + 1 : 1;
    // The marked mode counts what it will fetch; the new-only formulas do not fit it.
    const int shownNew = newOnly ? fresh : static_cast<int>(marked.size());
    obs.newCount(shownNew);

    if (fresh > 0 && newOnly && !byRecord) {
        scanWindow = 1;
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
            scanWindow = 1;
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
    QSet<int> notStored; // decided to be fetched, but the server refused it
    for (int m = first; m <= count; ++m) {
        if (obs.stopRequested()) {
            report.end = RunEnd::Stopped;
            return report;
        }
        msg.clear();
        obs.bytesRead(0);
        askAhead(m);
        std::optional<bool> fetched = fetches(m);
        if (!fetched) {
            if (!header(m, true)) {
                report.end = failure();
                return report;
            }
            fetched = fetches(m);
        }
        const bool isMarked = *fetched;
        if (!isMarked) {
            forget(m);
            // Messages a record knows are not news to anyone.
            if (!byRecord && !seenBefore(m))
                obs.status(FormatMsg(sNoMarked, {qint64(newOnly ? m - count + fresh : m)}));
        } else {
            const int shownNumber = newOnly && !byRecord ? m - count + fresh : ++shownIndex;
            c.fetchAhead({m}, [this](int k) { return kept.contains(k); });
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
            forget(m);
            obs.currentMessage(msg.from().address, msg.subject(), size);
            QString error;
            FetchedMessage whole(inbox, size);
            if (!whole.prepare(&error)) {
                obs.errorBox(error);
                report.end = RunEnd::Failed;
                return report;
            }
            if (!whole.fetch(c, m, size)) {
                // A broken connection ends the run; a refused message is passed over.
                if (obs.stopRequested() || !c.isConnected()) {
                    report.end = failure();
                    return report;
                }
                // Not stored, not deleted, not counted: a later run fetches it.
                notStored.insert(m);
                obs.errorBox(QStringLiteral("Unknown message part type\n") + c.lastError().text());
                continue;
            }
            const std::optional<bool> same = whole.matches(current, &error);
            if (!same) {
                obs.errorBox(error);
                report.end = RunEnd::Failed;
                return report;
            }
            if (!*same) {
                // Answers out of step: nothing more is stored, and no deletion of this run takes effect.
                c.close();
                obs.errorBox(FormatMsg(sNetStepOn, {QStringLiteral("RETR %1").arg(m),
                                                      box.pop3server + u':' + QString::number(box.pop3port)})
                             + QStringLiteral(": ") + sReceiveOutOfStep);
                report.end = RunEnd::Failed;
                return report;
            }
            // The next messages travel while this one is stored; its DELE (sent
            // only once it is stored) follows them.
            askAhead(m + 1);
            if (!whole.parseInto(msg, &error)) {
                obs.errorBox(error);
                report.end = RunEnd::Failed;
                return report;
            }
            const qint64 wholeSize = whole.size();
            QString name;
            if (!StoreMessage(msg, inbox, size > 0 ? size : wholeSize, &name, &error)) {
                obs.errorBox(error);
                report.end = RunEnd::Failed;
                return report;
            }
            report.storedNames << name;
            // Nothing is deleted once the notes or the disk fail: the run ends before QUIT.
            if (!noteStored(m)) {
                report.end = RunEnd::Failed;
                return report;
            }
            writeback.stored(wholeSize);
            if (const QString failed = writeback.error(); !failed.isEmpty()) {
                obs.errorBox(failed);
                report.end = RunEnd::Failed;
                return report;
            }
            obs.stored(inbox, name);
        }
        totalToWrite = m;
        lastToWrite = QDateTime::currentDateTime();
        if ((newOnly && !byRecord) || isMarked)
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

    // What was stored is on disk before QUIT makes the deletions final and
    // before the statistics say it was taken.
    writeback.stop();
    QString error = writeback.error();
    if (!error.isEmpty()) {
        obs.errorBox(error);
        report.end = RunEnd::Failed;
        return report;
    }
    const QList<int> earlier = storedEarlier();
    if ((!report.storedNames.isEmpty() || !earlier.isEmpty()) && !syncFolder(inbox, &error)) {
        obs.errorBox(error);
        report.end = RunEnd::Failed;
        return report;
    }
    if (!writeRecord(notStored)) {
        report.end = RunEnd::Failed;
        return report;
    }
    if (!deleteStoredEarlier(earlier)) {
        report.end = failure();
        return report;
    }
    // Every deletion sent ahead must have been taken before the statistics say so.
    if (!c.settle()) {
        report.end = failure();
        return report;
    }
    MailStats s = ReadMailStats(accountDir);
    // What is left on the server: the messages the run passed, less those it deleted.
    s.total = (byRecord ? count : totalToWrite) - report.deleted;
    s.lastDT = lastToWrite;
    if (!WriteMailStats(accountDir, s, &error)) {
        obs.errorBox(error);
        report.end = RunEnd::Failed;
        return report;
    }
    obs.status(sCloseConn);
    if (!quit()) {
        report.end = RunEnd::Failed;
        return report;
    }
    // A message the server refused is still there: the run did not do all it was for.
    if (!notStored.isEmpty())
        report.end = RunEnd::Incomplete;
    obs.pause(100);
    obs.finished();
    return report;
}

} // namespace

QString UidlRecordPath(const QString& accountDir)
{
    return accountDir + QStringLiteral("mailstats.uidl");
}

QString StoredUidlsPath(const QString& accountDir)
{
    return accountDir + QStringLiteral("mailstats.uidl.stored");
}

UidlRecord ReadUidlRecord(const QString& accountDir)
{
    UidlRecord r;
    r.exists = QFile::exists(UidlRecordPath(accountDir));
    readIdLines(UidlRecordPath(accountDir), false, &r);
    readIdLines(StoredUidlsPath(accountDir), true, &r);
    return r;
}

bool WriteUidlRecord(const QString& accountDir, const QList<QByteArray>& ids, QString* error,
                     const QSet<QByteArray>& stored)
{
    QByteArray data;
    for (const QByteArray& id : ids)
        data += id + (stored.contains(id) ? " stored\n" : "\n");
    QSaveFile f(UidlRecordPath(accountDir));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = FormatMsg(sCannotWriteFile, {UidlRecordPath(accountDir), f.errorString()});
        return false;
    }
    // Its ids are in the record now.
    QFile::remove(StoredUidlsPath(accountDir));
    return true;
}

int UnseenCount(const UidlRecord& record, const QHash<int, QByteArray>& ids, int count)
{
    if (!record.exists || !record.readable || ids.size() != count)
        return -1;
    int n = 0;
    for (int k = 1; k <= count; ++k)
        n += record.seen.contains(ids.value(k)) ? 0 : 1;
    return n;
}

RunReport ReceiveAccountMail(Pop3Client& client, const MailBox& box, const QString& profileDir, ReceiveMode mode,
                             QSet<int>& marked, ReceiveObserver& observer)
{
    const FolderSummaryBatch summaries; // the Inbox's summary follows once, at the end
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
