// The folder summary: kept in step by the program's own changes, never trusted
// when the folder changed behind its back or the file is damaged, and never in
// the way of a change when it cannot be written.
#include "StoreTestUtil.h"
#include "TestUtil.h"
#include "editor/Compose.h"
#include "mime/MailMessage.h"
#include "store/FolderListing.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "util/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirelo;
using namespace storetest;
using testutil::readFile;
using testutil::writeFile;

namespace {
// Every field of every row, one line per row, in name order.
QStringList described(const std::vector<MessageRow>& rows)
{
    // Sorting at the end makes two listings comparable whatever order they came in, so a test that
    // compares these lines checks content and not sort order. The file name comes first in each
    // line and therefore decides the order.
    QStringList out;
    for (const MessageRow& r : rows) {
        QStringList f{r.fileName};
        for (const QString& t : r.texts)
            f << t;
        // Milliseconds are kept so that a date that lost its fraction on the way through a summary
        // would show as a difference. An invalid date becomes "-".
        f << QString::number(r.icon) << QString::number(r.size) << r.refused << (r.date.isValid() ? r.date.toString(Qt::ISODateWithMs) : "-");
        out << f.join(u'|');
    }
    out.sort();
    return out;
}

// The rows as the header files say, read past any summary.
QStringList truth(const QString& dir, const QLocale& locale = QLocale())
{
    return described(ListMessages(dir, MessageNames(dir), locale));
}

// What one FolderScan of a folder gave: its rows in the form of described(), how many header files
// it had to read, and what it said about the summary on disk.
struct Opened {
    QStringList rows;
    int reads = 0;
    bool summaryUsed = false;
    bool inStep = false;
};
Opened open(const QString& dir, const QLocale& locale = QLocale())
{
    // The counters are taken after finish(), so they cover the whole pass. The rows can be right
    // with the summary ignored, which is why the tests look at the reads as well.
    FolderScan scan(dir, locale);
    Opened o;
    o.rows = described(scan.finish());
    o.reads = scan.headerFilesRead();
    o.summaryUsed = scan.summaryUsed();
    o.inStep = scan.summaryInStep();
    return o;
}

QByteArray messageBytes(const QString& id, const QString& subject, int n = 0)
{
    // The first arg() fills both %1 and the second both %2, so the subject also stands in the
    // body. A subject holding a percent sign and a digit would be filled by a later arg(). The day
    // stays within 1 to 28: n = 5 gives 6 Dec, n = 28 gives 1 Dec again.
    return QStringLiteral("From: Sender %1 <s%1@x.org>\r\nTo: Ann <ann@x.org>\r\nSubject: %2\r\n"
                          "Date: Tue, %3 Dec 2026 10:00:00 +0000\r\nMessage-ID: <%4>\r\n"
                          "Content-Type: text/plain\r\n\r\nBody %2\r\n")
        .arg(n)
        .arg(subject)
        .arg(1 + n % 28)
        .arg(id)
        .toUtf8();
}

// One value for each way of changing a folder that keptInStep() tries. A new value needs a case in
// its switch and a row in keptInStep_data(), or it is not run.
enum class Path {
    Store,
    StoreAgain,
    StoreBatch,
    Move,
    Delete,
    Restore,
    Purge,
    MarkSent,
    NoteRefusal,
    SentToOutbox,
    FileComposed,
    SaveAs,
    AccountRename,
};
} // namespace

// Lets the enum travel as a test data column through addColumn() and QFETCH. The macro has to
// stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Path)

class TestFolderSummary : public StoreFixture
{
    Q_OBJECT

    QString m_path; // a scratch file outside the profile's folders

    QString store(const QString& folderName, const QString& id, const QString& subject, int n = 0)
    {
        // The scratch file is overwritten by each call, so a message must be stored before the
        // next one is built. A failure only logs a warning, because QVERIFY returns without a
        // value and cannot stand in a function that returns a string; callers notice through the
        // missing message.
        writeFile(m_path, messageBytes(id, subject, n));
        MailMessage m;
        QString name, error;
        if (!m.loadWhole(m_path, &error) || !StoreMessage(m, folder(folderName), 100 + n, &name, &error))
            qWarning("%s", qPrintable(error));
        return name;
    }

