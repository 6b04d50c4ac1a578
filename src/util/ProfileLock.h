#pragma once
#include <QString>

namespace mirelo {

// One owner of a profile at a time. The lock is the file "mirelo.lock" in the
// profile with the holder's pid and program name in it, held by an advisory
// lock on that file: when the holder dies the system drops its lock, so a
// lock file left by a dead process is simply taken over.
class ProfileLock
{
public:
    explicit ProfileLock(const QString& profileDir);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Takes the lock, waiting up to timeoutMs for the holder to let go.
    bool tryLock(int timeoutMs = 0);
    bool isLocked() const { return m_fd >= 0 && m_locked; }
    void unlock();

    // After a failed tryLock: who holds the profile (0 / empty when unknown).
    qint64 holderPid() const { return m_holderPid; }
    QString holderProgram() const { return m_holderProgram; }
    // "mirelo (pid 123)" or the like, for messages.
    QString holderText() const;
    // Why the lock could not be taken when nobody holds it (the file cannot be made).
    QString errorString() const { return m_error; }

    static QString lockFilePath(const QString& profileDir);
    // Path of the local socket on which the window that holds the profile listens,
    // in a directory of this user's alone (empty when there is none).
    static QString serverName(const QString& profileDir);

private:
    bool tryOnce();
    void readHolder();

    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    qint64 m_holderPid = 0;
    QString m_holderProgram;
    QString m_error;
};

} // namespace mirelo
