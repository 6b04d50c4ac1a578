#pragma once
// The receive-run tests' fixture: the Dovecot of ReceiveServers, a fresh
// profile per run, accounts on Dovecot or on a fake server, mailboxes of old
// and new messages, and mirelo-cli run as a user would.
#include "ReceiveTestUtil.h"
#include "TestUtil.h"

#include "accounts/AccountStore.h"
#include "accounts/MailBox.h"
#include "lang/Lang.h"
#include "store/MessageStore.h"

#include <QDateTime>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtTest>

namespace receivetest {

// The dates of the tests: LastDT lies between the old and the new messages.
inline const QDateTime kLast(QDate(2024, 6, 1), QTime(12, 0));
inline const QDateTime kOld(QDate(2024, 1, 10), QTime(9, 0), Qt::UTC);
inline const QDateTime kNew(QDate(2024, 11, 20), QTime(9, 0), Qt::UTC);

// "o" an old message, "n" a new one, "-" one without a Date; subjects m1, m2 ...
inline QList<QByteArray> mailbox(const QString& kinds)
{
    QList<QByteArray> box;
    for (int i = 0; i < kinds.size(); ++i) {
        const QChar k = kinds.at(i);
        box << testMessage(QStringLiteral("m%1").arg(i + 1), k == u'o' ? kOld : k == u'n' ? kNew : QDateTime());
    }
    return box;
}

// A message for the fake server; kinds as in mailbox(), plus "x": no Date and
// no Message-ID, one sender; "b": a new message with a large attachment.
inline QByteArray fakeMessage(QChar kind, int i)
{
    const QString subject = QStringLiteral("m%1").arg(i);
    if (kind == u'x')
        return "From: Ann <ann@example.org>\nSubject: " + subject.toUtf8() + "\n\nNo id, no date.\n";
    if (kind == u'b') { // lines starting with a dot among it
        QByteArray m = testMessage(subject, kNew);
        for (int line = 0; m.size() < 1536 * 1024; ++line)
            m += (line % 7 == 0 ? "." : "") + QByteArray::number(line) + ' ' + QByteArray(76, 'a' + line % 26) + '\n';
        return m;
    }
    return testMessage(subject, kind == u'o' ? kOld : kind == u'n' ? kNew : QDateTime());
}

// Subjects m<from> .. m<to>, except those listed.
inline QStringList subjects(int from, int to, const QList<int>& except = {})
{
    QStringList s;
    for (int i = from; i <= to; ++i)
        if (!except.contains(i))
            s << QStringLiteral("m%1").arg(i);
    s.sort();
    return s;
}

// The test classes derive from this. Cases on the fake server need only
// m_pop.dir (there from the start); those on Dovecot need startServers() in
// initTestCase() (stopServers() in cleanupTestCase()) and m_pop.need().
class ReceiveRunFixture : public QObject
{
protected:
    ReceiveServers m_pop;
    int m_profiles = 0;

    void startServers()
    {
        mirelo::ResetMessageStrings();
        QVERIFY(m_pop.start());
    }
    void stopServers() { m_pop.dovecot.stop(); }

    // A fresh profile with one account folder; Total < 0 leaves mailstats.ini out.
    QString newProfile(const mirelo::MailBox& box, int total, const QDateTime& last)
    {
        const QString profile = m_pop.dir.path() + QStringLiteral("/profile%1/").arg(++m_profiles);
        mirelo::CreateAccountFolders(profile, box.name);
        if (total >= 0)
            mirelo::WriteMailStats(mirelo::AccountDir(profile, box.name), {total, last});
        return profile;
    }

    mirelo::MailBox dovecotBox(const QString& user, bool keep, bool tls = false) const
    {
        mirelo::MailBox b;
        b.name = QStringLiteral("Acc");
        b.email = QStringLiteral("me@example.org");
        b.pop3server = QStringLiteral("localhost");
        b.pop3port = tls ? m_pop.dovecot.pop3sPort : m_pop.dovecot.pop3Port;
        b.pop3ssl = tls;
        b.pop3user = user;
        b.pop3pass = kPassword;
        b.pop3keeponsrv = keep;
        return b;
    }

    static mirelo::MailBox fakeBox(quint16 port, bool keep)
    {
        mirelo::MailBox box;
        box.name = QStringLiteral("Fake");
        box.pop3server = QStringLiteral("127.0.0.1");
        box.pop3port = port;
        box.pop3user = QStringLiteral("ann");
        box.pop3pass = kPassword;
        box.pop3keeponsrv = keep;
        return box;
    }

    struct CliResult {
        int code = -1;
        QString out;
        QString err;
    };
    CliResult cli(const QString& profile, const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MIRELO_PROFILE"));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                QStringList{QStringLiteral("--profile"), profile} + args);
        p.write(input);
        p.closeWriteChannel();
        // Events go on meanwhile: a fake server of this process answers it.
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (p.state() != QProcess::NotRunning)
            loop.exec();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Adds an account through the command line, as a user would.
    void cliAccount(const QString& profile, const QString& name, const mirelo::MailBox& box, const QString& password, bool qm)
    {
        const QByteArray keys = QStringLiteral("email=%1\npop3server=%2\npop3port=%3\npop3user=%4\npop3pass=%5\n"
                                               "pop3ssl=%6\npop3keeponsrv=1\nuseqm=%7\n")
                                    .arg(box.email, box.pop3server)
                                    .arg(box.pop3port)
                                    .arg(box.pop3user, password)
                                    .arg(box.pop3ssl ? 1 : 0)
                                    .arg(qm ? 1 : 0)
                                    .toUtf8();
        const CliResult r = cli(profile, {QStringLiteral("account-add"), name}, keys);
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }
};

} // namespace receivetest
