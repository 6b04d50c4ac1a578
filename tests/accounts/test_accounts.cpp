/*
 * Checks that mail accounts survive the trip between a MailBoxList in memory and the "acc.ini" of
 * a profile folder, together with their templates, scrambled passwords, backup and copies of
 * damaged files. A typical test writes a file by hand or through SaveAccounts, loads it again, and
 * compares both the list and the raw keys as IniFile reads them. The tests share one fixture:
 * init() gives them a fresh temporary profile and routes messages and errors into two lists, so no
 * test depends on what another left behind. Two further groups check the rules for account names,
 * up to the receive and send runs that must refuse bad ones, and the setting of single fields by
 * key.
 */
#include "TestUtil.h"
#include "accounts/AccountStore.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "receive/ReceiveRun.h"
#include "send/SendRun.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// What a run tells the user, and nothing else.
struct Said : ReceiveObserver, SendObserver {
    // Filled by errorBox() alone. The other overrides do nothing, so a test can compare the size
    // of this list with the exact number of errors it expects.
    QStringList errors;
    void runStarted(const MailBox&) override {}
    void status(const QString&) override {}
    void serverCounts(int, qint64) override {}
    void newCount(int) override {}
    void processed(int) override {}
    void currentMessage(const QString&, const QString&, qint64) override {}
    void bytesRead(qint64) override {}
    void stored(const QString&, const QString&) override {}
    void errorBox(const QString& text) override { errors << text; }
    void pause(int) override {}
    void finished() override {}
    // Never asks for a stop, so a run that ends early has done so for its own reason.
    bool stopRequested() const override { return false; }
    void runStarted(const QString&, const QString&, int) override {}
    void messageMeasured(const QString&, qint64) override {}
    void current(const QString&) override {}
    void bytesWritten(qint64) override {}
    void sent(int) override {}
};

// The server, address and template all carry the name, so an account that lands under the wrong
// index shows up in a comparison.
MailBox account(const QString& name, const QString& pass = {})
{
    MailBox b;
    b.name = name;
    b.email = name + "@example.org";
    b.pop3server = "pop." + name;
    b.pop3pass = pass;
    // Differs from the POP3 password so that swapping the two would be noticed: "hunter2" gives
    // "hunter2!", and an empty password still gives "!".
    b.smtppass = pass + "!";
    // The blank line in the middle must survive saving; on disk this becomes three CRLF-ended
    // lines, the second one empty.
    b.templ = QStringList{"Hello %to.name%,", "", "-- " + name};
    b.rtempl = QStringList{"> quoted"};
    return b;
}
} // namespace

