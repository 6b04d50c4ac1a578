// A receive run against a real Dovecot, the index kept as the window keeps it
// (BackgroundIndex, on its own thread): the stored messages are found once
// the run's batch has ended, under the names they were stored by.
#include "SearchTestUtil.h"
#include "receive/ReceiveRunFixture.h"
#include "search/BackgroundIndex.h"

#include <QtTest>

using namespace mirelo;
using namespace receivetest;

class TestSearchReceive : public ReceiveRunFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startServers(); }
    void cleanupTestCase() { stopServers(); }

    void receivedMessagesFound_data()
    {
        QTest::addColumn<bool>("indexBefore"); // an index there before the window starts
        QTest::newRow("index kept") << true;
        QTest::newRow("no index yet: made at start-up") << false;
    }

    void receivedMessagesFound()
    {
        QFETCH(bool, indexBefore);
        m_pop.need();
        const MailBox box = dovecotBox(m_pop.dovecot.addMailbox(mailbox("onnn")), true);
        const QString profile = newProfile(box, 1, kLast);
        QVERIFY(SaveAccounts({box}, profile));
        if (indexBefore)
            QVERIFY(search::CatchUpIndex(profile, search::CatchUp::Full).ok);
        QStringList expected;
        {
            search::BackgroundIndex index(profile);
            Pop3Client client;
            client.setSettings(SetPop3Account(box, m_pop.pki.caFile));
            RecordingObserver obs;
            QSet<int> marked;
            const RunReport r = ReceiveAccountMail(client, box, profile, ReceiveMode::NewOnly, marked, obs);
            QCOMPARE(r.end, RunEnd::Normal);
            QCOMPARE(r.storedNames.size(), 3);
            for (const QString& name : r.storedNames)
                expected << QStringLiteral("Acc/Inbox/") + name;
            expected.sort();
            index.waitForIdle();
            QCOMPARE(searchtest::found(profile, "m2 OR m3 OR m4"), expected);
            QCOMPARE(searchtest::found(profile, "subject:m3").size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestSearchReceive)
#include "test_searchreceive.moc"
