// The receive run against a scripted fake server, for the failures a real
// server does not produce: refused logins, refused, lost, endless or
// oversized messages, a cut connection, answers out of step, a slow server
// asked ahead, and a disk that fails to sync.
#include "FakePop3Server.h"
#include "ReceiveRunFixture.h"
#include "TestUtil.h"

#include "lang/Lang.h"

#include <QThread>

#include <atomic>
#include <cerrno>
#include <sys/syscall.h>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace receivetest;

namespace {
// syncfs as the disk answers it: the next this many calls fail as a failed
// write does (the system reports it to one sync, once).
std::atomic<int> g_syncFailures{0};
// True if the last call failed on purpose came from another thread than the main one. Atomic,
// because the sync may be called from either side while the test reads it from the main thread.
std::atomic<bool> g_syncFailedOffMain{false};
// A plain pointer is enough: it is set once in initTestCase(), before a run can start another
// thread, and only read afterwards.
QThread* g_mainThread = nullptr;
} // namespace

// This definition in the test program stands in front of the C library's function of the same
// name, so the receive code calls it without knowing. With no failures armed it does the real
// sync; otherwise it uses up one failure, notes the thread and returns as a failed sync does.
extern "C" int syncfs(int fd) noexcept
{
    if (g_syncFailures.load() > 0) {
        --g_syncFailures;
        // Noted at the moment of failing, so diskFailures() can tell an early sync done in the
        // background from the one done by the run itself.
        g_syncFailedOffMain = QThread::currentThread() != g_mainThread;
        // Set last before the return, so that nothing called in between can change the value the
        // caller reads.
        errno = EIO;
        return -1;
    }
    // The system call is made by number, because syncfs() by name would lead straight back into
    // this function.
    return int(::syscall(SYS_syncfs, fd));
}

