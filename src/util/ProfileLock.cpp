/*
 * Guards a profile with flock on a file inside it and writes the holder's pid and program name
 * there for others to read. tryLock repeats tryOnce until the lock is taken or time runs out; a
 * refused attempt reads the holder's text, which holderText then puts into words. The descriptor
 * is the lock: it stays open from the first attempt until unlock, which the destructor also calls.
 * serverName derives a socket path from the same profile directory.
 */
#include "util/ProfileLock.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "util/Privacy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mirelo {

ProfileLock::ProfileLock(const QString& profileDir)
    : m_path(lockFilePath(profileDir))
{
}

ProfileLock::~ProfileLock()
{
    unlock();
}

QString ProfileLock::lockFilePath(const QString& profileDir)
{
    QString dir = profileDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("mirelo.lock");
}

QString ProfileLock::serverName(const QString& profileDir)
{
    // In a directory of this user's alone: a name in the shared /tmp could be
    // taken first by another user, who would then be handed the start requests.
    const QString dir = PrivateRuntimeDir();
    if (dir.isEmpty())
        return {};
    // The canonical path makes two spellings of one profile, say through a symbolic link, give the
    // same name. It is empty when the directory does not exist, and then the path as given is
    // hashed.
    const QString canonical = QFileInfo(profileDir).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash((canonical.isEmpty() ? profileDir : canonical).toUtf8(),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(16);
    // Short, so the socket path stays within the system's limit.
    return dir + QStringLiteral("/mirelo-") + QString::fromLatin1(hash);
}

bool ProfileLock::tryOnce()
{
    // The descriptor of an earlier attempt is used again, so waiting does not open the file anew
    // each time.
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = FormatMsg(sCannotOpenLock, {m_path, QString::fromLocal8Bit(std::strerror(errno))});
            return false;
        }
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        readHolder();
        return false;
    }
    m_locked = true;
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n';
    // Emptied first, since a shorter text written over a longer one would leave the old tail. The
    // text only informs; the lock holds even when writing it fails.
    if (::ftruncate(m_fd, 0) == 0)
        [[maybe_unused]] const auto n = ::pwrite(m_fd, text.constData(), size_t(text.size()), 0);
    return true;
}

bool ProfileLock::tryLock(int timeoutMs)
{
    if (isLocked())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!tryOnce()) {
        // Without a descriptor the file could not be opened, and waiting would not help. A timeout
        // of 0 still makes one attempt.
        if (m_fd < 0 || deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

void ProfileLock::unlock()
{
    if (m_fd < 0)
        return;
    // After a failed tryLock the descriptor is open but the text belongs to the holder, so it is
    // emptied only when the lock is ours, and before the lock is let go.
    if (m_locked) {
        // The file stays: removing it would let a waiter lock a file that is no longer there.
        [[maybe_unused]] const int r = ::ftruncate(m_fd, 0);
        ::flock(m_fd, LOCK_UN);
    }
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}

void ProfileLock::readHolder()
{
    m_holderPid = 0;
    m_holderProgram.clear();
    char buf[256];
    const ssize_t n = ::pread(m_fd, buf, sizeof buf - 1, 0);
    // An empty file, as between the holder's lock and its write, leaves the holder unknown.
    if (n <= 0)
        return;
    const QList<QByteArray> lines = QByteArray(buf, n).split('\n');
    m_holderPid = lines.value(0).trimmed().toLongLong();
    m_holderProgram = QString::fromUtf8(lines.value(1).trimmed());
}

QString ProfileLock::holderText() const
{
    const QString program = m_holderProgram.isEmpty() ? QStringLiteral("another program") : m_holderProgram;
    return m_holderPid > 0 ? QStringLiteral("%1 (pid %2)").arg(program, QString::number(m_holderPid)) : program;
}

} // namespace mirelo
