// Where the profile lies when nobody says, and that what lies there is private.
#include "net/ProtocolLog.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/Privacy.h"
#include "util/ProfileLock.h"
#include "util/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirelo;

namespace {
// lstat does not follow a link, so a link would report its own mode and not its target's. A failed
// lstat gives 01000, a bit the 0777 mask cuts off, so a missing file matches none of the modes the
// tests expect.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 01000;
}
} // namespace

// The tests change state of the whole process: environment variables, the umask and the program
// directory. Each makes its files in a QTemporaryDir of its own, so no test finds another's files.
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
    // Builds the surroundings a row describes, then asks once for the profile directory. The row
    // "--profile first" sets up all three sources and must give tmp/arg/; with the argument taken
    // away, the same setup must give tmp/env/.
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
                // The loop keeps the last directory that qualifies. access() asks the kernel for a
                // verdict instead of reading mode bits, which say little for root.
                for (const char* d : {"/proc/1", "/proc/sys"})
                    if (QFileInfo(QString::fromLatin1(d)).isDir() && ::access(d, W_OK) != 0)
                        target = QString::fromLatin1(d);
                if (target.isEmpty())
                    QSKIP("running as root with no directory that root cannot write");
                QVERIFY(QFile::link(target, program + "/Profile"));
            } else {
                // Mode 0500: the directory can be listed and entered, but nothing can be created
                // in it. A check that merely looks for a directory would wrongly accept it.
                QDir().mkpath(program + "/Profile");
                QFile::setPermissions(program + "/Profile", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
        }
        SetProgramDir(program);
        // Points the fallback location into the temporary directory, so the "data" rows create
        // their profile there and not in the home of whoever runs the test.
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
        // The words "arg" and "env" double as directory names under tmp, so the last branch serves
        // both. Each wanted path ends in a slash, which the result must have too.
        const QString want = expected == u"program" ? program + "/Profile/"
            : expected == u"data"                  ? tmp.filePath("data") + "/mirelo/Profile/"
                                                   : tmp.filePath(expected) + "/";
        QCOMPARE(dir, want);
        // Nothing above creates the data, arg or env directories, so for those rows this holds
        // just because ResolveProfileDir makes the directory it returns.
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY2(expected == u"program" || !QFileInfo::exists(program + "/Profile") || beside != u"none",
                 "a profile was made beside the program");
        if (beside == u"none")
            QVERIFY(!QFileInfo::exists(program + "/Profile"));
        SetProgramDir(QString());
        qunsetenv("MIRELO_PROFILE");
    }

    // Under the usual umask of 022, what the program makes is its user's alone;
    // a file the user places gets the usual permissions.
    void filesArePrivate()
    {
        ::umask(022);
        // Called after the permissive umask is set. A plain mkpath under 022 would give 0755, so
        // the 0700 expected of the directories below has to come from this call's effect on the
        // whole process.
        MakeFilesPrivate();
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("profile/");
        QVERIFY(QDir().mkpath(profile + "Mail/Work/Inbox"));
        QVERIFY(WriteWholeFile(profile + "contacts.list", QByteArray("x")));
        QVERIFY(FileFolder(profile + "Mail/Work/Inbox").writeNew("m1.msg", "From: a\r\n\r\n"));
        // The second message is written with another NewFileWay, so both ways of creating a
        // message file are held to mode 0600.
        QVERIFY(FileFolder(profile + "Mail/Work/Inbox").writeNew("m2.msg", "From: a\r\n\r\n", nullptr, NewFileWay::ByName));
        IniFile config(profile + "config");
        config.writeString("Options", "Lang", "English");
        QVERIFY(config.updateFile());
        // The variable is set before the log is constructed and removed after its last line, so
        // the log sees the path at whichever of these steps it reads it.
        qputenv("MIRELO_PROTOCOL_LOG", QFile::encodeName(profile + "protocol.log"));
        ProtocolLog log;
        log.restart();
        log.client("USER ann");
        qunsetenv("MIRELO_PROTOCOL_LOG");
        for (const char* dir : {"profile", "profile/Mail", "profile/Mail/Work", "profile/Mail/Work/Inbox"})
            QCOMPARE(modeOf(tmp.filePath(dir)), mode_t(0700));
        for (const char* file : {"contacts.list", "Mail/Work/Inbox/m1.msg", "Mail/Work/Inbox/m2.msg", "config", "protocol.log"})
            QCOMPARE(modeOf(profile + file), mode_t(0600));

        // With ExistingFile::Users a new file gets the usual 0666 less the umask 022, that is
        // 0644, even though MakeFilesPrivate has already run.
        QVERIFY(WriteWholeFile(tmp.filePath("saved.eml"), QByteArray("x"), nullptr, ExistingFile::Users));
        QCOMPARE(modeOf(tmp.filePath("saved.eml")), mode_t(0644));
        // 0640 differs from both 0644 and 0600, so the last check passes just when overwriting
        // keeps the mode the user gave the file.
        QVERIFY(QFile::setPermissions(tmp.filePath("saved.eml"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(WriteWholeFile(tmp.filePath("saved.eml"), QByteArray("y"), nullptr, ExistingFile::Users));
        QCOMPARE(modeOf(tmp.filePath("saved.eml")), mode_t(0640));
    }

    // The protocol log is private whatever the umask (it is written by programs
    // that are not ours too: tests, scripts).
    void protocolLogIsPrivate()
    {
        // The old umask is put back before the comparison, because a failing QCOMPARE returns at
        // once and would leave 022 to the tests after it.
        const mode_t was = ::umask(022);
        QTemporaryDir tmp;
        qputenv("MIRELO_PROTOCOL_LOG", QFile::encodeName(tmp.filePath("protocol.log")));
        ProtocolLog log;
        log.restart();
        log.server("+OK hello");
        qunsetenv("MIRELO_PROTOCOL_LOG");
        ::umask(was);
        QCOMPARE(modeOf(tmp.filePath("protocol.log")), mode_t(0600));
    }

    // An existing profile others could read is made private once, and says so once.
    void existingProfileIsTightened()
    {
        QTemporaryDir tmp;
        const QString profile = tmp.filePath("old");
        QVERIFY(QDir().mkpath(profile));
        // chmod is not subject to the umask, so the directory starts at exactly 0755 whatever the
        // earlier tests left behind.
        QVERIFY(::chmod(QFile::encodeName(profile).constData(), 0755) == 0);
        const QString note = TightenProfileDir(profile);
        QVERIFY2(note.contains(profile) && note.contains("0700"), qPrintable(note));
        QCOMPARE(modeOf(profile), mode_t(0700));
        // The directory is at 0700 by now, so the second call has nothing to change and its note
        // is empty.
        QCOMPARE(TightenProfileDir(profile), QString());
    }

    // The window's socket lies in a directory of this user's alone, never straight in /tmp.
    void socketInAPrivateDirectory_data()
    {
        QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR: private, open, unset
        QTest::newRow("private runtime directory") << "private";
        QTest::newRow("runtime directory others can enter") << "open";
        QTest::newRow("no runtime directory") << "unset";
    }
    void socketInAPrivateDirectory()
    {
        QFETCH(QString, runtime);
        QTemporaryDir tmp;
        const QString run = tmp.filePath("run");
        QVERIFY(QDir().mkpath(run));
        QVERIFY(::chmod(QFile::encodeName(run).constData(), runtime == u"open" ? 0755 : 0700) == 0);
        const QByteArray was = qgetenv("XDG_RUNTIME_DIR");
        if (runtime == u"unset")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        const QString name = ProfileLock::serverName(tmp.filePath("profile"));
        // Put back before the first check, since a failing check leaves the function early.
        qputenv("XDG_RUNTIME_DIR", was);
        QVERIFY(!name.isEmpty());
        // The directory part is taken from the name itself, so serverName has to give a full path
        // and not a bare socket name. The checks on mode and owner below apply to all three rows,
        // also where a directory other than run was chosen.
        const QString dir = QFileInfo(name).path();
        if (runtime == u"private")
            QCOMPARE(dir, run);
        else
            QVERIFY2(dir != run && dir != QDir::tempPath(), qPrintable(name));
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(QFileInfo(dir).ownerId(), uint(::geteuid()));
        QCOMPARE(ProfileLock::serverName(tmp.filePath("profile")).isEmpty(), false);
    }
};

// No test here needs a window, so the program runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
