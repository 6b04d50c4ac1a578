// The folder summary: its file, its check against the directory, and keeping it
// in step with the program's own changes.
#include "store/FolderSummary.h"

#include "mime/MailMessage.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/WholeFile.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTimeZone>
#include <QtDebug>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace mirelo {

// The name does not end in ".msg", so the directory scan never takes the summary for a message.
const char* const kFolderSummaryFile = ".mirelo-summary";

namespace {
// Raised whenever the layout or the way rows are made changes: an older
// summary is then rebuilt, never read.
constexpr char kMagic[] = "MIRELO-SUMMARY\n";
constexpr quint32 kVersion = 1;
// Numbers are stored in the machine's own byte order. On a machine with the opposite order this
// reads as 0x04030201 and the summary is rejected.
constexpr quint32 kByteOrder = 0x01020304;
constexpr qint64 kNoDate = LLONG_MIN;
// A row holds at most eight cut texts and a file name; past this per name the file is not a summary of this folder.
constexpr qint64 kMaxBytesPerRow = 40 * 1024;
// Used on both sides: texts are cut to it when written, and a longer length is taken as damage
// when read.
constexpr quint32 kMaxStringChars = 64 * 1024;
constexpr qint64 kWriteChunk = 1 << 20;

// Called with the bytes written so far after each chunk, then with -1 when the temporary file is
// closed and about to be renamed.
std::function<void(qint64)> g_writeHook;
std::function<void(const QStringList&)> g_changeListener;

QString withSlash(const QString& dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

// Identifies one state of a header file. A changed inode shows a file replaced under its name, and
// ctime shows a change whose mtime was set back. Real files have sizes of 0 or more, so a negative
// size marks a key that must not match.
struct FileKey {
    qint64 size = -1;
    qint64 mtime = 0;
    qint64 ctime = 0;
    quint64 ino = 0;
    bool operator==(const FileKey&) const = default;
};

FileKey keyOf(const struct stat& st)
{
    return {static_cast<qint64>(st.st_size), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, static_cast<quint64>(st.st_ino)};
}

// The file system stamps a change with the coarse clock (or finer, never
// earlier): a file changed after this reading bears a time not below it.
qint64 coarseNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Damage, not forgery, is what it finds: the folder's owner writes its header files too.
quint64 checksum(const char* p, qsizetype n)
{
    // The length is mixed in first, so data that differs just in trailing zero bytes still starts
    // from another value.
    quint64 h = 0x9E3779B97F4A7C15ULL ^ static_cast<quint64>(n);
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ULL;
        // Multiplication carries bits upward only; this folds the high ones back down before the
        // next word.
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ULL;
    return h ^ (h >> 32);
}

// What the date and size texts were made for.
QString localeKey(const QLocale& locale, const QString& dateFormat)
{
    // The sample size text catches a change in size formatting that the locale name would not
    // show. The time zone belongs here because dates are shown in local time.
    return locale.name() + u'\n' + dateFormat + u'\n' + SizeToStr(1234567, locale) + u'\n'
           + QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

class Writer
{
public:
    QByteArray out;
    template <typename T> void put(T v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    // A string is its length in UTF-16 units followed by the units themselves, two bytes each;
    // Reader::str() expects just that.
    void put(const QString& s)
    {
        put(static_cast<quint32>(s.size()));
        out.append(reinterpret_cast<const char*>(s.constData()), s.size() * 2);
    }
};

// A failed read sets ok to false and nothing here sets it back, so callers can read a run of
// fields and test once. Failed reads return zero or an empty string.
class Reader
{
public:
    Reader(const char* p, const char* end) : m_p(p), m_end(end) {}
    bool ok = true;
    template <typename T> T get()
    {
        T v{};
        if (m_end - m_p < static_cast<qsizetype>(sizeof v)) {
            ok = false;
            return v;
        }
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return v;
    }
    QString str()
    {
        const quint32 n = get<quint32>();
        // The length is checked against the limit and the bytes left before the string is
        // allocated, so a damaged count cannot ask for a huge buffer.
        if (!ok || n > kMaxStringChars || m_end - m_p < static_cast<qsizetype>(n) * 2) {
            ok = false;
            return {};
        }
        QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
        std::memcpy(s.data(), m_p, n * 2);
        m_p += n * 2;
        return s;
    }
    bool atEnd() const { return m_p == m_end; }

private:
    const char* m_p;
    const char* m_end;
};

struct Entry {
    FileKey key;
    MessageRow row;
    qint32 size = 0;
};

// write() may take fewer bytes than asked or be interrupted by a signal; the loop goes on from
// where it stopped.
bool writeAll(int fd, const char* p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

// Batches can nest: folders are gathered while the depth is above zero and handled when the
// outermost batch ends.
int g_batchDepth = 0;
QSet<QString>& batchFolders()
{
    static QSet<QString> folders;
    return folders;
}
} // namespace

// entries follows the directory's order. pending holds the indexes of entries whose header must
// still be read, and next is the position reached in it. The open descriptor ties the listing, the
// checks and the final rename to one directory.
struct FolderScan::Data {
    QString dir;
    QLocale locale;
    QString dateFormat;
    QString localeKey;
    int fd = -1;
    quint64 dev = 0;
    quint64 dirIno = 0;
    qint64 stamp = 0;
    std::vector<Entry> entries;
    std::vector<size_t> pending;
    size_t next = 0;
    bool summaryUsed = false;
    bool changed = false;
    bool inStep = false;
    int read = 0;
    MailMessage m;

    std::vector<Entry> loadSummary(qsizetype names, bool* localeChanged);
    QByteArray serialize() const;
    void write() const;
    void readRow(Entry& e);
};

void FolderScan::Data::readRow(Entry& e)
{
    // Only fileName needs to be set beforehand; the row is replaced whole, while the file key
    // stays as it was.
    const QString name = e.row.fileName.chopped(4);
    e.row = ReadMessageRow(m, dir, name, locale, dateFormat, &e.size);
    ++read;
}

// The summary's rows in its order (the directory's when it was written); a row
// that cannot be trusted has no key any file matches.
std::vector<Entry> FolderScan::Data::loadSummary(qsizetype names, bool* localeChanged)
{
    std::vector<Entry> rows;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a named
    // pipe, which the regular-file test below then turns away.
    const int sfd = ::openat(fd, kFolderSummaryFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (sfd < 0)
        return rows;
    struct stat st{};
    void* map = MAP_FAILED;
    // With 100 messages the limit is 101 * 40960 = 4136960 bytes. The mapping outlives the
    // descriptor, which is closed right after.
    if (::fstat(sfd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= (names + 1) * kMaxBytesPerRow)
        map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, sfd, 0);
    ::close(sfd);
    if (map == MAP_FAILED)
        return rows;
    const auto unmap = qScopeGuard([&] { ::munmap(map, static_cast<size_t>(st.st_size)); });
    const char* data = static_cast<const char*>(map);
    const qsizetype size = static_cast<qsizetype>(st.st_size);
    const qsizetype head = sizeof kMagic - 1;
    if (size < head + 8 || std::memcmp(data, kMagic, head) != 0)
        return rows;
    // The last eight bytes hold the checksum of everything before them, magic included.
    const qsizetype body = size - 8;
    quint64 sum;
    std::memcpy(&sum, data + body, 8);
    if (sum != checksum(data, body))
        return rows;
    // From here the fields must be read in exactly the order serialize() puts them. The device and
    // inode numbers reject a summary that was copied along with its folder into another directory.
    Reader r(data + head, data + body);
    if (r.get<quint32>() != kVersion || r.get<quint32>() != kByteOrder || r.get<quint64>() != dev
        || r.get<quint64>() != dirIno)
        return rows;
    const qint64 written = r.get<qint64>();
    *localeChanged = r.str() != localeKey;
    const quint32 count = r.get<quint32>();
    // Some surplus is allowed because messages may have been removed since: with 10 names up to
    // 1034 rows are accepted. The bound also limits the resize below.
    if (!r.ok || count > static_cast<quint32>(names) + 1024)
        return rows;
    rows.resize(count);
    for (Entry& e : rows) {
        e.row.fileName = r.str();
        e.key.size = r.get<qint64>();
        e.key.mtime = r.get<qint64>();
        e.key.ctime = r.get<qint64>();
        e.key.ino = r.get<quint64>();
        for (QString& t : e.row.texts)
            t = r.str();
        e.row.icon = r.get<qint32>();
        e.row.refused = r.str();
        const qint64 date = r.get<qint64>();
        e.size = r.get<qint32>();
        e.row.size = e.size;
        if (date != kNoDate)
            e.row.date = QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
        if (!r.ok || e.row.icon < 0 || e.row.icon > 3) {
            r.ok = false;
            break;
        }
        // Changed in the tick the summary was made: the same times may hide a second change.
        if (e.key.mtime >= written || e.key.ctime >= written)
            e.key.size = -1;
    }
    // One bad field, or bytes left over, drops all rows. summaryUsed then stays false, and the
    // constructor queues every header for reading.
    if (!r.ok || !r.atEnd()) {
        rows.clear();
        return rows;
    }
    summaryUsed = true;
    return rows;
}

QByteArray FolderScan::Data::serialize() const
{
    Writer w;
    w.out.reserve(static_cast<qsizetype>(entries.size()) * 400 + 256);
    w.out.append(kMagic, sizeof kMagic - 1);
    w.put(kVersion);
    w.put(kByteOrder);
    w.put(dev);
    w.put(dirIno);
    w.put(stamp);
    w.put(localeKey);
    w.put(static_cast<quint32>(entries.size()));
    for (const Entry& e : entries) {
        w.put(e.row.fileName);
        w.put(e.key.size);
        w.put(e.key.mtime);
        w.put(e.key.ctime);
        w.put(e.key.ino);
        // Cut to the length the reader accepts; a longer text would make it reject the whole
        // summary.
        for (const QString& t : e.row.texts)
            w.put(t.left(kMaxStringChars));
        w.put(static_cast<qint32>(e.row.icon));
        w.put(e.row.refused.left(kMaxStringChars));
        w.put(e.row.date.isValid() ? e.row.date.toMSecsSinceEpoch() : kNoDate);
        w.put(e.size);
    }
    // The sum is computed before put() appends it, so it does not cover itself.
    w.put(checksum(w.out.constData(), w.out.size()));
    return w.out;
}

// No sync: a cache lost in a crash is made again, and a half-written one never takes the name.
void FolderScan::Data::write() const
{
    const QByteArray data = serialize();
    const QString path = dir + QLatin1String(kFolderSummaryFile);
    const QString tempPath = WholeFileTempPath(path);
    // The bare name is used with the directory descriptor. The temporary file must be in the same
    // directory for the rename to replace the old summary in one step.
    const QByteArray temp = QFile::encodeName(tempPath.mid(tempPath.lastIndexOf(u'/') + 1));
    int err = 0;
    const int tfd = ::openat(fd, temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (tfd < 0)
        err = errno;
    for (qint64 at = 0; !err && at < data.size(); at += kWriteChunk) {
        if (!writeAll(tfd, data.constData() + at, qMin(kWriteChunk, data.size() - at)))
            err = errno ? errno : EIO;
        else if (g_writeHook)
            g_writeHook(qMin(at + kWriteChunk, qint64(data.size())));
    }
    // Some file systems report a failed write only on close, so an error here must also stop the
    // rename.
    if (tfd >= 0 && ::close(tfd) != 0 && !err)
        err = errno;
    if (!err && g_writeHook)
        g_writeHook(-1);
    if (!err && ::renameat(fd, temp.constData(), fd, kFolderSummaryFile) != 0)
        err = errno;
    if (err) {
        // A failure costs just the cache: the temporary file is removed, the previous summary
        // stays under its name, and the rows are still returned.
        if (tfd >= 0)
            ::unlinkat(fd, temp.constData(), 0);
        qWarning("Could not write the summary of %s: %s", qPrintable(dir), std::strerror(err));
    }
}

FolderScan::FolderScan(const QString& folderDir, const QLocale& locale) : d(std::make_unique<Data>())
{
    d->dir = folderDir.endsWith(u'/') ? folderDir : folderDir + u'/';
    d->locale = locale;
    d->dateFormat = DateTimeFormat(locale);
    d->localeKey = localeKey(locale, d->dateFormat);
    // Read before the directory is listed. A file changed during the scan then bears a time not
    // below the stamp, and the next load reads it again instead of using its stored row.
    d->stamp = coarseNow();
    d->fd = ::open(QFile::encodeName(d->dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d->fd < 0)
        return;
    struct stat st{};
    if (::fstat(d->fd, &st) == 0) {
        d->dev = static_cast<quint64>(st.st_dev);
        d->dirIno = static_cast<quint64>(st.st_ino);
    }
    // closedir() closes the descriptor it was given, so it gets a duplicate and d->fd stays open
    // for later use.
    const int listFd = ::dup(d->fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    QStringList files;
    std::vector<FileKey> keys;
    bool temps = false;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        const size_t len = std::strlen(n);
        if (IsWholeFileTempName(n))
            temps = true;
        // At least one character must precede ".msg". Entries of unknown type pass here and are
        // settled by the stat below.
        if (len < 5 || std::strcmp(n + len - 4, ".msg") != 0 || e->d_type == DT_DIR)
            continue;
        struct stat fs{};
        if (::fstatat(d->fd, n, &fs, 0) != 0 || !S_ISREG(fs.st_mode))
            continue;
        files.append(QFile::decodeName(n));
        // files and keys grow together, so one index serves both.
        keys.push_back(keyOf(fs));
    }
    ::closedir(dir);
    if (temps)
        RemoveStaleWholeFileTemps(d->dir);

    const QStringList names = MessageNamesAmong(files);
    bool localeChanged = false;
    std::vector<Entry> known = d->loadSummary(names.size(), &localeChanged);
    // Mostly the directory's order is the summary's: rows are matched in turn,
    // and looked up by name only past the first difference.
    QHash<QStringView, size_t> byName;
    size_t cursor = 0;
    // With a, b, c in the summary and a, c, b in the directory, a matches in turn, c is found
    // through the hash, and b matches at the cursor again. The hash is filled at the first miss.
    auto find = [&](const QString& file) -> Entry* {
        if (cursor < known.size() && known[cursor].row.fileName == file)
            return &known[cursor++];
        if (byName.isEmpty())
            for (size_t k = 0; k < known.size(); ++k)
                byName.insert(QStringView(known[k].row.fileName), k);
        const auto it = byName.constFind(QStringView(file));
        return it == byName.cend() ? nullptr : &known[*it];
    };
    qsizetype taken = 0;
    d->entries.resize(static_cast<size_t>(names.size()));
    qsizetype f = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The loop has no end test: it relies on each name having its file further on in the same
        // order. Equal length plus prefix is enough, as files holds just names ending in ".msg".
        while (files[f].size() != names[i].size() + 4 || !files[f].startsWith(names[i]))
            ++f; // names keep the files' order; an attachment's "*.msg" is passed over
        Entry& e = d->entries[static_cast<size_t>(i)];
        Entry* k = known.empty() ? nullptr : find(files[f]);
        // A negative size means the stored row was made too close to its file's last change, or
        // was already taken; such a file is read again.
        if (k && k->key.size >= 0 && k->key == keys[static_cast<size_t>(f)]) {
            e = std::move(*k);
            k->key.size = -1; // taken once
            ++taken;
            // Just the date and size texts depend on the locale, so they are made anew from the
            // stored values without opening the header file.
            if (localeChanged) {
                e.row.texts[2] = RowDateText(e.row.date, locale, d->dateFormat);
                e.row.texts[3] = SizeToStr(e.size, locale);
            }
        } else {
            e.key = keys[static_cast<size_t>(f)];
            e.row.fileName = files[f];
            d->pending.push_back(static_cast<size_t>(i));
        }
        ++f;
    }
    const qsizetype knownCount = static_cast<qsizetype>(known.size());
    // The count catches removals: with 10 rows stored and 9 files left, all 9 match and nothing is
    // pending, yet the summary must be rewritten.
    d->changed = !d->summaryUsed || localeChanged || !d->pending.empty() || taken != knownCount;
    // Kept apart from changed, which finish() resets, so that summaryInStep() still tells how the
    // summary was found.
    d->inStep = !d->changed;
}

FolderScan::~FolderScan()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

// Reads at most max pending headers and tells whether more remain, so a caller can spread a large
// folder over several calls.
bool FolderScan::readMore(int max)
{
    for (int i = 0; i < max && d->next < d->pending.size(); ++i)
        d->readRow(d->entries[d->pending[d->next++]]);
    return d->next < d->pending.size();
}

qsizetype FolderScan::count() const
{
    return static_cast<qsizetype>(d->entries.size());
}

// Counts header files still to be read, not messages marked unread.
qsizetype FolderScan::unread() const
{
    return static_cast<qsizetype>(d->pending.size() - d->next);
}

// Reads what is still pending, writes the summary if needed and moves the rows out. The scan is
// used up afterwards: count() is 0, and a second call returns no rows and writes nothing.
std::vector<MessageRow> FolderScan::finish(bool settle)
{
    while (readMore(INT_MAX)) {
    }
    if (settle && d->fd >= 0) {
        // Files stamped at or after the scan's start would be read again at the next load.
        // Settling waits until the clock has passed the latest of them, takes a new stamp and
        // reads those files once more, so their rows can be used next time.
        qint64 latest = -1;
        for (const Entry& e : d->entries)
            if (e.key.mtime >= d->stamp || e.key.ctime >= d->stamp)
                latest = qMax(latest, qMax(e.key.mtime, e.key.ctime));
        if (latest >= 0) {
            // A clock tick is a few milliseconds; a file stamped far ahead is left unsure.
            for (int i = 0; i < 100 && coarseNow() <= latest && latest - coarseNow() < 100000000; ++i) {
                const timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
            }
            const qint64 before = d->stamp;
            // The order matters: stamp, then key, then contents. A change made after the key was
            // taken gives the file another key, so the row stored here will not match it.
            d->stamp = coarseNow();
            for (Entry& e : d->entries) {
                if (e.key.mtime < before && e.key.ctime < before)
                    continue;
                struct stat fs{};
                if (::fstatat(d->fd, QFile::encodeName(e.row.fileName).constData(), &fs, 0) == 0)
                    e.key = keyOf(fs);
                d->readRow(e);
                d->changed = true;
            }
        }
    }
    // Must precede the moves below, since serialize() needs the texts still in the entries.
    if (d->changed && d->fd >= 0)
        d->write();
    d->changed = false;
    std::vector<MessageRow> rows;
    rows.reserve(d->entries.size());
    for (Entry& e : d->entries)
        rows.push_back(std::move(e.row));
    d->entries.clear();
    return rows;
}

int FolderScan::headerFilesRead() const
{
    return d->read;
}

bool FolderScan::summaryUsed() const
{
    return d->summaryUsed;
}

bool FolderScan::summaryInStep() const
{
    return d->inStep;
}

void UpdateFolderSummary(const QString& folderDir)
{
    const QString dir = folderDir.endsWith(u'/') ? folderDir : folderDir + u'/';
    struct stat st{};
    // A folder without a summary does not get one here; it is first made when the folder is
    // listed.
    if (::lstat(QFile::encodeName(dir + QLatin1String(kFolderSummaryFile)).constData(), &st) != 0)
        return;
    // Settles because the files just changed carry fresh times and would otherwise be read again
    // at the next listing.
    FolderScan(dir).finish(true);
}

// Outside a batch the summary is brought up to date first and the listener told afterwards, so the
// listener finds it current. Inside one, the folder is just remembered, and repeated notes for it
// collapse into one.
void NoteFolderChanged(const QString& folderDir)
{
    if (g_batchDepth > 0)
        batchFolders().insert(folderDir);
    else {
        UpdateFolderSummary(folderDir);
        if (g_changeListener)
            g_changeListener({withSlash(folderDir)});
    }
}

FolderSummaryBatch::FolderSummaryBatch()
{
    ++g_batchDepth;
}

FolderSummaryBatch::~FolderSummaryBatch()
{
    if (--g_batchDepth > 0)
        return;
    // The set is emptied before the work starts, so folders noted by the listener in a new batch
    // begin a fresh set.
    const QSet<QString> folders = std::exchange(batchFolders(), {});
    QStringList dirs;
    for (const QString& f : folders) {
        UpdateFolderSummary(f);
        // The set can hold both "x" and "x/"; the listener gets the folder once, with its slash.
        if (!dirs.contains(withSlash(f)))
            dirs.append(withSlash(f));
    }
    if (g_changeListener && !dirs.isEmpty())
        g_changeListener(dirs);
}

void SetFolderChangeListener(std::function<void(const QStringList& folderDirs)> listener)
{
    g_changeListener = std::move(listener);
}

void SetFolderSummaryWriteHookForTests(std::function<void(qint64 written)> hook)
{
    g_writeHook = std::move(hook);
}

} // namespace mirelo
