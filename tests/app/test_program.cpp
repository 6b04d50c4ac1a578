// The real program, started as a user would start it.
#include "GuiTestUtil.h"
#include "TestUtil.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestProgram : public QObject
{
    Q_OBJECT

    static QString program() { return qEnvironmentVariable("MIRELO_BIN_DIR") + "/mirelo"; }

private Q_SLOTS:
    // Starts the program on a profile and waits until it prints `until`.
    static bool startUntil(QProcess& p, const QString& profile, const QByteArray& until, QByteArray* out,
                           const QStringList& more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIRELO_REPORT_SHOWN", "1");
        env.remove("MIRELO_PROFILE");
        p.setProcessEnvironment(env);
        p.start(program(), QStringList{"--profile", profile} + more);
        if (!p.waitForStarted())
            return false;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            *out += p.readAllStandardOutput();
            if (out->contains(until))
                return true;
        }
        return false;
    }

    // The normal shutdown runs on SIGTERM and SIGINT, also while start-up asks
    // its first question.
    void signalRunsTheShutdown_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("atFirstQuestion");
        QTest::newRow("SIGTERM, window shown") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, window shown") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, first-start question up") << int(SIGTERM) << true;
    }
    void signalRunsTheShutdown()
    {
        QFETCH(int, signal);
        QFETCH(bool, atFirstQuestion);
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("p");
        QDir().mkpath(profile);
        if (!atFirstQuestion)
            guitest::writeWorkAccount(profile + "/");
        testutil::writeFile(profile + "/contacts.list", "Ann;ann@example.org;;;;;;\r\n");

        QProcess p;
        QByteArray out;
        QVERIFY(startUntil(p, profile, atFirstQuestion ? "dialog" : "shown", &out));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // What the shutdown writes.
        QCOMPARE(QFile::exists(profile + "/acc.backup.ini"), !atFirstQuestion);
        QVERIFY(testutil::readFile(profile + "/acc.ini").contains(atFirstQuestion ? "cnt=0" : "name=Work"));
        QVERIFY(testutil::readFile(profile + "/config").contains("[Pos]"));
        QCOMPARE(testutil::readFile(profile + "/contacts.list"), QByteArray("Ann;ann@example.org;;;;;;\r\n"));
    }

    // SIGTERM while Quick Mail waits on a server that never answers: the wait
    // ends and the program shuts down as usual.
    void signalEndsAWaitOnASilentServer()
    {
        QTcpServer silent; // the system takes the connection; nobody ever answers it
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("p");
        QDir().mkpath(profile);
        guitest::writeWorkAccount(profile + "/", "pop3server=127.0.0.1\r\npop3port=" + QByteArray::number(silent.serverPort())
                                                     + "\r\npop3user=ann\r\nuseqm=1\r\n");
        testutil::writeFile(profile + "/config", "[Options]\r\nQM_Active=1\r\nQM_Interval=1\r\n");
        QProcess p;
        QByteArray out;
        QVERIFY(startUntil(p, profile, "shown", &out));
        QVERIFY2(silent.waitForNewConnection(30000), "Quick Mail never asked the server");
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        // Quick Mail's own step time-out (120 s) would end it much later.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(testutil::readFile(profile + "/acc.ini").contains("name=Work"));
    }

    // A second program on the profile: a second window brings the first to the
    // front and ends; what would change accounts waits for the window to go.
    void secondProgramOnTheProfile()
    {
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("p");
        QDir().mkpath(profile);
        guitest::writeWorkAccount(profile + "/");
        QProcess first;
        QByteArray out;
        QVERIFY(startUntil(first, profile, "shown", &out));

        QProcess second;
        QByteArray secondOut;
        second.setProcessEnvironment(first.processEnvironment());
        second.start(program(), {"--profile", profile});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.readAllStandardError().contains("brought it to the front"), "no word from the second start");
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("raised"), 10000);

        QProcess cli;
        cli.start(qEnvironmentVariable("MIRELO_BIN_DIR") + "/mirelo-cli", {"--profile", profile, "account-add", "Other"});
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 3);
        cli.start(qEnvironmentVariable("MIRELO_BIN_DIR") + "/mirelo-cli", {"--profile", profile, "accounts"});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(cli.readAllStandardOutput(), QByteArray("0\tWork\n"));

        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        // The window has gone: the profile is free again.
        cli.start(qEnvironmentVariable("MIRELO_BIN_DIR") + "/mirelo-cli", {"--profile", profile, "account-add", "Other"});
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(testutil::readFile(profile + "/acc.ini").contains("name=Other"));
    }

    // What a start asks (a mailto: link, a message file) is done by the window
    // that holds the profile: a second start hands it over, with a file named
    // relative to the second start's own directory.
    void startRequestsReachTheRunningWindow_data()
    {
        QTest::addColumn<bool>("second");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reported");
        const QString eml = testutil::fixture("attachments-same-name.eml");
        QTest::newRow("mailto:, first start") << false << "mailto:a@x.example?subject=Hi%20there"
                                              << "opened mailto:a@x.example?subject=Hi%20there";
        QTest::newRow("mailto:, second start") << true << "mailto:a@x.example?subject=Hi%20there"
                                               << "opened mailto:a@x.example?subject=Hi%20there";
        QTest::newRow("message file, first start") << false << "attachments-same-name.eml" << "opened " + eml;
        QTest::newRow("message file, second start") << true << "attachments-same-name.eml" << "opened " + eml;
        QTest::newRow("missing file, second start") << true << "no-such.eml"
                                                    << "not opened " + QFileInfo(eml).absolutePath() + "/no-such.eml";
    }
    void startRequestsReachTheRunningWindow()
    {
        QFETCH(bool, second);
        QFETCH(QString, request);
        QFETCH(QString, reported);
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("p");
        QDir().mkpath(profile);
        guitest::writeWorkAccount(profile + "/");
        QProcess first;
        first.setWorkingDirectory(QFileInfo(testutil::fixture("x")).absolutePath());
        QByteArray out;
        QVERIFY(startUntil(first, profile, "shown", &out, second ? QStringList{} : QStringList{request}));
        if (second) {
            QProcess p;
            p.setProcessEnvironment(first.processEnvironment());
            p.setWorkingDirectory(QFileInfo(testutil::fixture("x")).absolutePath());
            p.start(program(), {"--profile", profile, request});
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            QVERIFY(p.readAllStandardError().contains("brought it to the front"));
        }
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains(reported.toUtf8() + '\n'), 20000);
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        // Nothing was stored: the profile's Inbox stays as it was.
        QVERIFY(QDir(profile + "/Mail/Work/Inbox").entryList(QDir::Files).isEmpty());
    }

    // A profile others could read is made private at start, said once; the
    // window made under the usual umask leaves only private files.
    void oldProfileIsMadePrivate()
    {
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("shared");
        QDir().mkpath(profile);
        guitest::writeWorkAccount(profile + "/");
        QVERIFY(QFile::setPermissions(profile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        for (int run = 0; run < 2; ++run) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MIRELO_EXIT_WHEN_SHOWN", "1");
            env.remove("MIRELO_PROFILE");
            p.setProcessEnvironment(env);
            p.start(program(), {"--profile", profile});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray err = p.readAllStandardError();
            QVERIFY2(err.contains("now private") == (run == 0), err.constData());
            QCOMPARE(QFileInfo(profile).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    void versionAndBadProfile()
    {
        QProcess p;
        p.start(program(), {"--version"});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.readAllStandardOutput().startsWith("mirelo "));
        p.start(program(), {"--profile"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("--profile"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
