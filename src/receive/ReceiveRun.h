#pragma once
#include "accounts/MailBox.h"
#include "net/CaFile.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace mirelo {

class Pop3Client;
class MailMessage;

// What a receive run tells the user. The progress window is one observer, the
// command line another; the run itself never opens a window.
class ReceiveObserver
{
public:
    virtual ~ReceiveObserver() = default;

    // The run starts for this account (the window shows name and address).
    virtual void runStarted(const MailBox& box) = 0;
    virtual void status(const QString& text) = 0;
    // Messages on the server and the mailbox size (-1 when the listing failed).
    virtual void serverCounts(int count, qint64 mailSize) = 0;
    // The messages this run means to process, and how many are done.
    virtual void newCount(int count) = 0;
    virtual void processed(int done) = 0;
    // The message being fetched: sender, subject and size (-1 unknown).
    virtual void currentMessage(const QString& from, const QString& subject, qint64 size) = 0;
    virtual void bytesRead(qint64 bytes) = 0;
    // A message was stored into folderDir under name.
    virtual void stored(const QString& folderDir, const QString& name) = 0;
    virtual void errorBox(const QString& text) = 0;
    // A pause the user should see (a status left up a moment); may do nothing.
    virtual void pause(int msec) = 0;
    // The run is over and its window goes away (not called after a failure
    // that leaves the window up, nor after a stop).
    virtual void finished() = 0;
    // True once the user stopped this run: the run ends at its next step and
    // uses the observer no more.
    virtual bool stopRequested() const = 0;
};

enum class ReceiveMode {
    NewOnly, // the new messages by Total and LastDT
    Marked,  // exactly the numbers in the marked set (the headers window)
};

enum class RunEnd {
    Normal,        // statistics written (also: nothing new, empty mailbox)
    ConnectFailed, // nothing changed
    NotOpen,       // nothing changed
    Failed,        // error shown; statistics untouched; the connection may still be open
    Stopped,       // the user stopped it; statistics untouched
    Incomplete,    // as Normal, but messages the server refused were passed over (each shown)
};
inline bool EndedNormally(RunEnd e) { return e == RunEnd::Normal; }

// The per-run outcome a caller may want besides the end.
struct RunReport {
    RunEnd end = RunEnd::Normal;
    QStringList storedNames; // messages stored in this run, in order
    int deleted = 0;         // messages marked for deletion on the server
};

// The server's unique ids (UIDL) of the messages an account has taken, kept
// next to mailstats.ini: the record of the last run, written whole, and the
// ids of messages stored since, one line each as they are stored.
// A stored message's line carries " stored" after its id; a bare id is one
// the account counted old without storing it.
struct UidlRecord {
    bool exists = false;     // a record was written: it decides what is new
    bool readable = true;    // false: it is there but could not be read, and is left alone
    QSet<QByteArray> seen;   // record and stored since
    QSet<QByteArray> stored; // of those, the ones stored into the Inbox
};
QString UidlRecordPath(const QString& accountDir);
QString StoredUidlsPath(const QString& accountDir);
UidlRecord ReadUidlRecord(const QString& accountDir);
// Replaces the record (atomically) and starts the stored list afresh; stored:
// the ids among them whose messages were stored.
bool WriteUidlRecord(const QString& accountDir, const QList<QByteArray>& ids, QString* error = nullptr,
                     const QSet<QByteArray>& stored = {});
// The messages on the server (number -> UIDL) the record has not seen; -1 when
// the record cannot decide (none yet, unreadable, no ids).
int UnseenCount(const UidlRecord& record, const QHash<int, QByteArray>& ids, int count);

// How many times "LIST m" is asked while it answers 0 before the size counts as unknown.
inline constexpr int kListZeroTries = 3;

// One receive run of one account into its Inbox. The client must already hold
// the account's settings (SetPop3Account). marked is the set of message numbers
// of the marked mode; a new-only run may add to it; it is empty when the run ends.
// On Failed the connection is left as it is, so the window can stay up until
// the user stops it; every other end leaves it closed.
RunReport ReceiveAccountMail(Pop3Client& client, const MailBox& box, const QString& profileDir, ReceiveMode mode,
                             QSet<int>& marked, ReceiveObserver& observer);

} // namespace mirelo
