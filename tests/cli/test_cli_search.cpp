// mirelo-cli search and index as a script runs them: the index made and
// brought in step before a search, --json, --limit, a bad query (exit 2), and
// reading while the window holds the profile.
#include "CliTestUtil.h"
#include "TestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using clitest::Result;
using clitest::run;

namespace {
// The message is one text part with bare LF line ends and an empty line before the body. The
// subject goes in as raw UTF-8 bytes, not as an encoded word, so the Cyrillic subject reaches the
// program unencoded. The caller passes the id without angle brackets.
QByteArray mail(const QByteArray& id, const QByteArray& subject, const QByteArray& date, const QByteArray& body)
{
    return "From: Alice Smith <alice@example.com>\nTo: Bob <bob@example.org>\nSubject: " + subject + "\nDate: " + date
           + "\nMessage-ID: <" + id + ">\nContent-Type: text/plain; charset=utf-8\n\n" + body + "\n";
}

// The profile held as the window holds it.
struct HeldProfile {
    int fd = -1;
    explicit HeldProfile(const QString& dir)
    {
        // Opened without O_TRUNC, because the file may belong to another holder until flock
        // succeeds. The lock goes with this open descriptor, so it lasts until the destructor
        // closes it.
        fd = ::open(QFile::encodeName(dir + "/mirelo.lock").constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            qFatal("cannot hold the profile");
        const QByteArray text = QByteArray::number(::getpid()) + "\nmirelo\n";
        // Truncated before writing, or a shorter process id would leave the tail of an older text
        // behind.
        if (::ftruncate(fd, 0) != 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size())
            qFatal("cannot write the lock file");
    }
    ~HeldProfile() { ::close(fd); }
};

// Takes the third tab-separated column of each output line, in output order, so comparing lists
// checks the sorting too. A line with fewer columns gives an empty name, not a crash, and no
// output gives an empty list.
QStringList names(const Result& r)
{
    QStringList out;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.isEmpty())
            out << QString::fromUtf8(line.split('\t').value(2));
    return out;
}
} // namespace

