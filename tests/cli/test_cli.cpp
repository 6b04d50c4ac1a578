#include "TestUtil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestCli : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    struct Result {
        int code;
        QByteArray out;
        QByteArray err;
    };
    Result run(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("MIRELO_PROFILE");
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("MIRELO_BIN_DIR") + "/mirelo-cli", args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            qFatal("mirelo-cli did not finish");
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString profile() const { return m_tmp.filePath("profile"); }

private Q_SLOTS:
    void version()
    {
        const Result r = run({"--version"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("mirelo-cli "));
    }

    void addThenListRoundTrip()
    {
        Result r = run({"--profile", profile(), "account-add", "Work"},
                       "# a comment\nemail=ann@example.org\npop3server=pop.example.org\npop3pass=Secr3t pass\n"
                       "pop3port=995\npop3ssl=1\nsmtpneedauth=1\nsmtppass=other\n");
        QCOMPARE(r.code, 0);
        r = run({"--profile", profile(), "account-add", "Дім"}, "");
        QCOMPARE(r.code, 0);
        r = run({"accounts", "--profile", profile()});
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("0\tWork\n1\tДім\n"));
        const QByteArray acc = testutil::readFile(profile() + "/acc.ini");
        QVERIFY(!acc.contains("Secr3t"));
        QVERIFY(acc.contains("pop3pass="));
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            QVERIFY(QFileInfo(profile() + "/Mail/Work/" + f).isDir());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown key") << "A1" << QByteArray("pop3host=x\n") << "pop3host";
        QTest::newRow("bad port") << "A2" << QByteArray("pop3port=many\n") << "many";
        QTest::newRow("bad boolean") << "A3" << QByteArray("pop3ssl=perhaps\n") << "perhaps";
        QTest::newRow("not key=value") << "A4" << QByteArray("justtext\n") << "line 1";
        QTest::newRow("path in name") << "../evil" << QByteArray() << "../evil";
        QTest::newRow("duplicate, other case") << "work" << QByteArray() << "work";
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(QString, mentions);
        run({"--profile", profile(), "account-add", "Work"}); // may already exist
        const QByteArray before = testutil::readFile(profile() + "/acc.ini");
        const Result r = run({"--profile", profile(), "account-add", name}, input);
        QCOMPARE(r.code, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(mentions), r.err.constData());
        QCOMPARE(testutil::readFile(profile() + "/acc.ini"), before);
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("evil")));
    }

    void usageErrors()
    {
        QCOMPARE(run({"--profile", profile(), "frobnicate"}).code, 1);
        QCOMPARE(run({"--profile"}).code, 1);
        QCOMPARE(run({}).code, 1);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
