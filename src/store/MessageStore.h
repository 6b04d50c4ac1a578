#pragma once
#include "mime/MailMessage.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace mirelo {

// Folder directory: profile + "Mail/" + account + "/" + stored folder name + "/".
QString FolderDir(const QString& profileDir, const QString& account, const QString& folder);
// The message name of a Message-ID value: its cleaned form (CleanFileName) made
// safe by SafeMessageName. A message stored while that name was taken by another
// message has a free name instead; the header file's name is what counts.
QString MessageName(const QString& messageId);
// A message name that is one file name fitting the file system with any of its
// suffixes: control characters, a leading "." and every ".." replaced; ".attach."
// and ".body." inside it (and ".attach" at its end) with "_" for their dots, so
// its files are never read as another message's; over kMaxMessageNameBytes UTF-8
// bytes it is cut and ends with "~" and a hash of the whole name (still one
// name per Message-ID); empty gives "_".
QString SafeMessageName(const QString& name);
inline constexpr int kMaxMessageNameBytes = 160;
// The first of name, name_2, name_3 ... (each safe) that no message of the
// folder uses: no header, body or restore-note file of that name exists.
QString FreeMessageName(const QString& folderDir, const QString& name);
// The file names (after "messageName.attach.") under which one message's
// attachments are stored, in order: each fits 255 bytes with its message name,
// shortened keeping the extension, and no two alike ("name (2).ext").
QStringList AttachmentFileNames(const QString& messageName, const QStringList& fileNames);

// The user's short date and long time (without a zone), the text form of every
// date the program stores or shows.
QString DateTimeText(const QDateTime& dt, const QLocale& locale = QLocale());
// The format DateTimeText writes and reads.
QString DateTimeFormat(const QLocale& locale = QLocale());
// The reverse; invalid when the text does not read. Two-digit years land within
// fifty years of today.
QDateTime ParseDateTimeText(const QString& text, const QLocale& locale = QLocale());

// A Message-ID for a message that has none, from the sender's (or a recipient's) address.
QString NewMessageId(const QString& address);
QString NewMessageIdAt(const QString& address, const QDateTime& now, int keyDigit);
// The Message-ID of a message that goes out (RFC 5322 3.6.4): the time and 128
// random bits, so none ever repeats, at the domain of address (the account's
// e-mail address; "mirelo.invalid" when it has no usable domain).
QString NewOutgoingMessageId(const QString& address);
// Stands for the sender of a message that names none; it only ends up at the
// tail of made-up ids.
inline constexpr char kPlaceholderAddress[] = "____@mirelo.invalid";

// Writes a whole message's companion files and then, last, its header file with
// "Size", "Attach" and "Unread" added; every file appears whole or not at all.
// The same message stored again (the same header block apart from those fields
// and the same companion files, byte for byte) rewrites only its header file;
// any other message, a made-up Message-ID or a shared header block with other
// content included, is stored under a free name, never mixed with another
// message's files. "cid:" references of the HTML body are
// rewritten to the stored attachment names. On failure nothing of the header
// file is there and error names the file. name receives the message name.
bool StoreMessage(MailMessage& message, const QString& folderDir, qint64 size, QString* name = nullptr,
                  QString* error = nullptr);

// Exactly the files of one message in a folder ("N.msg", "N.body.htm",
// "N.body.txt", "N.attach.*", "N.info_restore"), never those of a message
// whose name merely begins with N.
QStringList MessageFiles(const QString& folderDir, const QString& name);
// The message names of a folder, in directory order.
QStringList MessageNames(const QString& folderDir);
// The message names among a folder's file names (MessageNames without reading the folder).
QStringList MessageNamesAmong(const QStringList& fileNames);

// mailstats.ini of an account directory.
struct MailStats {
    int total = 0;
    QDateTime lastDT; // invalid: the earliest date
};
QString MailStatsPath(const QString& accountDir);
MailStats ReadMailStats(const QString& accountDir);
bool WriteMailStats(const QString& accountDir, const MailStats& stats, QString* error = nullptr);
struct FolderSort {
    int column = -1;      // [Sorts], -1 none
    bool ascending = true; // [ASSort]
};
FolderSort ReadFolderSort(const QString& accountDir, const QString& folder);
bool WriteFolderSort(const QString& accountDir, const QString& folder, const FolderSort& sort, QString* error = nullptr);

