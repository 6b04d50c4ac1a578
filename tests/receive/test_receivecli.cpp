// mirelo-cli fetch and check against a real Dovecot and the fake server: what
// the command line says, its exit status, and runs killed at any moment.
#include "FakePop3Server.h"
#include "ReceiveRunFixture.h"
#include "TestUtil.h"

#include "lang/Lang.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace receivetest;

class TestReceiveCli : public ReceiveRunFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startServers(); }
    void cleanupTestCase() { stopServers(); }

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
                QByteArray bytes; // the assembled attachment refers to its stored file
                QVERIFY(AttachmentBytes(m.attachments().first(), &bytes, &error));
                QVERIFY2(bytes.size() == want, qPrintable(row.texts[0]));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestReceiveCli)
#include "test_receivecli.moc"
