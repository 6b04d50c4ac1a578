// The search index kept in step: every path that changes a folder or an
// account leaves the message found where it now is (or not at all); a damaged,
// missing or older index is made again with nothing lost; files changed by hand
// are found by a catch-up; an update that could not run is done by the next one.
#include "SearchTestUtil.h"
#include "editor/Compose.h"
#include "search/MessageText.h"
#include "store/FolderSummary.h"
#include "util/Funcs.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <xapian.h>

using namespace mirelo;
using namespace mirelo::search;
using namespace searchtest;

// Drives the mail store and the search index against temporary profiles and checks that the two
// agree. Most tests let CatchUpIndex build the index, then change folders or accounts either with
// the upkeep installed, which follows each change as it happens, or without it, so that only the
// next CatchUpIndex can notice. The query result is then compared with the place where the message
// should now be. The upkeep is state of the whole process, tied to one profile directory, so it is
// taken down between tests.
class TestSearchIndex : public QObject
{
    Q_OBJECT

    static QByteArray zebra() { return message("z1@example.com", "Zebra notes", "the zebrafish swims"); }

private Q_SLOTS:
    // Runs after every row, failed ones too. The row's temporary directory is gone by then, so the
    // upkeep must not stay pointed at it when the next profile is made.
    void cleanup() { RemoveIndexUpkeep(); }