// The program's mark on a header file whose Bcc line holds the recipients the
// user typed: only such a line names envelope recipients (a received message's
// Bcc never does). Never goes out; a received message's own is dropped.
inline constexpr char kOwnBccField[] = "X-Mirelo-Own-Bcc";

// The program's mark on a message the server took that could not leave its
// folder for Outbox: a send run never sends it again (it only files it).
inline constexpr char kSentMarkField[] = "X-Mirelo-Sent";
// Adds the mark to the message's header file (written whole, then renamed);
// a refusal note (below) goes with it.
bool MarkMessageSent(const QString& folderDir, const QString& name, QString* error = nullptr);

// The program's note on a queued message the server refused for itself (or
// that names no recipient): when and why, one line, so the list can show which
// queued messages wait for the user. Cleared once the message went out.
inline constexpr char kRefusedField[] = "X-Mirelo-Refused";
// The note's text is cut to this many characters.
inline constexpr int kMaxRefusalNote = 500;
// Writes the note (the time now and reason, controls blanked) into the message's
// header file, or removes it when reason is empty (nothing is written when there
// is none). The rest of the file stays byte for byte; it is written whole, then renamed.
bool NoteRefusal(const QString& folderDir, const QString& name, const QString& reason, QString* error = nullptr);

// Removes the fields only the stored copy holds ("Size", "Attach", "Unread",
// the marks above): they never go out with a message.
void RemoveStoredOnlyFields(MailMessage& message);

// Rebuilding a stored message into a whole message; a Bcc line without the
// mark above gives no Bcc recipients.
enum class AssemblyPurpose { SendFromLater, SendSelected, SaveOrShow };
bool AssembleStoredMessage(MailMessage& message, const QString& folderDir, const QString& name, AssemblyPurpose purpose,
                           QString* error = nullptr);

// Moves a message's files between folders (stored names) and keeps the restore
// note right. When the target holds any file of the message's name, no file
// moves (its files would join another message's): all of them are put in
// `kept` so the caller can tell the user. A file that could not be moved stays
// too. A move into Deleted that left files behind never rewrites a restore note
// that is there already.
struct MoveResult {
    QStringList moved;
    QStringList kept;
    bool nameTaken = false; // nothing moved: the target holds files of that name
    // The restore note of a message moved into Deleted could not be written
    // (the message is there; restored, it goes to Inbox): the sentence to show.
    QString noteError;
    bool complete() const { return kept.isEmpty(); }
};
MoveResult MoveMessage(const QString& profileDir, const QString& name, const QString& sourceAccount,
                       const QString& sourceFolder, const QString& targetAccount, const QString& targetFolder);
// Removes a message's files, restore note included, from the account's Deleted folder.
QStringList PurgeMessage(const QString& profileDir, const QString& account, const QString& name);
// The folder a deleted message came from ("Inbox" when the note is missing).
QString RestoreFolder(const QString& profileDir, const QString& account, const QString& name);

// Texts longer than this are cut wherever they are shown (rows, header fields,
// titles, progress lines): a hostile header must not stall the window that lays it out.
// ShownText also drops what a stored name never holds (MailMessage::IsHiddenCharacter:
// bidirectional overrides and other format characters but the joiners), controls but tabs shown as blanks.
inline constexpr int kMaxShownText = 1000;
QString ShownText(const QString& text);
// The header lines shown as they came: each cut like a shown text, and no more
// than kMaxShownLines of them.
inline constexpr int kMaxShownLines = 10000;
QStringList ShownLines(const QStringList& lines);

// Moves a message's files like MoveMessage, but to a name the target folder
// holds no file of: its own name when free, else that name with "_2", "_3" …
// (shortened where needed so every file name still fits in 255 bytes). The
// header file goes first, so a message whose header moved is out of the source
// folder even when a companion stays behind; while its header file cannot move,
// nothing of it moves. Returns the name the message has in
// the target, empty when its header file could not be moved; result (optional)
// lists the source files moved and kept.
QString MoveMessageToFreeName(const QString& profileDir, const QString& name, const QString& sourceAccount,
                              const QString& sourceFolder, const QString& targetAccount, const QString& targetFolder,
                              MoveResult* result = nullptr);

} // namespace mirelo
