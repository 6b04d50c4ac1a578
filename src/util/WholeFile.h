#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QFile;

namespace mirelo {

// Where bytes go a piece at a time; false stops them.
using ByteSink = std::function<bool(QByteArrayView)>;
// Makes content piece by piece into put; false on failure, with error set
// unless put itself refused.
using ByteProducer = std::function<bool(const ByteSink& put, QString* error)>;

// A file that others may read is written whole under a temporary name in the
// same directory and then renamed over its final name: a kill or a full disk
// never leaves a short file under that name, and an existing file is replaced
// only by a complete one. The temporary name is hidden, short whatever the final
// name's length, and never one of a stored message's file names.
QString WholeFileTempPath(const QString& path);

// Whether a file name (no directory) is such a temporary name.
bool IsWholeFileTempName(const char* name);

// Removes the temporary files that writers killed before their rename left in
// dir (those of processes no longer running).
void RemoveStaleWholeFileTemps(const QString& dir);

// A file the user chose keeps its permissions when it is replaced, and a new one
// gets the session's usual ones; the program's own files are its user's alone (0600).
enum class ExistingFile { Ours, Users };

// Writes data to path, synced to disk before the rename and the folder after it.
// On failure nothing changed at path and error names the file; only when the
// folder cannot be synced is the new file in place and false returned all the same.
bool WriteWholeFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                    ExistingFile existing = ExistingFile::Ours);
// The same for content made piece by piece: write() fills the open temporary
// file and returns false on failure (the file's error is then reported).
bool WriteWholeFile(const QString& path, const std::function<bool(QFile&)>& write, QString* error = nullptr,
                    ExistingFile existing = ExistingFile::Ours);
// How a new file is made: Unnamed, linked in when complete (a kill leaves
// nothing behind); ByName, the way taken where the file system makes no unnamed
// files: a hidden temporary name, renamed without replacing anything.
enum class NewFileWay { Unnamed, ByName };

// A directory many files are looked for and made in (a message's): opened once,
// so each name is looked up there, not along the whole path again.
class FileFolder
{
public:
    explicit FileFolder(const QString& dir);
    ~FileFolder();
    FileFolder(const FileFolder&) = delete;
    FileFolder& operator=(const FileFolder&) = delete;

    // Whether name is there (a link counts by what it points at).
    bool has(const QString& name) const;
    // Writes data to name, which must be free: the file appears there whole or
    // not at all, and never in place of anything already under that name (then
    // it fails, and error says the name is taken).
    bool writeNew(const QString& name, const QByteArray& data, QString* error = nullptr,
                  NewFileWay way = NewFileWay::Unnamed) const;
    // The same for content made piece by piece (a big attachment decoded as it
    // is written): never held whole.
    bool writeNew(const QString& name, const ByteProducer& produce, QString* error = nullptr,
                  NewFileWay way = NewFileWay::Unnamed) const;

private:
    QString m_dir; // ends with '/'
    int m_fd = -1;
    int m_openError = 0;
};

// Tests: the call that syncs a file or folder (fsync by default; null restores it).
void SetWholeFileSyncForTests(int (*sync)(int fd));

// Whether the file at path holds exactly what produce makes (compared piece by piece).
bool FileHolds(const QString& path, const ByteProducer& produce);

// Copies source to a file the user chose the same way (never removed first).
bool CopyWholeFile(const QString& source, const QString& target, QString* error = nullptr);

} // namespace mirelo
