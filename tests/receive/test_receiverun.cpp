// The receive run against a real Dovecot (which messages are new, statistics,
// deletion on the server, TLS) and against a scripted fake server for the
// failures a real server does not produce.
#include "FakePop3Server.h"
#include "ReceiveTestUtil.h"
#include "TestUtil.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "receive/QuickMail.h"

#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace receivetest;

namespace {
// syncfs as the disk answers it: the next this many calls fail as a failed
// write does (the system reports it to one sync, once).
std::atomic<int> g_syncFailures{0};
std::atomic<bool> g_syncFailedOffMain{false};
QThread* g_mainThread = nullptr;
} // namespace

extern "C" int syncfs(int fd) noexcept
{
    if (g_syncFailures.load() > 0) {
        --g_syncFailures;
        g_syncFailedOffMain = QThread::currentThread() != g_mainThread;
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_syncfs, fd));
}

namespace {

// The dates of the tests: LastDT lies between the old and the new messages.
const QDateTime kLast(QDate(2024, 6, 1), QTime(12, 0));
const QDateTime kOld(QDate(2024, 1, 10), QTime(9, 0), Qt::UTC);
const QDateTime kNew(QDate(2024, 11, 20), QTime(9, 0), Qt::UTC);

// "o" an old message, "n" a new one, "-" one without a Date; subjects m1, m2 ...
QList<QByteArray> mailbox(const QString& kinds)
{
    QList<QByteArray> box;
    for (int i = 0; i < kinds.size(); ++i) {
        const QChar k = kinds.at(i);
        box << testMessage(QStringLiteral("m%1").arg(i + 1), k == u'o' ? kOld : k == u'n' ? kNew : QDateTime());
    }
    return box;
}

// One message on the fake server, as the scripted session gives it.
const QStringList kHeader{"S: From: Ann <ann@example.org>", "S: Subject: fake", "S: Message-ID: <fake@example.org>",
                          "S: Date: Wed, 20 Nov 2024 09:00:00 +0000", "S: "};

// A whole run over one new message (Total 0, no LastDT) that is not kept, on
// a server without UIDL.
QStringList fakeRun(const QStringList& capa = kNoCapa)
{
    const bool piped = capa == kPipelining;
    QStringList s{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: +OK in"};
    s << capa << "C: STAT" << "S: +OK 1 120";
    if (piped)
        s << "C: LIST" << "C: UIDL" << "S: +OK" << "S: 1 120" << "S: ." << "S: -ERR unknown command";
    else
        s << "C: LIST" << "S: +OK" << "S: 1 120" << "S: ." << "C: UIDL" << "S: -ERR unknown command";
    s << "C: TOP 1 0" << "S: +OK" << kHeader << "S: ." << "C: LIST 1";
    if (piped)
        s << "C: RETR 1" << "S: +OK 1 120";
    else
        s << "S: +OK 1 120" << "C: RETR 1";
    s << "S: +OK" << kHeader << "S: Hello." << "S: ." << "C: DELE 1" << "S: +OK" << "C: QUIT" << "S: +OK bye";
    return s;
}

// A message for the fake server; kinds as in mailbox(), plus "x": no Date and
// no Message-ID, one sender; "b": a new message with a large attachment.
QByteArray fakeMessage(QChar kind, int i)
{
    const QString subject = QStringLiteral("m%1").arg(i);
    if (kind == u'x')
        return "From: Ann <ann@example.org>\nSubject: " + subject.toUtf8() + "\n\nNo id, no date.\n";
    return testMessage(subject, kind == u'o' ? kOld : kind == u'n' ? kNew : QDateTime());
}

// Subjects m<from> .. m<to>, except those listed.
QStringList subjects(int from, int to, const QList<int>& except = {})
{
    QStringList s;
    for (int i = from; i <= to; ++i)
        if (!except.contains(i))
            s << QStringLiteral("m%1").arg(i);
    s.sort();
    return s;
}

} // namespace

class TestReceiveRun : public QObject
{
    Q_OBJECT
    ReceiveServers m_pop;
    int m_profiles = 0;

    // A fresh profile with one account folder; Total < 0 leaves mailstats.ini out.
    QString newProfile(const MailBox& box, int total, const QDateTime& last)
    {
        const QString profile = m_pop.dir.path() + QStringLiteral("/profile%1/").arg(++m_profiles);
        CreateAccountFolders(profile, box.name);
        if (total >= 0)
            WriteMailStats(AccountDir(profile, box.name), {total, last});
        return profile;
    }

