/*
 * Starts the mirelo-cli program as a child process and judges it from outside, by its exit code,
 * its two output streams and the files left in a profile directory. Most cases build a profile
 * under one temporary directory, run a command through clitest::run and compare the result;
 * table-driven cases pair a _data slot with a slot that fetches its row. Cases with a mail server
 * inside this process go through runServing instead, which keeps the event loop turning while the
 * child works. The exit codes checked throughout are 0 for done, 1 for failed, 2 for wrong usage
 * and 3 for a profile held by another process.
 */
#include "Version.h"
#include "CliTestUtil.h"
#include "TestUtil.h"
#include "receive/FakePop3Server.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using clitest::Result;
using clitest::run;

// The temporary directory lives as long as the test object, so what one case leaves is visible to
// later ones. Qt Test runs the slots in the order they are declared, and addThenListRoundTrip
// relies on coming before refusals: both use profile(), and it expects to add Work itself, as
// account 0. Cases that need a clean start use a directory name of their own.
class TestCli : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    QString profile() const { return m_tmp.filePath("profile"); }

    // Runs while this process serves (a server of the test lives in it); with
    // `terminal`, standard error is a terminal.
    Result runServing(const QStringList& args, bool terminal = false)
    {
        QProcess p;
        clitest::withoutProfileEnv(p);
        // Stays -1 when no terminal was asked for; the later steps test master to know which way
        // standard error goes.
        int master = -1, slave = -1;
        if (terminal) {
            // A new pseudo-terminal reports 0 by 0 unless told otherwise, so a size is set for a
            // program that fits its output to the width.
            winsize ws{};
            ws.ws_col = 120;
            ws.ws_row = 30;
            char name[256] = {};
            if (::openpty(&master, &slave, name, nullptr, &ws) != 0)
                qFatal("no terminal for the test");
            // The child opens the terminal by its path. The slave descriptor stays open here as
            // well, so the terminal is not hung up before the child has opened it.
            p.setStandardErrorFile(QString::fromLocal8Bit(name));
        }
        p.start(clitest::program(), args);
        // Gives the program an end of input at once, so a command that reads standard input cannot
        // wait for this process.
        p.closeWriteChannel();
        QByteArray terminalText;
        // One limit of 60 seconds for the whole run, not for a single wait.
        QDeadlineTimer deadline(60000);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // qWait handles events while it waits, and that is what lets a server in this thread
            // accept and answer. A blocking waitForFinished here would leave the child waiting for
            // a reply that could not be sent.
            QTest::qWait(20);
            if (master >= 0) {
                char buf[4096];
                ssize_t n;
                ::fcntl(master, F_SETFL, O_NONBLOCK);
                // Reading is non-blocking, so the loop ends with -1 as soon as nothing is pending.
                // Emptying the terminal on each round matters: its buffer is small, and a child
                // writing to a full one would block.
                while ((n = ::read(master, buf, sizeof buf)) > 0)
                    terminalText.append(buf, n);
            }
        }
        // qFatal ends the whole test program, so a hung child stops the run instead of failing one
        // row.
        if (p.state() != QProcess::NotRunning)
            qFatal("mirelo-cli did not finish");
        // The child may have written between the last round and its exit. With the slave closed no
        // writer is left here, so the reads below return what remains and then fail, which ends
        // the loop.
        if (master >= 0) {
            ::close(slave);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(master, buf, sizeof buf)) > 0)
                terminalText.append(buf, n);
            ::close(master);
        }
        // The terminal turns line ends into CR LF; what the program wrote is wanted.
        terminalText.replace("\r\n", "\n");
        // A crash gives -1, which matches none of the codes 0 to 3 the cases expect. With a
        // terminal, standard error never passed through QProcess, so the collected text takes its
        // place.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                terminal ? terminalText : p.readAllStandardError()};
    }

    // Holds a profile the way the window does: the lock file with a pid and a
    // program name, locked. Released when destroyed.
    struct HeldProfile {
        int fd = -1;
        // The directory must already exist, because open creates the file but not its parents.
        HeldProfile(const QString& dir, const QByteArray& program)
        {
            fd = ::open(QFile::encodeName(dir + "/mirelo.lock").constData(), O_RDWR | O_CREAT, 0600);
            // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. An flock lock
            // belongs to this opening of the file, so a child that opens the same path for itself
            // runs into it.
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                qFatal("cannot hold the profile");
            // The pid is that of the test process, for example "4242\nmirelo\n", so a message from
            // the program that names the holder can be checked exactly.
            const QByteArray text = QByteArray::number(::getpid()) + "\n" + program + "\n";
            // Truncating comes first, since a longer text from an earlier holder would otherwise
            // leave its tail behind the new one.
            if (::ftruncate(fd, 0) != 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size())
                qFatal("cannot write the lock file");
        }
        // Closing the descriptor drops the lock without a separate unlock call. The file itself
        // stays on disk.
        ~HeldProfile() { ::close(fd); }
    };

