// Moves between folders: the whole message or nothing, its restore note, names that share a prefix.
#include "StoreTestUtil.h"
#include "TestUtil.h"
#include "store/MessageStore.h"
#include "util/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace storetest;
using testutil::fixture;
using testutil::readFile;
using testutil::writeFile;

// Sets up files by hand in a profile of empty folders, calls the store's move, restore and purge
// functions on them, and checks both the result returned and the files left on disk. MoveMessage
// reports what moved, what was kept, whether the name was taken and any trouble with the restore
// note. A move into Deleted leaves an info_restore note naming the source folder, and
// RestoreFolder reads that note to choose the target of the way back. The cases share only the
// profile made in init(), so none depends on files left by another.
class TestMoves : public StoreFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before every test function, so each one starts with a new temporary
    // directory and empty folders.
    void init() { makeProfile(); }

    void failedMoveKeepsTheNoteThere()
    {
        // The same name in both folders makes the move collide. The note already in Deleted
        // belongs to the message there, so a failed move that wrote its own note would change
        // Outbox to Inbox.
        writeFile(folder("Inbox") + "n.msg", "Message-ID: <n>\r\nSubject: inbox copy\r\n\r\n");
        writeFile(folder("Deleted") + "n.msg", "Message-ID: <n>\r\nSubject: deleted from Outbox\r\n\r\n");
        writeFile(folder("Deleted") + "n.info_restore", "[Previous]\r\nFolder=Outbox\r\n");
        QVERIFY(!MoveMessage(m_profile, "n", "Acc", "Inbox", "Acc", "Deleted").complete());
        QCOMPARE(RestoreFolder(m_profile, "Acc", "n"), QStringLiteral("Outbox"));
        // A complete move writes it.
        writeFile(folder("Later") + "k.msg", "Message-ID: <k>\r\n\r\n");
        QVERIFY(MoveMessage(m_profile, "k", "Acc", "Later", "Acc", "Deleted").complete());
        QCOMPARE(RestoreFolder(m_profile, "Acc", "k"), QStringLiteral("Later"));
    }

    // A file that cannot leave its folder is taken back from the target: the
    // message is in one folder, never in both. A restore note that cannot be
    // written is said.
    void moveLeavesNoCopyBehind()
    {
        writeFile(folder("Inbox") + "m.msg", "Message-ID: <m>\r\nSubject: stuck\r\n\r\n");
        writeFile(folder("Inbox") + "m.body.txt", "body\r\n");
        {
            // Only the body file is stuck, and only within this block. The guard must be gone
            // before the temporary directory can be cleared.
            testutil::Unremovable stuck(folder("Inbox") + "m.body.txt");
            if (!stuck.isSet())
                QFAIL("cannot make a file unremovable here");
            const MoveResult r = MoveMessage(m_profile, "m", "Acc", "Inbox", "Acc", "Later");
            // The header file could leave Inbox and the body could not. The body's copy is
            // therefore taken back from Later, which leaves one file in each folder rather than
            // two bodies.
            QCOMPARE(r.kept, QStringList{"m.body.txt"});
            QVERIFY2(MessageFiles(folder("Later"), "m") == QStringList{"m.msg"},
                     qPrintable(MessageFiles(folder("Later"), "m").join(' ')));
            QCOMPARE(MessageFiles(folder("Inbox"), "m"), QStringList{"m.body.txt"});
        }

        writeFile(folder("Outbox") + "n.msg", "Message-ID: <n>\r\n\r\n");
        // A directory of that name makes writing the note fail while the message files can still
        // move, so complete() stays true and only noteError reports the trouble.
        QVERIFY(QDir().mkpath(folder("Deleted") + "n.info_restore")); // a folder where the note would go
        const MoveResult r = MoveMessage(m_profile, "n", "Acc", "Outbox", "Acc", "Deleted");
        QVERIFY(r.complete());
        QVERIFY2(r.noteError.contains("Outbox") && r.noteError.contains("n.info_restore"), qPrintable(r.noteError));
        QVERIFY(QFile::exists(folder("Deleted") + "n.msg"));
    }

    void prefixNamesAreNeverTouched()
    {
        const QString in = folder("Inbox");
        // All three names begin with N. "N2" tests a plain prefix and "N.x" one followed by a dot,
        // where a simple search for "N." would also match.
        for (const QString& n : {QStringLiteral("N"), QStringLiteral("N2"), QStringLiteral("N.x")}) {
            writeFile(in + n + ".msg", "Message-ID: <" + n.toUtf8() + ">\r\n\r\n");
            writeFile(in + n + ".body.txt", n.toUtf8());
        }
        writeFile(in + "N.attach.a.txt", "a");
        // This name ends in .msg but belongs to N as an attachment, so MessageNames must not list
        // "N.attach.mail" as a message.
        writeFile(in + "N.attach.mail.msg", "an attached .msg file is not a message");
        QStringList own = MessageFiles(in, "N");
        own.sort();
        QCOMPARE(own, QStringList({"N.attach.a.txt", "N.attach.mail.msg", "N.body.txt", "N.msg"}));
        QStringList names = MessageNames(in);
        names.sort();
        QCOMPARE(names, QStringList({"N", "N.x", "N2"}));

        // Delete (to Deleted, with the note), then restore.
        MoveResult r = MoveMessage(m_profile, "N", "Acc", "Inbox", "Acc", "Deleted");
        QVERIFY(r.complete());
        // The header, the body and two attachments make four; the note written beside them is not
        // counted as moved.
        QCOMPARE(r.moved.size(), 4);
        QVERIFY(QFile::exists(in + "N2.msg") && QFile::exists(in + "N.x.body.txt"));
        QCOMPARE(IniFile(folder("Deleted") + "N.info_restore").readString("Previous", "Folder"), QStringLiteral("Inbox"));
        QCOMPARE(RestoreFolder(m_profile, "Acc", "N"), QStringLiteral("Inbox"));
        // The argument is evaluated before the move starts, so the note is read while it is still
        // there. The check below needs Deleted empty, so the note has to go with the restore.
        r = MoveMessage(m_profile, "N", "Acc", "Deleted", "Acc", RestoreFolder(m_profile, "Acc", "N"));
        QVERIFY(r.complete());
        QVERIFY(QDir(folder("Deleted")).isEmpty());
        QCOMPARE(MessageFiles(in, "N").size(), 4);

        // Purge inside Deleted removes the note too, and nothing else.
        MoveMessage(m_profile, "N2", "Acc", "Inbox", "Acc", "Deleted");
        writeFile(folder("Deleted") + "N22.msg", "Message-ID: <N22>\r\n\r\n");
        // Three files go: N2.msg, N2.body.txt and the note. N22 begins with N2 and must stay.
        QCOMPARE(PurgeMessage(m_profile, "Acc", "N2").size(), 3);
        QCOMPARE(QDir(folder("Deleted")).entryList(QDir::Files), QStringList{"N22.msg"});
    }

    // Any file of the name in the target (a header, an orphan body) keeps the
    // whole message where it is: its files never join another message's.
    void collisionMovesNothingAndSaysSo()
    {
        writeFile(folder("Inbox") + "c.msg", "Message-ID: <c>\r\n\r\n");
        writeFile(folder("Inbox") + "c.body.txt", "inbox copy");
        writeFile(folder("Deleted") + "c.msg", "Message-ID: <c>\r\n\r\n");
        MoveResult r = MoveMessage(m_profile, "c", "Acc", "Inbox", "Acc", "Deleted");
        QVERIFY(!r.complete() && r.nameTaken && r.moved.isEmpty());
        r.kept.sort();
        QCOMPARE(r.kept, QStringList({"c.body.txt", "c.msg"}));
        QCOMPARE(MessageFiles(folder("Inbox"), "c").size(), 2);
        QCOMPARE(MessageFiles(folder("Deleted"), "c"), QStringList{"c.msg"});

        writeFile(folder("Inbox") + "o.msg", "Message-ID: <o>\r\n\r\n");
        writeFile(folder("Deleted") + "o.body.htm", "an orphan body");
        r = MoveMessage(m_profile, "o", "Acc", "Inbox", "Acc", "Deleted");
        QVERIFY(r.nameTaken && r.moved.isEmpty());
        QVERIFY(QFile::exists(folder("Inbox") + "o.msg") && !QFile::exists(folder("Deleted") + "o.msg"));

        // Restoring into a folder that holds the name keeps the message and its note in Deleted.
        writeFile(folder("Inbox") + "d.msg", "x");
        writeFile(folder("Deleted") + "d.msg", "x");
        writeFile(folder("Deleted") + "d.info_restore", "[Previous]\r\nFolder=Inbox\r\n");
        QVERIFY(MoveMessage(m_profile, "d", "Acc", "Deleted", "Acc", "Inbox").nameTaken);
        QVERIFY(QFile::exists(folder("Deleted") + "d.msg") && QFile::exists(folder("Deleted") + "d.info_restore"));
    }

    void restoreNoteCannotPointElsewhere()
    {
        // A path in the note is not accepted as a folder, and a missing note gives the same
        // fallback, Inbox. The last note shows that a real folder name is still followed.
        writeFile(folder("Deleted") + "r.info_restore", "[Previous]\r\nFolder=../../../tmp\r\n");
        QCOMPARE(RestoreFolder(m_profile, "Acc", "r"), QStringLiteral("Inbox"));
        QCOMPARE(RestoreFolder(m_profile, "Acc", "missing"), QStringLiteral("Inbox"));
        writeFile(folder("Deleted") + "s.info_restore", "[Previous]\r\nFolder=Later\r\n");
        QCOMPARE(RestoreFolder(m_profile, "Acc", "s"), QStringLiteral("Later"));
    }
};

// This main needs no display. The moc file is included below because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMoves)
#include "test_moves.moc"