    MailBox dovecotBox(const QString& user, bool keep, bool tls = false) const
    {
        MailBox b;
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

    static MailBox fakeBox(quint16 port, bool keep)
    {
        MailBox box;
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
    void cliAccount(const QString& profile, const QString& name, const MailBox& box, const QString& password, bool qm)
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

private Q_SLOTS:
    void initTestCase()
    {
        g_mainThread = QThread::currentThread();
        ResetMessageStrings();
        QVERIFY(m_pop.start());
    }
    void cleanupTestCase() { m_pop.dovecot.stop(); }

    void newOnlyRun_data()
    {
        QTest::addColumn<QString>("kinds"); // the mailbox, see mailbox()
        QTest::addColumn<int>("total");     // Total before; -1: no mailstats.ini
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("totalAfter"); // -1: mailstats.ini still absent
        QTest::addColumn<bool>("lastMoved");
        QTest::addColumn<int>("onServer");
        const QStringList none;
        QTest::newRow("first run, every message new") << "nnn" << -1 << true << QStringList{"m1", "m2", "m3"} << 3
                                                       << true << 3;
        QTest::newRow("Total 5 of 8, back scan") << "ooooonnn" << 5 << true << QStringList{"m6", "m7", "m8"} << 8
                                                 << true << 8;
        QTest::newRow("Total 8 of 5, counted by date") << "ooonn" << 8 << true << QStringList{"m4", "m5"} << 5
                                                       << true << 5;
        QTest::newRow("nothing new by date writes no statistics") << "ooo" << 5 << true << none << 5 << false << 3;
        QTest::newRow("message without a Date between the scans")
            << "oonn-n" << 2 << true << QStringList{"m3", "m4", "m5", "m6"} << 6 << true << 6;
        QTest::newRow("old Date in the visited range stays") << "ooonn" << 2 << true << QStringList{"m4", "m5"} << 5
                                                             << true << 5;
        QTest::newRow("not kept: only the stored ones deleted") << "onon" << 1 << false
                                                               << QStringList{"m2", "m4"} << 2 << true << 2;
        QTest::newRow("empty mailbox") << "" << -1 << false << none << -1 << false << 0;
    }
    void newOnlyRun()
    {
        m_pop.need();
        QFETCH(QString, kinds);
        QFETCH(int, total);
        QFETCH(bool, keep);
        QFETCH(QStringList, stored);
        QFETCH(int, totalAfter);
        QFETCH(bool, lastMoved);
        QFETCH(int, onServer);
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox(kinds)), keep);
        const QString profile = newProfile(box, total, kLast);
        const QString accountDir = AccountDir(profile, box.name);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));

        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
        RecordingObserver obs;
        QSet<int> marked;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs);
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(r.end, RunEnd::Normal);
        QVERIFY(obs.wasFinished);
        QVERIFY(!client.isConnected());
        QVERIFY(marked.isEmpty());
        QCOMPARE(storedSubjects(inbox), stored);
        QCOMPARE(r.storedNames.size(), stored.size());
        QVERIFY(strayFiles(inbox).isEmpty());
        for (const QString& name : r.storedNames) {
            const QStringList files = MessageFiles(inbox, name);
            QVERIFY2(files.contains(name + QStringLiteral(".msg")) && files.contains(name + QStringLiteral(".body.txt")),
                     qPrintable(files.join(' ')));
            MailMessage m;
            QVERIFY(m.loadHeaders(inbox + name + QStringLiteral(".msg")));
            QCOMPARE(m.field(QStringLiteral("Unread")), QStringLiteral("1"));
        }
        if (totalAfter < 0) {
            QVERIFY(!QFile::exists(MailStatsPath(accountDir)));
        } else {
            const MailStats s = ReadMailStats(accountDir);
            QCOMPARE(s.total, totalAfter);
            QCOMPARE(s.lastDT >= before, lastMoved);
        }
        QCOMPARE(m_pop.serverCount(box), onServer);
    }

    // The second run over the same mailbox finds nothing new.
    void secondRunFindsNothing()
    {
        m_pop.need();
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox("onn")), true);
        const QString profile = newProfile(box, 1, kLast);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
        for (int run = 0; run < 2; ++run) {
            RecordingObserver obs;
            QSet<int> marked;
            QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::Normal);
            if (run == 1)
                QVERIFY(obs.statuses.contains(sNonNew));
        }
        QCOMPARE(storedSubjects(inbox), (QStringList{"m2", "m3"}));
        QCOMPARE(ReadMailStats(AccountDir(profile, box.name)).total, 3);
    }

    // A line of megabytes in a message's data (an HTML body without line
    // breaks, unwrapped base64) is stored, and the messages after it arrive.
    void longLineIsStored_data()
    {
        QTest::addColumn<bool>("html"); // else a base64 attachment on one line
        QTest::addColumn<bool>("keep");
        QTest::newRow("HTML without line breaks, kept") << true << true;
        QTest::newRow("unwrapped base64, deleted") << false << false;
    }
    void longLineIsStored()
    {
        m_pop.need();
        QFETCH(bool, html);
        QFETCH(bool, keep);
        constexpr int kLine = 2 * 1024 * 1024;
        QList<QByteArray> messages = mailbox("nnn");
        QByteArray expected;
        const QByteArray head = "From: Ann <ann@example.org>\nSubject: m2\nDate: Wed, 20 Nov 2024 09:00:00 +0000\n"
                                "Message-ID: <m2@example.org>\nMIME-Version: 1.0\n";
        if (html) {
            expected = "<p>" + QByteArray(kLine, 'h') + "</p>";
            messages[1] = head + "Content-Type: text/html; charset=us-ascii\n\n<html><body>" + expected
                + "</body></html>\n";
        } else {
            expected = QByteArray(kLine * 3 / 4, 'b');
            messages[1] = head + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                                 "See it.\n--b\nContent-Type: application/octet-stream\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "Content-Disposition: attachment; filename=\"one.bin\"\n\n"
                + expected.toBase64() + "\n--b--\n";
        }
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(messages), keep);
        const QString profile = newProfile(box, -1, {});
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        for (int run = 0; run < 2; ++run) {
            Pop3Client client;
            client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
            RecordingObserver obs;
            QSet<int> marked;
            const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs);
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
            QCOMPARE(r.end, RunEnd::Normal);
            QCOMPARE(r.storedNames.size(), run == 0 ? 3 : 0);
        }
        QCOMPARE(storedSubjects(inbox), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(m_pop.serverCount(box), keep ? 3 : 0);
        // The long line is whole in one of the message's files (its body, its attachment).
        bool found = false;
        for (const MessageRow& row : ListFolder(inbox)) {
            if (row.texts[0] != u"m2")
                continue;
            const QString name = row.fileName.chopped(4);
            for (const QString& file : MessageFiles(inbox, name))
                found = found || testutil::readFile(inbox + file).contains(expected);
        }
        QVERIFY(found);
    }

    // A refused login says why: a pause the server asks for, or a mailbox in
    // use, is no wrong password.
    void loginRefusals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("credentials");
        QTest::newRow("LOGIN-DELAY") << "-ERR [LOGIN-DELAY] wait 15 minutes between logins" << "no new login yet" << false;
        QTest::newRow("IN-USE") << "-ERR [IN-USE] mailbox locked by another session" << "in use" << false;
        QTest::newRow("SYS/TEMP") << "-ERR [SYS/TEMP] storage unavailable" << "passing problem" << false;
        QTest::newRow("AUTH") << "-ERR [AUTH] invalid login" << "password" << true;
        QTest::newRow("plain refusal") << "-ERR invalid login" << "password" << true;
    }
    void loginRefusals()
    {
        QFETCH(QString, reply);
        QFETCH(QString, reason);
        QFETCH(bool, credentials);
        ScriptedServer server({"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: " + reply});
        const MailBox box = fakeBox(server.port(), true);
        const QString profile = newProfile(box, 0, {});
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        client.setStepTimeout(0);
        RecordingObserver obs;
        QSet<int> marked;
        QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::ConnectFailed);
        QCOMPARE(obs.errors.size(), 1);
        const QString& text = obs.errors.first();
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(text.contains(reply), qPrintable(text)); // the server's own words
        QCOMPARE(text.contains(QStringLiteral("refused the user name or the password")), credentials);
    }

    void markedMode()
    {
        m_pop.need();
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox("oooooooooo")), false, true);
        const QString profile = newProfile(box, 7, kLast);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
        RecordingObserver obs;
        QSet<int> marked{2, 5};
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::Marked, marked, obs);
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(r.end, RunEnd::Normal);
        QCOMPARE(storedSubjects(FolderDir(profile, box.name, QStringLiteral("Inbox"))), (QStringList{"m2", "m5"}));
        QCOMPARE(obs.shownNew, 2);
        for (int m : {1, 3, 4, 6, 7, 8, 9, 10})
            QVERIFY2(obs.statuses.contains(FormatMsg(sNoMarked, {qint64(m)})), qPrintable(QString::number(m)));
        QCOMPARE(ReadMailStats(AccountDir(profile, box.name)).total, 8); // what is left
        QCOMPARE(m_pop.serverCount(box), 8); // the two stored ones were deleted
    }

    void tlsForAnotherHostIsRefused()
    {
        m_pop.need();
        MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox("n")), true, true);
        box.pop3server = QStringLiteral("127.0.0.1"); // the certificate names "localhost"
        const QString profile = newProfile(box, -1, {});
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
        RecordingObserver obs;
        QSet<int> marked;
        QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::ConnectFailed);
        QCOMPARE(obs.errors.size(), 1);
        QVERIFY(obs.errors[0].startsWith(sNonConn));
        QVERIFY2(obs.errors[0].contains(QStringLiteral("host name")), qPrintable(obs.errors[0]));
        QVERIFY(!obs.errors[0].contains(kPassword));
        QVERIFY(!QFile::exists(MailStatsPath(AccountDir(profile, box.name))));
    }

    void quickMailCount()
    {
        m_pop.need();
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox("ooooooooo")), true);
        const QString profile = newProfile(box, 7, kLast);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
        int fresh = 0;
        QVERIFY(QuickMailCount(client, box, profile, &fresh));
        QCOMPARE(fresh, 2);
        QVERIFY(!client.isConnected());
        MailBox wrong = box;
        wrong.pop3pass = QStringLiteral("nope");
        client.setSettings(SetPop3Account(wrong, m_pop.pki.caFile));
        QVERIFY(!QuickMailCount(client, wrong, profile, &fresh));
        QVERIFY(!client.isConnected());
    }

    void cliFetchAndCheck()
    {
        m_pop.need();
        const QString profile = m_pop.dir.path() + QStringLiteral("/cli-profile");
        QDir().mkpath(profile);
        testutil::writeFile(profile + QStringLiteral("/config"),
                            "[Options]\nCAFile=" + m_pop.pki.caFile.toUtf8() + "\n");
        const MailBox one = dovecotBox(m_pop.dovecot.addMailbox(mailbox("nn")), true, true);
        const MailBox two = dovecotBox(m_pop.dovecot.addMailbox(mailbox("n")), true);
        cliAccount(profile, QStringLiteral("One"), one, kPassword, true);
        cliAccount(profile, QStringLiteral("Two"), two, kPassword, false);
        cliAccount(profile, QStringLiteral("Bad"), two, QStringLiteral("wrong-secret"), true);
        if (QTest::currentTestFailed())
            return;

        CliResult r = cli(profile, {QStringLiteral("check")});
        QCOMPARE(r.code, 1); // an account could not be asked
        QVERIFY2(r.out.startsWith(QStringLiteral("One\t2\nBad\t-\t")), qPrintable(r.out));

        r = cli(profile, {QStringLiteral("fetch"), QStringLiteral("One"), QStringLiteral("Two")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("Loading message 2/2")));
        QCOMPARE(storedSubjects(FolderDir(profile + u'/', QStringLiteral("One"), QStringLiteral("Inbox"))),
                 (QStringList{"m1", "m2"}));
        QCOMPARE(storedSubjects(FolderDir(profile + u'/', QStringLiteral("Two"), QStringLiteral("Inbox"))),
                 (QStringList{"m1"}));
        r = cli(profile, {QStringLiteral("check")});
        QVERIFY2(r.out.startsWith(QStringLiteral("One\t0\n")), qPrintable(r.out));

        // Every account, in list order: the failing one makes the exit status 1.
        r = cli(profile, {QStringLiteral("fetch")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("error: Cannot connect!\nPASS on localhost")), qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("wrong-secret")));
        QVERIFY(!r.err.contains(kPassword));
        QCOMPARE(cli(profile, {QStringLiteral("fetch"), QStringLiteral("Nobody")}).code, 1);
    }

    // A message the server refuses is passed over, the run goes on, and the
    // command line says the run failed; the next run takes it.
    void cliFetchPassesOverRefusedMessage()
    {
        FakePop3Server server;
        for (int i = 1; i <= 3; ++i)
            server.add("u" + QByteArray::number(i), fakeMessage(u'n', i));
        server.refuseRetrOf = "u2";
        const QString profile = m_pop.dir.path() + QStringLiteral("/cli-refused");
        QDir().mkpath(profile);
        cliAccount(profile, QStringLiteral("Fake"), fakeBox(server.port(), true), kPassword, false);
        if (QTest::currentTestFailed())
            return;
        const QString inbox = FolderDir(profile + u'/', QStringLiteral("Fake"), QStringLiteral("Inbox"));
        CliResult r = cli(profile, {QStringLiteral("fetch")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("cannot read that one now")), qPrintable(r.err));
        QCOMPARE(storedSubjects(inbox), (QStringList{"m1", "m3"}));
        r = cli(profile, {QStringLiteral("fetch")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(storedSubjects(inbox), subjects(1, 3));
    }

    // Two runs over a server that deletes at QUIT: whatever went wrong in the
    // first, after the second every message is in the Inbox exactly once.
    void twoRuns_data()
    {
        QTest::addColumn<QString>("kinds");  // the mailbox, see fakeMessage()
        QTest::addColumn<bool>("uidl");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("total");      // Total before (LastDT between old and new)
        QTest::addColumn<QString>("fault");  // "refuse", "lose", "endless", "inflate", "dele", "cut" (of message
                                             // 2 or 3), "quit", "switch" (the first run keeps the mail)
        QTest::addColumn<QString>("added");  // kinds of the mail that arrives between the runs
        QTest::addColumn<int>("firstEnd");
        QTest::addColumn<QString>("firstError");
        QTest::addColumn<QStringList>("firstStored");
        QTest::addColumn<QStringList>("finalStored");
        QTest::addColumn<int>("left");       // messages on the server at the end
        QTest::newRow("not kept, new mail on the second run, no UIDL")
            << "ooonn" << false << false << 3 << "" << "nnn" << int(RunEnd::Normal) << "" << subjects(4, 5)
            << subjects(4, 8) << 3;
        QTest::newRow("no Date and an old Date among new mail")
            << "nn-on" << true << true << 0 << "" << "n" << int(RunEnd::Normal) << "" << subjects(1, 5, {4})
            << subjects(1, 6, {4}) << 6;
        QTest::newRow("a RETR refused once") << "nnnn" << true << false << 0 << "refuse" << "" << int(RunEnd::Incomplete)
                                             << "Unknown message part type" << subjects(1, 4, {2}) << subjects(1, 4)
                                             << 0;
        QTest::newRow("20 messages without a Message-ID from one sender")
            << QString(20, u'x') << true << false << 0 << "" << "" << int(RunEnd::Normal) << "" << subjects(1, 20)
            << subjects(1, 20) << 0;
        QTest::newRow("the server loses one answer asked ahead")
            << "nnnnnn" << true << false << 0 << "lose" << "" << int(RunEnd::Failed) << "another message"
            << subjects(1, 2) << subjects(1, 6) << 0;
        QTest::newRow("a message that streams without end")
            << "nnn" << true << false << 0 << "endless" << "" << int(RunEnd::Failed) << "more than it can hold"
            << subjects(1, 1) << subjects(1, 3) << 0;
        QTest::newRow("a message past its bound is passed over")
            << "nnn" << true << false << 0 << "inflate" << "" << int(RunEnd::Incomplete) << "more than it can hold"
            << QStringList{"m1", "m3"} << subjects(1, 3) << 0;
        // What an earlier run stored but did not delete goes on the next one.
        QTest::newRow("QUIT refused") << "nnn" << true << false << 0 << "quit" << "" << int(RunEnd::Failed) << "QUIT"
                                      << subjects(1, 3) << subjects(1, 3) << 0;
        QTest::newRow("a DELE refused") << "nnn" << true << false << 0 << "dele" << "" << int(RunEnd::Failed)
                                        << "DELE 2" << subjects(1, 2) << subjects(1, 3) << 0;
        QTest::newRow("connection lost after storing, no record yet")
            << "nnnn" << true << false << 0 << "cut" << "" << int(RunEnd::Failed) << "not connected"
            << subjects(1, 1) << subjects(1, 4) << 0;
        QTest::newRow("kept until now, deleting from now on") << "nnn" << true << false << 0 << "switch" << ""
                                                              << int(RunEnd::Normal) << "" << subjects(1, 3)
                                                              << subjects(1, 3) << 0;
        QTest::newRow("counted old by the date rule: never deleted")
            << "ooonn" << true << false << 3 << "" << "n" << int(RunEnd::Normal) << "" << subjects(4, 5)
            << subjects(4, 6) << 3;
    }
    void twoRuns()
    {
        QFETCH(QString, kinds);
        QFETCH(bool, uidl);
        QFETCH(bool, keep);
        QFETCH(int, total);
        QFETCH(QString, fault);
        QFETCH(QString, added);
        QFETCH(int, firstEnd);
        QFETCH(QString, firstError);
        QFETCH(QStringList, firstStored);
        QFETCH(QStringList, finalStored);
        QFETCH(int, left);

        FakePop3Server server;
        server.uidl = uidl;
        for (int i = 0; i < kinds.size(); ++i)
            server.add("u" + QByteArray::number(i + 1), fakeMessage(kinds.at(i), i + 1));
        const QByteArray target = fault == u"lose" ? "u3" : "u2";
        if (fault == u"refuse")
            server.refuseRetrOf = target;
        else if (fault == u"lose")
            server.loseRetrAnswerOf = target;
        else if (fault == u"endless")
            server.endlessRetrOf = target;
        else if (fault == u"inflate")
            server.inflateRetrOf = target;
        else if (fault == u"dele")
            server.refuseDeleOf = target;
        else if (fault == u"cut")
            server.closeAfterRetrOf = target;
        server.refuseQuit = fault == u"quit";

        const MailBox box = fakeBox(server.port(), keep);
        const MailBox firstBox = fakeBox(server.port(), keep || fault == u"switch");
        const QString profile = newProfile(box, total, kLast);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        const auto run = [&](RecordingObserver& obs, const MailBox& account) {
            Pop3Client client;
            client.setSettings(SetPop3Account(account, {}));
            QSet<int> marked;
            const RunReport r = ReceiveAccountMail(client, account, profile, ReceiveMode::NewOnly, marked, obs);
            client.close();
            return r;
        };

        RecordingObserver first;
        QCOMPARE(int(run(first, firstBox).end), firstEnd);
        if (firstError.isEmpty()) {
            QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join('\n')));
        } else {
            QCOMPARE(first.errors.size(), 1);
            QVERIFY2(first.errors[0].contains(firstError), qPrintable(first.errors[0]));
        }
        QCOMPARE(storedSubjects(inbox), firstStored);
        QVERIFY(strayFiles(inbox).isEmpty());
        if (fault == u"endless")
            QVERIFY2(server.endlessSent < 16 * 1024 * 1024, qPrintable(QString::number(server.endlessSent)));

        for (int i = 0; i < added.size(); ++i)
            server.add("u" + QByteArray::number(kinds.size() + i + 1), fakeMessage(added.at(i), kinds.size() + i + 1));
        RecordingObserver second;
        QCOMPARE(run(second, box).end, RunEnd::Normal);
        QVERIFY2(second.errors.isEmpty(), qPrintable(second.errors.join('\n')));
        QCOMPARE(storedSubjects(inbox), finalStored);
        QCOMPARE(MessageNames(inbox).size(), finalStored.size());
        QCOMPARE(server.mailbox.size(), left);
    }

    // Asking ahead over a server that writes each status line and its data
    // apart (every answer waited for alone costs a pause): a header is asked
    // once, and once the scans are over no command waits for all before it.
    void asksAhead_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("tops"); // TOP commands in all; -1: one per message at most
        const QString dateless = QString(19, u'n') + u'-' + QString(30, u'n');
        QTest::newRow("first fetch, one message without a Date") << dateless << 0 << 50 << -1;
        QTest::newRow("one without a Date between the scans")
            << QString(10, u'o') + QString(19, u'n') + u'-' + QString(20, u'n') << 10 << 40 << -1;
        QTest::newRow("nothing new asks one header") << QString(50, u'o') << 50 << 0 << 1;
    }
    void asksAhead()
    {
        QFETCH(QString, kinds);
        QFETCH(int, total);
        QFETCH(int, stored);
        QFETCH(int, tops);
        FakePop3Server server;
        server.splitMs = 3;
        server.uidl = false;
        for (int i = 0; i < kinds.size(); ++i)
            server.add("u" + QByteArray::number(i + 1), fakeMessage(kinds.at(i), i + 1));
        const MailBox box = fakeBox(server.port(), true);
        const QString profile = newProfile(box, total, kLast);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        RecordingObserver obs;
        QSet<int> marked;
        QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::Normal);
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(MessageNames(FolderDir(profile, box.name, QStringLiteral("Inbox"))).size(), stored);
        QVERIFY2(server.repeated(QStringLiteral("TOP ")).isEmpty(), qPrintable(server.repeated(QStringLiteral("TOP ")).join(", ")));
        int allTops = 0;
        for (const QString& c : server.commands)
            allTops += c.startsWith(QLatin1String("TOP ")) ? 1 : 0;
        if (tops >= 0)
            QCOMPARE(allTops, tops);
        const int loop = server.firstIndex(QStringLiteral("LIST "));
        if (loop >= 0) {
            QStringList alone;
            for (const int at : server.idleAt())
                if (at > loop && at < server.firstIndex(QStringLiteral("QUIT")))
                    alone << server.session().value(at);
            QVERIFY2(alone.isEmpty(), qPrintable(alone.join(", ")));
        }
    }

    // The UIDL record against a real server: it decides what is new whatever
    // Total and LastDT say, a first run lets the old rule decide and records
    // what that counted old, and ids no longer on the server leave it.
    void uidlRecord_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("recorded"); // per message: "s" recorded, "." not; empty: no record yet
        QTest::addColumn<bool>("gone");        // the record names a message the server no longer has
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("first run with UIDL: Total and LastDT decide")
            << "ooonn" << 3 << "" << false << QStringList{"m4", "m5"};
        QTest::newRow("the record decides, not Total") << "nnnnn" << 5 << "ss.s." << false
                                                       << QStringList{"m3", "m5"};
        QTest::newRow("ids no longer on the server are dropped") << "nn" << 0 << "s." << true << QStringList{"m2"};
    }
    void uidlRecord()
    {
        m_pop.need();
        QFETCH(QString, kinds);
        QFETCH(int, total);
        QFETCH(QString, recorded);
        QFETCH(bool, gone);
        QFETCH(QStringList, stored);
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox(kinds)), true);
        const QString profile = newProfile(box, total, kLast);
        const QString accountDir = AccountDir(profile, box.name);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
        QHash<int, QByteArray> ids;
        int count = 0;
        QVERIFY(client.connectToServer() && client.stat(&count) && client.uidlListing(&ids));
        client.disconnectFromServer();
        QCOMPARE(ids.size(), kinds.size());
        if (!recorded.isEmpty()) {
            QList<QByteArray> r;
            for (int k = 1; k <= recorded.size(); ++k)
                if (recorded.at(k - 1) == u's')
                    r << ids.value(k);
            if (gone)
                r << "no-longer-there";
            QVERIFY(WriteUidlRecord(accountDir, r));
        }
        for (int run = 0; run < 2; ++run) {
            RecordingObserver obs;
            QSet<int> marked;
            QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::Normal);
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
            QCOMPARE(storedSubjects(FolderDir(profile, box.name, QStringLiteral("Inbox"))), stored);
        }
        const UidlRecord after = ReadUidlRecord(accountDir);
        QVERIFY(after.exists);
        QCOMPARE(after.seen, QSet<QByteArray>(ids.cbegin(), ids.cend()));
        QVERIFY(!QFile::exists(StoredUidlsPath(accountDir)));
        // Quick Mail counts by the record as well: a Total that says otherwise does not matter.
        WriteMailStats(accountDir, {0, {}});
        int fresh = -1;
        QVERIFY(QuickMailCount(client, box, profile, &fresh));
        QCOMPARE(fresh, 0);
    }

    // mirelo-cli fetch killed at several moments, once while a large attachment
    // is written, then one whole run: every message on the server is in the
    // Inbox once, and each listed message is whole.
    void killedFetchCompletesLater()
    {
        m_pop.need();
        constexpr int kCount = 180;
        const int attachmentSize = 4 * 1024 * 1024;
        QList<QByteArray> box;
        QHash<QString, int> sizes; // subject -> attachment size
        for (int i = 1; i <= kCount; ++i) {
            const QString subject = QStringLiteral("k%1").arg(i);
            if (i % 45 != 20) {
                box << testMessage(subject, kNew);
                continue;
            }
            const QByteArray data(attachmentSize, char('a' + i % 26));
            QByteArray base64;
            const QByteArray encoded = data.toBase64();
            for (qsizetype at = 0; at < encoded.size(); at += 76)
                base64 += encoded.mid(at, 76) + '\n';
            box << "From: Ann <ann@example.org>\nSubject: " + subject.toUtf8() + "\nDate: Wed, 20 Nov 2024 09:00:00 +0000\n"
                       "Message-ID: <" + subject.toUtf8() + "@example.org>\nMIME-Version: 1.0\n"
                       "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nSee it.\n--b\n"
                       "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                       "Content-Disposition: attachment; filename=\"big.bin\"\n\n"
                + base64 + "--b--\n";
            sizes.insert(subject, attachmentSize);
        }
        const MailBox server = dovecotBox(m_pop.dovecot.addMailbox(box), true);
        const QString profile = m_pop.dir.path() + QStringLiteral("/kill-profile");
        QDir().mkpath(profile);
        testutil::writeFile(profile + QStringLiteral("/config"), "[Options]\nCAFile=" + m_pop.pki.caFile.toUtf8() + "\n");
        cliAccount(profile, QStringLiteral("Acc"), server, kPassword, false);
        if (QTest::currentTestFailed())
            return;
        const QString inbox = FolderDir(profile + u'/', QStringLiteral("Acc"), QStringLiteral("Inbox"));

        // Kill when the Inbox holds this many header files, or (-1) while an attachment is written.
        for (const int at : {5, -1, 50, 100, -1, 150}) {
            if (at >= 0)
                QVERIFY(MessageNames(inbox).size() < at);
            QProcess p;
            p.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                    {QStringLiteral("--profile"), profile, QStringLiteral("fetch")});
            QVERIFY(p.waitForStarted());
            // Only a guard against a run that never gets there; the kill waits for the moment itself.
            QDeadlineTimer deadline(120000);
            const auto bigFiles = [&] { return QDir(inbox).entryList({QStringLiteral("*big*")}, QDir::Files).size(); };
            const qsizetype before = bigFiles();
            bool reached = false;
            while (p.state() == QProcess::Running && !deadline.hasExpired()) {
                // A new attachment file is there: it is being written now.
                reached = at >= 0 ? MessageNames(inbox).size() >= at : bigFiles() > before;
                if (reached)
                    break;
                QThread::msleep(1);
            }
            // The kill must fall into a run: one that had ended, or never got there, tests nothing.
            QVERIFY2(reached, qPrintable(QStringLiteral("the run never reached the moment to kill it (%1)").arg(at)));
            QVERIFY2(p.state() == QProcess::Running, qPrintable(QStringLiteral("the run had ended before the kill (%1)").arg(at)));
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished();
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            QVERIFY2(MessageNames(inbox).size() < kCount, "a killed run had stored every message");
        }
        const CliResult r = cli(profile, {QStringLiteral("fetch")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList expected;
        for (int i = 1; i <= kCount; ++i)
            expected << QStringLiteral("k%1").arg(i);
        expected.sort();
        QCOMPARE(storedSubjects(inbox), expected);
        QVERIFY2(strayFiles(inbox).isEmpty(), qPrintable(strayFiles(inbox).join(' ')));
        for (const MessageRow& row : ListFolder(inbox)) {
            MailMessage m;
            QString error;
            QVERIFY2(AssembleStoredMessage(m, inbox, row.fileName.chopped(4), AssemblyPurpose::SaveOrShow, &error), qPrintable(error));
            const int want = sizes.value(row.texts[0], -1);
            if (want >= 0) {
                QCOMPARE(m.attachments().size(), 1);
                QVERIFY2(m.attachments().first().data.size() == want, qPrintable(row.texts[0]));
            }
        }
    }

    // A failed write to disk, or notes of stored messages that cannot be kept,
    // end the run before QUIT: nothing is deleted on the server.
    void diskFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("the early sync fails") << "early sync" << "to disk";
        QTest::newRow("the sync before QUIT fails") << "final sync" << "to disk";
        QTest::newRow("the stored list cannot be opened") << "open" << "mailstats.uidl.stored";
        QTest::newRow("the stored list cannot be written") << "write" << "mailstats.uidl.stored";
    }
    void diskFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        FakePop3Server server;
        const bool big = fault == u"early sync";
        for (int i = 1; i <= 3; ++i) {
            QByteArray m = fakeMessage(u'n', i);
            if (big) // past the early sync's batch of 4 MB by the second message
                m += (QByteArray(99, 'x') + '\n').repeated(25 * 1024);
            server.add("u" + QByteArray::number(i), m);
        }
        const MailBox box = fakeBox(server.port(), false);
        const QString profile = newProfile(box, 0, {});
        const QString journal = StoredUidlsPath(AccountDir(profile, box.name));
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        RecordingObserver obs;
        // Once the record is read: the list of stored ids fails from here on.
        obs.onStatus = [&](const QString& text) {
            if (text != sGetting)
                return;
            if (fault == u"open")
                QDir().mkpath(journal);
            else if (fault == u"write")
                QFile::link(QStringLiteral("/dev/full"), journal);
        };
        g_syncFailures = fault.endsWith(QLatin1String("sync")) ? 1 : 0;
        g_syncFailedOffMain = false;
        QSet<int> marked;
        const RunEnd end = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end;
        client.close();
        QFile::remove(journal);
        QDir().rmdir(journal);
        QCOMPARE(g_syncFailures.load(), 0);
        QCOMPARE(g_syncFailedOffMain.load(), big);
        QCOMPARE(end, RunEnd::Failed);
        QCOMPARE(obs.errors.size(), 1);
        QVERIFY2(obs.errors.first().contains(error), qPrintable(obs.errors.first()));
        QCOMPARE(server.count(QStringLiteral("QUIT")), 0);
        QCOMPARE(server.mailbox.size(), 3);
    }

    void countdown_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("passed");
        QTest::addColumn<QString>("text");
        QTest::newRow("one second in") << 120 << 1 << "0:01:59";
        QTest::newRow("due") << 120 << 120 << "0:00:00";
        QTest::newRow("overdue") << 120 << 500 << "0:00:00";
        QTest::newRow("over an hour") << 3700 << 1 << "1:01:39";
        QTest::newRow("clock set back") << 120 << -30 << "0:01:30";
    }
    void countdown()
    {
        QFETCH(int, interval);
        QFETCH(int, passed);
        QFETCH(QString, text);
        const QDateTime last = QDateTime::currentDateTime();
        QCOMPARE(QuickMailCountdownText(QuickMailRemaining(interval, last, last.addSecs(passed))), text);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("end");          // RunEnd
        QTest::addColumn<int>("storedCount");
        QTest::addColumn<bool>("statsWritten");
        QTest::addColumn<QString>("error");    // part of the error box; empty: none
        const QStringList run = fakeRun();
        const auto at = [&run](const QString& cmd, const QStringList& fault) {
            // The first occurrence of cmd, or the second with "2:" in front.
            if (cmd.startsWith(u'2')) {
                const qsizetype first = run.indexOf("C: " + cmd.mid(2));
                const qsizetype second = run.indexOf("C: " + cmd.mid(2), first + 1);
                return run.mid(0, second + 1) + fault;
            }
            return cutAt(run, cmd, fault);
        };
        QTest::newRow("whole run") << run << int(RunEnd::Normal) << 1 << true << "";
        QTest::newRow("STAT -ERR") << at("STAT", {"S: -ERR busy"}) << int(RunEnd::Failed) << 0 << false << "STAT";
        QTest::newRow("TOP -ERR in the scan") << at("TOP 1 0", {"S: -ERR no"}) << int(RunEnd::Failed) << 0 << false
                                              << "TOP 1 0";
        QTest::newRow("LIST n -ERR") << at("LIST 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 0 << false << "LIST 1";
        QTest::newRow("RETR -ERR") << at("RETR 1", {"S: -ERR gone", "C: QUIT", "S: +OK"}) << int(RunEnd::Incomplete) << 0
                                   << true << "Unknown message part type";
        QTest::newRow("connection cut in RETR") << at("RETR 1", {"S: +OK", "S: Subject: fake", "X: close"})
                                                << int(RunEnd::Failed) << 0 << false << "RETR 1";
        QTest::newRow("DELE -ERR keeps what was stored") << at("DELE 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 1
                                                        << false << "DELE 1";
        QStringList zero = at("LIST 1", {"S: +OK 1 0", "C: LIST 1", "S: +OK 1 0", "C: LIST 1", "S: +OK 1 0"});
        zero += run.mid(run.indexOf("C: LIST 1") + 2);
        QTest::newRow("LIST n answering 0") << zero << int(RunEnd::Normal) << 1 << true << "";
        // The server takes commands ahead: LIST 1 and RETR 1 go out together
        // (the header is known from the scan).
        const QStringList piped = fakeRun(kPipelining);
        const QStringList ahead = cutAt(piped, "LIST 1", {"C: RETR 1"});
        const QStringList retrReply = QStringList{"S: +OK"} + kHeader + QStringList{"S: Hello.", "S: ."};
        QTest::newRow("ahead: whole run") << piped << int(RunEnd::Normal) << 1 << true << "";
        QTest::newRow("ahead: LIST n -ERR, RETR on its way")
            << ahead + QStringList{"S: -ERR no"} + retrReply << int(RunEnd::Failed) << 0 << false << "LIST 1";
        QTest::newRow("ahead: RETR -ERR")
            << ahead + QStringList{"S: +OK 1 120", "S: -ERR gone", "C: QUIT", "S: +OK"} << int(RunEnd::Incomplete) << 0
            << true << "Unknown message part type";
        QTest::newRow("ahead: connection cut in RETR")
            << ahead + QStringList{"S: +OK 1 120", "S: +OK", "S: Subject: fake", "X: close"} << int(RunEnd::Failed)
            << 0 << false << "RETR 1";
        QTest::newRow("ahead: DELE -ERR keeps what was stored")
            << cutAt(piped, "DELE 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 1 << false << "DELE 1";
        // Asked again, LIST 1 goes out before the answer sent ahead is read.
        QStringList zeroAhead = ahead + QStringList{"S: +OK 1 0"} + retrReply;
        zeroAhead << "C: LIST 1" << "S: +OK 1 0" << "C: LIST 1" << "S: +OK 1 0" << "C: RETR 1" << retrReply
                  << "C: DELE 1" << "S: +OK" << "C: QUIT" << "S: +OK bye";
        QTest::newRow("ahead: LIST n answering 0") << zeroAhead << int(RunEnd::Normal) << 1 << true << "";
        // A LIST n answer naming another message: the answers are out of step.
        QTest::newRow("ahead: LIST answer of another message")
            << ahead + QStringList{"S: +OK 2 120"} + retrReply << int(RunEnd::Failed) << 0 << false << "out of step";
        QTest::newRow("stall in RETR ended by stop") << at("RETR 1", {"S: +OK", "S: Subject: fake", "X: stall"})
                                                     << int(RunEnd::Stopped) << 0 << false << "";
    }
    void failures()
    {
        QFETCH(QStringList, script);
        QFETCH(int, end);
        QFETCH(int, storedCount);
        QFETCH(bool, statsWritten);
        QFETCH(QString, error);
        ScriptedServer server(script);
        MailBox box;
        box.name = QStringLiteral("Fake");
        box.pop3server = QStringLiteral("127.0.0.1");
        box.pop3port = server.port();
        box.pop3user = QStringLiteral("ann");
        box.pop3pass = kPassword;
        box.pop3keeponsrv = false;
        const QString profile = newProfile(box, 0, {});
        const QString statsFile = MailStatsPath(AccountDir(profile, box.name));
        QFile::remove(statsFile);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        client.setStepTimeout(0);
        RecordingObserver obs;
        server.onStall = [&] {
            obs.stopped = true;
            client.close();
        };
        QSet<int> marked;
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs);
        client.close();
        QCOMPARE(int(r.end), end);
        QCOMPARE(MessageNames(inbox).size(), storedCount);
        QVERIFY(strayFiles(inbox).isEmpty());
        QCOMPARE(QFile::exists(statsFile), statsWritten);
        QVERIFY(marked.isEmpty());
        if (error.isEmpty()) {
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        } else {
            QCOMPARE(obs.errors.size(), 1);
            QVERIFY2(obs.errors[0].contains(error), qPrintable(obs.errors[0]));
            QVERIFY(!obs.errors[0].contains(kPassword));
        }
        if (QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("LIST n answering 0"))) {
            MailMessage m;
            QVERIFY(m.loadHeaders(inbox + MessageNames(inbox).first() + QStringLiteral(".msg")));
            QVERIFY(m.field(QStringLiteral("Size")).toInt() > 0); // the message's own size stands in
        }
        if (end == int(RunEnd::Normal) || end == int(RunEnd::Incomplete) || end == int(RunEnd::Failed))
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestReceiveRun)
#include "test_receiverun.moc"
