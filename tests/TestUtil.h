#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testutil {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A file of tests/data/.
inline QString fixture(const QString& name)
{
    return qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/" + name;
}

// The profile's "config" trusting the test authority caFile; options are
// further "Key=value\r\n" lines of [Options].
inline void writeCaConfig(const QString& profile, const QString& caFile, const QByteArray& options = {})
{
    writeFile(profile + QStringLiteral("config"), "[Options]\r\nCAFile=" + caFile.toUtf8() + "\r\n" + options);
}

// A file that can be read and copied but neither renamed nor removed: marked
// immutable (even root cannot remove it then), or, where this process may not
// set that, its folder made read-only. Undone by the returned object.
class Unremovable
{
public:
    explicit Unremovable(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        if (!m_immutable && ::geteuid() != 0) {
            m_dir = m_path.left(m_path.lastIndexOf('/'));
            m_dirReadOnly = ::chmod(m_dir.constData(), 0555) == 0;
        }
    }
    ~Unremovable()
    {
        if (m_immutable) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (m_dirReadOnly)
            ::chmod(m_dir.constData(), 0700);
    }
    Unremovable(const Unremovable&) = delete;
    Unremovable& operator=(const Unremovable&) = delete;
    bool isSet() const { return m_immutable || m_dirReadOnly; }

private:
    QByteArray m_path;
    QByteArray m_dir;
    bool m_immutable = false;
    bool m_dirReadOnly = false;
};

} // namespace testutil
