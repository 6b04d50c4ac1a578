// The receive run against a real Dovecot: which messages are new (Total,
// LastDT, the UIDL record), statistics, deletion on the server, marked
// messages, TLS, Quick Mail. Faults of a server are in test_receivefaults.cpp,
// mirelo-cli fetch and check in test_receivecli.cpp.
#include "ReceiveRunFixture.h"
#include "TestUtil.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "receive/QuickMail.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace receivetest;

// The tests put messages into a new mailbox of a shared server, make a profile with a chosen Total
// and LastDT, run the receive code and compare the Inbox, the statistics and what the server still
// holds. In the strings of kinds each letter is one message, numbered from 1, with the subject m1,
// m2 and so on.
class TestReceiveRun : public ReceiveRunFixture
{
    Q_OBJECT

private Q_SLOTS:
    // The servers are started once for all tests, which stay apart by adding a mailbox of their
    // own. Only countdown() does without a server.
    void initTestCase() { startServers(); }
    void cleanupTestCase() { stopServers(); }

    void newOnlyRun_data()
    {
        // Total is the number of messages counted after the last run. Messages beyond it are
        // candidates for new ones, and their Date against LastDT decides the doubtful cases.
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
        // Eight messages with 5 counted before: m6 to m8 are new, and Total becomes 8.
        QTest::newRow("Total 5 of 8, back scan") << "ooooonnn" << 5 << true << QStringList{"m6", "m7", "m8"} << 8
                                                 << true << 8;
        // Total is larger than the mailbox, so messages were removed elsewhere and the count says
        // nothing. The dates then find m4 and m5, and Total is set to 5.
        QTest::newRow("Total 8 of 5, counted by date") << "ooonn" << 8 << true << QStringList{"m4", "m5"} << 5
                                                       << true << 5;
        // Total stays at 5 although only three messages are there, and LastDT does not move: a run
        // that finds nothing new by date leaves the file as it was.
        QTest::newRow("nothing new by date writes no statistics") << "ooo" << 5 << true << none << 5 << false << 3;
        // m5 has no Date to judge by. It lies beyond Total and among new mail, so it is stored
        // with the others.
        QTest::newRow("message without a Date between the scans")
            << "oonn-n" << 2 << true << QStringList{"m3", "m4", "m5", "m6"} << 6 << true << 6;
        // m3 lies beyond Total 2, but its Date is old, so it is not stored. It is counted all the
        // same: Total becomes 5.
        QTest::newRow("old Date in the visited range stays") << "ooonn" << 2 << true << QStringList{"m4", "m5"} << 5
                                                             << true << 5;
        // m2 and m4 are stored and deleted. m3 lies between them with an old Date and has to stay,
        // as does m1, which makes both Total and the server's count 2.
        QTest::newRow("not kept: only the stored ones deleted") << "onon" << 1 << false
                                                               << QStringList{"m2", "m4"} << 2 << true << 2;
        // Without mail the first run does not create the statistics file.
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
        // The second of slack lets a LastDT saved without its fraction of a second still count as
        // moved.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs);
        // Checked before the end of the run, so that a failure prints the text of the error and
        // not just a differing end.
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(r.end, RunEnd::Normal);
        QVERIFY(obs.wasFinished);
        QVERIFY(!client.isConnected());
        QVERIFY(marked.isEmpty());
        QCOMPARE(storedSubjects(inbox), stored);
        QCOMPARE(r.storedNames.size(), stored.size());
        QVERIFY(strayFiles(inbox).isEmpty());
        // A stored message is at least two files, the header and the text, and has to start out as
        // unread.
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
            // Compared with the expectation in both directions: LastDT has to move after new mail
            // and has to stay when there was none.
            QCOMPARE(s.lastDT >= before, lastMoved);
        }
        // The server is asked itself, so the deletions are proven there and not only in the
        // client's own count.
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
        // The same client object serves both runs, so it has to be able to connect again after a
        // finished session.
        for (int run = 0; run < 2; ++run) {
            RecordingObserver obs;
            QSet<int> marked;
            QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::Normal);
            // The status text is asked for in the second run only; the first one still has m2 and
            // m3 to fetch.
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
        // Two megabytes without a line break, many times the length of an ordinary mail line.
        constexpr int kLine = 2 * 1024 * 1024;
        QList<QByteArray> messages = mailbox("nnn");
        // The bytes that have to be found in one piece in a stored file at the end.
        QByteArray expected;
        const QByteArray head = "From: Ann <ann@example.org>\nSubject: m2\nDate: Wed, 20 Nov 2024 09:00:00 +0000\n"
                                "Message-ID: <m2@example.org>\nMIME-Version: 1.0\n";
        if (html) {
            // The searched part includes the paragraph tags, so text missing at either end of the
            // long line is noticed.
            expected = "<p>" + QByteArray(kLine, 'h') + "</p>";
            messages[1] = head + "Content-Type: text/html; charset=us-ascii\n\n<html><body>" + expected
                + "</body></html>\n";
        } else {
            // Base64 turns 3 bytes into 4 characters, so 1,572,864 bytes give exactly 2,097,152
            // characters, the length of kLine. toBase64() puts no line breaks in.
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
        // The second run must store nothing, whether the messages are still on the server or
        // already deleted. A long line that upset the end of the first run would show here.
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
        // The message is found by its subject, because the names of the files are given only when
        // it is stored.
        for (const MessageRow& row : ListFolder(inbox)) {
            if (row.texts[0] != u"m2")
                continue;
            // Cuts off the four characters of ".msg" to get the name that the message's files
            // share.
            const QString name = row.fileName.chopped(4);
            for (const QString& file : MessageFiles(inbox, name))
                found = found || testutil::readFile(inbox + file).contains(expected);
        }
        QVERIFY(found);
    }