    // Settled summaries (as after any change the program made) of every folder.
    void summarizeAll()
    {
        // Listing and updating are followed by a check that the next opening reads nothing, so a
        // test that starts from here knows its summaries work. A failing QCOMPARE leaves only this
        // helper, though the test is still marked as failed.
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"}) {
            ListFolder(folder(f));
            UpdateFolderSummary(folder(f));
            QCOMPARE(open(folder(f)).reads, 0);
        }
    }

    void expectInStep(const QString& dir)
    {
        // No reads alone would prove little, since an empty folder such as Deleted needs none even
        // without a summary; so the summary must also have been used. The last comparison catches
        // a summary that is used but says something untrue.
        const Opened o = open(dir);
        QVERIFY2(o.summaryUsed && o.inStep, qPrintable(dir));
        QCOMPARE(o.reads, 0);
        QCOMPARE(o.rows, truth(dir));
    }

private Q_SLOTS:
    void init()
    {
        // The profile must exist before m_path and the folders can be named. Summaries are made
        // last, so the tests start with four settled ones: two messages in Inbox, one each in
        // Later and Outbox, none in Deleted.
        makeProfile();
        m_path = m_tmp->path() + "/incoming.eml";
        store("Inbox", "a@x", "Alpha", 1);
        store("Inbox", "b@x", "beta", 2);
        store("Later", "l@x", "later one", 3);
        store("Outbox", "o@x", "sent one", 4);
        summarizeAll();
    }

    // After each path that changes a folder, the summary on disk describes it:
    // the next opening reads no header file and shows the true rows.
    void keptInStep_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("store") << Path::Store;
        QTest::newRow("store again") << Path::StoreAgain;
        QTest::newRow("store in a batch (receive run)") << Path::StoreBatch;
        QTest::newRow("move") << Path::Move;
        QTest::newRow("delete") << Path::Delete;
        QTest::newRow("restore") << Path::Restore;
        QTest::newRow("purge") << Path::Purge;
        QTest::newRow("mark sent") << Path::MarkSent;
        QTest::newRow("refusal noted") << Path::NoteRefusal;
        QTest::newRow("sent: Later to Outbox") << Path::SentToOutbox;
        QTest::newRow("composed message filed") << Path::FileComposed;
        QTest::newRow("save as into a folder") << Path::SaveAs;
        QTest::newRow("account renamed") << Path::AccountRename;
    }
    void keptInStep()
    {
        QFETCH(Path, path);
        QString account = "Acc";
        switch (path) {
        case Path::Store:
            store("Inbox", "c@x", "gamma", 5);
            break;
        // The same message that init() stored as a@x, with the same third argument (100 + 1), but
        // now with Unread at 0. The summary row has to follow a change to a message it already
        // lists.
        case Path::StoreAgain: {
            writeFile(m_path, messageBytes("a@x", "Alpha", 1));
            MailMessage m;
            QVERIFY(m.loadWhole(m_path));
            m.setField("Unread", "0");
            QVERIFY(StoreMessage(m, folder("Inbox"), 101));
            break;
        }
        case Path::StoreBatch: {
            // The batch needs a name: an unnamed temporary would be destroyed on this very line.
            // It ends with the braces of this case, before the folders are checked below.
            const FolderSummaryBatch batch;
            for (int i = 0; i < 5; ++i)
                store("Inbox", QStringLiteral("r%1@x").arg(i), QStringLiteral("run %1").arg(i), 10 + i);
            break;
        }
        case Path::Move:
            QVERIFY(MoveMessage(m_profile, "a@x", "Acc", "Inbox", "Acc", "Later").complete());
            break;
        case Path::Delete:
            QVERIFY(!MoveMessageToFreeName(m_profile, "a@x", "Acc", "Inbox", "Acc", "Deleted").isEmpty());
            break;
        case Path::Restore: {
            // The name in the target may differ from the one in the source, so the way back uses
            // the returned one. Deleted is summarized in between, so the second move starts from a
            // settled summary there.
            const QString d = MoveMessageToFreeName(m_profile, "a@x", "Acc", "Inbox", "Acc", "Deleted");
            UpdateFolderSummary(folder("Deleted"));
            QVERIFY(!MoveMessageToFreeName(m_profile, d, "Acc", "Deleted", "Acc", "Inbox").isEmpty());
            break;
        }
        case Path::Purge: {
            const QString d = MoveMessageToFreeName(m_profile, "b@x", "Acc", "Inbox", "Acc", "Deleted");
            QVERIFY(!PurgeMessage(m_profile, "Acc", d).isEmpty());
            break;
        }
        case Path::MarkSent:
            // A refusal is noted first, so marking as sent is tried on a message that carries one.
            QVERIFY(NoteRefusal(folder("Outbox"), "o@x", "550 no"));
            QVERIFY(MarkMessageSent(folder("Outbox"), "o@x"));
            break;
        case Path::NoteRefusal:
            QVERIFY(NoteRefusal(folder("Later"), "l@x", "552 too big"));
            break;
        case Path::SentToOutbox:
            QVERIFY(!MoveMessageToFreeName(m_profile, "l@x", "Acc", "Later", "Acc", "Outbox").isEmpty());
            break;
        case Path::FileComposed: {
            MailMessage m;
            m.setField("Subject", "composed");
            m.setField("Content-Type", "text/plain");
            m.setBody("hello");
            QString error;
            QVERIFY2(FileComposedMessage(m, folder("Later"), "me@x.org", nullptr, &error), qPrintable(error));
            break;
        }
        case Path::SaveAs: {
            writeFile(m_path, messageBytes("s@x", "saved", 6));
            MailMessage m;
            QVERIFY(m.loadWhole(m_path));
            QVERIFY(SaveMessageAs(m, folder("Inbox") + "saved.msg"));
            break;
        }
        case Path::AccountRename:
            // The summaries move along with the renamed directory and are not rewritten here. That
            // they still count as in step shows that they do not depend on the path of their
            // folder.
            QVERIFY(QDir().rename(m_profile + "Mail/Acc", m_profile + "Mail/Renamed"));
            account = "Renamed";
            break;
        }
        // All four folders are checked whatever the path was, so both ends of a move are covered,
        // and so is a folder that should have been left alone.
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            expectInStep(FolderDir(m_profile, account, f));
        // Guards against folders that match only because they are empty. No path takes more than
        // one of the two messages out of Inbox, so one remains; after the rename the account is no
        // longer under its old name.
        QVERIFY(open(folder("Inbox")).rows.size() >= 1 || path == Path::AccountRename);
    }

    // Changed behind the program's back: the rows are the files' own, and the
    // summary made then serves the next opening.
    void staleSummaries_data()
    {
        QTest::addColumn<QString>("change");
        // Each text is both the row's name and the value that staleSummaries() compares in its
        // chain of conditions. A text that matches no branch there would change nothing and still
        // pass.
        for (const char* c : {"file added", "file removed", "rewritten in place, same size",
                              "rewritten in place, same size and mtime", "renamed over by hand",
                              "summary truncated", "summary emptied", "summary of random bytes",
                              "one byte of the summary changed", "summary from another folder", "an older summary put back",
                              "summary a directory"})
            QTest::newRow(c) << QString(c);
    }
    void staleSummaries()
    {
        QFETCH(QString, change);
        const QString inbox = folder("Inbox");
        const QString summary = inbox + kFolderSummaryFile;
        const QString a = inbox + "a@x.msg";
        const QByteArray original = readFile(a);
        // Alpha and Omega both have five letters, so the size stays. Only the header field is
        // replaced; the body keeps its "Body Alpha".
        QByteArray same = original;
        same.replace("Subject: Alpha", "Subject: Omega"); // same size
        QVERIFY(same != original && same.size() == original.size());
        auto inPlace = [&](const QByteArray& data) {
            // ReadWrite does not truncate, so data of equal length replaces the content from the
            // start. The file is closed when the lambda ends, before anything reads it again.
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadWrite)); // same inode
            QCOMPARE(f.write(data), data.size());
        };
        if (change == "file added") {
            writeFile(inbox + "hand.msg", messageBytes("hand@x", "by hand"));
        } else if (change == "file removed") {
            QVERIFY(QFile::remove(inbox + "b@x.msg"));
        } else if (change == "rewritten in place, same size") {
            inPlace(same);
        } else if (change == "rewritten in place, same size and mtime") {
            // The times are taken before the write and put back after it, so size, inode and
            // modification time all look untouched. The status change time cannot be set this way
            // and moves on, and the rows must still show Omega.
            struct stat st{};
            QCOMPARE(::stat(QFile::encodeName(a).constData(), &st), 0);
            inPlace(same);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(a).constData(), times, 0), 0);
        } else if (change == "renamed over by hand") {
            writeFile(inbox + "new.tmp", same);
            QVERIFY(::rename(QFile::encodeName(inbox + "new.tmp").constData(), QFile::encodeName(a).constData()) == 0);
        } else if (change == "summary truncated") {
            // The message changes as well, so rows taken from the half that is left would show the
            // old subject and be caught.
            QVERIFY(QFile::resize(summary, QFileInfo(summary).size() / 2));
            inPlace(same);
        } else if (change == "summary emptied") {
            QVERIFY(QFile::resize(summary, 0));
        } else if (change == "summary of random bytes") {
            QByteArray junk(int(QFileInfo(summary).size()), '\0');
            // The fixed seed gives the same junk in every run. Whole 32-bit words are filled, so
            // up to three bytes at the end may stay zero.
            QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
            writeFile(summary, junk);
        } else if (change == "one byte of the summary changed") {
            QByteArray data = readFile(summary);
            // The subject is searched as UTF-16 with the low byte first. The length of 10 is given
            // because the text would otherwise end at its first zero byte. The altered row reads
            // "Olpha", believable in itself but wrong.
            const qsizetype at = data.indexOf(QByteArray("A\0l\0p\0h\0a\0", 10));
            QVERIFY(at > 0);
            data[at] = 'O';
            writeFile(summary, data);
        } else if (change == "summary from another folder") {
            QVERIFY(QFile::remove(summary));
            // QFile::copy() does not overwrite, so the old summary has to go first. The copy is
            // whole and undamaged; only the folder it describes is the wrong one.
            QVERIFY(QFile::copy(folder("Later") + kFolderSummaryFile, summary));
        } else if (change == "an older summary put back") {
            // The summary put back still lists b@x, lacks c@x and has the old subject of a@x, so
            // it is wrong by a removal, an addition and a rewrite at once.
            const QByteArray old = readFile(summary);
            store("Inbox", "c@x", "gamma", 5);
            QVERIFY(QFile::remove(inbox + "b@x.msg"));
            inPlace(same);
            writeFile(summary, old);
        } else if (change == "summary a directory") {
            QVERIFY(QFile::remove(summary));
            QVERIFY(QDir().mkdir(summary));
        }
        const QStringList expected = truth(inbox);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(open(inbox).rows, expected);
        QCOMPARE(described(ListFolder(inbox)), expected);
        if (change != "summary a directory") { // made again, it serves the next opening
            UpdateFolderSummary(inbox);
            expectInStep(inbox);
        }
    }

    // The date and size texts follow the locale they are shown in; no header file is read for that.
    void otherLocale()
    {
        const QLocale uk(QLocale::Ukrainian, QLocale::Ukraine);
        const Opened o = open(folder("Inbox"), uk);
        QCOMPARE(o.reads, 0);
        QCOMPARE(o.rows, truth(folder("Inbox"), uk));
        // If both locales gave the same texts, the comparison above would prove nothing. The last
        // check makes sure that the Ukrainian opening left nothing behind for the default one.
        QVERIFY(o.rows != truth(folder("Inbox")));
        QCOMPARE(open(folder("Inbox")).rows, truth(folder("Inbox")));
    }

    // A process killed while it writes the summary leaves a folder that opens
    // right: the old summary or none, never a part of a new one.
    void killWhileWriting_data()
    {
        QTest::addColumn<int>("killAt"); // the write hook's call that kills; the last one is just before the rename
        QTest::addColumn<bool>("oldSummary");
        for (bool old : {true, false}) {
            const char* o = old ? "over an older summary" : "no summary before";
            QTest::addRow("first chunk, %s", o) << 0 << old;
            QTest::addRow("second chunk, %s", o) << 1 << old;
            QTest::addRow("before the rename, %s", o) << -1 << old;
        }
    }
    void killWhileWriting()
    {
        QFETCH(int, killAt);
        QFETCH(bool, oldSummary);
        const QString inbox = folder("Inbox");
        // Long subjects: a summary of several chunks.
        const QString longText(900, u'ж');
        // Two texts of 900 letters at two bytes each make 3600 bytes per message, about 2.9 MB in
        // all. With too little text the write might have no second chunk to be killed in.
        for (int i = 0; i < 800; ++i)
            writeFile(inbox + QStringLiteral("m%1.msg").arg(i),
                      "Subject: " + QStringLiteral("%1 %2").arg(i).arg(longText).toUtf8() + "\r\nTo: "
                          + QStringLiteral("%1 <t@x.org>").arg(longText).toUtf8() + "\r\nMessage-ID: <m" + QByteArray::number(i)
                          + "@x>\r\n\r\n");
        if (oldSummary)
            ListFolder(inbox);
        else
            QFile::remove(inbox + kFolderSummaryFile);
        writeFile(inbox + "late.msg", messageBytes("late@x", "late")); // the child has a new summary to write
        // Taken after late.msg was added and before the fork. An absent summary counts as empty
        // here and after the kill, so one comparison serves both kinds of row.
        const QByteArray before = QFile::exists(inbox + kFolderSummaryFile) ? readFile(inbox + kFolderSummaryFile) : QByteArray();

        // The hook is set in the child alone, so the parent's later writes are not hit. SIGKILL
        // cannot be caught, so no cleanup runs. With killAt 1 the hook lets call 0 pass and kills
        // in call 1; with -1 it waits for the call with a negative count.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            int calls = 0;
            SetFolderSummaryWriteHookForTests([&](qint64 written) {
                if ((killAt >= 0 && calls++ == killAt) || (killAt < 0 && written < 0))
                    ::raise(SIGKILL);
            });
            ListFolder(inbox);
            ::_exit(0); // the kill did not come
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the child was not killed while writing");
        QCOMPARE(QFile::exists(inbox + kFolderSummaryFile) ? readFile(inbox + kFolderSummaryFile) : QByteArray(), before);

        const QStringList expected = truth(inbox);
        // Two messages from init(), the 800 made here and late.msg. A temporary file of the killed
        // child may still lie in the folder; the listing must not count it, and the update below
        // must succeed all the same.
        QCOMPARE(expected.size(), 803);
        QCOMPARE(open(inbox).rows, expected);
        UpdateFolderSummary(inbox);
        expectInStep(inbox);
    }

    // A summary that cannot be written fails nothing: the rows are listed, the
    // message stored and moved, and only a warning is logged.
    void failedWriteFailsNothing_data()
    {
        QTest::addColumn<bool>("atTemp");
        QTest::newRow("a directory under the summary's name") << false;
        QTest::newRow("a directory under its temporary name") << true;
    }
    void failedWriteFailsNothing()
    {
        QFETCH(bool, atTemp);
        const QString inbox = folder("Inbox");
        const QString summary = inbox + kFolderSummaryFile;
        QVERIFY(QFile::remove(summary));
        // The old summary is removed first, since mkdir() fails on a name in use. A directory can
        // be neither opened for writing nor replaced by renaming a file over it, so both rows make
        // the write fail, one at its start and one at its end.
        QVERIFY(QDir().mkdir(atTemp ? WholeFileTempPath(summary) : summary));
        QCOMPARE(described(ListFolder(inbox)), truth(inbox));
        const QString name = store("Inbox", "c@x", "gamma", 5);
        QCOMPARE(name, QStringLiteral("c@x"));
        QVERIFY(MoveMessage(m_profile, "a@x", "Acc", "Inbox", "Acc", "Later").complete());
        QCOMPARE(described(ListFolder(inbox)), truth(inbox));
        // Two from init(), plus c@x, minus the moved a@x. Only Inbox is blocked, so the summary of
        // Later must still be kept in step by the same move.
        QCOMPARE(MessageNames(inbox).size(), 2);
        expectInStep(folder("Later"));
    }
};

QTEST_GUILESS_MAIN(TestFolderSummary)
#include "test_foldersummary.moc"
