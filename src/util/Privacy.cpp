/*
 * Keeps the program's files private through the process umask, and remembers the umask it replaced
 * so that files meant for the user's own places can still get the usual permissions. The
 * remembered mask counts only once MakeFilesPrivate has run; before that the live umask is asked.
 * The directory checks look at owner and mode bits on disk.
 */
#include "util/Privacy.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {
bool madePrivate = false;
mode_t sessionMask = 022;

mode_t sessionUmask()
{
    if (madePrivate)
        return sessionMask;
    // A umask can be read only by setting one, so a strict value goes in for a moment and the old
    // one is put back.
    const mode_t m = ::umask(077);
    ::umask(m);
    return m;
}

bool isPrivateDirOfOurs(const QByteArray& path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a private directory is refused as well.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}
} // namespace

void MakeFilesPrivate()
{
    const mode_t was = ::umask(077);
    // Only the first call records the mask; a second would read back 077 and lose the session's
    // own.
    if (!madePrivate)
        sessionMask = was;
    madePrivate = true;
}

QFileDevice::Permissions UserFilePermissions()
{
    // With a session mask of 022 this is 0644: the owner reads and writes, the others read.
    const mode_t mode = 0666 & ~sessionUmask();
    QFileDevice::Permissions p;
    const std::pair<mode_t, QFileDevice::Permission> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner}, {S_IRGRP, QFileDevice::ReadGroup},
        {S_IWGRP, QFileDevice::WriteGroup}, {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}};
    for (const auto& [bit, perm] : bits)
        if (mode & bit)
            p |= perm;
    return p;
}

QString TightenProfileDir(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || (st.st_mode & 077) == 0)
        return {};
    if (::chmod(path.constData(), 0700) != 0)
        return FormatMsg(sProfileNotPrivate, {dir, QString::fromLocal8Bit(std::strerror(errno))});
    return FormatMsg(sProfileMadePrivate, {dir});
}

QString PrivateRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateDirOfOurs(QFile::encodeName(runtime)))
        return QDir::cleanPath(runtime);
    // Made 0700 and checked after: a name another user made first is not ours.
    const QString own = QDir::tempPath() + QStringLiteral("/mirelo-") + QString::number(::geteuid());
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDirOfOurs(path) ? own : QString();
}

} // namespace mirelo