    // With marked messages neither Total nor the dates count: all ten are old, and still exactly
    // the two marked ones are fetched, then deleted because the mail is not kept.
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
        // Each message passed over is named in a status text with its own number.
        for (int m : {1, 3, 4, 6, 7, 8, 9, 10})
            QVERIFY2(obs.statuses.contains(FormatMsg(sNoMarked, {qint64(m)})), qPrintable(QString::number(m)));
        QCOMPARE(ReadMailStats(AccountDir(profile, box.name)).total, 8); // what is left
        QCOMPARE(m_pop.serverCount(box), 8); // the two stored ones were deleted
    }

    // The certificate is from the known authority but made out to another host name, so the
    // refusal can only come from comparing the names. It has to happen before a login, and the one
    // error box must give the reason without the password.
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
        // The profile started without statistics, and a failed connection must not create them.
        QVERIFY(!QFile::exists(MailStatsPath(AccountDir(profile, box.name))));
    }

    // All nine messages are old by date, so the answer comes from the count: 9 - 7 = 2. The
    // connection has to be closed after a success and after a refused login alike.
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
        // Only the return value is checked for the wrong password; the count in fresh is not
        // looked at again.
        MailBox wrong = box;
        wrong.pop3pass = QStringLiteral("nope");
        client.setSettings(SetPop3Account(wrong, m_pop.pki.caFile));
        QVERIFY(!QuickMailCount(client, wrong, profile, &fresh));
        QVERIFY(!client.isConnected());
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
        // Total 5 of 5 would mean nothing new. The record lacks the third and the fifth id, so m3
        // and m5 are fetched.
        QTest::newRow("the record decides, not Total") << "nnnnn" << 5 << "ss.s." << false
                                                       << QStringList{"m3", "m5"};
        // Total 0 would make both messages new, but the first id is recorded, so only m2 is
        // stored.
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
        // The server gives out the ids, so a session of its own asks for them first; the record
        // can then be written with ids that really match.
        QHash<int, QByteArray> ids;
        int count = 0;
        QVERIFY(client.connectToServer() && client.stat(&count) && client.uidlListing(&ids));
        client.disconnectFromServer();
        QCOMPARE(ids.size(), kinds.size());
        if (!recorded.isEmpty()) {
            QList<QByteArray> r;
            // Messages are numbered from 1, the characters of the string from 0: for "ss.s." the
            // ids of messages 1, 2 and 4 go into the record.
            for (int k = 1; k <= recorded.size(); ++k)
                if (recorded.at(k - 1) == u's')
                    r << ids.value(k);
            if (gone)
                r << "no-longer-there";
            QVERIFY(WriteUidlRecord(accountDir, r));
        }
        // The second run has to leave the Inbox as it is, which shows that the first one recorded
        // what it stored.
        for (int run = 0; run < 2; ++run) {
            RecordingObserver obs;
            QSet<int> marked;
            QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::Normal);
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
            QCOMPARE(storedSubjects(FolderDir(profile, box.name, QStringLiteral("Inbox"))), stored);
        }
        const UidlRecord after = ReadUidlRecord(accountDir);
        QVERIFY(after.exists);
        // Exactly the ids on the server: those stored, those known before and those counted old
        // are in it, and the one no longer there has gone.
        QCOMPARE(after.seen, QSet<QByteArray>(ids.cbegin(), ids.cend()));
        // The separate list of stored ids is needed only until the record is written, so a run
        // that ended well leaves none behind.
        QVERIFY(!QFile::exists(StoredUidlsPath(accountDir)));
        // Quick Mail counts by the record as well: a Total that says otherwise does not matter.
        WriteMailStats(accountDir, {0, {}});
        // Starts at -1, so that a call which returned true without setting the count would be
        // noticed.
        int fresh = -1;
        QVERIFY(QuickMailCount(client, box, profile, &fresh));
        QCOMPARE(fresh, 0);
    }

    // The remaining time is the interval less the time passed, and not below zero: 120 - 500 shows
    // as 0:00:00. In the row of over an hour 3700 - 1 = 3699 seconds are 1 hour, 1 minute and 39
    // seconds.
    void countdown_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("passed");
        QTest::addColumn<QString>("text");
        QTest::newRow("one second in") << 120 << 1 << "0:01:59";
        QTest::newRow("due") << 120 << 120 << "0:00:00";
        QTest::newRow("overdue") << 120 << 500 << "0:00:00";
        QTest::newRow("over an hour") << 3700 << 1 << "1:01:39";
        // A last check that seems to lie 30 seconds in the future counts as 30 seconds passed: 120
        // - 30 = 90, not 150. A clock set back thus does not make the wait longer than the
        // interval.
        QTest::newRow("clock set back") << 120 << -30 << "0:01:30";
    }
    void countdown()
    {
        QFETCH(int, interval);
        QFETCH(int, passed);
        QFETCH(QString, text);
        // Both times are handed in, so the result does not depend on how long the test itself
        // takes.
        const QDateTime last = QDateTime::currentDateTime();
        QCOMPARE(QuickMailCountdownText(QuickMailRemaining(interval, last, last.addSecs(passed))), text);
    }
};

QTEST_GUILESS_MAIN(TestReceiveRun)
#include "test_receiverun.moc"
