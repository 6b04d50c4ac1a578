#pragma once
// The real servers the client tests run against: Dovecot for POP3 and the
// aiosmtpd servers of tests/net/smtp_server.py for SMTP.
#include "NetTestUtil.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace nettest {

// A Dovecot master process in the foreground with a configuration of its own:
// Maildir mailboxes under home/USER, listeners for POP3 and POP3 over TLS, and
// one password for every user.
class DovecotServer
{
public:
    enum class Users {
        Listed, // only the mailboxes given to start() log in (a passwd file lists them)
        Any,    // every name logs in, so a test adds a fresh mailbox while the server
                // runs; the password goes on a Dovecot args line, so no spaces in it
    };

    quint16 pop3Port = 0;
    quint16 pop3sPort = 0;

    bool start(const QString& dir, const TestPki& pki, const QString& password, Users users, QString* error,
               const QMap<QString, QList<QByteArray>>& mailboxes = {})
    {
        m_dir = dir;
        const QString dovecot = findProgram(QStringLiteral("dovecot"));
        if (dovecot.isEmpty()) {
            *error = QStringLiteral("dovecot is not installed (scripts/setup.sh --tests installs it)");
            return false;
        }
        // Dovecot never opens mail as root: the mail belongs to an unprivileged
        // user. Started by one, it runs as that user alone, without chroots.
        const bool root = ::geteuid() == 0;
        const passwd* owner = root ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
        m_uid = root ? (owner ? owner->pw_uid : 65534) : ::geteuid();
        m_gid = root ? (owner ? owner->pw_gid : 65534) : ::getegid();
        const group* ownGroup = ::getgrgid(m_gid);
        if (!root && (!owner || !ownGroup)) {
            *error = QStringLiteral("the user or group running the tests has no name for Dovecot to run as");
            return false;
        }
        const QString rootless = root ? QString()
                                      : QStringLiteral("default_internal_user = %1\n"
                                                       "default_login_user = %1\n"
                                                       "default_internal_group = %2\n"
                                                       "service pop3-login {\n  chroot =\n}\n"
                                                       "service anvil {\n  chroot =\n}\n"
                                                       "service imap-login {\n  chroot =\n}\n")
                                            .arg(QString::fromLocal8Bit(owner->pw_name),
                                                 QString::fromLocal8Bit(ownGroup->gr_name));
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

        QString passdb;
        if (users == Users::Listed) {
            QByteArray lines;
            for (auto it = mailboxes.begin(); it != mailboxes.end(); ++it) {
                lines += it.key().toUtf8() + ":{PLAIN}" + password.toUtf8() + "::::::\n";
                if (!addMailbox(it.key(), it.value(), error))
                    return false;
            }
            QFile passwdFile(dir + QStringLiteral("/passwd"));
            if (!passwdFile.open(QIODevice::WriteOnly)) {
                *error = QStringLiteral("cannot write ") + passwdFile.fileName();
                return false;
            }
            passwdFile.write(lines);
            passwdFile.close();
            QFile::setPermissions(passwdFile.fileName(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            passdb = QStringLiteral("passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1/passwd\n}\n")
                         .arg(dir);
        } else {
            for (auto it = mailboxes.begin(); it != mailboxes.end(); ++it) {
                if (!addMailbox(it.key(), it.value(), error))
                    return false;
            }
            passdb = QStringLiteral("passdb {\n  driver = static\n  args = password=%1\n}\n").arg(password);
        }

        for (int attempt = 0; attempt < 3; ++attempt) {
            pop3Port = freePort();
            pop3sPort = freePort();
            const QString conf = dir + QStringLiteral("/dovecot.conf");
            QFile f(conf);
            if (!f.open(QIODevice::WriteOnly)) {
                *error = QStringLiteral("cannot write ") + conf;
                return false;
            }
            f.write(QStringLiteral("base_dir = %1/run\n"
                                   "state_dir = %1/state\n"
                                   "log_path = %1/dovecot.log\n"
                                   "protocols = pop3\n"
                                   "listen = 127.0.0.1\n"
                                   "ssl = yes\n"
                                   "ssl_cert = <%2\n"
                                   "ssl_key = <%3\n"
                                   "disable_plaintext_auth = no\n"
                                   "auth_mechanisms = plain\n"
                                   "auth_failure_delay = 0\n"
                                   "mail_location = maildir:~/Maildir\n")
                        .arg(dir, pki.certFile, pki.keyFile)
                        .toUtf8()
                    + rootless.toUtf8() + passdb.toUtf8()
                    + QStringLiteral("userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/home/%u\n}\n"
                                     // A socket nobody may open turns off the growing delay after failed logins.
                                     "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                                     "service pop3-login {\n"
                                     "  inet_listener pop3 {\n    port = %4\n  }\n"
                                     "  inet_listener pop3s {\n    port = %5\n    ssl = yes\n  }\n"
                                     "}\n")
                          .arg(m_uid)
                          .arg(m_gid)
                          .arg(dir)
                          .arg(pop3Port)
                          .arg(pop3sPort)
                          .toUtf8());
            f.close();
            if (!m_proc.start(dovecot, {QStringLiteral("-F"), QStringLiteral("-c"), conf}, error))
                return false;
            if (waitForPort(pop3Port, m_proc, error) && waitForPort(pop3sPort, m_proc, error))
                return true;
            *error += QStringLiteral("\n") + QString::fromLocal8Bit(readAll(dir + QStringLiteral("/dovecot.log")));
            m_proc.stop();
        }
        return false;
    }

    void stop() { m_proc.stop(); }

    // The mailbox of a user, holding these messages in this order.
    bool addMailbox(const QString& user, const QList<QByteArray>& messages, QString* error)
    {
        const QString home = m_dir + QStringLiteral("/home/") + user;
        for (const char* sub : {"cur", "new", "tmp"})
            QDir().mkpath(home + QStringLiteral("/Maildir/") + QLatin1String(sub));
        int n = 0;
        for (const QByteArray& message : messages) {
            ++n;
            // Dovecot numbers new mail in the order of the times in the names.
            QFile f(home + QStringLiteral("/Maildir/new/%1.M%2P1.mirelo").arg(1700000000 + n).arg(n));
            if (!f.open(QIODevice::WriteOnly)) {
                *error = QStringLiteral("cannot write ") + f.fileName();
                return false;
            }
            f.write(message);
        }
        return run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(m_uid).arg(m_gid), home},
                   error);
    }

    // With Users::Any: a mailbox under a new user name, which it returns.
    QString addMailbox(const QList<QByteArray>& messages)
    {
        const QString user = QStringLiteral("box%1").arg(++m_users);
        QString ignored;
        addMailbox(user, messages, &ignored);
        return user;
    }

private:
    ChildProcess m_proc;
    QString m_dir;
    int m_users = 0;
    uint m_uid = 65534;
    uint m_gid = 65534;
};

// The system python3 that has aiosmtpd, which a user's own python3 earlier in
// PATH may hide; empty when there is none.
inline QString pythonWithAiosmtpd()
{
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), findProgram(QStringLiteral("python3"))}) {
        QString ignored;
        if (!candidate.isEmpty() && run(candidate, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}, &ignored))
            return candidate;
    }
    return {};
}