namespace {

// One message on the fake server, as the scripted session gives it.
const QStringList kHeader{"S: From: Ann <ann@example.org>", "S: Subject: fake", "S: Message-ID: <fake@example.org>",
                          "S: Date: Wed, 20 Nov 2024 09:00:00 +0000", "S: "};

// A whole run over one new message (Total 0, no LastDT) that is not kept, on
// a server without UIDL.
QStringList fakeRun(const QStringList& capa = kNoCapa)
{
    // The capability answer also decides the order of the script: a client told that it may
    // pipeline sends commands before the earlier answers are in, and the script has to list them
    // in the order they arrive.
    const bool piped = capa == kPipelining;
    QStringList s{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: +OK in"};
    s << capa << "C: STAT" << "S: +OK 1 120";
    // With pipelining LIST and UIDL both arrive before the first answer, and the two answers
    // follow in the same order. Without it each command waits for the answer before it. UIDL is
    // refused in both cases, so the run has to fall back on Total and the dates.
    if (piped)
        s << "C: LIST" << "C: UIDL" << "S: +OK" << "S: 1 120" << "S: ." << "S: -ERR unknown command";
    else
        s << "C: LIST" << "S: +OK" << "S: 1 120" << "S: ." << "C: UIDL" << "S: -ERR unknown command";
    // TOP belongs to the scan that decides whether the message is new, LIST 1 already to the
    // fetching. The header known from the scan is not asked for a second time.
    s << "C: TOP 1 0" << "S: +OK" << kHeader << "S: ." << "C: LIST 1";
    if (piped)
        s << "C: RETR 1" << "S: +OK 1 120";
    else
        s << "S: +OK 1 120" << "C: RETR 1";
    // The message that RETR gives repeats the header of TOP and adds one line of body. DELE comes
    // only after the whole message, and QUIT ends the session.
    s << "S: +OK" << kHeader << "S: Hello." << "S: ." << "C: DELE 1" << "S: +OK" << "C: QUIT" << "S: +OK bye";
    return s;
}

} // namespace

// Two kinds of fake server are used. ScriptedServer plays a fixed dialogue, so a command out of
// order shows up as a problem; FakePop3Server holds a mailbox that changes, with one fault
// switched on, and serves several sessions. Each test makes its own profile, runs
// ReceiveAccountMail() and then compares the end of the run, the error boxes, the Inbox and the
// state of the server.
class TestReceiveFaults : public ReceiveRunFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        g_mainThread = QThread::currentThread();
        ResetMessageStrings();
    }

    // A refused login says why: a pause the server asks for, or a mailbox in
    // use, is no wrong password.
    void loginRefusals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("credentials");
        // Each row pairs the server's answer with a fragment of the text the user should see. Only
        // the last two rows blame the user name or password: a refusal without a code counts as a
        // wrong login, while the first three codes name a passing state.
        QTest::newRow("LOGIN-DELAY") << "-ERR [LOGIN-DELAY] wait 15 minutes between logins" << "no new login yet" << false;
        QTest::newRow("IN-USE") << "-ERR [IN-USE] mailbox locked by another session" << "in use" << false;
        QTest::newRow("SYS/TEMP") << "-ERR [SYS/TEMP] storage unavailable" << "passing problem" << false;
        QTest::newRow("AUTH") << "-ERR [AUTH] invalid login" << "password" << true;
        QTest::newRow("plain refusal") << "-ERR invalid login" << "password" << true;
    }
    void loginRefusals()
    {
        QFETCH(QString, reply);
        QFETCH(QString, reason);
        QFETCH(bool, credentials);
        // The script ends with the refusal, so the run has to give up there; it has no answer for
        // a second attempt.
        ScriptedServer server({"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: " + reply});
        const MailBox box = fakeBox(server.port(), true);
        const QString profile = newProfile(box, 0, {});
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        client.setStepTimeout(0);
        RecordingObserver obs;
        QSet<int> marked;
        QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::ConnectFailed);
        QCOMPARE(obs.errors.size(), 1);
        const QString& text = obs.errors.first();
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(text.contains(reply), qPrintable(text)); // the server's own words
        // Compared in both directions: the sentence has to be there for a wrong login and has to
        // be absent for the other refusals, where it would send the user off to change a correct
        // password.
        QCOMPARE(text.contains(QStringLiteral("refused the user name or the password")), credentials);
    }

    // Two runs over a server that deletes at QUIT: whatever went wrong in the
    // first, after the second every message is in the Inbox exactly once.
    void twoRuns_data()
    {
        QTest::addColumn<QString>("kinds");  // the mailbox, see fakeMessage()
        QTest::addColumn<bool>("uidl");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("total");      // Total before (LastDT between old and new)
        QTest::addColumn<QString>("fault");  // "refuse", "lose", "endless", "inflate", "dele", "cut", "cut
                                             // halfway" (of message 2 or 3), "quit", "switch" (the first run
                                             // keeps the mail)
        QTest::addColumn<QString>("added");  // kinds of the mail that arrives between the runs
        QTest::addColumn<int>("firstEnd");
        QTest::addColumn<QString>("firstError");
        QTest::addColumn<QStringList>("firstStored");
        QTest::addColumn<QStringList>("finalStored");
        QTest::addColumn<int>("left");       // messages on the server at the end
        // Total 3 with "ooonn" makes m4 and m5 new; they are stored and deleted, which leaves
        // three on the server. Then m6 to m8 arrive, are stored and deleted in turn, and the three
        // old ones remain.
        QTest::newRow("not kept, new mail on the second run, no UIDL")
            << "ooonn" << false << false << 3 << "" << "nnn" << int(RunEnd::Normal) << "" << subjects(4, 5)
            << subjects(4, 8) << 3;
        // m3 has no Date and is stored as new; m4 has an old Date and is left out, also in the
        // second run. With the mail kept, all five and the added one are still on the server at
        // the end: 6.
        QTest::newRow("no Date and an old Date among new mail")
            << "nn-on" << true << true << 0 << "" << "n" << int(RunEnd::Normal) << "" << subjects(1, 5, {4})
            << subjects(1, 6, {4}) << 6;
        // One refused message does not stop the run: m1, m3 and m4 are stored and the end is
        // Incomplete. The second run has to fetch m2 although later messages were already taken.
        QTest::newRow("a RETR refused once") << "nnnn" << true << false << 0 << "refuse" << "" << int(RunEnd::Incomplete)
                                             << "Unknown message part type" << subjects(1, 4, {2}) << subjects(1, 4)
                                             << 0;
        // Without a Message-ID and with the same sender the messages are hard to tell apart, yet
        // all twenty have to be stored as messages of their own.
        QTest::newRow("20 messages without a Message-ID from one sender")
            << QString(20, u'x') << true << false << 0 << "" << "" << int(RunEnd::Normal) << "" << subjects(1, 20)
            << subjects(1, 20) << 0;
        // When the answer for m3 is missing, the next one to come belongs to another message. It
        // must not be stored as m3, so the run fails with m1 and m2 in the Inbox and the second
        // run fetches m3 to m6.
        QTest::newRow("the server loses one answer asked ahead")
            << "nnnnnn" << true << false << 0 << "lose" << "" << int(RunEnd::Failed) << "another message"
            << subjects(1, 2) << subjects(1, 6) << 0;
        // The data of m2 has no end, so there is no point from which the answer for m3 could be
        // read. The run has to fail, unlike the row below, where the oversized message does end.
        QTest::newRow("a message that streams without end")
            << "nnn" << true << false << 0 << "endless" << "" << int(RunEnd::Failed) << "more than it can hold"
            << subjects(1, 1) << subjects(1, 3) << 0;
        // The end of the oversized m2 can be reached, so the connection stays in step and m3 is
        // still fetched. The run is only Incomplete, and m2 comes with the second run.
        QTest::newRow("a message past its bound is passed over")
            << "nnn" << true << false << 0 << "inflate" << "" << int(RunEnd::Incomplete) << "more than it can hold"
            << QStringList{"m1", "m3"} << subjects(1, 3) << 0;
        // Over 1 MB a message is fetched into a hidden file of the Inbox; whatever
        // happens, the file goes, and what was not stored is fetched next time.
        QTest::newRow("big messages") << "nbnb" << true << false << 0 << "" << "" << int(RunEnd::Normal) << ""
                                      << subjects(1, 4) << subjects(1, 4) << 0;
        // The second message is the big one, so the connection breaks while its hidden file is
        // being written. Only m1 counts as stored, and the check for stray files proves that the
        // partial file is gone.
        QTest::newRow("a big message cut halfway") << "nbn" << true << false << 0 << "cut halfway" << ""
                                                   << int(RunEnd::Failed) << "RETR 2" << subjects(1, 1)
                                                   << subjects(1, 3) << 0;
        QTest::newRow("a big message that streams without end")
            << "nbn" << true << false << 0 << "endless" << "" << int(RunEnd::Failed) << "more than it can hold"
            << subjects(1, 1) << subjects(1, 3) << 0;
        QTest::newRow("a big message past its bound is passed over")
            << "nbn" << true << false << 0 << "inflate" << "" << int(RunEnd::Incomplete) << "more than it can hold"
            << QStringList{"m1", "m3"} << subjects(1, 3) << 0;
        // What an earlier run stored but did not delete goes on the next one.
        QTest::newRow("QUIT refused") << "nnn" << true << false << 0 << "quit" << "" << int(RunEnd::Failed) << "QUIT"
                                      << subjects(1, 3) << subjects(1, 3) << 0;
        // m2 is stored before its DELE is refused, so the Inbox holds m1 and m2 when the run
        // fails. The second run has to delete m2 without storing it again and then fetch m3, which
        // leaves the server empty.
        QTest::newRow("a DELE refused") << "nnn" << true << false << 0 << "dele" << "" << int(RunEnd::Failed)
                                        << "DELE 2" << subjects(1, 2) << subjects(1, 3) << 0;
        // This server deletes at QUIT, which the cut session does not reach, so m1 is in the Inbox
        // and still on the server. The second run must recognise it as stored and add only m2 to
        // m4.
        QTest::newRow("connection lost after storing, no record yet")
            << "nnnn" << true << false << 0 << "cut" << "" << int(RunEnd::Failed) << "not connected"
            << subjects(1, 1) << subjects(1, 4) << 0;
        // The first run stores all three and leaves them on the server. The second stores nothing,
        // but has to delete them, since they are known to be in the Inbox: 0 left.
        QTest::newRow("kept until now, deleting from now on") << "nnn" << true << false << 0 << "switch" << ""
                                                              << int(RunEnd::Normal) << "" << subjects(1, 3)
                                                              << subjects(1, 3) << 0;
        // With UIDL the first run also notes m1 to m3, which it counted old and did not store.
        // Being known is therefore not enough for deleting: these three have to stay on the
        // server, while m4 to m6 go.
        QTest::newRow("counted old by the date rule: never deleted")
            << "ooonn" << true << false << 3 << "" << "n" << int(RunEnd::Normal) << "" << subjects(4, 5)
            << subjects(4, 6) << 3;
    }
    // Both runs share one server and one profile, so the second sees just what the first left
    // behind. It has to end Normal and without errors, which means that a fault must be used up by
    // the first run.
    void twoRuns()
    {
        QFETCH(QString, kinds);
        QFETCH(bool, uidl);
        QFETCH(bool, keep);
        QFETCH(int, total);
        QFETCH(QString, fault);
        QFETCH(QString, added);
        QFETCH(int, firstEnd);
        QFETCH(QString, firstError);
        QFETCH(QStringList, firstStored);
        QFETCH(QStringList, finalStored);
        QFETCH(int, left);

        FakePop3Server server;
        server.uidl = uidl;
        // Id, message number and subject agree at the start: u3 is message 3 with the subject m3.
        // After deletions the numbers on the server shift, but the ids stay.
        for (int i = 0; i < kinds.size(); ++i)
            server.add("u" + QByteArray::number(i + 1), fakeMessage(kinds.at(i), i + 1));
        const QByteArray target = fault == u"lose" ? "u3" : "u2";
        if (fault == u"refuse")
            server.refuseRetrOf = target;
        else if (fault == u"lose")
            server.loseRetrAnswerOf = target;
        else if (fault == u"endless")
            server.endlessRetrOf = target;
        else if (fault == u"inflate")
            server.inflateRetrOf = target;
        else if (fault == u"dele")
            server.refuseDeleOf = target;
        else if (fault == u"cut")
            server.closeAfterRetrOf = target;
        else if (fault == u"cut halfway")
            server.cutInRetrOf = target;
        // A fault of the whole session, so it takes no message id as the ones above do.
        server.refuseQuit = fault == u"quit";

        const MailBox box = fakeBox(server.port(), keep);
        // Differs from the box of the second run in the "switch" row only, where the account keeps
        // its mail at first and deletes it from then on.
        const MailBox firstBox = fakeBox(server.port(), keep || fault == u"switch");
        const QString profile = newProfile(box, total, kLast);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        // Client and marks are new for each run, as after a restart of the program; what one run
        // knows of the other can only come from the files of the profile.
        const auto run = [&](RecordingObserver& obs, const MailBox& account) {
            Pop3Client client;
            client.setSettings(SetPop3Account(account, {}));
            QSet<int> marked;
            const RunReport r = ReceiveAccountMail(client, account, profile, ReceiveMode::NewOnly, marked, obs);
            client.close();
            return r;
        };

        RecordingObserver first;
        QCOMPARE(int(run(first, firstBox).end), firstEnd);
        if (firstError.isEmpty()) {
            QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join('\n')));
        } else {
            // Exactly one error box: a failure must not be reported again by the steps that end
            // the run.
            QCOMPARE(first.errors.size(), 1);
            QVERIFY2(first.errors[0].contains(firstError), qPrintable(first.errors[0]));
        }
        QCOMPARE(storedSubjects(inbox), firstStored);
        QVERIFY(strayFiles(inbox).isEmpty());
        // The fake server would go on sending, so the amount sent shows that the client broke off
        // by itself at its bound and did not read on.
        if (fault == u"endless")
            QVERIFY2(server.endlessSent < 16 * 1024 * 1024, qPrintable(QString::number(server.endlessSent)));

        // The ids continue after the first mailbox, also when its messages are gone from the
        // server: with five at the start the first added one is u6 with the subject m6, so no id
        // is used twice.
        for (int i = 0; i < added.size(); ++i)
            server.add("u" + QByteArray::number(kinds.size() + i + 1), fakeMessage(added.at(i), kinds.size() + i + 1));
        RecordingObserver second;
        QCOMPARE(run(second, box).end, RunEnd::Normal);
        QVERIFY2(second.errors.isEmpty(), qPrintable(second.errors.join('\n')));
        QCOMPARE(storedSubjects(inbox), finalStored);
        QCOMPARE(MessageNames(inbox).size(), finalStored.size());
        // The Inbox alone would not show a message that was stored but forgotten on the server, or
        // an old one deleted by mistake.
        QCOMPARE(server.mailbox.size(), left);
    }

    // Asking ahead over a server that writes each status line and its data
    // apart (every answer waited for alone costs a pause): a header is asked
    // once, and once the scans are over no command waits for all before it.
    void asksAhead_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("tops"); // TOP commands in all; -1: one per message at most
        // 19 + 1 + 30 = 50 messages, of which number 20 has no Date.
        const QString dateless = QString(19, u'n') + u'-' + QString(30, u'n');
        QTest::newRow("first fetch, one message without a Date") << dateless << 0 << 50 << -1;
        // Ten old ones, then 19 new, one without a Date as message 30, and 20 more new ones. With
        // Total 10 the other 40 are stored, the dateless one included.
        QTest::newRow("one without a Date between the scans")
            << QString(10, u'o') + QString(19, u'n') + u'-' + QString(20, u'n') << 10 << 40 << -1;
        // Total equals the size of the mailbox and the messages are old, so a single header has to
        // be enough to see that there is nothing to fetch.
        QTest::newRow("nothing new asks one header") << QString(50, u'o') << 50 << 0 << 1;
    }
    void asksAhead()
    {
        QFETCH(QString, kinds);
        QFETCH(int, total);
        QFETCH(int, stored);
        QFETCH(int, tops);
        FakePop3Server server;
        server.splitMs = 3;
        // Without ids the run has to judge by Total and the dates, which is what makes it ask for
        // headers at all.
        server.uidl = false;
        for (int i = 0; i < kinds.size(); ++i)
            server.add("u" + QByteArray::number(i + 1), fakeMessage(kinds.at(i), i + 1));
        const MailBox box = fakeBox(server.port(), true);
        const QString profile = newProfile(box, total, kLast);
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        RecordingObserver obs;
        QSet<int> marked;
        QCOMPARE(ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end, RunEnd::Normal);
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(MessageNames(FolderDir(profile, box.name, QStringLiteral("Inbox"))).size(), stored);
        // A header read in one scan has to be remembered for the next scan and for the fetching;
        // asking again would cost another round trip.
        QVERIFY2(server.repeated(QStringLiteral("TOP ")).isEmpty(), qPrintable(server.repeated(QStringLiteral("TOP ")).join(", ")));
        int allTops = 0;
        for (const QString& c : server.commands)
            allTops += c.startsWith(QLatin1String("TOP ")) ? 1 : 0;
        if (tops >= 0)
            QCOMPARE(allTops, tops);
        // The space after LIST matters: it picks the command with a message number, which opens
        // the fetching, and passes over the listing of the whole mailbox. The index is negative
        // when nothing was fetched, as in the last row.
        const int loop = server.firstIndex(QStringLiteral("LIST "));
        if (loop >= 0) {
            QStringList alone;
            // Waits during the scans are allowed, as are those at the first LIST n and at QUIT.
            // Strictly between these two, a command that arrives after all earlier answers are out
            // shows that the client did not ask ahead.
            for (const int at : server.idleAt())
                if (at > loop && at < server.firstIndex(QStringLiteral("QUIT")))
                    alone << server.session().value(at);
            QVERIFY2(alone.isEmpty(), qPrintable(alone.join(", ")));
        }
    }

    // A failed write to disk, or notes of stored messages that cannot be kept,
    // end the run before QUIT: nothing is deleted on the server.
    void diskFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("the early sync fails") << "early sync" << "to disk";
        QTest::newRow("the sync before QUIT fails") << "final sync" << "to disk";
        QTest::newRow("the stored list cannot be opened") << "open" << "mailstats.uidl.stored";
        QTest::newRow("the stored list cannot be written") << "write" << "mailstats.uidl.stored";
    }
    void diskFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        FakePop3Server server;
        // Only large messages bring on the early sync, so the size decides which of the two syncs
        // meets the armed failure.
        const bool big = fault == u"early sync";
        for (int i = 1; i <= 3; ++i) {
            // A big message gets 25 * 1024 lines of 100 bytes, about 2.56 million bytes. One stays
            // below the batch of 4 MB, two together are 5.12 million and pass it.
            QByteArray m = fakeMessage(u'n', i);
            if (big) // past the early sync's batch of 4 MB by the second message
                m += (QByteArray(99, 'x') + '\n').repeated(25 * 1024);
            server.add("u" + QByteArray::number(i), m);
        }
        // The mail is not kept, so a run that went on to QUIT would empty the mailbox and be
        // noticed below.
        const MailBox box = fakeBox(server.port(), false);
        const QString profile = newProfile(box, 0, {});
        const QString journal = StoredUidlsPath(AccountDir(profile, box.name));
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        RecordingObserver obs;
        // Once the record is read: the list of stored ids fails from here on.
        obs.onStatus = [&](const QString& text) {
            // Other status texts are ignored, because spoiling the file any earlier would make
            // reading the record fail instead of the later writing.
            if (text != sGetting)
                return;
            // A directory at that path cannot be opened as a file. A link to /dev/full can be
            // opened, but writing to it fails as on a full disk. That tells the two failures
            // apart.
            if (fault == u"open")
                QDir().mkpath(journal);
            else if (fault == u"write")
                QFile::link(QStringLiteral("/dev/full"), journal);
        };
        // Armed only after the profile is made, so that a sync during the preparation cannot use
        // up the failure.
        g_syncFailures = fault.endsWith(QLatin1String("sync")) ? 1 : 0;
        g_syncFailedOffMain = false;
        QSet<int> marked;
        const RunEnd end = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs).end;
        client.close();
        // Whichever of the two exists is removed, file link or directory; the other call just
        // fails. This is done before the checks, because a failed check leaves the function at
        // once.
        QFile::remove(journal);
        QDir().rmdir(journal);
        // Zero shows that the sync was really asked for. Otherwise the test could pass for another
        // reason than the failed disk.
        QCOMPARE(g_syncFailures.load(), 0);
        // The early sync runs beside the fetching on another thread, the last one on the main
        // thread. For "open" and "write" no sync fails, so the flag stays false as well.
        QCOMPARE(g_syncFailedOffMain.load(), big);
        QCOMPARE(end, RunEnd::Failed);
        QCOMPARE(obs.errors.size(), 1);
        QVERIFY2(obs.errors.first().contains(error), qPrintable(obs.errors.first()));
        QCOMPARE(server.count(QStringLiteral("QUIT")), 0);
        QCOMPARE(server.mailbox.size(), 3);
    }

    // Each row is a full dialogue with a fault put in at one command. What is expected afterwards
    // shows how far the run got: the number of stored messages and whether the statistics were
    // written.
    void failures_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("end");          // RunEnd
        QTest::addColumn<int>("storedCount");
        QTest::addColumn<bool>("statsWritten");
        QTest::addColumn<QString>("error");    // part of the error box; empty: none
        const QStringList run = fakeRun();
        const auto at = [&run](const QString& cmd, const QStringList& fault) {
            // The first occurrence of cmd, or the second with "2:" in front.
            if (cmd.startsWith(u'2')) {
                const qsizetype first = run.indexOf("C: " + cmd.mid(2));
                const qsizetype second = run.indexOf("C: " + cmd.mid(2), first + 1);
                return run.mid(0, second + 1) + fault;
            }
            return cutAt(run, cmd, fault);
        };
        QTest::newRow("whole run") << run << int(RunEnd::Normal) << 1 << true << "";
        QTest::newRow("STAT -ERR") << at("STAT", {"S: -ERR busy"}) << int(RunEnd::Failed) << 0 << false << "STAT";
        QTest::newRow("TOP -ERR in the scan") << at("TOP 1 0", {"S: -ERR no"}) << int(RunEnd::Failed) << 0 << false
                                              << "TOP 1 0";
        QTest::newRow("LIST n -ERR") << at("LIST 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 0 << false << "LIST 1";
        // A single message refused does not end the session: the run goes on to QUIT and writes
        // the statistics, but ends Incomplete. In the rows above, STAT, TOP and LIST n refused end
        // it at once.
        QTest::newRow("RETR -ERR") << at("RETR 1", {"S: -ERR gone", "C: QUIT", "S: +OK"}) << int(RunEnd::Incomplete) << 0
                                   << true << "Unknown message part type";
        QTest::newRow("connection cut in RETR") << at("RETR 1", {"S: +OK", "S: Subject: fake", "X: close"})
                                                << int(RunEnd::Failed) << 0 << false << "RETR 1";
        // The message was stored before DELE, so it stays in the Inbox, but the statistics are not
        // written for a run that failed.
        QTest::newRow("DELE -ERR keeps what was stored") << at("DELE 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 1
                                                        << false << "DELE 1";
        // A size of 0 is asked for again, three times in all, before the run goes on without it.
        QStringList zero = at("LIST 1", {"S: +OK 1 0", "C: LIST 1", "S: +OK 1 0", "C: LIST 1", "S: +OK 1 0"});
        // The + 2 skips LIST 1 and its one line of answer in the good run, so the script continues
        // with RETR 1.
        zero += run.mid(run.indexOf("C: LIST 1") + 2);
        QTest::newRow("LIST n answering 0") << zero << int(RunEnd::Normal) << 1 << true << "";
        // The server takes commands ahead: LIST 1 and RETR 1 go out together
        // (the header is known from the scan).
        const QStringList piped = fakeRun(kPipelining);
        // RETR 1 is already on its way when LIST 1 is answered, so the rows below have to give
        // both answers, or a fault in their place, in this order.
        const QStringList ahead = cutAt(piped, "LIST 1", {"C: RETR 1"});
        const QStringList retrReply = QStringList{"S: +OK"} + kHeader + QStringList{"S: Hello.", "S: ."};
        QTest::newRow("ahead: whole run") << piped << int(RunEnd::Normal) << 1 << true << "";
        // The server still sends the message although LIST 1 was refused. It must not be stored,
        // so the count is 0.
        QTest::newRow("ahead: LIST n -ERR, RETR on its way")
            << ahead + QStringList{"S: -ERR no"} + retrReply << int(RunEnd::Failed) << 0 << false << "LIST 1";
        QTest::newRow("ahead: RETR -ERR")
            << ahead + QStringList{"S: +OK 1 120", "S: -ERR gone", "C: QUIT", "S: +OK"} << int(RunEnd::Incomplete) << 0
            << true << "Unknown message part type";
        QTest::newRow("ahead: connection cut in RETR")
            << ahead + QStringList{"S: +OK 1 120", "S: +OK", "S: Subject: fake", "X: close"} << int(RunEnd::Failed)
            << 0 << false << "RETR 1";
        QTest::newRow("ahead: DELE -ERR keeps what was stored")
            << cutAt(piped, "DELE 1", {"S: -ERR no"}) << int(RunEnd::Failed) << 1 << false << "DELE 1";
        // Asked again, LIST 1 goes out before the answer sent ahead is read.
        QStringList zeroAhead = ahead + QStringList{"S: +OK 1 0"} + retrReply;
        // The first RETR answer is thrown away while the size is asked for again, and RETR 1 is
        // sent once more. The message crosses the line twice, but must be stored and deleted once.
        zeroAhead << "C: LIST 1" << "S: +OK 1 0" << "C: LIST 1" << "S: +OK 1 0" << "C: RETR 1" << retrReply
                  << "C: DELE 1" << "S: +OK" << "C: QUIT" << "S: +OK bye";
        QTest::newRow("ahead: LIST n answering 0") << zeroAhead << int(RunEnd::Normal) << 1 << true << "";
        // A LIST n answer naming another message: the answers are out of step.
        QTest::newRow("ahead: LIST answer of another message")
            << ahead + QStringList{"S: +OK 2 120"} + retrReply << int(RunEnd::Failed) << 0 << false << "out of step";
        // The server falls silent in the middle of the message, and onStall in failures() plays
        // the user pressing stop. A stop is no error, so no box is expected.
        QTest::newRow("stall in RETR ended by stop") << at("RETR 1", {"S: +OK", "S: Subject: fake", "X: stall"})
                                                     << int(RunEnd::Stopped) << 0 << false << "";
    }
    void failures()
    {
        QFETCH(QStringList, script);
        QFETCH(int, end);
        QFETCH(int, storedCount);
        QFETCH(bool, statsWritten);
        QFETCH(QString, error);
        ScriptedServer server(script);
        MailBox box;
        box.name = QStringLiteral("Fake");
        box.pop3server = QStringLiteral("127.0.0.1");
        box.pop3port = server.port();
        box.pop3user = QStringLiteral("ann");
        box.pop3pass = kPassword;
        box.pop3keeponsrv = false;
        const QString profile = newProfile(box, 0, {});
        const QString statsFile = MailStatsPath(AccountDir(profile, box.name));
        // Removed so that a file found after the run can only have been written by it.
        QFile::remove(statsFile);
        const QString inbox = FolderDir(profile, box.name, QStringLiteral("Inbox"));
        Pop3Client client;
        client.setSettings(SetPop3Account(box, {}));
        client.setStepTimeout(0);
        RecordingObserver obs;
        // Called when the script reaches its stall. The stop is noted before the connection is
        // closed, so that the run can take the lost connection for the user's wish and not for a
        // failure as in the cut rows.
        server.onStall = [&] {
            obs.stopped = true;
            client.close();
        };
        QSet<int> marked;
        const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs);
        client.close();
        QCOMPARE(int(r.end), end);
        QCOMPARE(MessageNames(inbox).size(), storedCount);
        QVERIFY(strayFiles(inbox).isEmpty());
        QCOMPARE(QFile::exists(statsFile), statsWritten);
        QVERIFY(marked.isEmpty());
        if (error.isEmpty()) {
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        } else {
            QCOMPARE(obs.errors.size(), 1);
            QVERIFY2(obs.errors[0].contains(error), qPrintable(obs.errors[0]));
            // An error box may quote the command or the answer, but must not show the password.
            QVERIFY(!obs.errors[0].contains(kPassword));
        }
        // Matches the plain row and the one with "ahead:" in front, which share the end of their
        // names.
        if (QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("LIST n answering 0"))) {
            MailMessage m;
            QVERIFY(m.loadHeaders(inbox + MessageNames(inbox).first() + QStringLiteral(".msg")));
            QVERIFY(m.field(QStringLiteral("Size")).toInt() > 0); // the message's own size stands in
        }
        // Leaves out the stopped run, whose dialogue is broken off in the middle; after the other
        // ends the script has to have been followed.
        if (end == int(RunEnd::Normal) || end == int(RunEnd::Incomplete) || end == int(RunEnd::Failed))
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }
};

// No window is needed, so the tests also run without a display. The moc file has to be included
// below, since the class is declared in this source file.
QTEST_GUILESS_MAIN(TestReceiveFaults)
#include "test_receivefaults.moc"
