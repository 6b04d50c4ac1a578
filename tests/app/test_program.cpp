// The real program, started as a user would start it.
#include "TestUtil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestProgram : public QObject
{
    Q_OBJECT

    static QString program() { return qEnvironmentVariable("MIRELO_BIN_DIR") + "/mirelo"; }

private Q_SLOTS:
    void signalRunsTheShutdown_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalRunsTheShutdown()
    {
        QFETCH(int, signal);
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("p");
        QDir().mkpath(profile);
        testutil::writeFile(profile + "/acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Work\r\n");
        testutil::writeFile(profile + "/contacts.list", "Ann\r\n");

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIRELO_REPORT_SHOWN", "1");
        p.setProcessEnvironment(env);
        p.start(program(), {"--profile", profile});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("shown"), 30000);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // What the shutdown writes.
        QVERIFY(QFile::exists(profile + "/acc.backup.ini"));
        QVERIFY(testutil::readFile(profile + "/acc.ini").contains("name=Work"));
        QVERIFY(testutil::readFile(profile + "/config").contains("[Pos]"));
        QCOMPARE(testutil::readFile(profile + "/contacts.list"), QByteArray("Ann\r\n"));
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
