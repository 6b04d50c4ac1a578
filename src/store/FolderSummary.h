#pragma once
// A folder's summary: the rows of its header files kept in a hidden file beside
// them, so a big folder opens without opening each header file. A cache, never
// the truth: each open compares it with the directory, and a row whose header
// file is new or changed (size, times, inode) is read from that file again.
#include "store/FolderListing.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace mirelo {

// The summary's file name in a folder (hidden: never taken for a message).
extern const char* const kFolderSummaryFile;

// One listing of a folder: the directory is read and each header file's
// status taken at construction; the rows the summary does not hold are read by
// readMore() (in parts, so a window can paint in between); finish() returns the
// rows in directory order and writes the summary when it changed.
class FolderScan
{
public:
    explicit FolderScan(const QString& folderDir, const QLocale& locale = QLocale());
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    // Reads up to max rows from their header files; false once none is left.
    bool readMore(int max);
    qsizetype count() const;
    qsizetype unread() const;
    // settle: a row whose file changed within the clock tick of this listing
    // is read again once the tick has passed, so the summary need not mark it
    // unsure (used after the program's own changes, not when a window opens).
    std::vector<MessageRow> finish(bool settle = false);

    // For tests: header files read by this listing, whether the summary was
    // used, and whether it described the folder as found (nothing to write).
    int headerFilesRead() const;
    bool summaryUsed() const;
    bool summaryInStep() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// Brings the summary of a folder in step after the program changed the folder;
// a folder without a summary gets none (its next listing makes one).
void UpdateFolderSummary(const QString& folderDir);

// A change of a folder's files: its summary is updated at once, or at the end
// of the innermost FolderSummaryBatch alive (a run that stores many messages).
void NoteFolderChanged(const QString& folderDir);
class FolderSummaryBatch
{
public:
    FolderSummaryBatch();
    ~FolderSummaryBatch();
    FolderSummaryBatch(const FolderSummaryBatch&) = delete;
    FolderSummaryBatch& operator=(const FolderSummaryBatch&) = delete;
};

// Told the folders NoteFolderChanged named, at once or at the end of the
// outermost batch (the search index follows them). Folders end in "/".
void SetFolderChangeListener(std::function<void(const QStringList& folderDirs)> listener);

// Tests: called as the summary's temporary file has taken bytes (and with -1
// just before it takes its final name).
void SetFolderSummaryWriteHookForTests(std::function<void(qint64 written)> hook);

} // namespace mirelo
