#pragma once
// Servers and helpers for the receive tests. The process, certificate and
// scripted-server helpers come from the network tests; here a Dovecot whose
// mailboxes are added while it runs, so each test case gets a fresh one.
#include "net/NetTestUtil.h"

#include "accounts/AccountStore.h"
#include "accounts/MailBox.h"
#include "net/Pop3Client.h"
#include "receive/ReceiveRun.h"
#include "store/MessageStore.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <pwd.h>
#include <unistd.h>

namespace receivetest {

using namespace nettest;

inline const QString kPassword = QStringLiteral("Rx-pass-9");

// A message with a Date (invalid: none), a subject that names it, and a Message-ID.
inline QByteArray testMessage(const QString& subject, const QDateTime& date)
{
    QByteArray m = "From: Ann <ann@example.org>\nTo: Bob <bob@example.org>\nSubject: " + subject.toUtf8() + "\n";
    if (date.isValid())
        m += "Date: " + QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toUtf8()
            + " +0000\n";
    m += "Message-ID: <" + subject.toUtf8().replace(' ', '-') + "@example.org>\n\nBody of " + subject.toUtf8() + ".\n";
    return m;
}

// Dovecot on loopback (plain POP3 and POP3 over TLS). Every user name logs in
// with kPassword and has the mailbox under home/NAME, so a test adds a mailbox
// while the server runs.
class Dovecot
{
public:
    quint16 pop3Port = 0;
    quint16 pop3sPort = 0;

    bool start(const QString& dir, const TestPki& pki, QString* error)
    {
        m_dir = dir;
        const QString dovecot = findProgram(QStringLiteral("dovecot"));
        if (dovecot.isEmpty()) {
            *error = QStringLiteral("dovecot is not installed (scripts/setup.sh installs it)");
            return false;
        }
        const passwd* nobody = ::getpwnam("nobody");
        m_uid = nobody ? nobody->pw_uid : 65534;
        m_gid = nobody ? nobody->pw_gid : 65534;
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        for (int attempt = 0; attempt < 3; ++attempt) {
            pop3Port = freePort();
            pop3sPort = freePort();
            const QString conf = dir + QStringLiteral("/dovecot.conf");
            QFile f(conf);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(QStringLiteral("base_dir = %1/run\nstate_dir = %1/state\nlog_path = %1/dovecot.log\n"
                                   "protocols = pop3\nlisten = 127.0.0.1\nssl = yes\n"
                                   "ssl_cert = <%2\nssl_key = <%3\ndisable_plaintext_auth = no\n"
                                   "auth_mechanisms = plain\nauth_failure_delay = 0\n"
                                   "mail_location = maildir:~/Maildir\n"
                                   "passdb {\n  driver = static\n  args = password=%8\n}\n"
                                   "userdb {\n  driver = static\n  args = uid=%4 gid=%5 home=%1/home/%u\n}\n"
                                   "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                                   "service pop3-login {\n"
                                   "  inet_listener pop3 {\n    port = %6\n  }\n"
                                   "  inet_listener pop3s {\n    port = %7\n    ssl = yes\n  }\n}\n")
                        .arg(dir, pki.certFile, pki.keyFile)
                        .arg(m_uid)
                        .arg(m_gid)
                        .arg(pop3Port)
                        .arg(pop3sPort)
                        .arg(kPassword)
                        .toUtf8());
            f.close();
            if (!m_proc.start(dovecot, {QStringLiteral("-F"), QStringLiteral("-c"), conf}, error))
                return false;
            if (waitForPort(pop3Port, m_proc, error) && waitForPort(pop3sPort, m_proc, error))
                return true;
            m_proc.stop();
        }
        return false;
    }
    void stop() { m_proc.stop(); }

    // A new user holding these messages, in this order; returns the user name.
    QString addMailbox(const QList<QByteArray>& messages)
    {
        const QString user = QStringLiteral("box%1").arg(++m_users);
        const QString home = m_dir + QStringLiteral("/home/") + user;
        for (const char* sub : {"cur", "new", "tmp"})
            QDir().mkpath(home + QStringLiteral("/Maildir/") + QLatin1String(sub));
        int n = 0;
        for (const QByteArray& message : messages) {
            ++n;
            QFile f(home + QStringLiteral("/Maildir/new/%1.M%2P1.mirelo").arg(1700000000 + n).arg(n));
            if (f.open(QIODevice::WriteOnly))
                f.write(message);
        }
        QString error;
        run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(m_uid).arg(m_gid), home},
            &error);
        return user;
    }

private:
    ChildProcess m_proc;
    QString m_dir;
    int m_users = 0;
    uint m_uid = 65534;
    uint m_gid = 65534;
};

// What a run told its observer, and a stop the test can press.
class RecordingObserver : public mirelo::ReceiveObserver
{
public:
    QStringList statuses;
    QStringList errors;
    int serverCount = -1;
    int shownNew = -1;
    int done = 0;
    bool wasFinished = false;
    bool stopped = false;

    void runStarted(const mirelo::MailBox&) override {}
    void status(const QString& text) override { statuses << text; }
    void serverCounts(int count, qint64) override { serverCount = count; }
    void newCount(int count) override { shownNew = count; }
    void processed(int n) override { done = n; }
    void currentMessage(const QString&, const QString&, qint64) override {}
    void bytesRead(qint64) override {}
    void stored(const QString&, const QString&) override {}
    void errorBox(const QString& text) override { errors << text; }
    void pause(int) override {}
    void finished() override { wasFinished = true; }
    bool stopRequested() const override { return stopped; }
};

// Subjects of the stored messages of a folder, sorted.
inline QStringList storedSubjects(const QString& folderDir)
{
    QStringList s;
    for (const mirelo::MessageRow& r : mirelo::ListFolder(folderDir))
        s << r.texts[0];
    s.sort();
    return s;
}

// Files of a folder that belong to no stored message (half-written ones).
inline QStringList strayFiles(const QString& folderDir)
{
    const QStringList names = mirelo::MessageNames(folderDir);
    QStringList stray;
    for (const QString& f : QDir(folderDir).entryList(QDir::Files | QDir::Hidden)) {
        bool owned = false;
        for (const QString& n : names)
            owned = owned || mirelo::MessageFiles(folderDir, n).contains(f);
        if (!owned)
            stray << f;
    }
    return stray;
}

} // namespace receivetest
