#include "util/WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace mirelo {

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

void RemoveStaleWholeFileTemps(const QString& dir)
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList temps = QDir(dir).entryList({QStringLiteral(".~*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& t : temps) {
        const QString pid = t.section(u'.', -2, -2);
        bool ok = false;
        const qint64 n = pid.toLongLong(&ok);
        if (!ok || n <= 0 || pid == self || n > INT_MAX)
            continue;
        if (::kill(static_cast<pid_t>(n), 0) == -1 && errno == ESRCH)
            QFile::remove(QDir(dir).filePath(t));
    }
}

bool WriteWholeFile(const QString& path, const std::function<bool(QFile&)>& write, QString* error, ExistingFile existing)
{
    const QString temp = WholeFileTempPath(path);
    QFile f(temp);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    if (ok && existing == ExistingFile::Users && QFile::exists(path))
        f.setPermissions(QFile::permissions(path)); // a replaced file keeps who may read it
    ok = ok && write(f);
    QString reason = f.errorString();
    f.close();
    if (ok && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        QFile::remove(temp);
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, reason);
    }
    return ok;
}

bool WriteWholeFile(const QString& path, const QByteArray& data, QString* error, ExistingFile existing)
{
    return WriteWholeFile(path, [&](QFile& f) { return f.write(data) == data.size(); }, error, existing);
}

bool CopyWholeFile(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString());
        return false;
    }
    bool readFailed = false;
    const bool ok = WriteWholeFile(
        target,
        [&](QFile& out) {
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(1 << 20);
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
    if (readFailed && error)
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(source, in.errorString());
    return ok;
}

} // namespace mirelo
