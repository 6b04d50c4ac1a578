// Passwords in the system keyring: a real Secret Service (gnome-keyring in a
// D-Bus session of the test's own), the move in both directions, the command
// line reading them, and no keyring at all.
#include "TestUtil.h"
#include "net/NetTestUtil.h"

#include "accounts/AccountStore.h"
#include "accounts/Keyring.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace nettest;
using testutil::readFile;
using testutil::writeFile;

namespace {

// A session bus that activates nothing, and gnome-keyring's secrets on it,
// unlocked with a password given on its standard input.
class SecretService
{
public:
    // Empty until start() has read the line dbus-daemon prints. The tests pass it to each child
    // process as DBUS_SESSION_BUS_ADDRESS, and initTestCase puts it in this process's own
    // environment.
    QString address;

    // The bus comes first because the keyring daemon needs its address in the environment. On
    // failure the method returns false with the reason in error and leaves whatever already runs
    // to stop().
    bool start(const QString& dir, QString* error)
    {
        const QString conf = dir + QStringLiteral("/bus.conf");
        // The %1 takes dir, so the socket becomes dir/bus. No service directory is listed, which
        // is why nothing gets activated and the secrets name has an owner only once the daemon
        // below is up. The allow own rule lets that daemon claim its name.
        writeFile(conf, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                       "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                            .arg(dir)
                            .toUtf8());
        // With --nofork the daemon stays the very process m_bus started, so isRunning() and stop()
        // act on it. --print-address=1 sends the address to standard output, where the loop below
        // reads it.
        if (!m_bus.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--config-file=") + conf, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")},
                         error))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(10000);
        // The address may arrive in pieces, so output is collected until a newline ends it. The
        // loop also ends when the daemon dies or ten seconds pass, and the prefix check below then
        // decides.
        while (!out.contains('\n') && m_bus.isRunning() && !deadline.hasExpired()) {
            m_bus.process().waitForReadyRead(200);
            out += m_bus.process().readAll();
        }
        // Without a newline indexOf() gives -1 and left(-1) returns all of the output, so whatever
        // arrived goes through the check below and into its error text.
        address = QString::fromUtf8(out.left(out.indexOf('\n')));
        if (!address.startsWith(QLatin1String("unix:"))) {
            *error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(out);
            return false;
        }
        // A home of its own inside the test directory keeps the daemon's keyring files away from
        // those of the user running the tests.
        QDir().mkpath(dir + QStringLiteral("/home"));
        QDir().mkpath(dir + QStringLiteral("/run"));
        // A runtime directory must be accessible to its owner alone, which these permissions give
        // whatever the umask was.
        QFile::setPermissions(dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        // Set besides HOME, because an XDG_DATA_HOME inherited from the user's session would win
        // over the default derived from HOME.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/home/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
        // QProcess hands the environment over when it starts the program, so this has to come
        // before start().
        m_keyring.process().setProcessEnvironment(env);
        if (!m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                             {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                              QStringLiteral("--components=secrets")},
                             error))
            return false;
        // No newline follows the password: the daemon takes its input up to the end, and a newline
        // could count as part of it.
        m_keyring.process().write("keyring password");
        m_keyring.process().waitForBytesWritten(5000); // no event loop runs here to write it later
        // Closing the channel gives the daemon the end of input it waits for. It must follow the
        // wait above, once the bytes are out.
        m_keyring.process().closeWriteChannel();
        // The same timer gets a fresh ten seconds, so a slow bus start does not shorten the wait
        // for the keyring.
        deadline.setRemainingTime(10000);
        // A started process does not yet own its bus name, so the name is polled. A test that ran
        // before it appeared would find no keyring.
        while (!secretsOnTheBus()) {
            if (deadline.hasExpired() || !m_keyring.isRunning()) {
                *error = QStringLiteral("gnome-keyring-daemon did not come up: ")
                    + QString::fromLocal8Bit(m_keyring.process().readAll());
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

    // Asked by dbus-send: the test process makes its own bus connection only
    // through the code under test.
    bool secretsOnTheBus() const
    {
        // A new dbus-send runs for each question. One that cannot start or takes over five seconds
        // counts as "not there yet", and start() simply asks again until its own deadline.
        QProcess p;
        p.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")});
        return p.waitForFinished(5000) && p.readAllStandardOutput().contains("boolean true");
    }

    void stop()
    {
        // The keyring goes first, while the bus it is connected to still runs.
        m_keyring.stop();
        m_bus.stop();
    }

private:
    ChildProcess m_bus;
    // Declared after the bus and therefore destroyed before it, the same order as in stop().
    ChildProcess m_keyring;
};

struct CliResult {
    // Stays -1 when the program could not be started, and cli() also sets it when the program
    // crashed. The exit codes the tests expect are 0 and 1, so neither case can pass for a result.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The loopback server lets a fetch reach a ScriptedServer in this process. No port is set here; a
// test that really connects fills in pop3port itself.
MailBox account(const QString& name, const QString& pop3pass, const QString& smtppass)
{
    MailBox b;
    b.name = name;
    b.pop3server = QStringLiteral("127.0.0.1");
    b.pop3user = QStringLiteral("ann");
    b.pop3pass = pop3pass;
    b.smtppass = smtppass;
    return b;
}

// Reads the raw value from the file, past LoadAccounts and its descrambling. The section is the
// account's index, so the first account is "0". The file is opened anew on each call, so changes
// made by mirelo-cli are seen too.
QString stored(const QString& profile, const QString& file, int index, const QString& key)
{
    return IniFile(profile + file).readString(QString::number(index), key);
}

} // namespace

// One bus and one keyring serve all the tests, while each test and each data row works in a
// profile directory of its own. Entries of different tests therefore do not meet in the shared
// keyring.
class TestKeyring : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SecretService m_service;
    // Empty when the service is up. The tests that need a real keyring fail with this text instead
    // of being skipped, so a machine without the programs does not look like a pass.
    QString m_serviceError;
    // Error texts the core code reported through its UI handler, emptied before each test and data
    // row. The tests check that it stays empty while passwords move.
    QStringList m_errors;

    // mirelo-cli on a profile with a bus address; the event loop runs meanwhile,
    // for a scripted server of the test.
    CliResult cli(const QString& profile, const QStringList& args, const QString& bus)
    {
        // The bus address is set only in the child's environment, so one call can use the real
        // service and another an address where nobody listens, without touching this process.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                QStringList{QStringLiteral("--profile"), profile} + args);
        // The default CliResult has code -1 and no output.
        if (!p.waitForStarted(10000))
            return {};
        QDeadlineTimer deadline(60000);
        // qWait() runs the event loop, which waitForFinished() would not. A ScriptedServer living
        // in this process could otherwise never answer, and the program would wait for it in vain.
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        // A crashed program's exit code means nothing, so -1 stands in its place.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    QString profileDir(const QString& name) const
    {
        // The trailing slash matters: callers append bare file names, as in profile + "acc.ini".
        const QString p = m_dir.path() + u'/' + name + u'/';
        QDir().mkpath(p);
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The first handler collects its texts for the checks on m_errors; the second drops what
        // it gets.
        SetCoreUiHandlers({[this](const QString& t) { m_errors << t; }, [](const QString&) {}});
        QString error;
        // A missing program or a failed start is only noted here. Failing in initTestCase would
        // also stop withoutAKeyringService, which needs no service.
        if (findProgram(QStringLiteral("gnome-keyring-daemon")).isEmpty()
            || findProgram(QStringLiteral("dbus-daemon")).isEmpty())
            m_serviceError = QStringLiteral("gnome-keyring and dbus-daemon are not installed (scripts/setup.sh --tests)");
        else if (!m_service.start(m_dir.path(), &error))
            m_serviceError = error;
        // Before any keyring call of this process: its bus connection is made once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_service.address.toUtf8());
    }

    void cleanupTestCase() { m_service.stop(); }

    void init() { m_errors.clear(); }

    void movesBothWays_data()
    {
        QTest::addColumn<QString>("pop3pass");
        QTest::addColumn<QString>("smtppass");
        // The second row's password has the characters an ini file or a joined entry name could
        // trip over: | ; = and a quote. Its SMTP password begins and ends with a space, which
        // trimming would lose. The last row shows that an empty password survives the round trip.
        QTest::newRow("ASCII") << "s3cret" << "smtp-secret";
        QTest::newRow("non-ASCII, separators, quotes") << QString::fromUtf8("Пароль|з;=\"ключ") << " spaced out ";
        QTest::newRow("no SMTP password") << "only-pop" << "";
    }
    void movesBothWays()
    {
        if (!m_serviceError.isEmpty())
            QFAIL(qPrintable(m_serviceError));
        QFETCH(QString, pop3pass);
        QFETCH(QString, smtppass);
        const QString profile = profileDir(QString::fromLatin1(QTest::currentDataTag()).replace(u'/', u'_'));
        // The second account has fixed passwords, so a mix-up between account indexes shows as a
        // wrong value in one of the two.
        MailBoxList mails{account(QStringLiteral("Work"), pop3pass, smtppass),
                          account(QStringLiteral("Home"), QStringLiteral("home-pop"), QStringLiteral("home-smtp"))};
        QVERIFY(SaveAccounts(mails, profile));
        QVERIFY(SaveAccounts(mails, profile)); // a backup holding the scrambled passwords
        // Makes sure the backup really holds a password. Without this, finding it empty after the
        // switch would prove nothing.
        QVERIFY(!stored(profile, "acc.backup.ini", 0, "pop3pass").isEmpty());

        QString error;
        QVERIFY2(SetKeyringUse(true, mails, profile, &error), qPrintable(error));
        QVERIFY(KeyringInUse(profile));
        // Two files, two accounts and two keys make eight values to check.
        for (const char* file : {"acc.ini", "acc.backup.ini"})
            for (int i = 0; i < 2; ++i)
                for (const char* key : {"pop3pass", "smtppass"}) {
                    // The key has to stay, with an empty value. Existence is tested separately
                    // because emptiness alone would not tell a blanked key from a removed one.
                    QVERIFY2(IniFile(profile + file).valueExists(QString::number(i), key), file);
                    QVERIFY2(stored(profile, file, i, key).isEmpty(), file);
                }
        QString value;
        bool found = false;
        // The entry is read directly as well, so the check does not rest on LoadAccounts agreeing
        // with the code that wrote it.
        QVERIFY(KeyringRead(KeyringEntryName(profile, "Work", "pop3pass"), &value, &found, &error));
        QVERIFY(found);
        QCOMPARE(value, pop3pass);

        MailBoxList loaded;
        // Both ini files are blank by now, so the passwords loaded here can come only from the
        // keyring.
        LoadAccounts(loaded, profile);
        QCOMPARE(loaded.at(0).pop3pass, pop3pass);
        QCOMPARE(loaded.at(0).smtppass, smtppass);
        QCOMPARE(loaded.at(1).smtppass, QStringLiteral("home-smtp"));

        // An edit goes to the keyring; a renamed account takes its entries along.
        loaded[0].pop3pass = QStringLiteral("changed");
        loaded[1].name = QStringLiteral("House");
        QVERIFY(SaveAccount(loaded, 0, profile) && SaveAccount(loaded, 1, profile));
        QVERIFY(stored(profile, "acc.ini", 0, "pop3pass").isEmpty());
        // The return value says that the lookup worked, found says whether the entry exists. A
        // missing entry is therefore a successful read with found false.
        QVERIFY(KeyringRead(KeyringEntryName(profile, "Home", "smtppass"), &value, &found, &error));
        QVERIFY(!found);
        QVERIFY(KeyringRead(KeyringEntryName(profile, "House", "smtppass"), &value, &found, &error) && found);
        QCOMPARE(value, QStringLiteral("home-smtp"));
        QVERIFY(m_errors.isEmpty());

        // The edited list is passed, not the first one, so the ini file must receive "changed" and
        // the entries of "House" rather than "Home".
        QVERIFY2(SetKeyringUse(false, loaded, profile, &error), qPrintable(error));
        QVERIFY(!KeyringInUse(profile));
        const QString key = PassKey(profile);
        // Back in the file, a password must equal its scrambled form under the profile's own key,
        // as a plain SaveAccounts would store it.
        QCOMPARE(stored(profile, "acc.ini", 0, "pop3pass"), HexScramble(key, QStringLiteral("changed")));
        QCOMPARE(stored(profile, "acc.ini", 0, "smtppass"), HexScramble(key, smtppass));
        QCOMPARE(stored(profile, "acc.ini", 1, "pop3pass"), HexScramble(key, QStringLiteral("home-pop")));
        // Turning the option off must also delete the entries, so that no copy of a password stays
        // behind in the keyring.
        for (const char* name : {"Work", "House"})
            for (const char* k : {"pop3pass", "smtppass"}) {
                QVERIFY(KeyringRead(KeyringEntryName(profile, name, k), &value, &found, &error));
                QVERIFY2(!found, name);
            }
        MailBoxList again;
        LoadAccounts(again, profile);
        QCOMPARE(again.at(0).pop3pass, QStringLiteral("changed"));
        QCOMPARE(again.at(1).smtppass, QStringLiteral("home-smtp"));
    }

    // Entries are named by an id kept in the profile: a moved profile keeps its
    // passwords. Entries an older version named by the profile's path are found
    // and moved over to the id.
    void movedProfileKeepsItsPasswords()
    {
        if (!m_serviceError.isEmpty())
            QFAIL(qPrintable(m_serviceError));
        const QString before = profileDir(QStringLiteral("before-move"));
        MailBoxList mails{account(QStringLiteral("Work"), QStringLiteral("work-pop"), QStringLiteral("work-smtp")),
                          account(QStringLiteral("Home"), QStringLiteral("home-pop"), QString())};
        QVERIFY(SaveAccounts(mails, before));
        QString error;
        QVERIFY2(SetKeyringUse(true, mails, before, &error), qPrintable(error));
        // Home's password as an older version left it: under the profile's path.
        const QString legacy = LegacyKeyringEntryName(before, QStringLiteral("Home"), QStringLiteral("pop3pass"));
        // With the entry under the new name deleted, the load below can find Home's password only
        // under the legacy name.
        QVERIFY(KeyringDelete(KeyringEntryName(before, QStringLiteral("Home"), QStringLiteral("pop3pass")), &error));
        QVERIFY(KeyringWrite(legacy, QStringLiteral("home-pop"), &error));
        MailBoxList loaded;
        LoadAccounts(loaded, before);
        QCOMPARE(loaded.at(1).pop3pass, QStringLiteral("home-pop"));
        QString value;
        // Starts as true, so the check passes only if the read really cleared it.
        bool found = true;
        QVERIFY(KeyringRead(legacy, &value, &found, &error));
        QVERIFY2(!found, "the entry named by the path was not moved over");

        // Built by hand instead of with profileDir(), which would create the directory, and a
        // rename onto an existing directory can fail.
        const QString after = m_dir.path() + QStringLiteral("/moved/");
        QVERIFY(QDir().rename(before, after));
        MailBoxList moved;
        // The path has changed, so names made from it no longer match. Home's password is found
        // only because the earlier load moved it to the id.
        LoadAccounts(moved, after);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        QCOMPARE(moved.at(0).pop3pass, QStringLiteral("work-pop"));
        QCOMPARE(moved.at(0).smtppass, QStringLiteral("work-smtp"));
        QCOMPARE(moved.at(1).pop3pass, QStringLiteral("home-pop"));
    }

    // The command line switches the option and logs in with the password it
    // read from the keyring.
    void commandLineUsesTheKeyring()
    {
        if (!m_serviceError.isEmpty())
            QFAIL(qPrintable(m_serviceError));
        const QString profile = profileDir(QStringLiteral("cli"));
        // S lines are sent by the server, C lines are expected from the client. The PASS line
        // carries the whole password with its spaces, so the script goes on only if the program
        // got it from the keyring.
        ScriptedServer server({QStringLiteral("S: +OK ready"), QStringLiteral("C: USER ann"), QStringLiteral("S: +OK"),
                               QStringLiteral("C: PASS from the keyring"), QStringLiteral("S: -ERR enough"),
                               QStringLiteral("X: close")});
        MailBox box = account(QStringLiteral("Work"), QStringLiteral("from the keyring"), {});
        // The port is known only once the server exists, and it must be set before SaveAccounts
        // because mirelo-cli reads the account from disk.
        box.pop3port = server.port();
        QVERIFY(SaveAccounts({box}, profile));
        CliResult r = cli(profile, {QStringLiteral("keyring"), QStringLiteral("on")}, m_service.address);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(KeyringInUse(profile));
        QVERIFY(stored(profile, "acc.ini", 0, "pop3pass").isEmpty());

        r = cli(profile, {QStringLiteral("fetch"), QStringLiteral("Work")}, m_service.address);
        // The scripted refusal makes the fetch fail, so 1 is the expected code. "enough" in the
        // error output proves that the login got as far as the answer to PASS.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("enough"), r.err.constData());
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join(u'\n')));

        r = cli(profile, {QStringLiteral("keyring"), QStringLiteral("off")}, m_service.address);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(stored(profile, "acc.ini", 0, "pop3pass"), HexScramble(PassKey(profile), "from the keyring"));
    }

    // No keyring service: turning the option on changes nothing and says why;
    // with the option on, the accounts still list and the missing passwords are named.
    void withoutAKeyringService()
    {
        const QString profile = profileDir(QStringLiteral("nobus"));
        // A well-formed address whose socket does not exist, so connecting fails at once. This
        // test needs no running service and does not look at m_serviceError.
        const QString nowhere = QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus-here");
        QVERIFY(SaveAccounts({account(QStringLiteral("Work"), QStringLiteral("pw"), QStringLiteral("pw2"))}, profile));
        // The whole file is kept and compared byte for byte, so even a harmless-looking rewrite by
        // the failed switch would show.
        const QByteArray before = readFile(profile + "acc.ini");
        CliResult r = cli(profile, {QStringLiteral("keyring"), QStringLiteral("on")}, nowhere);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("keyring") && r.err.contains("Nothing was changed"), r.err.constData());
        QCOMPARE(readFile(profile + "acc.ini"), before);
        QVERIFY(!KeyringInUse(profile));

        // The option is written straight into the config because the command has just refused to
        // turn it on without a service.
        IniFile config(profile + "config");
        config.writeBool("Options", "Keyring", true);
        QVERIFY(config.updateFile());
        IniFile accounts(profile + "acc.ini");
        // A blank value under the existing key is what the switch leaves behind, so the profile
        // now looks like one whose passwords are in the keyring.
        accounts.writeString("0", "pop3pass", QString());
        QVERIFY(accounts.updateFile());
        r = cli(profile, {QStringLiteral("accounts")}, nowhere);
        // The unread password is only a warning: the code is 0, the list on standard output stays
        // clean for scripts (index, tab, name), and the complaint goes to standard error.
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("0\tWork\n"));
        QVERIFY2(r.err.contains("could not be read from the system keyring") && r.err.contains("Work"),
                 r.err.constData());
    }
};

// There are no widgets here, so a QCoreApplication is enough. It still gives the event loop that
// cli() runs while it waits.
QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