    // Each row names a branch of the test below, the query asked afterwards and the lines
    // expected. A zebrafish message is in Inbox before the branch starts, so a row tells what the
    // branch did to it or added beside it. Expected lists are in sorted order because found()
    // sorts.
    void pathsKeepTheIndexInStep_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QString z = QStringLiteral("zebrafish");
        QTest::newRow("store") << "store" << z << QStringList{"Acc/Inbox/z1@example.com"};
        QTest::newRow("stored again") << "store again" << z << QStringList{"Acc/Inbox/z1@example.com"};
        // The query takes either word, since the second message has the same id but another text:
        // the first must stay found while the second appears under the name with _2.
        QTest::newRow("another message, same id") << "store other" << "zebrafish OR antelope"
                                                  << QStringList{"Acc/Inbox/z1@example.com", "Acc/Inbox/z1@example.com_2"};
        QTest::newRow("stored in a batch") << "batch" << z << QStringList{"Acc/Inbox/z1@example.com"};
        QTest::newRow("delete") << "delete" << z << QStringList{"Acc/Deleted/z1@example.com"};
        QTest::newRow("restore") << "restore" << z << QStringList{"Acc/Inbox/z1@example.com"};
        QTest::newRow("purge") << "purge" << z << QStringList{};
        // The two marker rows make the same change and ask opposite questions: a read flag added
        // beside a stale unread one would pass the second row and fail this one.
        QTest::newRow("read marker: not unread") << "read" << "zebrafish is:unread" << QStringList{};
        QTest::newRow("read marker: read") << "read" << "zebrafish is:read" << QStringList{"Acc/Inbox/z1@example.com"};
        QTest::newRow("refusal note") << "refused" << z << QStringList{"Acc/Inbox/z1@example.com"};
        QTest::newRow("send later") << "later" << "kangaroo" << QStringList{"Acc/Later/k1@example.com"};
        QTest::newRow("send run: Later to Outbox") << "send run" << "kangaroo" << QStringList{"Acc/Outbox/k1@example.com"};
        QTest::newRow("send now") << "send now" << "kangaroo" << QStringList{"Acc/Outbox/k1@example.com"};
        QTest::newRow("save as into a folder") << "save as" << "trip" << QStringList{"Acc/Inbox/copy", "Acc/Later/k1@example.com"};
        QTest::newRow("account renamed") << "rename" << z << QStringList{"Renamed/Inbox/z1@example.com"};
        QTest::newRow("account deleted") << "delete account" << z << QStringList{};
        // The account's directory stays on disk here, yet nothing may be found: being on the
        // account list decides it, not the presence of files.
        QTest::newRow("account deleted, mail kept") << "delete account keep" << z << QStringList{};
    }

    void pathsKeepTheIndexInStep()
    {
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Profile p;
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Full).ok);
        InstallIndexUpkeep(p.dir);
        const QString inbox = p.folder("Inbox");
        QString name;
        if (path == u"batch") {
            // Lives to the end of this block. The index update waits for that, which is why the
            // query inside still finds nothing and the one at the end of the test finds the
            // message.
            const FolderSummaryBatch batch;
            name = store(inbox, zebra());
            QCOMPARE(found(p.dir, query), QStringList{}); // the batch ends first
        } else {
            name = store(inbox, zebra());
        }
        QCOMPARE(name, QStringLiteral("z1@example.com"));
        auto compose = [&](const QString& folder, QString* filed) {
            MailMessage m;
            m.parseWhole(message("k1@example.com", "Trip", "a kangaroo jumps"));
            QString error;
            QVERIFY2(FileComposedMessage(m, p.folder(folder), LaterIdSource(m), filed, &error), qPrintable(error));
        };
        QString composed;
        if (path == u"store again") {
            QCOMPARE(store(inbox, zebra()), name);
        } else if (path == u"store other") {
            QCOMPARE(store(inbox, message("z1@example.com", "Other", "an antelope")), name + "_2");
        } else if (path == u"delete" || path == u"restore" || path == u"purge") {
            // Restore and purge both start from Deleted, so the three branches share this move.
            QVERIFY(MoveMessage(p.dir, name, "Acc", "Inbox", "Acc", "Deleted").complete());
            if (path == u"restore")
                QVERIFY(MoveMessage(p.dir, name, "Acc", "Deleted", "Acc", "Inbox").complete());
            if (path == u"purge")
                QVERIFY(!PurgeMessage(p.dir, "Acc", name).isEmpty());
        } else if (path == u"read") {
            // As the read marker does it.
            MailMessage m;
            QVERIFY(m.loadHeaders(inbox + name + ".msg"));
            m.setField("Unread", "0");
            QVERIFY(m.saveHeaders(inbox + name + ".msg"));
            NoteFolderChanged(inbox);
        } else if (path == u"refused") {
            QVERIFY(NoteRefusal(inbox, name, "mailbox full"));
            // found() gives only places, so the search is called directly here to see that the
            // hit's row carries the refusal text as well.
            const SearchResult r = SearchMessages(p.dir, query);
            QCOMPARE(r.hits.size(), size_t(1));
            QVERIFY(r.hits[0].row.refused.contains("mailbox full"));
        } else if (path == u"later") {
            compose("Later", &composed);
        } else if (path == u"send run") {
            compose("Later", &composed);
            // Opened after composing, so only the move belongs to the batch, and closed with this
            // branch, before the final query.
            const FolderSummaryBatch batch;
            QCOMPARE(MoveMessageToFreeName(p.dir, composed, "Acc", "Later", "Acc", "Outbox"), composed);
        } else if (path == u"send now") {
            compose("Outbox", &composed);
        } else if (path == u"save as") {
            compose("Later", &composed);
            MailMessage m;
            QVERIFY(AssembleStoredMessage(m, p.folder("Later"), composed, AssemblyPurpose::SaveOrShow));
            QVERIFY(SaveMessageAs(m, inbox + "copy.msg"));
        } else if (path == u"rename") {
            QVERIFY(QDir().rename(AccountDir(p.dir, "Acc"), AccountDir(p.dir, "Renamed")));
            p.mails[0].name = "Renamed";
            QVERIFY(SaveAccounts(p.mails, p.dir));
            NoteFolderChanged(AccountDir(p.dir, "Renamed"));
        } else if (path.startsWith(u"delete account")) {
            // Both deletion rows come through here and differ only in whether the mail is removed.
            // The notice below names the account directory even when it is gone.
            if (path == u"delete account")
                QVERIFY(DeleteDirTree(AccountDir(p.dir, "Acc")));
            p.mails.clear();
            QVERIFY(SaveAccounts(p.mails, p.dir));
            NoteFolderChanged(AccountDir(p.dir, "Acc"));
        }
        QCOMPARE(found(p.dir, query), expected);
        // Nothing was left for a catch-up to mend.
        const CatchUpResult r = CatchUpIndex(p.dir, CatchUp::Full);
        QVERIFY(r.ok);
        // Catches what the query cannot show: an entry left behind for a message that is gone, or
        // one never made, would be counted here even if the lines above matched.
        QCOMPARE(r.added + r.removed, 0);
    }

    // An index that cannot be read, is missing or of another format is made
    // again; the mail it held is all found after.
    void brokenIndexMadeAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("files missing") << "truncated";
        QTest::newRow("missing") << "missing";
        QTest::newRow("older format") << "format";
    }

    void brokenIndexMadeAgain()
    {
        QFETCH(QString, damage);
        // No upkeep is installed, so what is found afterwards is the work of the catch-up alone.
        Profile p({"Acc", "Other"});
        QStringList expected;
        // Spreads the mail over both accounts and folders: 0 and 2 go to Acc/Outbox, 1 to
        // Acc/Inbox, 3 to Other/Inbox and 4 to Other/Outbox. A rebuild that skipped one of them
        // would come up short.
        for (int i = 0; i < 5; ++i) {
            const QString id = QStringLiteral("m%1@example.com").arg(i);
            store(p.folder(i % 2 ? "Inbox" : "Outbox", i < 3 ? "Acc" : "Other"), message(id, "Report", "quokka"));
            expected << QStringLiteral("%1/%2/%3").arg(i < 3 ? "Acc" : "Other", i % 2 ? "Inbox" : "Outbox", id);
        }
        expected.sort();
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Full).ok);
        QCOMPARE(found(p.dir, "quokka"), expected);
        const QString index = SearchIndexDir(p.dir);
        const QStringList files = QDir(index).entryList(QDir::Files);
        QVERIFY(!files.isEmpty());
        if (damage == u"random") {
            for (const QString& f : files) {
                QByteArray junk(qMax<qint64>(QFileInfo(index + f).size(), 64), Qt::Uninitialized);
                QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
                testutil::writeFile(index + f, junk);
            }
        } else if (damage == u"truncated") {
            // Empties Xapian's table files but leaves its version file, so the directory still
            // looks like an index.
            for (const QString& f : files)
                if (f.endsWith(".glass"))
                    QVERIFY(QFile::resize(index + f, 0));
        } else if (damage == u"missing") {
            QVERIFY(QDir(index).removeRecursively());
        } else {
            // The database stays readable; only the format mark is changed. The commit puts it on
            // disk, and the end of the block closes the writer so that the catch-up can get the
            // lock.
            Xapian::WritableDatabase db(QFile::encodeName(index).toStdString());
            db.set_metadata("mirelo-index-format", "0");
            db.commit();
        }
        // Reading it fails cleanly (or finds nothing) before the catch-up.
        const SearchResult before = SearchMessages(p.dir, "quokka");
        QVERIFY(!before.badQuery);
        const CatchUpResult r = CatchUpIndex(p.dir, CatchUp::Quick);
        QVERIFY2(r.ok, qPrintable(r.error));
        // A damaged or outdated index that is made again must be reported in note; a missing one
        // is not held to that.
        if (damage != u"missing")
            QVERIFY2(!r.note.isEmpty(), "said");
        QCOMPARE(found(p.dir, "quokka"), expected);
        QCOMPARE(r.added, 5);
    }

    // Files put in and taken out by hand, and a header rewritten by another
    // program, are found by the next catch-up.
    void catchUpFindsChangesByHand()
    {
        Profile p;
        const QString inbox = p.folder("Inbox"), deleted = p.folder("Deleted");
        const QString a = store(inbox, message("a@x", "First", "platypus"));
        const QString b = store(inbox, message("b@x", "Second", "platypus"));
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Full).ok);
        QCOMPARE(found(p.dir, "platypus").size(), 2);
        // Copied in from another profile: header and body files.
        for (const QString& f : QDir(inbox).entryList({a + ".*"}, QDir::Files))
            QVERIFY(QFile::copy(inbox + f, deleted + f));
        for (const QString& f : MessageFiles(inbox, b))
            QVERIFY(QFile::remove(inbox + f));
        CatchUpResult r = CatchUpIndex(p.dir, CatchUp::Quick);
        QVERIFY(r.ok);
        // The copy of a in Deleted is the one added and b the one removed; a in Inbox was already
        // known and is not counted again.
        QCOMPARE(r.added, 1);
        QCOMPARE(r.removed, 1);
        QCOMPARE(found(p.dir, "platypus"), (QStringList{"Acc/Deleted/a@x", "Acc/Inbox/a@x"}));
        // Nothing changed: nothing done.
        r = CatchUpIndex(p.dir, CatchUp::Quick);
        QCOMPARE(r.added + r.removed, 0);
        // A header file rewritten in place (the directory unchanged): the full catch-up sees it.
        QByteArray header = testutil::readFile(inbox + a + ".msg");
        header.replace("Subject: First", "Subject: Wombat");
        QFile f(inbox + a + ".msg");
        // Truncates and refills the existing file, so no directory entry comes or goes. Replacing
        // it through a rename would touch the directory and test a different case.
        QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        f.write(header);
        f.close();
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Full).ok);
        QCOMPARE(found(p.dir, "wombat"), QStringList{"Acc/Inbox/a@x"});
    }

    // A change made while the index could not be written still goes through,
    // and the next catch-up brings the index in step.
    void failedUpdateDoneLater()
    {
        Profile p;
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Full).ok);
        InstallIndexUpkeep(p.dir);
        {
            // Another writer holds the index.
            Xapian::WritableDatabase holder(QFile::encodeName(SearchIndexDir(p.dir)).toStdString());
            // Xapian lets one writer in at a time, so the index cannot be updated while holder
            // lives. The store must still return the name and leave the file on disk.
            QCOMPARE(store(p.folder("Inbox"), zebra()), QStringLiteral("z1@example.com"));
            QVERIFY(QFile::exists(p.folder("Inbox") + "z1@example.com.msg"));
        }
        // The lock is free again by now, but the message stays unfound until the catch-up runs.
        QCOMPARE(found(p.dir, "zebrafish"), QStringList{});
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Quick).ok);
        QCOMPARE(found(p.dir, "zebrafish"), QStringList{"Acc/Inbox/z1@example.com"});
    }

    // A huge body is indexed up to its bound: the words before it are found, those
    // past it not (the bound cuts a character in two).
    void hugeBodyIndexedToItsBound()
    {
        Profile p;
        QByteArray body = QStringLiteral("Привіт початок ").toUtf8();
        // Each round adds 7 bytes, so the loop can overshoot by up to 6 and the truncate brings it
        // back to the exact length. The filler is ASCII, so that cut splits no character.
        while (body.size() < kMaxIndexedBodyBytes - 1)
            body += "filler ";
        body.truncate(kMaxIndexedBodyBytes - 1);
        body += QStringLiteral("ж кінець").toUtf8(); // "ж" spans the bound
        MailMessage m;
        m.parseWhole(message("big@x", "Big", QString()) + body + "\n");
        QVERIFY(StoreMessage(m, p.folder("Inbox"), body.size()));
        QVERIFY(CatchUpIndex(p.dir, CatchUp::Full).ok);
        QCOMPARE(found(p.dir, "початок привіт"), QStringList{"Acc/Inbox/big@x"});
        QCOMPARE(found(p.dir, "кінець"), QStringList{});
    }

    // With the index off nothing is kept, and search says so.
    void indexOff()
    {
        Profile p;
        testutil::writeFile(p.dir + "config", "[Options]\r\nSearchIndex=0\r\n");
        InstallIndexUpkeep(p.dir);
        store(p.folder("Inbox"), zebra());
        QVERIFY(!CatchUpIndex(p.dir, CatchUp::Full).ok);
        // Neither the upkeep, the store nor the catch-up may leave an index directory behind.
        QVERIFY(!QFileInfo::exists(SearchIndexDir(p.dir)));
        const SearchResult r = SearchMessages(p.dir, "zebrafish");
        QVERIFY(r.error.contains("SearchIndex=0"));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_searchindex.moc"
