/*
 * Writes files so that a name never shows half-written content: the bytes go to a temporary or
 * unnamed file first, which takes the name when complete. WriteWholeFile replaces what is there by
 * rename and syncs both file and directory; CopyWholeFile feeds it from another file. FileFolder
 * holds a directory open and creates new files in it without replacing any, through an unnamed
 * file or, where that is not possible, a temporary name. Producers hand over their content in
 * pieces through a sink, and FileHolds runs the same kind of producer to compare instead of write.
 */
#include "util/WholeFile.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Privacy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace mirelo {

// For "/p/a.txt" in process 42 this is "/p/.~", 16 hex digits and ".42.part". It lies in the
// target's own directory because rename cannot cross file systems.
QString WholeFileTempPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString dir = path.left(slash + 1);
    // Named after the final name (a rerun after a kill reuses its leftover) and
    // the process (two programs storing at once never share one).
    const QByteArray hash = QCryptographicHash::hash(path.mid(slash + 1).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    static const QString pid = QString::number(QCoreApplication::applicationPid());
    return dir + QStringLiteral(".~") + QString::fromLatin1(hash) + u'.' + pid + QStringLiteral(".part");
}

bool IsWholeFileTempName(const char* name)
{
    const size_t len = std::strlen(name);
    // ".~" and ".part" make 7 characters, so something must stand between them.
    return len > 7 && name[0] == '.' && name[1] == '~' && std::strcmp(name + len - 5, ".part") == 0;
}

void RemoveStaleWholeFileTemps(const QString& dir)
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList temps = QDir(dir).entryList({QStringLiteral(".~*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& t : temps) {
        // The pid is the last field but one between dots: "4242" in
        // ".~0123456789abcdef.4242.part".
        const QString pid = t.section(u'.', -2, -2);
        bool ok = false;
        const qint64 n = pid.toLongLong(&ok);
        if (!ok || n <= 0 || pid == self || n > INT_MAX)
            continue;
        // Signal 0 only asks whether the process exists. Only ESRCH proves it gone; EPERM means it
        // runs under another user, and its file stays.
        if (::kill(static_cast<pid_t>(n), 0) == -1 && errno == ESRCH)
            QFile::remove(QDir(dir).filePath(t));
    }
}

namespace {
int (*g_sync)(int) = &::fsync;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
} // namespace

void SetWholeFileSyncForTests(int (*sync)(int fd))
{
    g_sync = sync ? sync : &::fsync;
}

bool WriteWholeFile(const QString& path, const std::function<bool(QFile&)>& write, QString* error, ExistingFile existing)
{
    const QString temp = WholeFileTempPath(path);
    QFile f(temp);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Unbuffered, so that no bytes wait inside QFile when the descriptor is synced below.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, ownerOnly);
    if (ok && existing == ExistingFile::Users) // a replaced file keeps who may read it; a new one is made as usual
        f.setPermissions(QFile::exists(path) ? QFile::permissions(path) : UserFilePermissions());
    ok = ok && write(f);
    // Read before close and the later steps, which put their own reason in its place.
    QString reason = f.errorString();
    // On disk before it takes the name: after a crash the name holds the old
    // file or the new one, never an empty one.
    if (ok && g_sync(f.handle()) != 0) {
        reason = errnoText(errno);
        ok = false;
    }
    if (f.isOpen()) {
        f.close();
        if (ok && f.error() != QFileDevice::NoError) { // a delayed write error shows at close
            reason = f.errorString();
            ok = false;
        }
    }
    // rename replaces an existing target in one step, where QFile::rename would refuse to.
    if (ok && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        reason = errnoText(errno);
        ok = false;
    }
    if (!ok) {
        QFile::remove(temp);
        if (error)
            *error = FormatMsg(sCannotWrite, {path, reason});
        return false;
    }
    // The rename itself is kept only once the directory is on disk.
    const QString dir = path.left(path.lastIndexOf(u'/') + 1);
    const int dirFd = ::open(dir.isEmpty() ? "." : QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = dirFd < 0 ? errno : 0;
    if (dirFd >= 0) {
        if (g_sync(dirFd) != 0)
            err = errno;
        ::close(dirFd);
    }
    if (err && error)
        *error = FormatMsg(sWrittenNotSynced, {path, errnoText(err)});
    // False here does not mean the old file is still in place: the new content already has the
    // name, and only its lasting through a crash is in doubt.
    return !err;
}

bool WriteWholeFile(const QString& path, const QByteArray& data, QString* error, ExistingFile existing)
{
    return WriteWholeFile(path, [&](QFile& f) { return f.write(data) == data.size(); }, error, existing);
}

namespace {

bool writeAll(int fd, QByteArrayView data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(qMin<qsizetype>(left, 1 << 30)));
        // A signal came before any byte was written, so the same piece is tried again. A short
        // write is no error either: the loop goes on with the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; without a value here produceInto would take the
            // failure for the producer's own.
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The producer's content into fd: 0, the write's errno, or -1 when the
// producer failed on its own (its error in *why).
int produceInto(int fd, const ByteProducer& produce, QString* why)
{
    // Filled only by the sink, which tells a failed write from a producer that gave up. The
    // producer must return false once the sink does, since its true counts as success.
    int err = 0;
    const bool ok = produce(
        [&](QByteArrayView piece) {
            if (writeAll(fd, piece))
                return true;
            err = errno;
            return false;
        },
        why);
    return ok ? 0 : (err ? err : -1);
}

QString writeError(const QString& path, int err)
{
    return FormatMsg(sCannotWrite, {path, err == EEXIST ? sFileNameTaken : QString::fromLocal8Bit(std::strerror(err))});
}

// Where the file system makes no unnamed files: a hidden temporary name, then
// a rename that replaces nothing.
bool writeNewFileByName(int dirFd, const QString& path, const QByteArray& name, const ByteProducer& produce, QString* error)
{
    QString why;
    const QString tempPath = WholeFileTempPath(path);
    // Only the last part of the path is kept: it is looked up from dirFd, so the file lands in the
    // opened directory even if that has been moved since.
    const QByteArray temp = QFile::encodeName(tempPath.mid(tempPath.lastIndexOf(u'/') + 1));
    int err = 0;
    // O_TRUNC without O_EXCL takes over a leftover of the same name instead of failing on it.
    const int fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        err = errno;
    else
        err = produceInto(fd, produce, &why);
    // An earlier error is kept, as it is the cause; a failing close counts only when all went well
    // before.
    if (fd >= 0 && ::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::renameat2(dirFd, temp.constData(), dirFd, name.constData(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // No such rename here: the name is looked at first.
            err = ::faccessat(dirFd, name.constData(), F_OK, 0) == 0 ? EEXIST : 0;
            if (!err && ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0)
                err = errno;
        }
    }
    if (err) {
        ::unlinkat(dirFd, temp.constData(), 0);
        // Negative is the producer's own failure, already put into words in why; positive is an
        // errno.
        if (error)
            *error = err < 0 ? why : writeError(path, err);
    }
    return !err;
}

bool writeNewFile(int dirFd, const QString& path, const QByteArray& name, const ByteProducer& produce, QString* error,
                  NewFileWay way)
{
    if (way == NewFileWay::ByName)
        return writeNewFileByName(dirFd, path, name, produce, error);
    // A file without a name disappears when closed, so a failure before the link leaves nothing to
    // remove.
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // These are the answers of a kernel or file system without O_TMPFILE; other errors would
        // hit the named way too and are reported.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return writeNewFileByName(dirFd, path, name, produce, error);
        if (error)
            *error = writeError(path, errno);
        return false;
    }
    QString why;
    int err = produceInto(fd, produce, &why);
    if (!err) {
        char self[40];
        // The link in /proc gives the unnamed file a path that linkat can follow. linkat fails
        // with EEXIST on a taken name, so nothing is replaced.
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, self, dirFd, name.constData(), AT_SYMLINK_FOLLOW) != 0)
            err = errno;
    }
    ::close(fd);
    // ENOENT can also mean that the directory is gone, hence the look at /proc. The producer runs
    // a second time here, so it must be able to give its content again from the start.
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        return writeNewFileByName(dirFd, path, name, produce, error); // no /proc to link from
    if (err && error)
        *error = err < 0 ? why : writeError(path, err);
    return !err;
}

} // namespace

