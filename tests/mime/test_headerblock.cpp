// Header files read up to their empty line, whole and for a folder listing.
#include "TestUtil.h"
#include "mime/MailMessage.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::writeFile;

class TestHeaderBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A header file is read up to its empty line wherever that falls against the
    // pieces it is read in, and a long one whole; a listing reads the same
    // values of the fields it keeps, and no other field.
    void headerFileReadWhole_data()
    {
        QTest::addColumn<int>("fillerBytes");
        QTest::addColumn<int>("subjectBytes");
        QTest::addColumn<bool>("bareLineFeeds");
        const int piece = int(MailMessage::kHeaderReadPiece);
        for (int n : {0, piece - 100, piece - 70, piece - 40, 3 * piece + 17})
            QTest::newRow(qPrintable(QStringLiteral("filler %1").arg(n))) << n << 1 << false;
        QTest::newRow("a line longer than a piece") << 100 << 2 * piece + 5 << false;
        QTest::newRow("bare line feeds") << 3 * piece + 17 << 1 << true;
    }
    void headerFileReadWhole()
    {
        QFETCH(int, fillerBytes);
        QFETCH(int, subjectBytes);
        QFETCH(bool, bareLineFeeds);
        QTemporaryDir dir;
        const QByteArray subject(subjectBytes, 's');
        QByteArray header = "From: a@example.org\r\n";
        for (int i = 0; header.size() < fillerBytes; ++i)
            header += "X-Filler: " + QByteArray(i % 17 + 1, 'x') + "\r\n\tfolded\r\n";
        header += "Subject: " + subject + "\r\nUnread: 1\r\n\r\n";
        if (bareLineFeeds)
            header.replace("\r\n", "\n");
        for (int pad = 0; pad < 4; ++pad) {
            const QString path = dir.path() + "/h" + QString::number(pad) + ".msg";
            const QByteArray padded = QByteArray("X-Pad: ") + QByteArray(pad, 'p') + (bareLineFeeds ? "\n" : "\r\n") + header;
            writeFile(path, padded + "Not: header\r\n");
            MailMessage m;
            QVERIFY(m.loadHeaders(path));
            QCOMPARE(m.field("Unread"), QStringLiteral("1"));
            QVERIFY(!m.hasField("Not"));
            QCOMPARE(m.headersBytes(), QByteArray(padded).replace("\r\n", "\n").replace("\n", "\r\n"));
            MailMessage row;
            QVERIFY(row.loadListingHeaders(path));
            QCOMPARE(row.field("Unread"), QStringLiteral("1"));
            QCOMPARE(row.subject(), QString::fromLatin1(subject));
            QCOMPARE(row.from().address, QStringLiteral("a@example.org"));
            QVERIFY(!row.hasField("X-Filler") && !row.hasField("X-Pad") && !row.hasField("Not"));
        }
        // Without the empty line, and without a line end after the last line.
        const QString path = dir.path() + "/open.msg";
        writeFile(path, header.chopped(bareLineFeeds ? 2 : 4));
        MailMessage m;
        QVERIFY(m.loadListingHeaders(path));
        QCOMPARE(m.field("Unread"), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestHeaderBlock)
#include "test_headerblock.moc"