private Q_SLOTS:
    void version()
    {
        const Result r = run({"--version"});
        QCOMPARE(r.code, 0);
        // The version is a string literal joined at compile time, and the comparison is exact, so
        // one extra byte or a missing line end fails.
        QCOMPARE(r.out, QByteArray("mirelo-cli " MIRELO_VERSION "\n"));
    }

    void addThenListRoundTrip()
    {
        // The input mixes a comment line, a password with a space in it, a port and flags written
        // as 1, all of which must be accepted together.
        Result r = run({"--profile", profile(), "account-add", "Work"},
                       "# a comment\nemail=ann@example.org\npop3server=pop.example.org\npop3pass=Secr3t pass\n"
                       "pop3port=995\npop3ssl=1\nsmtpneedauth=1\nsmtppass=other\n");
        QCOMPARE(r.code, 0);
        // Empty input is valid too: the account then consists of its name alone, here a non-ASCII
        // one.
        r = run({"--profile", profile(), "account-add", "Дім"}, "");
        QCOMPARE(r.code, 0);
        r = run({"accounts", "--profile", profile()});
        QCOMPARE(r.code, 0);
        // A row is the account's position counted from 0, a tab and the name in UTF-8, in the
        // order of adding.
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("0\tWork\n1\tДім\n"));
        const QByteArray acc = testutil::readFile(profile() + "/acc.ini");
        // The password must not be readable in the file. The next check belongs with this one:
        // without it, a program that simply dropped the key would pass.
        QVERIFY(!acc.contains("Secr3t"));
        QVERIFY(acc.contains("pop3pass="));
        // Adding the account is enough to create its four mail folders; no message has been stored
        // yet.
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            QVERIFY(QFileInfo(profile() + "/Mail/Work/" + f).isDir());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        // Text that standard error must contain, so the message has to point at the offending key,
        // value, line or name and not merely fail.
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown key") << "A1" << QByteArray("pop3host=x\n") << "pop3host";
        QTest::newRow("bad port") << "A2" << QByteArray("pop3port=many\n") << "many";
        QTest::newRow("bad boolean") << "A3" << QByteArray("pop3ssl=perhaps\n") << "perhaps";
        QTest::newRow("not key=value") << "A4" << QByteArray("justtext\n") << "line 1";
        QTest::newRow("path in name") << "../evil" << QByteArray() << "../evil";
        // Differs from the existing account Work only in case, so names are compared without
        // regard to it.
        QTest::newRow("duplicate, other case") << "work" << QByteArray() << "work";
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(QString, mentions);
        // The result is ignored on purpose. On the first row this may create the account, later it
        // is refused as a duplicate, and either way Work exists afterwards.
        run({"--profile", profile(), "account-add", "Work"}); // may already exist
        const QByteArray before = testutil::readFile(profile() + "/acc.ini");
        const Result r = run({"--profile", profile(), "account-add", name}, input);
        QCOMPARE(r.code, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(mentions), r.err.constData());
        // Compares the whole file byte for byte: a refused command must not leave a half-written
        // account or even rewrite the old ones.
        QCOMPARE(testutil::readFile(profile() + "/acc.ini"), before);
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("evil")));
    }

    // One long scenario in which each step uses the state left by the one before: two messages are
    // stored, listed and exported, then one is moved and stored again.
    void storeListExportMove()
    {
        const QString p = m_tmp.filePath("mail");
        QCOMPARE(run({"--profile", p, "account-add", "Box"}).code, 0);
        const QString data = qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/";
        Result r = run({"--profile", p, "store", "Box", "Inbox", data + "attachments-same-name.eml",
                        data + "plain-utf8-encoded-subject.eml"});
        QCOMPARE(r.code, 0);
        // store prints the name it gave to each message, in argument order. In the second one the
        // characters +, = and / of the Message-ID part1+part2=part3/part4 are gone.
        QCOMPARE(r.out, QByteArray("same-name@example.org\npart1part2part3part4@example.org\n"));

        // Sorted by the folder's stored setting: subject, descending.
        testutil::writeFile(p + "/Mail/Box/mailstats.ini", "[Sorts]\r\nInbox=0\r\n[ASSort]\r\nInbox=0\r\n");
        r = run({"--profile", p, "list", "Box", "Inbox"});
        QCOMPARE(r.code, 0);
        // The final line end is trimmed first, as splitting would otherwise give an empty third
        // element.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QList<QByteArray> first = lines[0].split('\t');
        QCOMPARE(first.size(), 10);
        // Descending order puts the Cyrillic subject before "Two reports", because Cyrillic
        // letters have higher code points than Latin ones.
        QCOMPARE(QString::fromUtf8(first[0]), QStringLiteral("Привіт, світе and more"));
        // Column 6 keeps the Message-ID as the mail has it, while column 8 below holds the name
        // derived from it.
        QCOMPARE(first[6], QByteArray("<part1+part2=part3/part4@example.org>"));
        QCOMPARE(first[7], QByteArray("1")); // unread, no attachment
        // The message with attachments shows 3 where the plain one shows 1. value() yields an
        // empty field for a row that is too short, so the comparison fails instead of indexing out
        // of range.
        QCOMPARE(lines[1].split('\t').value(7), QByteArray("3"));
        QCOMPARE(first[8], QByteArray("part1part2part3part4@example.org")); // the name export and move take

        const QString out = m_tmp.filePath("export.eml");
        QCOMPARE(run({"--profile", p, "export", "Box", "Inbox", "same-name@example.org", out}).code, 0);
        const QByteArray exported = testutil::readFile(out);
        QVERIFY(exported.contains("Subject: Two reports"));
        // The program's listing data must not leak into the exported mail as header lines.
        QVERIFY(!exported.contains("Unread:") && !exported.contains("Size:"));

        QCOMPARE(run({"--profile", p, "move", "Box", "Inbox", "Deleted", "same-name@example.org"}).code, 0);
        // A move to Deleted also leaves a companion file, named after the message with
        // .info_restore added.
        QVERIFY(QFile::exists(p + "/Mail/Box/Deleted/same-name@example.org.info_restore"));
        // list prints one line per message, so counting line ends counts the messages: one of the
        // two is left.
        QCOMPARE(run({"--profile", p, "list", "Box", "Inbox"}).out.count('\n'), 1);

        // The same message again, moved where its name is taken: nothing of it moves.
        QCOMPARE(run({"--profile", p, "store", "Box", "Inbox", data + "attachments-same-name.eml"}).out,
                 QByteArray("same-name@example.org\n"));
        // Taken before the refused move, so the comparison afterwards would show a file that was
        // added, removed or renamed in the target.
        const QStringList deleted = QDir(p + "/Mail/Box/Deleted").entryList(QDir::Files);
        r = run({"--profile", p, "move", "Box", "Inbox", "Deleted", "same-name@example.org"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("already holds a message named same-name@example.org; nothing was moved"), r.err.constData());
        QCOMPARE(QDir(p + "/Mail/Box/Deleted").entryList(QDir::Files), deleted);
        // The moved message's second copy is still in Inbox next to the other one, so the source
        // is as untouched as the target.
        QCOMPARE(run({"--profile", p, "list", "Box", "Inbox"}).out.count('\n'), 2);
    }

    // A listed row is one line of plain text whatever its header fields hold.
    void listRowsHoldNoControlCharacters_data()
    {
        QTest::addColumn<QByteArray>("subject"); // raw bytes, or an encoded word that decodes to them
        // Base64 hides the line breaks from the header parser, so they only appear once the
        // subject is decoded. Printed raw, "one\r\ntwo\nthree" would turn one row into three
        // lines.
        QTest::newRow("line breaks in an encoded word") << ("=?UTF-8?B?" + QByteArray("one\r\ntwo\nthree").toBase64() + "?=");
        QTest::newRow("terminal escapes") << ("=?UTF-8?B?" + QByteArray("\x1b]0;owned\x07\x1b[2Jred").toBase64() + "?=");
        // U+0085 and U+009B are control characters above ASCII, and U+2028 breaks a line without
        // being a control character, so a filter for bytes below 0x20 would miss all three.
        QTest::newRow("C1 controls and line separators") << ("=?UTF-8?B?" + QString("a\u0085b\u009bc\u2028d").toUtf8().toBase64() + "?=");
    }
    void listRowsHoldNoControlCharacters()
    {
        QFETCH(QByteArray, subject);
        const QString p = m_tmp.filePath("ctl");
        // The rows share one path. Without the removal, account-add would be refused on the second
        // row and list would show earlier messages.
        QDir(p).removeRecursively();
        QCOMPARE(run({"--profile", p, "account-add", "Box"}).code, 0);
        const QString eml = m_tmp.filePath("ctl.eml");
        // The Message-ID carries a raw escape byte, so the check also covers the columns taken
        // from that field and not just the subject.
        testutil::writeFile(eml, "From: a@b.c\r\nSubject: " + subject + "\r\nMessage-ID: <ctl\x1b@h>\r\n\r\nbody\r\n");
        QCOMPARE(run({"--profile", p, "store", "Box", "Inbox", eml}).code, 0);
        const Result r = run({"--profile", p, "list", "Box", "Inbox"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.count('\n'), 1);
        // The final line end is cut off, since it is a control character itself and would fail the
        // loop below.
        const QString line = QString::fromUtf8(r.out.chopped(1));
        // The tab is let through as the column separator. U+2028 needs its own test because
        // Unicode puts it in the line separator category, not among the controls.
        for (QChar c : line)
            QVERIFY2(c == u'\t' || (c.category() != QChar::Other_Control && c != QChar::LineSeparator), qPrintable(line));
        // Ten columns as in any other row, which shows that no field brought in a tab of its own.
        QCOMPARE(line.split(u'\t').size(), 10);
    }

    void messageCommandRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown account") << QStringList{"list", "Nobody", "Inbox"} << "Nobody";
        QTest::newRow("unknown folder") << QStringList{"list", "Box2", "Spam"} << "Spam";
        QTest::newRow("unknown message") << QStringList{"export", "Box2", "Inbox", "nope", "/tmp/x"} << "nope";
        QTest::newRow("move of an unknown message") << QStringList{"move", "Box2", "Inbox", "Later", "nope"} << "nope";
        QTest::newRow("unreadable file") << QStringList{"store", "Box2", "Inbox", "/no/such/file.eml"} << "/no/such/file.eml";
    }
    void messageCommandRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        const QString p = m_tmp.filePath("mail2");
        // Runs again for each row; from the second on the account exists and the refusal is
        // ignored.
        run({"--profile", p, "account-add", "Box2"});
        const Result r = run(QStringList{"--profile", p} + args);
        // Code 1 and not 2: the command line is well formed, but what it names cannot be found or
        // read.
        QCOMPARE(r.code, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(mentions), r.err.constData());
    }

    // While the window holds the profile, what changes accounts or folders is refused.
    void windowHoldsTheProfile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("refused");
        QTest::newRow("account-add") << QStringList{"account-add", "New"} << true;
        QTest::newRow("store") << QStringList{"store", "Box", "Inbox", "/dev/null"} << true;
        // No message x exists, which would by itself end with 1. Expecting 3 shows that the held
        // profile takes precedence over a missing message.
        QTest::newRow("move") << QStringList{"move", "Box", "Inbox", "Deleted", "x"} << true;
        QTest::newRow("fetch") << QStringList{"fetch", "Box"} << true;
        QTest::newRow("send") << QStringList{"send", "Box"} << true;
        QTest::newRow("index") << QStringList{"index"} << true;
        QTest::newRow("search") << QStringList{"search", "anything"} << false;
        QTest::newRow("accounts") << QStringList{"accounts"} << false;
        QTest::newRow("list") << QStringList{"list", "Box", "Inbox"} << false;
        QTest::newRow("export") << QStringList{"export", "Box", "Inbox", "x", "/dev/null"} << false;
        QTest::newRow("check") << QStringList{"check"} << false;
    }
    void windowHoldsTheProfile()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, refused);
        const QString p = m_tmp.filePath("held");
        // The rows share this profile, so the account is made once, and before the lock is taken,
        // as account-add is itself refused while the profile is held.
        if (!QFile::exists(p + "/acc.ini"))
            QCOMPARE(run({"--profile", p, "account-add", "Box"}).code, 0);
        const QByteArray before = testutil::readFile(p + "/acc.ini");
        // Held until the function returns, also when a failed check returns early, so the next row
        // finds the profile free.
        HeldProfile held(p, "mirelo");
        const Result r = run(QStringList{"--profile", p} + args);
        if (refused) {
            QCOMPARE(r.code, 3);
            QVERIFY2(r.err.contains("in use by mirelo (pid " + QByteArray::number(::getpid()) + ")"), r.err.constData());
            QCOMPARE(testutil::readFile(p + "/acc.ini"), before);
            // Matters for the account-add row: the refusal has to come before the folders of the
            // new account are made.
            QVERIFY(!QFileInfo::exists(p + "/Mail/New"));
        } else {
            // Only the lock is at issue here. A reading command may still fail for another reason,
            // as export does for the unknown message x, so success is not demanded.
            QVERIFY2(r.code != 3 && !r.err.contains("in use"), r.err.constData());
        }
    }

    // A lock file whose holder is gone is taken over.
    void leftLockIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("lockFile");
        // Higher than any pid Linux hands out, so it cannot belong to a running process by chance.
        QTest::newRow("dead pid") << QByteArray("999999999\nmirelo\n");
        QTest::newRow("empty") << QByteArray();
        // The pid is alive but nobody has locked the file. Taking over here shows that the lock
        // decides, not the number written in the file.
        QTest::newRow("our own pid, not locked") << QByteArray::number(::getpid()) + "\nmirelo\n";
    }
    void leftLockIsTakenOver()
    {
        QFETCH(QByteArray, lockFile);
        // A directory for each row, as the first successful run leaves an account that would make
        // the next one a duplicate.
        const QString p = m_tmp.filePath(QStringLiteral("stale-%1").arg(QTest::currentDataTag()));
        QDir().mkpath(p);
        testutil::writeFile(p + "/mirelo.lock", lockFile);
        const Result r = run({"--profile", p, "account-add", "Box"});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(run({"--profile", p, "accounts"}).out, QByteArray("0\tBox\n"));
    }

    static mode_t modeOf(const QString& path)
    {
        // lstat looks at a link itself and not at its target. If it fails, the result is 01000, a
        // value the mask 0777 can never give, so a missing file cannot pass as a private one.
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 01000;
    }

    // What a run makes in a new profile is the user's alone whatever the session's
    // umask; a profile named with "%2" in it is a name like any other.
    void newProfileIsPrivate()
    {
        const QString p = m_tmp.filePath("p%2x");
        // Children inherit the umask, so it is set here. Under 022, files created with the usual
        // 0666 and 0777 would come out as 0644 and 0755, and the checks below would notice.
        const mode_t was = ::umask(022);
        Result r = run({"--profile", p, "account-add", "Work"}, "email=ann@example.org\n");
        // A plain if, because a failing QCOMPARE would return at this point and leave the changed
        // umask in force for the later cases.
        if (r.code == 0)
            r = run({"--profile", p, "store", "Work", "Inbox", testutil::fixture("nested-multipart.eml")});
        ::umask(was);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(!r.err.contains("private"));
        // If the path became part of a pattern that is filled in with QString::arg, "%2" could be
        // taken for a placeholder: filled with 0, p%2x would turn into p0x.
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("p0x")));
        QVERIFY(QFileInfo::exists(p + "/acc.templ.0.txt"));
        QCOMPARE(modeOf(p), mode_t(0700));
        QStringList made;
        // Hidden and System are included so that dot files and other unusual entries are checked
        // too.
        QDirIterator it(p, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Keeps the path relative to the profile; the 1 skips the slash after it.
            made << path.mid(p.size() + 1);
            QCOMPARE(modeOf(path), mode_t(it.fileInfo().isDir() ? 0700 : 0600));
        }
        // Guards the loop above, which would pass without checking anything if the walk had found
        // no entries.
        QVERIFY2(made.contains("acc.ini") && made.contains("Mail/Work/Inbox"), qPrintable(made.join(' ')));
        QVERIFY2(made.filter(".msg").size() == 1, qPrintable(made.join(' ')));
    }

    // A profile others could read (made by an older version) is made private at
    // start, and that is said once.
    void oldProfileIsMadePrivate()
    {
        const QString p = m_tmp.filePath("shared");
        QVERIFY(QDir().mkpath(p));
        // Set with chmod because the mode given by mkpath depends on the umask, while chmod
        // applies exactly what it is told.
        QVERIFY(::chmod(QFile::encodeName(p).constData(), 0755) == 0);
        Result r = run({"--profile", p, "accounts"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(p.toUtf8()) && r.err.contains("private"), r.err.constData());
        QCOMPARE(modeOf(p), mode_t(0700));
        r = run({"--profile", p, "accounts"});
        QCOMPARE(r.code, 0);
        // The first run has already corrected the mode, so the second has nothing to report and
        // standard error must be entirely empty.
        QCOMPARE(r.err, QByteArray());
    }

    // account-add reads its keys from standard input until it ends, however it ends.
    void accountAddWithoutInput_data()
    {
        QTest::addColumn<QString>("redirect");
        // With "<&-" the program starts with no descriptor 0 at all and a read fails; with
        // /dev/null a read succeeds and reports the end at once. Both must count as no keys given.
        QTest::newRow("standard input closed") << "<&-";
        QTest::newRow("standard input empty") << "</dev/null";
    }
    void accountAddWithoutInput()
    {
        QFETCH(QString, redirect);
        const QString p = m_tmp.filePath(QStringLiteral("noinput-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QProcess sh;
        // After -c, the shell puts the first extra argument in $0 and the others in $@, so the
        // script runs the program with its arguments quoted, while the redirection stays part of
        // the script text. exec replaces the shell, so the kill below reaches the program itself.
        sh.start("/bin/sh", {"-c", "exec \"$0\" \"$@\" " + redirect, clitest::program(),
                             "--profile", p, "account-add", "Quiet"});
        QVERIFY(sh.waitForStarted());
        // A program that kept waiting for input would end up here. It is killed and waited for
        // before failing, so that no child outlives the test.
        if (!sh.waitForFinished(15000)) {
            sh.kill();
            sh.waitForFinished();
            QFAIL("account-add did not end");
        }
        QCOMPARE(sh.exitCode(), 0);
        QVERIFY(testutil::readFile(p + "/acc.ini").contains("name=Quiet"));
    }

    // Names from a hand-made acc.ini that are not one folder name: nothing is
    // read or written through them.
    void refusedNamesTouchNoFolder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("store") << QStringList{"store", "../../escaped", "Inbox"};
        QTest::newRow("list") << QStringList{"list", "../../escaped", "Inbox"};
        QTest::newRow("fetch by name") << QStringList{"fetch", "../../escaped"};
        QTest::newRow("fetch all") << QStringList{"fetch"};
        QTest::newRow("send all") << QStringList{"send"};
    }
    void refusedNamesTouchNoFolder()
    {
        QFETCH(QStringList, args);
        // Nested so that an escape would still land inside the temporary directory: from
        // profile/Mail, the name ../../escaped leads to refused/a/escaped, which is checked below.
        const QString p = m_tmp.filePath("refused/a/profile");
        QDir().mkpath(p);
        // Written by hand, since account-add refuses names with a path in them. The servers point
        // at port 1 of this machine, so a connection attempted by mistake would not leave it.
        testutil::writeFile(p + "/acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=../../escaped\r\npop3server=127.0.0.1\r\n"
                                            "pop3port=1\r\nsmtpserver=127.0.0.1\r\nsmtpport=1\r\n");
        QStringList full = QStringList{"--profile", p} + args;
        // The table row for store leaves out the message file, which is added here as the last
        // argument.
        if (args.first() == "store")
            full << qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/nested-multipart.eml";
        const Result r = run(full);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("../../escaped") && r.err.contains("not used"), r.err.constData());
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("refused/a/escaped")));
        // Not even the parent of the account folders may appear, so the name has to be rejected
        // before any directory is made.
        QVERIFY(!QFileInfo::exists(p + "/Mail"));
    }

    // Usage errors end with 2, apart from failures (1), and change nothing.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("profile without a directory") << QStringList{"accounts", "--profile"};
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown option") << QStringList{"accounts", "--frob"};
        QTest::newRow("too many arguments") << QStringList{"accounts", "extra"};
        QTest::newRow("too few arguments") << QStringList{"list", "Work"};
        QTest::newRow("help for no such command") << QStringList{"help", "frobnicate"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const QString fresh = m_tmp.filePath(QStringLiteral("untouched-%1").arg(QTest::currentDataTag()));
        // The row that tests --profile without a directory must go through as it is; an added
        // option would supply a value. The other rows get a path that does not exist yet.
        const Result r = run(args.contains("--profile") ? args : QStringList{"--profile", fresh} + args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("usage: mirelo-cli"), r.err.constData());
        QVERIFY(r.out.isEmpty());
        // value(0) gives an empty string for the row without arguments, where first() would be
        // invalid. An unknown or absent command must not create the profile directory.
        if (args.value(0) != "accounts" && args.value(0) != "list")
            QVERIFY(!QFileInfo::exists(fresh));
    }

    // Every command explains itself, the same way by "help COMMAND" and "COMMAND --help".
    void helpForEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        // The rows come from the program's own list, so a newly added command is tested without a
        // change here.
        const Result r = run({"--commands"});
        QCOMPARE(r.code, 0);
        const QList<QByteArray> names = r.out.trimmed().split('\n');
        // Protects against a list that is empty or cut short, which would otherwise just mean
        // fewer rows and no failure.
        for (const char* expected : {"accounts", "account-add", "store", "list", "export", "move", "fetch", "check", "send"})
            QVERIFY2(names.contains(expected), expected);
        for (const QByteArray& name : names)
            if (name != "help")
                QTest::newRow(name.constData()) << QString::fromUtf8(name);
    }
    void helpForEveryCommand()
    {
        QFETCH(QString, command);
        const Result asked = run({command, "--help"});
        QCOMPARE(asked.code, 0);
        QVERIFY2(asked.out.startsWith("usage: mirelo-cli [--profile DIR] " + command.toUtf8()), asked.out.constData());
        QVERIFY(asked.out.contains("Exit codes: 0 done, 1 failed, 2 usage, 3 profile in use"));
        QVERIFY(asked.err.isEmpty());
        const Result named = run({"help", command});
        QCOMPARE(named.code, 0);
        // Both spellings must give the same bytes, so the help texts cannot drift apart.
        QCOMPARE(named.out, asked.out);
        QVERIFY(!QFileInfo::exists(profile() + "/nothing-made"));
    }

    void generalHelpNamesTheExitCodes()
    {
        for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"help"}}) {
            const Result r = run(args);
            QCOMPARE(r.code, 0);
            // The two spaces between number and meaning are part of the match, so the layout of
            // the table is fixed as well.
            for (const char* line : {"0  done", "1  failed", "2  usage", "3  profile in use", "--quiet", "--json"})
                QVERIFY2(r.out.contains(line), line);
        }
    }

    // --json gives one document a script can read, with the same data as the lines.
    void jsonOutput()
    {
        const QString p = m_tmp.filePath("json");
        QCOMPARE(run({"--profile", p, "account-add", "Work"}, "").code, 0);
        // Quotation marks have to be escaped in JSON and the Cyrillic letters encoded properly;
        // pasting the name between quotes would give an invalid document.
        QCOMPARE(run({"--profile", p, "account-add", "Дім \"quoted\""}, "").code, 0);
        Result r = run({"--profile", p, "--json", "accounts"});
        QCOMPARE(r.code, 0);
        QJsonParseError error;
        QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());
        QCOMPARE(doc.array().size(), 2);
        // toInt() returns 0 for a JSON string, so getting 1 also proves that the index is written
        // as a number.
        QCOMPARE(doc.array()[1].toObject()["index"].toInt(), 1);
        QCOMPARE(doc.array()[1].toObject()["name"].toString(), QStringLiteral("Дім \"quoted\""));

        r = run({"--profile", p, "store", "Work", "Inbox", testutil::fixture("plain-utf8-encoded-subject.eml")});
        QCOMPARE(r.code, 0);
        const QString stored = QString::fromUtf8(r.out.trimmed());
        // Here --json follows the command, whereas above it stood before it; both positions must
        // work.
        r = run({"--profile", p, "list", "Work", "Inbox", "--json"});
        QCOMPARE(r.code, 0);
        doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());
        QCOMPARE(doc.array().size(), 1);
        const QJsonObject row = doc.array()[0].toObject();
        QCOMPARE(row["name"].toString(), stored);
        QVERIFY(row["subject"].toString().endsWith(QStringLiteral(" and more")));
        QVERIFY(row.contains("sender") && row.contains("date") && row.contains("icon"));
        // The same listing without --json. Its first two columns must equal the subject and sender
        // fields, so the two formats cannot disagree.
        const QList<QByteArray> line = run({"--profile", p, "list", "Work", "Inbox"}).out.trimmed().split('\t');
        QCOMPARE(QString::fromUtf8(line[0]), row["subject"].toString());
        QCOMPARE(QString::fromUtf8(line[1]), row["sender"].toString());
    }

    // check and fetch against a server in this process: the program runs while we serve.
    void checkAndFetchProgress_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("expected"); // on standard error; empty: nothing
        QTest::newRow("lines for a log") << QStringList{} << false << "Loading message 2/2";
        QTest::newRow("bar on a terminal") << QStringList{} << true << "] 2/2";
        QTest::newRow("quiet") << QStringList{"--quiet"} << false << "";
        QTest::newRow("quiet on a terminal") << QStringList{"-q"} << true << "";
    }
    void checkAndFetchProgress()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, terminal);
        QFETCH(QString, expected);
        receivetest::FakePop3Server server;
        server.add("u1", "Subject: one\r\nMessage-ID: <one@x>\r\n\r\nfirst\r\n");
        // 300000 bytes are far more than one packet on the local interface carries, so this
        // message arrives in pieces and progress can be shown during the transfer.
        server.add("u2", "Subject: two\r\nMessage-ID: <two@x>\r\n\r\n" + QByteArray(300000, 'x') + "\r\n");
        QTcpServer closed; // a port where nobody answers
        // Port 0 lets the system pick a free port. Its number has to be read before closing;
        // afterwards nobody listens there and a connection is refused.
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 closedPort = closed.serverPort();
        closed.close();
        const QString p = m_tmp.filePath(QStringLiteral("fetch-%1").arg(QTest::currentDataTag()));
        const QByteArray common = "pop3server=127.0.0.1\npop3user=ann\npop3pass=pw\nuseqm=1\npop3keeponsrv=1\n";
        // The port is the last key and has no line end after it, which must still be read as a
        // complete line.
        QCOMPARE(run({"--profile", p, "account-add", "Work"}, common + "pop3port=" + QByteArray::number(server.port())).code, 0);
        QCOMPARE(run({"--profile", p, "account-add", "Gone"}, common + "pop3port=" + QByteArray::number(closedPort)).code, 0);

        Result r = runServing({"--profile", p, "--json", "check"});
        // The unreachable account makes the whole run count as failed, yet both accounts still get
        // a row, one with a count and one with an error text.
        QCOMPARE(r.code, 1); // one account could not be asked
        const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toObject()["account"].toString(), QStringLiteral("Work"));
        QCOMPARE(rows[0].toObject()["new"].toInt(), 2);
        QCOMPARE(rows[1].toObject()["account"].toString(), QStringLiteral("Gone"));
        QVERIFY(!rows[1].toObject()["error"].toString().isEmpty());

        // Naming Work keeps the unreachable account out of this run, so 0 can be expected.
        r = runServing(QStringList{"--profile", p} + options + QStringList{"fetch", "Work"}, terminal);
        QVERIFY2(r.code == 0, r.err.constData());
        // Both messages arrive although check has already looked at them, so check must neither
        // fetch them nor mark them as seen.
        QCOMPARE(QDir(p + "/Mail/Work/Inbox").entryList({"*.msg"}).size(), 2);
        // The quiet rows end here: nothing may appear on standard error, on a terminal or not.
        if (expected.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), r.err.constData());
            return;
        }
        QVERIFY2(r.err.contains(expected.toUtf8()), r.err.constData());
        QVERIFY(r.err.startsWith("Work (")); // the account's line first
        if (terminal) {
            // runServing has already turned CR LF into LF, so a CR still present comes from the
            // bar returning to the start of its line.
            QVERIFY(r.err.contains('\r'));
            QVERIFY(r.err.contains("########################")); // filled at the end
            QVERIFY(r.err.contains("/s"));
            QVERIFY(!r.err.contains("Loading message 1/2\n"));
        } else {
            // A log gets whole lines only: no returns to the line start and no escape sequences.
            QVERIFY(!r.err.contains('\r'));
            QVERIFY(!r.err.contains("\x1b"));
        }
    }
};

// Starts a core application without a window system, so the tests run without a display while
// QProcess and qWait still have the event loop they need.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
