// Where the profile lies when nobody says.
#include "util/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace mirelo;

class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void profileLocation_data()
    {
        QTest::addColumn<QString>("beside");   // what "Profile" beside the program is: none, dir, file, readonly
        QTest::addColumn<QString>("argument"); // --profile
        QTest::addColumn<QString>("env");      // MIRELO_PROFILE
        QTest::addColumn<QString>("expected"); // program, data, arg, env
        QTest::newRow("portable profile present") << "dir" << "" << "" << "program";
        QTest::newRow("no profile beside the program") << "none" << "" << "" << "data";
        QTest::newRow("a file named Profile") << "file" << "" << "" << "data";
        QTest::newRow("portable profile not writable") << "readonly" << "" << "" << "data";
        QTest::newRow("--profile first") << "dir" << "arg" << "env" << "arg";
        QTest::newRow("then the environment") << "dir" << "" << "env" << "env";
    }
    void profileLocation()
    {
        QFETCH(QString, beside);
        QFETCH(QString, argument);
        QFETCH(QString, env);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString program = tmp.filePath("bin");
        QDir().mkpath(program);
        if (beside == u"dir") {
            QDir().mkpath(program + "/Profile");
        } else if (beside == u"file") {
            QFile f(program + "/Profile");
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (beside == u"readonly") {
            // Root may write into any ordinary directory: a directory of the
            // process file system, which nobody may write, stands in.
            if (::geteuid() == 0) {
                QString target;
                for (const char* d : {"/proc/1", "/proc/sys"})
                    if (QFileInfo(QString::fromLatin1(d)).isDir() && ::access(d, W_OK) != 0)
                        target = QString::fromLatin1(d);
                if (target.isEmpty())
                    QSKIP("running as root with no directory that root cannot write");
                QVERIFY(QFile::link(target, program + "/Profile"));
            } else {
                QDir().mkpath(program + "/Profile");
                QFile::setPermissions(program + "/Profile", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
        }
        SetProgramDir(program);
        qputenv("XDG_DATA_HOME", tmp.filePath("data").toUtf8());
        if (env.isEmpty())
            qunsetenv("MIRELO_PROFILE");
        else
            qputenv("MIRELO_PROFILE", tmp.filePath("env").toUtf8());
        QStringList args{"mirelo"};
        if (!argument.isEmpty())
            args << "--profile" << tmp.filePath("arg");

        QString error;
        const QString dir = ResolveProfileDir(args, &error);
        const QString want = expected == u"program" ? program + "/Profile/"
            : expected == u"data"                  ? tmp.filePath("data") + "/mirelo/Profile/"
                                                   : tmp.filePath(expected) + "/";
        QCOMPARE(dir, want);
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY2(expected == u"program" || !QFileInfo::exists(program + "/Profile") || beside != u"none",
                 "a profile was made beside the program");
        if (beside == u"none")
            QVERIFY(!QFileInfo::exists(program + "/Profile"));
        SetProgramDir(QString());
        qunsetenv("MIRELO_PROFILE");
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