// The tests share one profile and depend on their order. The first search must find no index,
// later tests reuse the one it made, and the count of four in indexRebuild is the two messages of
// initTestCase plus the two added by changesFoundByTheNextSearch. A new test that stores mail
// changes these numbers.
class TestCliSearch : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_profile;

    Result cli(const QStringList& args) { return run(QStringList{"--profile", m_profile} + args); }

    // A failing QVERIFY2 in here records the failure but leaves only this helper; the calling test
    // goes on to its next line.
    void storeMail(const QByteArray& id, const QByteArray& subject, const QByteArray& date, const QByteArray& body)
    {
        const QString file = m_tmp.filePath(QString::fromUtf8(id) + ".eml");
        testutil::writeFile(file, mail(id, subject, date, body));
        const Result r = cli({"store", "Box", "Inbox", file});
        QVERIFY2(r.code == 0, r.err.constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_profile = m_tmp.filePath("profile");
        QCOMPARE(run({"--profile", m_profile, "account-add", "Box"}, "email=box@example.org\n").code, 0);
        // Both bodies hold numbat, but only the first has the Cyrillic subject and only the second
        // has the word again. The searches below tell the two apart by these words.
        storeMail("one@x", "Квартальний звіт", "Mon, 15 Jan 2024 10:00:00 +0000", "numbat report");
        storeMail("two@x", "Second", "Tue, 20 Feb 2024 10:00:00 +0000", "numbat again");
    }

    // No index yet: search makes it first, then answers.
    void searchJson()
    {
        QVERIFY(!QFileInfo::exists(m_profile + "/SearchIndex"));
        // The query is in lower case and the subject starts with a capital, so matching must fold
        // case beyond ASCII. One hit shows that both words are required: the second message holds
        // numbat as well.
        const Result r = cli({"--json", "search", "квартальний", "numbat"});
        QVERIFY2(r.code == 0, r.err.constData());
        const QJsonArray list = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(list.size(), 1);
        const QJsonObject o = list[0].toObject();
        QCOMPARE(o["account"].toString(), QStringLiteral("Box"));
        QCOMPARE(o["folder"].toString(), QStringLiteral("Inbox"));
        QCOMPARE(o["name"].toString(), QStringLiteral("one@x"));
        QCOMPARE(o["date"].toString(), QStringLiteral("2024-01-15T10:00:00Z"));
        QCOMPARE(o["from"].toString(), QStringLiteral("Alice Smith <alice@example.com>"));
        QCOMPARE(o["subject"].toString(), QStringLiteral("Квартальний звіт"));
        QVERIFY(o["size"].toInteger() > 0);
        QCOMPARE(o["attachment"].toBool(), false);
        QCOMPARE(o["unread"].toBool(), true);
        // The name is the one export takes.
        const Result exported = cli({"export", "Box", "Inbox", o["name"].toString(), m_tmp.filePath("out.eml")});
        QCOMPARE(exported.code, 0);
    }

    void newestFirstAndLimit()
    {
        Result r = cli({"search", "numbat"});
        QCOMPARE(r.code, 0);
        QCOMPARE(names(r), (QStringList{"two@x", "one@x"}));
        QVERIFY(r.out.startsWith("Box\tInbox\ttwo@x\t2024-02-20T10:00:00Z\tAlice Smith <alice@example.com>\tSecond\n"));
        r = cli({"search", "--limit", "1", "numbat"});
        // The February message is kept and the January one dropped, so the limit cuts the list
        // after sorting by date.
        QCOMPARE(names(r), QStringList{"two@x"});
        QCOMPARE(cli({"search", "--limit", "0", "numbat"}).code, 2);
        // A leading -word is the query's, not an option.
        r = cli({"search", "-again"});
        QCOMPARE(r.code, 0);
        QCOMPARE(names(r), QStringList{"one@x"});
    }

    void badQuery()
    {
        const Result r = cli({"search", "date:someday"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("date:someday"), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(cli({"search"}).code, 2);
    }

    // What the command line's runs changed is indexed by the next search; while
    // the window holds the profile, search reads the index as the window keeps it.
    void changesFoundByTheNextSearch()
    {
        QVERIFY(QFileInfo::exists(m_profile + "/SearchIndex"));
        storeMail("three@x", "Third", "Wed, 21 Feb 2024 10:00:00 +0000", "echidna");
        QCOMPARE(cli({"move", "Box", "Inbox", "Deleted", "two@x"}).code, 0);
        const QString inbox = m_profile + "/Mail/Box/Inbox/";
        {
            // The inner block ends the hold before the next search. While it lasts, echidna is
            // stored but not indexed, so search finds nothing, and index, which has to write, ends
            // with 3.
            HeldProfile held(m_profile);
            QCOMPARE(names(cli({"search", "echidna"})), QStringList{});
            QCOMPARE(cli({"index"}).code, 3);
        }
        Result r = cli({"search", "echidna"});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(names(r), QStringList{"three@x"});
        QCOMPARE(names(cli({"search", "folder:deleted"})), QStringList{"two@x"});
        // Put in by hand.
        testutil::writeFile(inbox + "hand.msg", mail("hand@x", "By hand", "Thu, 22 Feb 2024 10:00:00 +0000", ""));
        // The name comes from the file name hand.msg, not from the Message-ID, which differs here.
        QCOMPARE(names(cli({"search", "hand"})), QStringList{"hand"});
    }

    void indexRebuild()
    {
        const QString index = m_profile + "/SearchIndex/";
        // Damaged: made again.
        for (const QString& f : QDir(index).entryList(QDir::Files))
            testutil::writeFile(index + f, QByteArray(4096, 'x'));
        // A damaged index is no failure: it is moved aside, the run reports where on stderr, and
        // the messages are read again from the mail folders.
        Result r = cli({"index"});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("moved to"), r.err.constData());
        QVERIFY2(r.err.contains("4 messages indexed"), r.err.constData());
        r = cli({"index", "--rebuild"});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("4 messages indexed, 0 removed"), r.err.constData());
        // Sorted by date across folders: 21 February, 20 February, 15 January, although the middle
        // one now lies in Deleted. The message put in by hand holds neither word.
        QCOMPARE(names(cli({"search", "numbat OR echidna"})), (QStringList{"three@x", "two@x", "one@x"}));
        QCOMPARE(cli({"index", "--fast"}).code, 2);
    }

    // Both commands must refuse with 1 and name the setting that turned them off. The config file
    // is removed at the end, so the profile is left with its index switched on again.
    void indexOff()
    {
        testutil::writeFile(m_profile + "/config", "[Options]\r\nSearchIndex=0\r\n");
        Result r = cli({"search", "numbat"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("SearchIndex=0"), r.err.constData());
        r = cli({"index"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("SearchIndex=0"), r.err.constData());
        QFile::remove(m_profile + "/config");
    }
};

QTEST_GUILESS_MAIN(TestCliSearch)
#include "test_cli_search.moc"
