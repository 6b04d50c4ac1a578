// The receive run against a real Dovecot (which messages are new, statistics,
// deletion on the server, TLS) and against a scripted fake server for the
// failures a real server does not produce.
#include "ReceiveTestUtil.h"
#include "TestUtil.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "receive/QuickMail.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace receivetest;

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

// A whole run over one new message (Total 0, no LastDT) that is not kept.
QStringList fakeRun(const QStringList& capa = kNoCapa)
{
    QStringList s{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: +OK in"};
    s << capa << "C: STAT" << "S: +OK 1 120" << "C: LIST" << "S: +OK" << "S: 1 120" << "S: ." << "C: TOP 1 0" << "S: +OK";
    s << kHeader << "S: ." << "C: LIST 1" << "S: +OK 1 120" << "C: TOP 1 0" << "S: +OK" << kHeader << "S: ."
      << "C: RETR 1" << "S: +OK" << kHeader << "S: Hello." << "S: ." << "C: DELE 1" << "S: +OK" << "C: QUIT"
      << "S: +OK bye";
    return s;
}

} // namespace

class TestReceiveRun : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestPki m_pki;
    DovecotServer m_dovecot;
    QString m_serverError;
    int m_profiles = 0;

    void needDovecot()
    {
        if (::geteuid() != 0)
            QSKIP("the Dovecot tests run as root, as on CI");
        if (!m_serverError.isEmpty())
            QFAIL(qPrintable(m_serverError));
    }

    // A fresh profile with one account folder; Total < 0 leaves mailstats.ini out.
    QString newProfile(const MailBox& box, int total, const QDateTime& last)
    {
        const QString profile = m_dir.path() + QStringLiteral("/profile%1/").arg(++m_profiles);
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
        b.pop3port = tls ? m_dovecot.pop3sPort : m_dovecot.pop3Port;
        b.pop3ssl = tls;
        b.pop3user = user;
        b.pop3pass = kPassword;
        b.pop3keeponsrv = keep;
        return b;
    }

    int serverCount(const MailBox& box)
    {
        Pop3Client c;
        c.setSettings(SetPop3Account(box, m_pki.caFile));
        int count = -1;
        if (!c.connectToServer() || !c.stat(&count))
            count = -1;
        c.disconnectFromServer();
        return count;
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
        if (!p.waitForFinished(60000))
            p.kill();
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
        QVERIFY(m_dir.isValid());
        ResetMessageStrings();
        QString error;
        if (!m_pki.create(m_dir.path(), &error)) {
            m_serverError = error;
            return;
        }
        if (::geteuid() == 0 && !m_dovecot.start(m_dir.path(), m_pki, kPassword, DovecotServer::Users::Any, &error))
            m_serverError = QStringLiteral("Dovecot did not start: ") + error;
    }
    void cleanupTestCase() { m_dovecot.stop(); }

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
        QTest::newRow("nothing new by date") << "ooo" << 5 << true << none << 5 << true << 3;
        QTest::newRow("message without a Date between the scans")
            << "oonn-n" << 2 << true << QStringList{"m3", "m4", "m5", "m6"} << 6 << true << 6;
        QTest::newRow("old Date in the visited range stays") << "ooonn" << 2 << true << QStringList{"m4", "m5"} << 5
                                                             << true << 5;
        QTest::newRow("not kept: only the stored ones deleted") << "onon" << 1 << false
                                                               << QStringList{"m2", "m4"} << 4 << true << 2;
        QTest::newRow("empty mailbox") << "" << -1 << false << none << -1 << false << 0;
    }
    void newOnlyRun()
    {
        needDovecot();
        QFETCH(QString, kinds);
        QFETCH(int, total);
        QFETCH(bool, keep);
        QFETCH(QStringList, stored);
        QFETCH(int, totalAfter);
        QFETCH(bool, lastMoved);
        QFETCH(int, onServer);
        const MailBox box = dovecotBox(m_dovecot.addMailbox(mailbox(kinds)), keep);
        const QString profile = newProfile(box, total, kLast);
        const QString accountDir = AccountDir(profile, box.name);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));

        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pki.caFile));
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
        QCOMPARE(serverCount(box), onServer);
    }

    // The second run over the same mailbox finds nothing new.
    void secondRunFindsNothing()
    {
        needDovecot();
        const MailBox box = dovecotBox(m_dovecot.addMailbox(mailbox("onn")), true);
        const QString profile = newProfile(box, 1, kLast);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pki.caFile));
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

    void markedMode()
    {
        needDovecot();
        const MailBox box = dovecotBox(m_dovecot.addMailbox(mailbox("oooooooooo")), false, true);
        const QString profile = newProfile(box, 7, kLast);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pki.caFile));
        RecordingObserver obs;
        QSet<int> marked{2, 5};
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::Marked, marked, obs);
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(r.end, RunEnd::Normal);
        QCOMPARE(storedSubjects(FolderDir(profile, box.name, QStringLiteral("Inbox"))), (QStringList{"m2", "m5"}));
        QCOMPARE(obs.shownNew, 2);
        for (int m : {1, 3, 4, 6, 7, 8, 9, 10})
            QVERIFY2(obs.statuses.contains(FormatMsg(sNoMarked, {qint64(m)})), qPrintable(QString::number(m)));
        QCOMPARE(ReadMailStats(AccountDir(profile, box.name)).total, 10);
        QCOMPARE(serverCount(box), 8); // the two stored ones were deleted
    }

    void tlsForAnotherHostIsRefused()
    {
        needDovecot();
        MailBox box = dovecotBox(m_dovecot.addMailbox(mailbox("n")), true, true);
        box.pop3server = QStringLiteral("127.0.0.1"); // the certificate names "localhost"
        const QString profile = newProfile(box, -1, {});
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pki.caFile));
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
        needDovecot();
        const MailBox box = dovecotBox(m_dovecot.addMailbox(mailbox("ooooooooo")), true);
        const QString profile = newProfile(box, 7, kLast);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, m_pki.caFile));
        int fresh = 0;
        QVERIFY(QuickMailCount(client, box, profile, &fresh));
        QCOMPARE(fresh, 2);
        QVERIFY(!client.isConnected());
        MailBox wrong = box;
        wrong.pop3pass = QStringLiteral("nope");
        client.setSettings(SetPop3Account(wrong, m_pki.caFile));
        QVERIFY(!QuickMailCount(client, wrong, profile, &fresh));
        QVERIFY(!client.isConnected());
    }

    void cliFetchAndCheck()
    {
        needDovecot();
        const QString profile = m_dir.path() + QStringLiteral("/cli-profile");
        QDir().mkpath(profile);
        testutil::writeFile(profile + QStringLiteral("/config"),
                            "[Options]\nCAFile=" + m_pki.caFile.toUtf8() + "\n");
        const MailBox one = dovecotBox(m_dovecot.addMailbox(mailbox("nn")), true, true);
        const MailBox two = dovecotBox(m_dovecot.addMailbox(mailbox("n")), true);
        cliAccount(profile, QStringLiteral("One"), one, kPassword, true);
        cliAccount(profile, QStringLiteral("Two"), two, kPassword, false);
        cliAccount(profile, QStringLiteral("Bad"), two, QStringLiteral("wrong-secret"), true);
        if (QTest::currentTestFailed())
            return;

        CliResult r = cli(profile, {QStringLiteral("check")});
        QCOMPARE(r.code, 0);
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
        QTest::newRow("RETR -ERR") << at("RETR 1", {"S: -ERR gone", "C: QUIT", "S: +OK"}) << int(RunEnd::Normal) << 0
                                   << true << "Unknown message part type";
        QTest::newRow("connection cut in RETR") << at("RETR 1", {"S: +OK", "S: Subject: fake", "X: close"})
                                                << int(RunEnd::Failed) << 0 << false << "RETR 1";
        QTest::newRow("DELE -ERR keeps what was stored") << at("DELE 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 1
                                                        << false << "DELE 1";
        QStringList zero = at("LIST 1", {"S: +OK 1 0", "C: LIST 1", "S: +OK 1 0", "C: LIST 1", "S: +OK 1 0"});
        zero += run.mid(run.indexOf("C: LIST 1") + 2);
        QTest::newRow("LIST n answering 0") << zero << int(RunEnd::Normal) << 1 << true << "";
        // The server takes commands ahead: LIST 1, TOP 1 0 and RETR 1 go out together.
        const QStringList piped = fakeRun(kPipelining);
        const QStringList ahead = cutAt(piped, "LIST 1", {"C: TOP 1 0", "C: RETR 1"});
        const QStringList retrReply = QStringList{"S: +OK"} + kHeader + QStringList{"S: Hello.", "S: ."};
        const QStringList topReply = QStringList{"S: +OK"} + kHeader + QStringList{"S: ."};
        QTest::newRow("ahead: whole run") << piped << int(RunEnd::Normal) << 1 << true << "";
        QTest::newRow("ahead: LIST n -ERR, TOP and RETR on their way")
            << ahead + QStringList{"S: -ERR no"} + topReply + retrReply << int(RunEnd::Failed) << 0 << false
            << "LIST 1";
        QTest::newRow("ahead: RETR -ERR")
            << ahead + QStringList{"S: +OK 1 120"} + topReply + QStringList{"S: -ERR gone", "C: QUIT", "S: +OK"}
            << int(RunEnd::Normal) << 0 << true << "Unknown message part type";
        QTest::newRow("ahead: connection cut in RETR")
            << ahead + QStringList{"S: +OK 1 120"} + topReply + QStringList{"S: +OK", "S: Subject: fake", "X: close"}
            << int(RunEnd::Failed) << 0 << false << "RETR 1";
        QTest::newRow("ahead: DELE -ERR keeps what was stored")
            << cutAt(piped, "DELE 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 1 << false << "DELE 1";
        // Asked again, LIST 1 first reads the answers sent ahead of it.
        QStringList zeroAhead = ahead + QStringList{"S: +OK 1 0"} + topReply + retrReply;
        zeroAhead << "C: LIST 1" << "S: +OK 1 0" << "C: LIST 1" << "S: +OK 1 0" << "C: TOP 1 0" << topReply
                  << "C: RETR 1" << retrReply << "C: DELE 1" << "S: +OK" << "C: QUIT" << "S: +OK bye";
        QTest::newRow("ahead: LIST n answering 0") << zeroAhead << int(RunEnd::Normal) << 1 << true << "";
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
        if (end == int(RunEnd::Normal) || end == int(RunEnd::Failed))
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestReceiveRun)
#include "test_receiverun.moc"