FileFolder::FileFolder(const QString& dir)
    : m_dir(dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/')
{
    // O_PATH is enough for the calls that look names up from this descriptor and needs no read
    // permission on the directory.
    m_fd = ::open(m_dir.isEmpty() ? "." : QFile::encodeName(m_dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Kept because later calls overwrite errno; writeNew reports it on each attempt.
    m_openError = m_fd < 0 ? errno : 0;
}

FileFolder::~FileFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileFolder::has(const QString& name) const
{
    if (m_fd < 0)
        return QFileInfo::exists(m_dir + name);
    return ::faccessat(m_fd, QFile::encodeName(name).constData(), F_OK, 0) == 0;
}

bool FileFolder::writeNew(const QString& name, const QByteArray& data, QString* error, NewFileWay way) const
{
    return writeNew(name, [&](const ByteSink& put, QString*) { return put(data); }, error, way);
}

bool FileFolder::writeNew(const QString& name, const ByteProducer& produce, QString* error, NewFileWay way) const
{
    if (m_fd < 0) {
        if (error)
            *error = writeError(m_dir + name, m_openError);
        return false;
    }
    // The full path serves the messages and the temporary name; the file itself is made through
    // m_fd.
    return writeNewFile(m_fd, m_dir + name, QFile::encodeName(name), produce, error, way);
}

bool FileHolds(const QString& path, const ByteProducer& produce)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool same = true;
    const bool made = produce(
        [&](QByteArrayView piece) {
            // A file that ends early gives a shorter piece, which compares unequal. Returning
            // false lets the producer stop at the first difference.
            same = f.read(piece.size()) == piece;
            return same;
        },
        nullptr);
    // atEnd catches a longer file: "abc" produced against "abcd" on disk matches piece by piece
    // but leaves a byte over.
    return made && same && f.atEnd();
}

bool CopyWholeFile(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatMsg(sCannotRead, {source, in.errorString()});
        return false;
    }
    bool readFailed = false;
    const bool ok = WriteWholeFile(
        target,
        [&](QFile& out) {
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(1 << 20);
                // Nothing read before the end is a read error, not the end; taking it for the end
                // would store a cut-off copy.
                if (chunk.isEmpty()) {
                    readFailed = true;
                    return false;
                }
                if (out.write(chunk) != chunk.size())
                    return false;
            }
            return true;
        },
        error, ExistingFile::Users);
    // WriteWholeFile has blamed the target by now, so its message is replaced by one that names
    // the source.
    if (readFailed && error)
        *error = FormatMsg(sCannotRead, {source, in.errorString()});
    return ok;
}

} // namespace mirelo