// aiosmtpd servers of tests/net/smtp_server.py in one Python process, each on its
// own loopback port. A server is given as "NAME:MODE:MECHS[:LIMIT]" (as the script takes
// it, without the port); ports[NAME] is its port, outDir/NAME what it received.
class SmtpServers
{
public:
    QMap<QString, quint16> ports;
    QString outDir;
    QString python;

    bool start(const QString& dir, const TestPki& pki, const QString& user, const QString& password,
               const QStringList& servers, QString* error)
    {
        python = pythonWithAiosmtpd();
        if (python.isEmpty()) {
            *error = QStringLiteral("no python3 with aiosmtpd (scripts/setup.sh --tests installs python3-aiosmtpd)");
            return false;
        }
        const QString script = qEnvironmentVariable("MIRELO_SOURCE_DIR") + QStringLiteral("/tests/net/smtp_server.py");
        outDir = dir + QStringLiteral("/received");
        for (int attempt = 0; attempt < 3; ++attempt) {
            QStringList args{script, QStringLiteral("--out"), outDir, QStringLiteral("--cert"), pki.certFile,
                             QStringLiteral("--key"), pki.keyFile, QStringLiteral("--user"), user,
                             QStringLiteral("--password"), password};
            for (const QString& s : servers) {
                const QString name = s.section(u':', 0, 0);
                const quint16 port = freePort();
                ports[name] = port;
                args << QStringLiteral("--server")
                     << name + u':' + QString::number(port) + u':' + s.section(u':', 1);
            }
            if (!m_proc.start(python, args, error))
                return false;
            QByteArray output;
            QDeadlineTimer deadline(30000);
            while (!output.contains("READY\n") && m_proc.isRunning() && !deadline.hasExpired()) {
                m_proc.process().waitForReadyRead(200);
                output += m_proc.process().readAll();
            }
            if (output.contains("READY\n"))
                return true;
            *error = QStringLiteral("the SMTP servers did not start: ") + QString::fromLocal8Bit(output);
            m_proc.stop();
        }
        return false;
    }

    void stop() { m_proc.stop(); }

    // The messages a server received, oldest first (paths without extension).
    QStringList received(const QString& server) const
    {
        QStringList names = QDir(outDir + '/' + server).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (QString& n : names)
            n = outDir + '/' + server + '/' + n.chopped(5);
        return names;
    }

    // Forgets what the servers received so far.
    void clear() const
    {
        for (const QString& server : ports.keys()) {
            QDir d(outDir + '/' + server);
            for (const QString& f : d.entryList(QDir::Files))
                d.remove(f);
        }
    }

private:
    ChildProcess m_proc;
};

} // namespace nettest
