#pragma once
// The search index: a Xapian database in the profile ("SearchIndex/") holding
// one document per stored message of every account and folder. A cache: it can
// be deleted at any time, and one that cannot be read or is of another format
// is moved aside ("SearchIndex.broken") and made again. Only the holder of the
// profile lock writes it; anyone may read it, also while it is written.
//
// For a window (BackgroundIndex does the first two on a thread of its own):
//   - at start-up, on a worker thread: CatchUpIndex(profile, CatchUp::Full, progress)
//     (progress.stop ends it early; what it did is kept);
//   - InstallIndexUpkeep(profile, runner) once the lock is held: every change of
//     a folder (NoteFolderChanged) then brings the index in step, through runner
//     (which may hand the work to a worker thread);
//   - SearchMessages(profile, query, limit) for the rows of a query, newest first.
// An index failure never fails a mail operation: it is said (qWarning) and the
// next catch-up tries again.
#include "store/FolderListing.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace mirelo::search {

QString SearchIndexDir(const QString& profileDir);   // profile + "SearchIndex/"
// config [Options] "SearchIndex": 1 (default) an index is kept, 0 none.
bool SearchIndexEnabled(const QString& profileDir);

enum class CatchUp {
    // Folders whose directory changed since the last catch-up are compared file
    // by file with the index (names, sizes, times); the others are taken as they are.
    Quick,
    // Every folder is compared file by file.
    Full,
    // The index is made again from nothing.
    Rebuild,
};

struct IndexProgress {
    std::function<void(const QString& step)> step;   // a folder begins ("Inbox of Work")
    std::function<void(int done, int total)> count;  // messages indexed of those to index
    const std::atomic<bool>* stop = nullptr;         // set: ends at the next message
};

struct CatchUpResult {
    bool ok = true;
    QString error;      // why it failed (a sentence naming the index)
    QString note;       // what the user should know (a damaged index moved aside)
    int added = 0;      // documents added or replaced
    int removed = 0;    // documents removed
    bool stopped = false;
};

// Brings the index in step with every account's folders (accounts from
// "acc.ini"). Call it only while holding the profile lock. folders (optional):
// folder directories compared file by file whatever their directory says.
CatchUpResult CatchUpIndex(const QString& profileDir, CatchUp mode, const IndexProgress& progress = {},
                           const QStringList& folders = {});

// Whether an index is there to be kept in step (upkeep does not make a new one).
bool SearchIndexExists(const QString& profileDir);

// Folder changes of this process keep the index in step (folder summary
// listener). runner is given the work to do: it may run it at once (the
// default) or on another thread; work handed over while earlier work still runs
// joins it. Does nothing when the index is off.
// stop (optional) ends the work early; what is left is done by the next catch-up.
void InstallIndexUpkeep(const QString& profileDir,
                        std::function<void(std::function<void()> work)> runner = {},
                        const std::atomic<bool>* stop = nullptr);
void RemoveIndexUpkeep();

// One message found.
struct SearchHit {
    QString account;
    QString folder;  // stored name ("Inbox", "Outbox", "Later", "Deleted")
    MessageRow row;  // as the folder view shows it: texts, icon, date, size, fileName (name() the message name)
    QString from;    // "Name <address>"
    QString name() const { return row.name(); }
};

struct SearchResult {
    std::vector<SearchHit> hits; // newest first
    bool badQuery = false;       // error says what in the query cannot be read
    QString error;               // empty: the search ran
};

// The messages a query finds, newest first; limit 0: all. Reads the index as
// it is (no catch-up). Row texts are made for locale.
SearchResult SearchMessages(const QString& profileDir, const QString& query, int limit = 0,
                            const QLocale& locale = QLocale());

} // namespace mirelo::search
