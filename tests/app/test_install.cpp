// The installed program: its files in their XDG places, valid for the desktop's
// tools, and finding its data from wherever the prefix is.
#include "TestUtil.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Installs the built program once into a temporary prefix, then checks the resulting tree: its
// files exist, external desktop tools accept them, and the shell completion and the command-line
// program work from there. Qt Test runs initTestCase before the other slots and skips them when it
// fails, so the later tests can rely on m_prefix pointing at a finished installation. Tests that
// need a profile make one inside the same temporary directory, so installation and profiles are
// removed together.
class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_prefix;

    static QString appId() { return QStringLiteral("org.example.mirelo"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The spaces carry over into every path built from the prefix, so a script or lookup that
        // forgets to quote one breaks here.
        m_prefix = m_tmp.filePath("prefix with space");
        QProcess p;
        // The arguments go to cmake as a list without a shell, so the spaces in the prefix need no
        // quoting.
        p.start(QStringLiteral(MIRELO_CMAKE), {"--install", QStringLiteral(MIRELO_BUILD_DIR), "--prefix", m_prefix});
        // This is also false when cmake could not be started, so the exit code below belongs to a
        // process that ran.
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "bin/mirelo";
        QTest::newRow("command line") << "bin/mirelo-cli";
        QTest::newRow("HTML module") << "lib/mirelo/mirelo_html.so";
        QTest::newRow("English") << "share/mirelo/Lang/english.lng";
        QTest::newRow("Ukrainian") << "share/mirelo/Lang/ukrainian.lng";
        QTest::newRow("help") << "share/mirelo/help.html";
        QTest::newRow("licence") << "share/mirelo/license.txt";
        QTest::newRow("tray icon") << "share/mirelo/mirelo_tray.ico";
        QTest::newRow("desktop entry") << "share/applications/" + appId() + ".desktop";
        QTest::newRow("metainfo") << "share/metainfo/" + appId() + ".metainfo.xml";
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/" + appId() + ".svg";
        QTest::newRow("bash completion") << "share/bash-completion/completions/mirelo-cli";
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(m_prefix + u'/' + path).isFile(), qPrintable(path));
    }

    void desktopToolsAcceptThem_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::newRow("desktop-file-validate") << "desktop-file-validate" << QStringList{}
                                               << "share/applications/" + appId() + ".desktop";
        // Without network access the verdict does not depend on whether the URLs in the metainfo
        // can be reached.
        QTest::newRow("appstreamcli validate") << "appstreamcli" << QStringList{"validate", "--no-net"}
                                               << "share/metainfo/" + appId() + ".metainfo.xml";
        // With -n bash parses the script and runs nothing, so this row finds syntax errors only;
        // bashCompletion covers what the script does.
        QTest::newRow("bash reads the completion") << "bash" << QStringList{"-n"}
                                                   << "share/bash-completion/completions/mirelo-cli";
    }
    void desktopToolsAcceptThem()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        // A missing tool fails the row instead of skipping it, so a run that checked nothing
        // cannot pass unnoticed.
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QFAIL(qPrintable(tool + " is not installed (scripts/setup.sh --tests)"));
        QProcess p;
        // The file goes last, after the options, as in "appstreamcli validate --no-net FILE".
        p.start(tool, args << m_prefix + u'/' + file);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, said.constData());
    }

    void desktopEntryAnswersMailtoAndMessages()
    {
        const QByteArray entry = testutil::readFile(m_prefix + "/share/applications/" + appId() + ".desktop");
        // The newlines on both sides tie the match to a whole line: one more type in the list
        // would fail it.
        QVERIFY(entry.contains("\nMimeType=x-scheme-handler/mailto;message/rfc822;\n"));
        QVERIFY(entry.contains("\nExec=mirelo %u\n"));
        QVERIFY(entry.contains("\nIcon=" + appId().toUtf8() + "\n"));
    }

    // The installed completion offers commands, options, accounts of the profile named and folders.
    void bashCompletion_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("offered");
        QTest::newRow("command") << QStringList{"fe"} << "[fetch]";
        QTest::newRow("option") << QStringList{"--js"} << "[--json]";
        QTest::newRow("account of the profile, quoted") << QStringList{"--profile", "PROFILE", "list", "W"} << "[Work\\ Mail]";
        QTest::newRow("account typed in part") << QStringList{"--profile", "PROFILE", "fetch", "Work\\ M"} << "[Work\\ Mail]";
        QTest::newRow("account with \"$\" and a quote") << QStringList{"--profile", "PROFILE", "send", "Co"} << "[Cost\\ \\$5\\'s]";
        QTest::newRow("folder") << QStringList{"--profile", "PROFILE", "list", "Work Mail", "Ou"} << "[Outbox]";
        QTest::newRow("help for a command") << QStringList{"help", "chec"} << "[check]";
    }
    void bashCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, offered);
        const QString profile = m_tmp.filePath("completion profile");
        // The first row creates this profile and the rows after it reuse it, because m_tmp lives
        // as long as the test object.
        if (!QFileInfo::exists(profile)) {
            QProcess add;
            for (const QString& name : {QStringLiteral("Work Mail"), QStringLiteral("Cost $5's")}) {
                add.start(m_prefix + "/bin/mirelo-cli", {"--profile", profile, "account-add", name});
                // End of input tells the program that no account settings follow;
                // installedProgramFindsItsLanguageFiles sends some this way.
                add.closeWriteChannel();
                QVERIFY(add.waitForFinished(30000));
                QCOMPARE(add.exitCode(), 0);
            }
        }
        words.replaceInStrings(QRegularExpression("^PROFILE$"), profile);
        // After "bash -c script", the next argument is $0, the completion file is $1 and the words
        // start at $2, hence i + 2. Passing them as parameters keeps bash from interpreting a "$"
        // or quote inside them.
        QString script = QStringLiteral("source \"$1\"; COMP_WORDS=(mirelo-cli");
        for (qsizetype i = 0; i < words.size(); ++i)
            script += QStringLiteral(" \"${%1}\"").arg(i + 2);
        // Index 0 of COMP_WORDS is the program name, so with four words the last one has index 4,
        // which is words.size(). printf repeats its format for each reply, so two offers would
        // show as "[a][b]".
        script += QStringLiteral("); COMP_CWORD=%1; _mirelo_cli; printf '[%s]' \"${COMPREPLY[@]}\"").arg(words.size());
        QProcess bash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", m_prefix + "/bin:" + env.value("PATH"));
        env.remove("MIRELO_PROFILE");
        bash.setProcessEnvironment(env);
        bash.start("bash", QStringList{"-c", script, "bash", m_prefix + "/share/bash-completion/completions/mirelo-cli"} + words);
        QVERIFY(bash.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), offered);
    }

    // The installed program reads its language files from PREFIX/share/mirelo.
    void installedProgramFindsItsLanguageFiles()
    {
        const QString profile = m_tmp.filePath("profile");
        QDir().mkpath(profile);
        // Port 0 lets the system pick a free port. It is read before close(), which resets it;
        // afterwards nothing listens there and the fetch below fails to connect.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        testutil::writeFile(profile + "/config", "[Options]\r\nLang=ukrainian.lng\r\n");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("MIRELO_PROFILE");
        p.setProcessEnvironment(env);
        const QString cli = m_prefix + "/bin/mirelo-cli";
        p.start(cli, {"--profile", profile, "account-add", "Work"});
        p.write("pop3server=127.0.0.1\npop3port=" + QByteArray::number(port) + "\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        p.start(cli, {"--profile", profile, "fetch"});
        QVERIFY(p.waitForFinished(30000));
        // The failed connection is wanted: its message appears in Ukrainian only if the language
        // file was found under the prefix.
        QCOMPARE(p.exitCode(), 1);
        const QString said = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Не можу з'єднатися!")), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
