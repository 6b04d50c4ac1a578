// The search index: catching it up with the folders, keeping it in step with
// the program's own changes, and reading it for a query.
#include "search/SearchIndex.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/MailMessage.h"
#include "search/MessageText.h"
#include "search/SearchQuery.h"
#include "settings/Options.h"
#include "store/FolderSummary.h"
#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QtDebug>

#include <xapian.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

namespace mirelo::search {

namespace {

// Raised whenever terms, values or data change: an older index is made again.
constexpr char kFormatKey[] = "mirelo-index-format";
// Kept in the index's metadata and also as the first field of each document's data, where
// decodeData checks it again.
constexpr char kFormat[] = "1";
constexpr char kStampPrefix[] = "S"; // metadata: + folder key -> its directory's state when last compared
constexpr char kUnsure[] = "?";      // a stamp no directory has
// A commit follows when either this many documents or the text bound below is reached, which
// limits what is held in memory between commits.
constexpr int kCommitDocs = 2000;
// Measured on the bodies alone, as UTF-16, two bytes a character.
constexpr qint64 kCommitTextBytes = 48 << 20;
// The length of hashKey's result: SHA-1 gives 20 bytes, 40 hex digits. The file slot is cut at
// this position, so the two must change together.
constexpr int kKeyChars = 40;

// Held for a whole CatchUpIndex, so threads of this process queue up instead of failing on
// Xapian's write lock.
std::mutex g_writer;

// The NUL after each part keeps ("ab", "c") and ("a", "bc") apart. The fixed length keeps the
// terms made from it within Xapian's term limit, however long the names are.
QByteArray hashKey(const QString& a, const QString& b, const QString& c = QString())
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(a.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(b.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(c.toUtf8());
    return h.result().toHex();
}

std::string str(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString qstr(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Linux commonly stamps files from this coarse clock. A finer clock would already read past the
// tick's start, and a later change within the same tick could then go unnoticed behind an equal
// mtime.
qint64 coarseNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Gives one spelling with a trailing slash, so directories can be compared as strings and file
// names appended directly.
QString cleanDir(const QString& dir)
{
    return QDir::cleanPath(dir) + u'/';
}

// One folder of one account during a catch-up. The scanned map and the work list point at these,
// so their vector must not grow once those are filled.
struct Folder {
    QString account;
    QString folder;
    QString dir;
    QByteArray key;
    std::string stamp;
    bool scan = false;
    bool failed = false;
    size_t workEnd = 0; // past its last message in the work list
};

// The accounts' names straight from "acc.ini": LoadAccounts would also ask the
// keyring for passwords, which a catch-up on a worker thread must not.
std::vector<Folder> currentFolders(const QString& profileDir)
{
    const IniFile ini(AccountFilePath(profileDir));
    std::vector<Folder> folders;
    QSet<QString> seen;
    for (int section : AccountSectionNumbers(ini)) {
        const QString name = ini.readString(QString::number(section), QStringLiteral("name"));
        // A second section with the same name would give the same keys and directories, and its
        // folders would be compared twice.
        if (!IsValidAccountName(name) || seen.contains(name))
            continue;
        seen.insert(name);
        for (const QString& f : SystemFolders())
            folders.push_back({name, f, cleanDir(FolderDir(profileDir, name, f)), hashKey(name, f), {}});
    }
    return folders;
}

// The directory's state: changed when a file is added, removed or renamed in
// it. Empty when it changed within this clock tick (the next catch-up compares
// its files again); "-" when it is not there.
std::string dirStamp(const QString& dir, qint64 tickStart)
{
    struct stat st{};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "-";
    const qint64 mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    // A file added later in this tick could leave the same mtime, so a stamp taken now could not
    // tell the two states apart.
    if (mtime >= tickStart)
        return {};
    // Device and inode are included so that another directory put in this place differs even when
    // its time is equal.
    return QStringLiteral("%1:%2:%3").arg(st.st_dev).arg(st.st_ino).arg(mtime).toStdString();
}

struct FileEntry {
    QString name;
    QByteArray fileKey; // the header file's size, time and inode
    QString bodyFile;
    QStringList attachments;
};

// Lists the messages of one directory with their bodies and attachments, without opening a file. A
// directory that is not there gives an empty list, which makes catchUp remove what the index holds
// of it.
std::vector<FileEntry> scanFolder(const QString& dir)
{
    std::vector<FileEntry> entries;
    const QByteArray path = QFile::encodeName(dir);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return entries;
    }
    QStringList files;
    while (const dirent* e = ::readdir(d)) {
        // Some file systems do not report d_type, so a directory can pass here; the S_ISREG test
        // below stops one posing as a header file.
        if (e->d_name[0] == '.' || e->d_type == DT_DIR)
            continue;
        files.append(QFile::decodeName(e->d_name));
    }
    const QStringList names = MessageNamesAmong(files);
    QHash<QString, size_t> byName;
    entries.reserve(static_cast<size_t>(names.size()));
    for (const QString& n : names) {
        struct stat st{};
        // Resolved relative to fd, which is why the directory is closed only after this loop.
        if (::fstatat(fd, QFile::encodeName(n + QStringLiteral(".msg")).constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The current size is the position the push_back below fills; the second pass over the
        // files finds the entry by it.
        byName.insert(n, entries.size());
        const qint64 mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        entries.push_back({n, QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(mtime) + ':'
                                  + QByteArray::number(quint64(st.st_ino)), {}, {}});
    }
    ::closedir(d);
    static const QString kAttach = QStringLiteral(".attach.");
    static const QString kBodyTxt = QStringLiteral(".body.txt");
    static const QString kBodyHtm = QStringLiteral(".body.htm");
    for (const QString& f : files) {
        // "5.attach.a.pdf" gives message "5" the attachment "a.pdf". Tested before the body
        // endings, so an attachment called "x.body.txt" is not taken for a body.
        if (const qsizetype at = f.indexOf(kAttach); at > 0) {
            if (const auto it = byName.constFind(f.left(at)); it != byName.cend())
                entries[*it].attachments.append(f.mid(at + kAttach.size()));
        } else if (f.endsWith(kBodyTxt) || f.endsWith(kBodyHtm)) {
            // Both body endings are 9 characters long, so one length serves for either.
            const auto it = byName.constFind(f.chopped(kBodyTxt.size()));
            // A plain text body is the one read when both are there.
            if (it != byName.cend() && (entries[*it].bodyFile.isEmpty() || f.endsWith(kBodyTxt)))
                entries[*it].bodyFile = f;
        }
    }
    return entries;
}

// What a result shows without opening the message's files.
std::string encodeData(const Folder& f, const MessageText& t, const MailMessage& m)
{
    const MailAddress from = m.from();
    // decodeData reads these by position, so a change in their order or number needs the same
    // change there and a new kFormat. The date and size texts are left out because they depend on
    // the searcher's locale.
    const QStringList fields = {QString::fromLatin1(kFormat),
                                f.account,
                                f.folder,
                                t.row.name(),
                                t.row.date.isValid() ? QString::number(t.row.date.toMSecsSinceEpoch()) : QString(),
                                QString::number(t.size),
                                QString::number(t.row.icon),
                                t.row.texts[0],
                                t.row.texts[1],
                                t.row.texts[4],
                                t.row.texts[5],
                                t.row.texts[6],
                                t.row.refused,
                                ShownText(from.name),
                                ShownText(from.address)};
    QByteArray out;
    for (const QString& s : fields) {
        QByteArray b = s.toUtf8();
        // NUL ends each field, so one inside a value would shift all fields after it.
        b.replace('\0', ' ');
        out += b;
        out += '\0';
    }
    return str(out);
}

bool decodeData(const std::string& data, const QLocale& locale, const QString& dateFormat, SearchHit* hit)
{
    const QList<QByteArray> f = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())).split('\0');
    // 15 fields, each followed by a NUL, split into 16 parts, the last one empty.
    if (f.size() < 16 || f[0] != kFormat)
        return false;
    hit->account = QString::fromUtf8(f[1]);
    hit->folder = QString::fromUtf8(f[2]);
    MessageRow& r = hit->row;
    r.fileName = QString::fromUtf8(f[3]) + QStringLiteral(".msg");
    // An empty field stands for a message without a valid date; r.date then stays invalid.
    if (!f[4].isEmpty())
        r.date = QDateTime::fromMSecsSinceEpoch(f[4].toLongLong(), Qt::UTC);
    r.size = f[5].toLongLong();
    r.icon = f[6].toInt();
    r.texts[0] = QString::fromUtf8(f[7]);
    r.texts[1] = QString::fromUtf8(f[8]);
    r.texts[2] = RowDateText(r.date, locale, dateFormat);
    // Only the shown text is capped at the 32-bit maximum; r.size keeps the full number.
    r.texts[3] = SizeToStr(static_cast<qint32>(qMin<qint64>(r.size, INT32_MAX)), locale);
    r.texts[4] = QString::fromUtf8(f[9]);
    r.texts[5] = QString::fromUtf8(f[10]);
    r.texts[6] = QString::fromUtf8(f[11]);
    r.refused = QString::fromUtf8(f[12]);
    hit->from = MailAddress{QString::fromUtf8(f[13]), QString::fromUtf8(f[14])}.display();
    return true;
}

// Turns messages into documents. One instance serves a whole run: the message and text members are
// refilled by each make, so nothing may be kept from them between calls.
class Indexer
{
public:
    Indexer()
    {
        m_tg.set_stemmer(MailStemmer());
        // STEM_SOME stores stemmed forms beside the words as written; the latter keep their
        // positions, so phrases can match exact words.
        m_tg.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
    }

    // The document of one message; false when its header file cannot be read.
    bool make(const Folder& f, const FileEntry& e, Xapian::Document* doc, qint64* textBytes)
    {
        QString error;
        if (!ReadMessageText(m_message, f.dir, e.name, e.bodyFile, &m_text, &error)) {
            qWarning("Search index: %s", qPrintable(error));
            return false;
        }
        // A Xapian document is a shared handle, so what the generator adds arrives in *doc.
        m_tg.set_document(*doc);
        text(m_text.subject, terms::kSubject);
        text(m_text.from, terms::kFrom);
        for (const QString& a : std::as_const(m_text.to))
            text(a, terms::kTo);
        for (const QString& a : std::as_const(m_text.cc))
            text(a, terms::kCc);
        for (const QString& a : e.attachments)
            text(a, terms::kFile);
        text(f.account, terms::kAccount);
        text(f.folder, terms::kFolder);
        // Body words get no prefix; the texts above exist only under their own.
        text(m_text.body, "");
        // catchUp builds the same term for replace_document. If the two differed, a changed
        // message would be added a second time instead of replaced.
        doc->add_boolean_term(std::string(terms::kUnique) + str(hashKey(f.account, f.folder, e.name)));
        // Shared by all documents of the folder, so catchUp can delete them with one call when the
        // account goes.
        doc->add_boolean_term(std::string(terms::kFolderKey) + str(f.key));
        // Either sign is enough: the flag from the header file or an attachment file stored beside
        // it.
        if (m_text.attachment || !e.attachments.isEmpty())
            doc->add_boolean_term(std::string(terms::kHas) + "attachment");
        doc->add_boolean_term(std::string(terms::kIs) + (m_text.unread ? "unread" : "read"));
        // sortable_serialise makes numbers order correctly as strings. A message without a valid
        // date gets no value and so comes last in a newest-first result.
        if (m_text.row.date.isValid())
            doc->add_value(terms::kDateSlot, Xapian::sortable_serialise(double(m_text.row.date.toSecsSinceEpoch())));
        doc->add_value(terms::kSizeSlot, Xapian::sortable_serialise(double(m_text.size)));
        // The layout is 40 characters of folder key, the message name, a NUL, then the header
        // file's state. catchUp reads it back to tell which messages are unchanged.
        doc->add_value(terms::kFileSlot, str(f.key + e.name.toUtf8() + '\0' + e.fileKey));
        doc->set_data(encodeData(f, m_text, m_message));
        *textBytes += m_text.body.size() * 2;
        return true;
    }

private:
    void text(const QString& s, const char* prefix)
    {
        if (s.isEmpty())
            return;
        m_tg.index_text(s.toStdString(), 1, prefix);
        // Leaves a gap in the word positions, so a phrase cannot match across the end of one
        // address and the start of the next.
        m_tg.increase_termpos();
    }

    Xapian::TermGenerator m_tg;
    MailMessage m_message;
    MessageText m_text;
};

// Moves a damaged index aside (an earlier one there goes); removes it when it cannot move.
QString moveAside(const QString& dir)
{
    // Without its trailing slash the path takes the suffix as a sibling, "SearchIndex.broken", and
    // not as a name inside the index.
    const QString path = QDir::cleanPath(dir);
    const QString aside = path + QStringLiteral(".broken");
    // The rename would fail while an earlier copy is in the way.
    QDir(aside).removeRecursively();
    if (QDir().rename(path, aside))
        return aside;
    QDir(path).removeRecursively();
    return QString();
}

// Not a Xapian::Error, so whoever calls openWritable or throws this needs a handler of its own for
// it.
class FormatMismatch : public std::exception
{
};

// Opens the index for writing, creating it if needed, and takes Xapian's write lock until the
// database object goes. With DB_NO_SYNC commits are not forced to the disk, so a power cut may
// damage the index; CatchUpIndex then makes it again.
Xapian::WritableDatabase openWritable(const QString& dir)
{
    Xapian::WritableDatabase db(QFile::encodeName(QDir::cleanPath(dir)).toStdString(),
                                Xapian::DB_CREATE_OR_OPEN | Xapian::DB_NO_SYNC);
    const std::string format = db.get_metadata(kFormatKey);
    // No format and no documents means a new index, which is marked at once. Documents without a
    // mark, or with another one, count as a mismatch.
    if (format.empty() && db.get_doccount() == 0) {
        db.set_metadata(kFormatKey, kFormat);
        db.commit();
    } else if (format != kFormat) {
        throw FormatMismatch();
    }
    return db;
}

// The catch-up itself, on an open index.
void catchUp(Xapian::WritableDatabase& db, const QString& profileDir, CatchUp mode, const IndexProgress& progress,
             const QStringList& forced, CatchUpResult& r)
{
    std::vector<Folder> folders = currentFolders(profileDir);
    // Read before any directory is looked at, so a change made during this run falls at or after
    // it.
    const qint64 tick = coarseNow();
    QSet<QString> forcedDirs;
    for (const QString& f : forced)
        forcedDirs.insert(cleanDir(f));

    // Folders of accounts renamed or deleted since.
    QSet<QByteArray> current;
    for (const Folder& f : folders)
        current.insert(f.key);
    // Collected first, because the loop below changes the metadata being iterated here.
    std::vector<std::string> gone;
    for (auto it = db.metadata_keys_begin(kStampPrefix); it != db.metadata_keys_end(kStampPrefix); ++it)
        if (!current.contains(QByteArray::fromStdString((*it).substr(1))))
            gone.push_back(*it);
    for (const std::string& key : gone) {
        const std::string term = std::string(terms::kFolderKey) + key.substr(1);
        // Counted before the deletion, which does not report how many documents went.
        r.removed += static_cast<int>(db.get_termfreq(term));
        db.delete_document(term);
        // Setting empty metadata removes the key.
        db.set_metadata(key, std::string());
    }

    QHash<QByteArray, Folder*> scanned;
    for (Folder& f : folders) {
        // Taken before the folder is scanned: a file arriving between the two changes the
        // directory's time, so the next run sees a different stamp and compares again.
        f.stamp = dirStamp(f.dir, tick);
        // Forced folders are compared even with an equal stamp, because a header file rewritten in
        // place does not change its directory. A stored "?" equals no stamp, so an unfinished
        // folder is compared again.
        f.scan = mode != CatchUp::Quick || forcedDirs.contains(f.dir) || f.stamp.empty()
                 || db.get_metadata(kStampPrefix + str(f.key)) != f.stamp;
        if (f.scan)
            scanned.insert(f.key, &f);
    }
    if (scanned.isEmpty()) {
        // Keeps the removals made above for folders that are gone.
        db.commit();
        return;
    }
    // Known from now on (so a folder that goes is let go even if this run ends
    // early), but compared again until a run completes it.
    for (const Folder* f : std::as_const(scanned))
        db.set_metadata(kStampPrefix + str(f->key), kUnsure);

    // What the index holds of the folders compared: name -> (document, header file state).
    struct Held {
        Xapian::docid id;
        QByteArray fileKey;
    };
    QHash<QByteArray, QHash<QByteArray, Held>> held;
    // One walk over the slot serves all the folders compared; documents of the others are passed
    // over.
    for (auto it = db.valuestream_begin(terms::kFileSlot); it != db.valuestream_end(terms::kFileSlot); ++it) {
        const std::string v = *it;
        if (v.size() < size_t(kKeyChars) + 1)
            continue;
        const QByteArray key(v.data(), kKeyChars);
        if (!scanned.contains(key))
            continue;
        // A file name cannot contain NUL, so the first one after the key ends the name.
        const size_t nul = v.find('\0', kKeyChars);
        if (nul == std::string::npos)
            continue;
        held[key].insert(QByteArray(v.data() + kKeyChars, qsizetype(nul - kKeyChars)),
                                     {it.get_docid(), QByteArray::fromStdString(v.substr(nul + 1))});
    }

    struct Work {
        Folder* folder;
        FileEntry entry;
    };
    std::vector<Work> work;
    for (Folder& f : folders) {
        if (!f.scan)
            continue;
        QHash<QByteArray, Held>& had = held[f.key];
        for (FileEntry& e : scanFolder(f.dir)) {
            const auto it = had.find(e.name.toUtf8());
            // An unchanged message leaves had and makes no work. What is still in had after this
            // loop is in the index but no longer in the folder.
            if (it != had.end() && it->fileKey == e.fileKey && mode != CatchUp::Rebuild) {
                had.erase(it);
                continue;
            }
            if (it != had.end())
                had.erase(it); // replaced by its unique term
            // Messages are only listed here, so the total is known before the slow reading starts.
            work.push_back({&f, std::move(e)});
        }
        for (const Held& h : std::as_const(had)) {
            db.delete_document(h.id);
            ++r.removed;
        }
        // The list is filled folder by folder. With 5, 0 and 4 messages to read the ends are 5, 5
        // and 9; a stop at done = 7 lets the first two be noted and not the third.
        f.workEnd = work.size();
    }

    const int total = static_cast<int>(work.size());
    Indexer indexer;
    int sinceCommit = 0;
    qint64 textBytes = 0;
    const Folder* shown = nullptr;
    size_t done = 0;
    for (; done < work.size(); ++done) {
        // Asked before each message. Leaving by break and not by return lets the stamps and the
        // commit below keep what is done.
        if (progress.stop && progress.stop->load()) {
            r.stopped = true;
            break;
        }
        Work& w = work[done];
        if (w.folder != shown) {
            shown = w.folder;
            if (progress.step)
                progress.step(FormatMsg(sSearchIndexing, {w.folder->folder + QStringLiteral(" (") + w.folder->account
                                                          + u')'}));
        }
        Xapian::Document doc;
        if (!indexer.make(*w.folder, w.entry, &doc, &textBytes)) {
            // Its stamp stays "?", so the folder is compared again next time; the other messages
            // still go in.
            w.folder->failed = true;
            continue;
        }
        db.replace_document(std::string(terms::kUnique) + str(hashKey(w.folder->account, w.folder->folder, w.entry.name)),
                            doc);
        // Counts replaced messages as well as new ones.
        ++r.added;
        if (++sinceCommit >= kCommitDocs || textBytes >= kCommitTextBytes) {
            db.commit();
            sinceCommit = 0;
            textBytes = 0;
        }
        if (progress.count)
            progress.count(static_cast<int>(done) + 1, total);
    }
    // A folder is noted as compared only when all of it made it in.
    for (Folder& f : folders)
        if (f.scan && !f.failed && !f.stamp.empty() && f.workEnd <= done)
            db.set_metadata(kStampPrefix + str(f.key), f.stamp);
    // Writes the stamps together with the last documents, so a folder is not noted as compared
    // while its messages are still uncommitted.
    db.commit();
}

// Whether a quick catch-up would find nothing to do, asked of a reader (no
// write lock, no commit): a search right after another stays quick.
bool inStep(const QString& profileDir, const QString& dir)
{
    try {
        const Xapian::Database db(QFile::encodeName(QDir::cleanPath(dir)).toStdString());
        if (db.get_metadata(kFormatKey) != kFormat)
            return false;
        const std::vector<Folder> folders = currentFolders(profileDir);
        const qint64 tick = coarseNow();
        std::set<std::string> current;
        for (const Folder& f : folders) {
            const std::string key = kStampPrefix + str(f.key);
            const std::string stamp = dirStamp(f.dir, tick);
            // An empty stamp means the folder changed within this tick, so it cannot be called in
            // step. A missing directory can: its "-" is compared like any other stamp.
            if (stamp.empty() || db.get_metadata(key) != stamp)
                return false;
            current.insert(key);
        }
        // A stamp left from an account renamed or deleted is work for the writer, which has to
        // remove its documents.
        for (auto it = db.metadata_keys_begin(kStampPrefix); it != db.metadata_keys_end(kStampPrefix); ++it)
            if (!current.count(*it) && !db.get_metadata(*it).empty())
                return false;
        return true;
    } catch (const Xapian::Error&) {
        return false; // the writer says what is wrong
    }
}

// State shared by the folder listener and the work it starts. Both hold it by shared_ptr, so it
// outlives RemoveIndexUpkeep while work still runs. The mutex guards pending and running.
struct Upkeep {
    QString profile;
    std::function<void(std::function<void()>)> runner;
    std::mutex mutex;
    QStringList pending;
    bool running = false;
    // Not owned: it must outlive the work. BackgroundIndex sees to that by waiting for its pool in
    // its destructor.
    const std::atomic<bool>* stop = nullptr;
};
std::shared_ptr<Upkeep> g_upkeep;

} // namespace

QString SearchIndexDir(const QString& profileDir)
{
    return cleanDir(profileDir) + QStringLiteral("SearchIndex/");
}

bool SearchIndexEnabled(const QString& profileDir)
{
    // On when the setting is absent.
    return IniFile(ConfigFilePath(profileDir)).readInteger(QStringLiteral("Options"), QStringLiteral("SearchIndex"), 1)
           != 0;
}

bool SearchIndexExists(const QString& profileDir)
{
    // Looks only for the directory; whether the index in it can be read shows when it is opened.
    return QFileInfo(SearchIndexDir(profileDir)).isDir();
}

// Makes at most two attempts: the first in the mode asked for and, if the index proves damaged or
// of another format, a second that builds it from nothing. A success on the second leaves ok as it
// was and tells of the move in note.
CatchUpResult CatchUpIndex(const QString& profileDir, CatchUp mode, const IndexProgress& progress,
                           const QStringList& folders)
{
    CatchUpResult r;
    const QString dir = SearchIndexDir(profileDir);
    if (!SearchIndexEnabled(profileDir)) {
        r.ok = false;
        r.error = FormatMsg(sSearchOff, {QDir::toNativeSeparators(ConfigFilePath(profileDir))});
        return r;
    }
    // Taken before inStep, so a call that waited here sees what the run before it committed.
    const std::lock_guard<std::mutex> writer(g_writer);
    // With folders given, equal stamps prove nothing, as a header may have been rewritten in
    // place.
    if (mode == CatchUp::Quick && folders.isEmpty() && inStep(profileDir, dir))
        return r;
    if (mode == CatchUp::Rebuild)
        QDir(dir).removeRecursively();
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString damage;
        try {
            Xapian::WritableDatabase db = openWritable(dir);
            catchUp(db, profileDir, attempt ? CatchUp::Rebuild : mode, progress, folders, r);
            return r;
        } catch (const Xapian::DatabaseLockError& e) {
            // This error is also a DatabaseError, so it has to be caught first; otherwise an index
            // that another process is writing would be moved aside as damaged.
            r.ok = false;
            r.error = FormatMsg(sSearchIndexFailed, {QDir::toNativeSeparators(dir), qstr(e.get_msg())});
            return r;
        } catch (const FormatMismatch&) {
            damage = QStringLiteral("format");
        } catch (const Xapian::DatabaseError& e) {
            // Corrupt, unopenable, of another version, or blocks that cannot be read.
            damage = qstr(e.get_description());
        } catch (const Xapian::Error& e) {
            // Errors of other kinds do not point to the stored index, so it stays where it is.
            r.ok = false;
            r.error = FormatMsg(sSearchIndexFailed, {QDir::toNativeSeparators(dir), qstr(e.get_description())});
            return r;
        }
        if (attempt)
            break;
        // The database object went with the try block, so its files and lock are released before
        // the directory moves.
        const QString aside = moveAside(dir);
        r.note = FormatMsg(sSearchIndexMovedAside, {damage, QDir::toNativeSeparators(aside.isEmpty() ? dir : aside)});
        qWarning("%s", qPrintable(r.note));
        // What the abandoned attempt counted went with the old index.
        r.added = r.removed = 0;
    }
    r.ok = false;
    if (r.error.isEmpty())
        r.error = FormatMsg(sSearchIndexFailed, {QDir::toNativeSeparators(dir), r.note});
    return r;
}

// Sets a listener that gathers changed folders and hands the runner one job at a time. stop is
// kept as a pointer and handed to each catch-up.
void InstallIndexUpkeep(const QString& profileDir, std::function<void(std::function<void()>)> runner,
                        const std::atomic<bool>* stop)
{
    auto upkeep = std::make_shared<Upkeep>();
    upkeep->profile = profileDir;
    upkeep->runner = std::move(runner);
    upkeep->stop = stop;
    g_upkeep = upkeep;
    SetFolderChangeListener([upkeep](const QStringList& dirs) {
        {
            const std::lock_guard<std::mutex> lock(upkeep->mutex);
            // A folder reported several times before the work takes it is compared once.
            for (const QString& d : dirs)
                if (!upkeep->pending.contains(d))
                    upkeep->pending.append(d);
            if (upkeep->running)
                return; // the work running takes them too
            upkeep->running = true;
        }
        auto work = [upkeep] {
            for (;;) {
                QStringList folders;
                {
                    const std::lock_guard<std::mutex> lock(upkeep->mutex);
                    folders.swap(upkeep->pending);
                    // Tested and cleared under the same lock the listener uses, so a folder added
                    // meanwhile is either seen here or finds running false and starts new work.
                    // None can fall in between.
                    if (folders.isEmpty()) {
                        upkeep->running = false;
                        return;
                    }
                }
                // Upkeep does not create an index; these folders are dropped and the loop looks
                // for more.
                if (!SearchIndexExists(upkeep->profile) || !SearchIndexEnabled(upkeep->profile))
                    continue;
                IndexProgress progress;
                progress.stop = upkeep->stop;
                // The folders are passed as forced, so a header rewritten in place is noticed
                // although its directory's stamp is the same.
                const CatchUpResult r = CatchUpIndex(upkeep->profile, CatchUp::Quick, progress, folders);
                if (!r.ok)
                    qWarning("%s", qPrintable(r.error));
            }
        };
        // Without a runner the catch-up runs on the thread that reported the change, which waits
        // for it.
        if (upkeep->runner)
            upkeep->runner(work);
        else
            work();
    });
}

void RemoveIndexUpkeep()
{
    // Work already handed over keeps its own hold on the state and goes on, so a caller that must
    // outlive it waits afterwards, as ~BackgroundIndex does.
    SetFolderChangeListener({});
    g_upkeep.reset();
}

// Reads the index as last committed, without catching it up or taking the write lock. Failures
// come back in error; badQuery marks those the user can cure by changing the query.
SearchResult SearchMessages(const QString& profileDir, const QString& query, int limit, const QLocale& locale)
{
    SearchResult result;
    const QString dir = SearchIndexDir(profileDir);
    if (!SearchIndexEnabled(profileDir)) {
        result.error = FormatMsg(sSearchOff, {QDir::toNativeSeparators(ConfigFilePath(profileDir))});
        return result;
    }
    const QString dateFormat = DateTimeFormat(locale);
    try {
        Xapian::Database db(QFile::encodeName(QDir::cleanPath(dir)).toStdString());
        if (db.get_metadata(kFormatKey) != kFormat)
            throw FormatMismatch();
        for (int attempt = 0;; ++attempt) {
            try {
                QString problem;
                const Xapian::Query q = ParseQuery(query, QDateTime::currentDateTime(), &db, &problem);
                if (!problem.isEmpty()) {
                    result.badQuery = true;
                    result.error = FormatMsg(sSearchBadQuery, {query, problem});
                    return result;
                }
                Xapian::Enquire enquire(db);
                enquire.set_query(q);
                // Matches get no relevance weight; the order comes from the date slot alone,
                // newest first.
                enquire.set_weighting_scheme(Xapian::BoolWeight());
                enquire.set_sort_by_value(terms::kDateSlot, true);
                // A limit of zero or less asks for all matches.
                const Xapian::doccount count = limit > 0 ? Xapian::doccount(limit) : db.get_doccount();
                const Xapian::MSet mset = enquire.get_mset(0, count);
                // An attempt broken off by a commit may have left some hits behind.
                result.hits.clear();
                result.hits.reserve(mset.size());
                for (auto it = mset.begin(); it != mset.end(); ++it) {
                    SearchHit hit;
                    // A record that cannot be decoded is passed over, so there can be fewer hits
                    // than matches.
                    if (decodeData(it.get_document().get_data(), locale, dateFormat, &hit))
                        result.hits.push_back(std::move(hit));
                }
                return result;
            } catch (const Xapian::DatabaseModifiedError&) {
                // Up to three reopenings, four tries in all; after that the outer handler reports
                // the error.
                if (attempt >= 3)
                    throw;
                db.reopen(); // a writer committed meanwhile
            }
        }
    } catch (const Xapian::QueryParserError& e) {
        // Caught ahead of Xapian::Error, its base, so a query that cannot be parsed is not
        // reported as a failed index.
        result.badQuery = true;
        result.error = FormatMsg(sSearchBadQuery, {query, qstr(e.get_msg())});
    } catch (const FormatMismatch&) {
        // A search leaves an index of another format in place; the next catch-up replaces it.
        result.error = FormatMsg(sSearchIndexFailed, {QDir::toNativeSeparators(dir), QStringLiteral("format")});
    } catch (const Xapian::Error& e) {
        result.error = FormatMsg(sSearchIndexFailed, {QDir::toNativeSeparators(dir), qstr(e.get_description())});
    }
    return result;
}

} // namespace mirelo::search