// QtTest runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestAccounts : public QObject
{
    Q_OBJECT
    QTemporaryDir* m_tmp = nullptr;
    // Ends with a slash, because file names are appended to it directly, as in m_profile +
    // "config".
    QString m_profile;
    QStringList m_messages;
    QStringList m_errors;

private Q_SLOTS:
    // QtTest calls this before every test function and again before each data row, so every row
    // starts with an empty profile.
    void init()
    {
        // Deleting the QTemporaryDir also removes its folder from the disk. On the first call the
        // pointer is null and the delete does nothing.
        delete m_tmp;
        m_tmp = new QTemporaryDir;
        m_profile = m_tmp->path() + '/';
        m_messages.clear();
        m_errors.clear();
        // The first handler collects errors and the second plain messages. Both write to members
        // through this, so they stay valid for as long as the test object lives.
        SetCoreUiHandlers({[this](const QString& t) { m_errors << t; }, [this](const QString& t) { m_messages << t; }});
    }
    // Removes the folder of the last test; the earlier ones went when init() replaced them.
    void cleanupTestCase() { delete m_tmp; }

    // Uses values that an ini format can easily spoil: leading blanks, quotes, a semicolon, equals
    // signs and non-ASCII letters.
    void roundTripEveryField()
    {
        MailBox b = account("Work", "pa ss/пароль");
        b.person = "  Ann \"A\" Lee";
        b.replyemail = "r@x";
        b.organization = "Org; with = signs";
        b.pop3user = "ann";
        // Ports and flags are set away from what a missing key yields (110, 25, mail kept on the
        // server), so a key lost in saving cannot pass as a correct value.
        b.pop3port = 995;
        b.pop3ssl = true;
        b.pop3keeponsrv = false;
        b.smtpserver = "smtp.x";
        b.smtpuser = "ann2";
        b.smtpport = 465;
        b.smtpssl = true;
        b.smtpneedauth = true;
        b.useqm = true;
        QVERIFY(SaveAccounts({b, account("Home")}, m_profile));
        MailBoxList loaded;
        LoadAccounts(loaded, m_profile);
        // LoadUseQm is a separate step that fills useqm in a list already loaded, so it has to
        // follow LoadAccounts.
        LoadUseQm(loaded, m_profile);
        // A failed QCOMPARE returns from the test, which keeps the indexing below from running on
        // a list that is too short.
        QCOMPARE(loaded.size(), size_t(2));
        const MailBox& l = loaded[0];
        QCOMPARE(l.name, b.name);
        QCOMPARE(l.person, b.person);
        QCOMPARE(l.organization, b.organization);
        QCOMPARE(l.pop3pass, b.pop3pass);
        QCOMPARE(l.smtppass, b.smtppass);
        QCOMPARE(l.pop3port, 995);
        QCOMPARE(l.smtpport, 465);
        QVERIFY(l.pop3ssl && !l.pop3keeponsrv && l.smtpssl && l.smtpneedauth && l.useqm);
        QCOMPARE(l.templ, b.templ);
        QCOMPARE(l.rtempl, b.rtempl);
        QCOMPARE(loaded[1].name, QStringLiteral("Home"));
        QVERIFY(!loaded[1].useqm);
    }

    // Reads the stored text directly, since a load would unscramble it. The 7 bytes of the
    // password must give 14 hex digits, and the file must not be readable by other users.
    void passwordIsScrambledNeverPlain()
    {
        QVERIFY(SaveAccounts({account("A", "hunter2")}, m_profile));
        const QByteArray file = readFile(AccountFilePath(m_profile));
        QVERIFY(!file.contains("hunter2"));
        const IniFile ini(AccountFilePath(m_profile));
        const QString stored = ini.readString("0", "pop3pass");
        QCOMPARE(stored.size(), 14); // two lowercase hex digits a byte
        QCOMPARE(stored, stored.toLower());
        QCOMPARE(stored, HexScramble(QByteArray(kDefaultPassKey), QByteArray("hunter2")));
        QVERIFY(!(QFileInfo(AccountFilePath(m_profile)).permissions() & QFileDevice::ReadOther));
        // An empty password is an empty value.
        QCOMPARE(IniFile(AccountFilePath(m_profile)).readString("0", "smtppass", "x"), HexScramble(QByteArray(kDefaultPassKey), QByteArray("hunter2!")));
    }

    void passKeyIsASetting()
    {
        // Has to be in place before the save: the key is taken from the profile's config, and
        // loading must find the same one to get "pw" back.
        writeFile(m_profile + "config", "[Options]\r\nPassKey=abcd\r\n");
        QVERIFY(SaveAccounts({account("A", "pw")}, m_profile));
        QCOMPARE(IniFile(AccountFilePath(m_profile)).readString("0", "pop3pass"), HexScramble(QByteArray("abcd"), QByteArray("pw")));
        MailBoxList loaded;
        LoadAccounts(loaded, m_profile);
        QCOMPARE(loaded[0].pop3pass, QStringLiteral("pw"));
    }

    // Section 0 has nothing but a name and section 1 is empty. Both still load as accounts, the
    // second with an empty name.
    void defaultsForMissingKeys()
    {
        writeFile(AccountFilePath(m_profile), "[Accounts]\r\ncnt=2\r\n[0]\r\nname=Only\r\n[1]\r\n");
        MailBoxList loaded;
        LoadAccounts(loaded, m_profile);
        QCOMPARE(loaded.size(), size_t(2));
        QCOMPARE(loaded[0].pop3port, 110);
        QCOMPARE(loaded[0].smtpport, 25);
        QVERIFY(loaded[0].pop3keeponsrv);
        QVERIFY(!loaded[0].pop3ssl);
        QCOMPARE(loaded[1].name, QString());
        QVERIFY(loaded[0].templ.isEmpty());
    }

    // A hand-made or damaged "acc.ini": how many accounts load, and whether the
    // file counts as not read as written.
    void countsAndSections_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("intact");
        const QByteArray two = "[0]\r\nname=A\r\n[1]\r\nname=B\r\n";
        QTest::newRow("as written") << "[Accounts]\r\ncnt=2\r\n" + two << QStringList{"A", "B"} << true;
        // The sections found decide how many accounts load, not the count. A loop or an allocation
        // driven by cnt would run away here.
        QTest::newRow("huge count") << "[Accounts]\r\ncnt=2000000000\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("large count") << "[Accounts]\r\ncnt=20000\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("count beyond the sections") << "[Accounts]\r\ncnt=3\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("sections beyond the count") << "[Accounts]\r\ncnt=1\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("count 0, leftover sections") << "[Accounts]\r\ncnt=0\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("negative count") << "[Accounts]\r\ncnt=-1\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("count not a number") << "[Accounts]\r\ncnt=two\r\n" + two << QStringList{"A", "B"} << false;
        QTest::newRow("count missing") << two << QStringList{"A", "B"} << false;
        // Sections 0, 2 and 5 become list positions 0, 1 and 2. The count is right, yet the gaps
        // alone make the file not intact.
        QTest::newRow("numbers skipped")
            << QByteArray("[Accounts]\r\ncnt=3\r\n[0]\r\nname=A\r\n[2]\r\nname=B\r\n[5]\r\nname=C\r\n")
            << QStringList{"A", "B", "C"} << false;
        // Accounts are ordered by the value of the section number, not by place in the file or as
        // text; as text "10" would come before "2" and give A, C, B.
        QTest::newRow("sections out of order")
            << QByteArray("[Accounts]\r\ncnt=3\r\n[10]\r\nname=C\r\n[2]\r\nname=B\r\n[1]\r\nname=A\r\n")
            << QStringList{"A", "B", "C"} << false;
        QTest::newRow("huge section number")
            << QByteArray("[Accounts]\r\ncnt=2\r\n[0]\r\nname=A\r\n[2000000000]\r\nname=B\r\n")
            << QStringList{"A", "B"} << false;
        // Only the plain decimal form names an account: "01" and "-1" are passed over, which
        // leaves one account against a count of 2.
        QTest::newRow("not numbers") << QByteArray("[Accounts]\r\ncnt=2\r\n[0]\r\nname=A\r\n[01]\r\nname=X\r\n[-1]\r\nname=Y\r\n")
                                     << QStringList{"A"} << false;
        QTest::newRow("garbage") << QByteArray::fromHex("0001676172626167650d0afffe0d0a7f454c46") << QStringList{} << false;
        // A line that is neither a section nor a key costs no account, but it marks the file,
        // because a rewrite would lose it.
        QTest::newRow("line not understood") << "[Accounts]\r\ncnt=2\r\n" + two + "oops\r\n" << QStringList{"A", "B"} << false;
        QTest::newRow("unknown key") << QByteArray("[Accounts]\r\ncnt=1\r\n[0]\r\nname=A\r\nfrobs=1\r\n") << QStringList{"A"} << false;
        // The first of two sections with the same number wins, so the second account stays B and C
        // is not loaded.
        QTest::newRow("section twice") << "[Accounts]\r\ncnt=2\r\n" + two + "[1]\r\nname=C\r\n" << QStringList{"A", "B"} << false;
        // Odd bytes inside a comment do not count as damage.
        QTest::newRow("stray byte in a comment") << "; \xFF\r\n[Accounts]\r\ncnt=2\r\n" + two << QStringList{"A", "B"} << true;
        // No content at all is a valid empty list, unlike a file that has sections but no count.
        QTest::newRow("empty file") << QByteArray() << QStringList{} << true;
    }
    void countsAndSections()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, names);
        QFETCH(bool, intact);
        writeFile(AccountFilePath(m_profile), file);
        MailBoxList loaded;
        AccountFileReport report;
        LoadAccounts(loaded, m_profile, &report);
        QStringList got;
        for (const MailBox& b : loaded)
            got << b.name;
        // Comparing the names in one list checks number and order together.
        QCOMPARE(got, names);
        QVERIFY2(report.intact() == intact, qPrintable(report.problems.join("; ")));
        // Checking the file without loading it must reach the same verdict as the report filled by
        // LoadAccounts.
        QCOMPARE(CheckAccountFile(m_profile).intact(), intact);
    }

    // A file not read as written is copied once before anything rewrites it; the
    // copy and the backup keep the accounts however often the empty list is saved.
    void brokenFileIsKeptBeforeRewrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("negative count") << QByteArray("[Accounts]\r\ncnt=-1\r\n[0]\r\nname=Keep\r\n");
        QTest::newRow("garbage around") << QByteArray("\xFF\xFE garbage\r\n[0]\r\nname=Keep\r\n");
        QTest::newRow("count missing") << QByteArray("[0]\r\nname=Keep\r\n");
    }
    // The first save meets the damaged file and sets a copy aside; the later ones meet the file
    // just written, which reads as intact, so exactly one copy must exist.
    void brokenFileIsKeptBeforeRewrite()
    {
        QFETCH(QByteArray, file);
        writeFile(AccountFilePath(m_profile), file);
        MailBoxList loaded;
        LoadAccounts(loaded, m_profile);
        QCOMPARE(loaded.size(), size_t(1));
        QCOMPARE(loaded[0].name, QStringLiteral("Keep"));
        for (int start = 0; start < 3; ++start)
            QVERIFY(SaveAccounts({}, m_profile)); // three starts and exits with nothing loaded
        const QStringList copies = QDir(m_profile).entryList({"acc.ini.broken-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        // The copy must match byte for byte, including parts the loader could not understand.
        QCOMPARE(readFile(m_profile + copies[0]), file);
        // Saving an empty list over an already emptied file must not push the old accounts out of
        // the backup.
        QVERIFY(readFile(AccountBackupFilePath(m_profile)).contains("name=Keep"));
        QVERIFY(CheckAccountFile(m_profile).intact()); // what we wrote reads as written
    }

    // Hand-numbered sections: every account loads with its own templates and
    // "useqm", and the first save writes the file back numbered 0 … n-1, after a copy.
    void skippedNumbersAreWrittenBackInOrder_data()
    {
        // Both ways of saving have to renumber, so the test runs once through SaveAccount and once
        // through SaveAccounts.
        QTest::addColumn<bool>("wholeList");
        QTest::newRow("one account edited") << false;
        QTest::newRow("whole list saved") << true;
    }
    void skippedNumbersAreWrittenBackInOrder()
    {
        QFETCH(bool, wholeList);
        const QByteArray file = "[Accounts]\r\ncnt=3\r\n[0]\r\nname=A\r\n[2]\r\nname=B\r\n[5]\r\nname=C\r\nuseqm=1\r\n";
        writeFile(AccountFilePath(m_profile), file);
        // Template files go by section number, not list position: the one for section 5 must reach
        // loaded[2]. The useqm flag in that section has to follow the same mapping.
        writeFile(TemplateFilePath(m_profile, 5), "Hi from C\r\n");
        MailBoxList loaded;
        LoadAccounts(loaded, m_profile);
        LoadUseQm(loaded, m_profile);
        QCOMPARE(loaded.size(), size_t(3));
        QCOMPARE(loaded[2].name, QStringLiteral("C"));
        QCOMPARE(loaded[2].templ, QStringList{"Hi from C"});
        QVERIFY(loaded[2].useqm && !loaded[1].useqm);
        loaded[1].person = "Bea";
        // B was read from [2] but sits at index 1. Writing just section 1 would leave B in the
        // file twice, so here even the save of one account must renumber the whole file.
        QVERIFY(wholeList ? SaveAccounts(loaded, m_profile) : SaveAccount(loaded, 1, m_profile));
        const IniFile ini(AccountFilePath(m_profile));
        QCOMPARE(ini.readInteger("Accounts", "cnt", -1), 3);
        // The exact list shows that the old [5] is gone and that no number is skipped.
        QCOMPARE(ini.sections(), (QStringList{"Accounts", "0", "1", "2"}));
        QCOMPARE(ini.readString("1", "person"), QStringLiteral("Bea"));
        QCOMPARE(ini.readString("2", "name"), QStringLiteral("C"));
        QVERIFY(CheckAccountFile(m_profile).intact());
        MailBoxList again;
        LoadAccounts(again, m_profile);
        LoadUseQm(again, m_profile);
        QCOMPARE(again.size(), size_t(3));
        // The template is now found under number 2, so the save moved it along with its account.
        QCOMPARE(again[2].templ, QStringList{"Hi from C"});
        QVERIFY(again[2].useqm);
        const QStringList copies = QDir(m_profile).entryList({"acc.ini.broken-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(m_profile + copies[0]), file);
    }

    // If something exists under the file's name but cannot be read, saving must fail and leave it
    // alone, since its content could not be kept first.
    void unreadableFileIsNotRewritten()
    {
        QDir(m_profile).mkpath("acc.ini/inside"); // there, but no file that can be read
        QString error;
        QVERIFY(!SaveAccounts({account("A")}, m_profile, &error));
        QVERIFY2(error.contains("acc.ini") && error.contains("cannot be read"), qPrintable(error));
        QVERIFY(QFileInfo(m_profile + "acc.ini/inside").isDir());
    }

    void saveGoesOnWhenTheBackupFails()
    {
        QVERIFY(SaveAccounts({account("A")}, m_profile));
        // Clears the path in case the first save left a backup, so that a directory can take its
        // place.
        QFile::remove(AccountBackupFilePath(m_profile));
        QDir(m_profile).mkpath("acc.backup.ini/x"); // the backup cannot be written there
        QString error;
        QVERIFY(SaveAccounts({account("A"), account("B")}, m_profile, &error));
        QCOMPARE(IniFile(AccountFilePath(m_profile)).readString("1", "name"), QStringLiteral("B"));
        // The failed backup reaches the user through the error handler while the save itself still
        // returns true.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains("acc.backup.ini") && m_errors[0].contains("saved all the same"),
                 qPrintable(m_errors[0]));
    }

    // The mail runs never make, read or write a folder through such a name.
    void runsRefuseNamesThatAreNotOneFolder_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("receive run") << true;
        QTest::newRow("send run") << false;
    }
    void runsRefuseNamesThatAreNotOneFolder()
    {
        QFETCH(bool, receive);
        // Two levels deep on purpose: from a/b/Mail the name "../../escaped" leads to a/escaped,
        // which is still inside the temporary folder and can be checked below.
        const QString profile = m_tmp->path() + "/a/b/";
        QDir().mkpath(profile);
        MailBox box = account("../../escaped");
        // A local address and port 1 keep the test off the network even if a run got as far as
        // connecting.
        box.pop3server = box.smtpserver = "127.0.0.1";
        box.pop3port = box.smtpport = 1;
        Said said;
        if (receive) {
            Pop3Client client;
            QSet<int> marked;
            QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, said).end, RunEnd::ConnectFailed);
        } else {
            SmtpClient client;
            bool stopAll = false;
            QCOMPARE(SendAccountLater(client, box, profile, said, stopAll).sentNames, QStringList());
        }
        QCOMPARE(said.errors.size(), 1);
        // A real connection failure could end the receive run with the same value, so the text is
        // what shows that the name was refused.
        QVERIFY2(said.errors[0].contains("not used"), qPrintable(said.errors[0]));
        QVERIFY(!QFileInfo::exists(m_tmp->path() + "/a/escaped"));
        QVERIFY(!QFileInfo::exists(profile + "Mail"));
    }

    void namesThatAreNotOneFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "Work" << false;
        QTest::newRow("climbs out") << "../../x" << true;
        QTest::newRow("dot dot") << ".." << true;
        QTest::newRow("sub folder") << "a/b" << true;
        QTest::newRow("absolute") << "/tmp/x" << true;
        QTest::newRow("empty") << "" << true;
    }
    // A refused name does not drop the account: it stays in the list so the user can see it, and
    // its index, here 1, goes into refusedNames.
    void namesThatAreNotOneFolderAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        writeFile(AccountFilePath(m_profile), "[Accounts]\r\ncnt=2\r\n[0]\r\nname=Fine\r\n[1]\r\nname=" + name.toUtf8() + "\r\n");
        MailBoxList loaded;
        AccountFileReport report;
        LoadAccounts(loaded, m_profile, &report);
        QCOMPARE(loaded.size(), size_t(2)); // listed all the same
        QCOMPARE(loaded[1].name, name);
        QCOMPARE(report.refusedNames, refused ? QList<int>{1} : QList<int>{});
        QString why;
        QCOMPARE(AccountFoldersUsable(loaded[1], &why), !refused);
        if (refused)
            QVERIFY2(DescribeAccountFileReport(report, loaded, m_profile, {}).contains("not used"), qPrintable(why));
    }

    void legacyWindows1251Template()
    {
        writeFile(AccountFilePath(m_profile), "[Accounts]\r\ncnt=1\r\n[0]\r\nname=A\r\n");
        // The first two bytes happen to form a valid UTF-8 pair but the next two do not, so the
        // encoding must be chosen for the text as a whole, not letter by letter.
        writeFile(TemplateFilePath(m_profile, 0), "\xC2\xB3\xF2\xE0\xFE!\r\n"); // "Вітаю!"
        MailBoxList loaded;
        LoadAccounts(loaded, m_profile);
        QCOMPARE(loaded[0].templ, QStringList{QStringLiteral("Вітаю!")});
    }

    // Deleting changes the list in memory only; the save then moves B from 1 to 0 and C from 2 to
    // 1 and drops section 2.
    void deleteFirstOfThreeAndSave()
    {
        MailBoxList mails = {account("A"), account("B"), account("C")};
        QVERIFY(SaveAccounts(mails, m_profile));
        const QByteArray threeAccountFile = readFile(AccountFilePath(m_profile));
        QVERIFY(DeleteMailBoxAt(mails, 0));
        QVERIFY(SaveAccounts(mails, m_profile));
        const IniFile ini(AccountFilePath(m_profile));
        QCOMPARE(ini.readInteger("Accounts", "cnt", -1), 2);
        QCOMPARE(ini.readString("0", "name"), QStringLiteral("B"));
        QCOMPARE(ini.readString("1", "name"), QStringLiteral("C"));
        QVERIFY(!ini.sectionExists("2"));
        // The backup holds the file as it was just before the last save, byte for byte.
        QCOMPARE(readFile(AccountBackupFilePath(m_profile)), threeAccountFile);
        // Templates follow the new indexes; the one beyond the count stays on disk, unread.
        QCOMPARE(readFile(TemplateFilePath(m_profile, 0)), QByteArray("Hello %to.name%,\r\n\r\n-- B\r\n"));
        QVERIFY(QFile::exists(TemplateFilePath(m_profile, 2)));
    }

    // With one account only index 0 is valid, so 1 and -1 test the nearest values on both sides.
    // Each call returns false and sends one message.
    void badIndexIsReportedAndChangesNothing()
    {
        MailBoxList mails = {account("A")};
        QVERIFY(!DeleteMailBoxAt(mails, 1));
        QVERIFY(!DeleteMailBoxAt(mails, -1));
        QCOMPARE(mails.size(), size_t(1));
        QCOMPARE(m_messages, QStringList({"Index out of bounds array! (1)", "Index out of bounds array! (-1)"}));
    }

    void saveOneAccountTouchesOnlyItsSection()
    {
        MailBoxList mails = {account("A"), account("B")};
        mails[0].useqm = true;
        mails[1].useqm = true;
        QVERIFY(SaveAccounts(mails, m_profile));
        // Removed here so that its absence at the end proves that SaveAccount made none.
        QFile::remove(AccountBackupFilePath(m_profile));
        mails[1].email = "changed@x";
        mails[1].useqm = false; // not written by SaveAccount
        QVERIFY(SaveAccount(mails, 1, m_profile));
        const IniFile ini(AccountFilePath(m_profile));
        QCOMPARE(ini.readString("1", "email"), QStringLiteral("changed@x"));
        // The fallback is false, so true can only come from the file, where the earlier full save
        // put it.
        QVERIFY(ini.readBool("1", "useqm", false));
        QCOMPARE(ini.readString("0", "email"), QStringLiteral("A@example.org"));
        QVERIFY(!QFile::exists(AccountBackupFilePath(m_profile))); // no backup for one account
    }

    // The error text has to name the file, so that the user knows which path is in the way.
    void unwritableFileIsNamed()
    {
        QDir(m_profile).mkdir("acc.ini"); // a directory where the file should go
        QString error;
        QVERIFY(!SaveAccounts({account("A")}, m_profile, &error));
        QVERIFY2(error.contains("acc.ini"), qPrintable(error));
    }

    void accountNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "Work" << true;
        QTest::newRow("cyrillic and blanks") << "Моя скринька 2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("escape") << "../../etc" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("control") << QStringLiteral("a\tb") << false;
        // Dots are fine inside a name; just "." and ".." as a whole are refused.
        QTest::newRow("dotted") << "my.box" << true;
    }
    void accountNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QString why;
        QCOMPARE(IsValidAccountName(name, &why), valid);
        // The reason is filled exactly when the name is refused.
        QCOMPARE(why.isEmpty(), valid);
        if (!valid) {
            QVERIFY(!CreateAccountFolders(m_profile, name));
            // CreateAccountFolders checks the name itself and must do so before creating anything,
            // so the fresh profile is still empty.
            QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
    }

    void setAccountField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("port") << "pop3port" << "995" << true;
        QTest::newRow("port text") << "smtpport" << "abc" << false;
        // Above 65535, the highest TCP port.
        QTest::newRow("port range") << "smtpport" << "70000" << false;
        QTest::newRow("bool") << "pop3ssl" << "1" << true;
        // The two ssl keys are not plain switches: 0, 1 and 2 are accepted, as is the word
        // "starttls", while 3 is refused.
        QTest::newRow("STARTTLS") << "smtpssl" << "2" << true;
        QTest::newRow("STARTTLS word") << "pop3ssl" << "starttls" << true;
        QTest::newRow("no such security") << "smtpssl" << "3" << false;
        QTest::newRow("bool word") << "smtpneedauth" << "maybe" << false;
        QTest::newRow("unknown key") << "pop3host" << "x" << false;
        QTest::newRow("case of key") << "POP3Server" << "pop.x" << true;
        // The name field follows the same folder rule as IsValidAccountName, so a bad name cannot
        // come in this way either.
        QTest::newRow("bad name") << "name" << ".." << false;
    }
    void setAccountField()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, ok);
        MailBox b;
        QString error;
        QCOMPARE(SetAccountField(b, key, value, &error), ok);
        // The message must mention the key or the value, so the user can tell which input was
        // wrong.
        if (!ok)
            QVERIFY2(error.contains(key) || error.contains(value), qPrintable(error));
    }

    // A file of the program before STARTTLS keeps its meaning: 0 plain, any other
    // number TLS from the first byte; 2 alone is STARTTLS. Saving writes it back.
    void securityValuesOfOldAndNewFiles_data()
    {
        // The index picks one account of the data file; the other columns give the flags expected
        // after loading and the text expected after saving.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("pop3ssl");
        QTest::addColumn<bool>("pop3starttls");
        QTest::addColumn<bool>("smtpssl");
        QTest::addColumn<bool>("smtpstarttls");
        QTest::addColumn<QString>("pop3Written");
        QTest::addColumn<QString>("smtpWritten");
        QTest::newRow("0: plain") << 0 << false << false << false << false << "0" << "0";
        QTest::newRow("1: TLS from the start") << 1 << true << false << true << false << "1" << "1";
        QTest::newRow("2: STARTTLS") << 2 << false << true << false << true << "2" << "2";
        QTest::newRow("TLS and STARTTLS apart") << 3 << true << false << false << true << "1" << "2";
        // The original number is not kept: it loads as TLS and is written back as 1.
        QTest::newRow("other numbers: TLS, as before") << 4 << true << false << true << false << "1" << "1";
    }
    void securityValuesOfOldAndNewFiles()
    {
        QFETCH(int, index);
        // Works on a copy because the save below rewrites the file. QFile::copy does not
        // overwrite, so it relies on the empty profile, and MIRELO_SOURCE_DIR must be set in the
        // environment.
        QVERIFY(QFile::copy(qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/acc-security-values.ini",
                            AccountFilePath(m_profile)));
        MailBoxList mails;
        LoadAccounts(mails, m_profile);
        QCOMPARE(mails.size(), size_t(5));
        const MailBox& b = mails[size_t(index)];
        QTEST(b.pop3ssl, "pop3ssl");
        QTEST(b.pop3starttls, "pop3starttls");
        QTEST(b.smtpssl, "smtpssl");
        QTEST(b.smtpstarttls, "smtpstarttls");
        // The flags must also reach the settings handed to the mail clients, where ssl and
        // startTls stay separate.
        const Pop3Settings pop = SetPop3Account(b, {});
        QCOMPARE(pop.ssl, b.pop3ssl);
        QCOMPARE(pop.startTls, b.pop3starttls);
        const SmtpSettings smtp = SetSmtpAccount(b, {});
        QCOMPARE(smtp.ssl, b.smtpssl);
        QCOMPARE(smtp.startTls, b.smtpstarttls);

        QVERIFY(SaveAccounts(mails, m_profile));
        const IniFile written(AccountFilePath(m_profile));
        // List index and section number agree here because saving numbers the sections from 0.
        QTEST(written.readString(QString::number(index), "pop3ssl"), "pop3Written");
        QTEST(written.readString(QString::number(index), "smtpssl"), "smtpWritten");
    }
};

// Starts the tests without a GUI application. The .moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAccounts)
#include "test_accounts.moc"
