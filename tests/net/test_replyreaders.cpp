// Server answers read from bytes, as the POP3 and SMTP clients read them; the
// answers are files in tests/data (hostile ones among them).
#include "TestUtil.h"
#include "net/MailConnection.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"

#include <QtTest>

using namespace mirelo;

namespace {
// The directory comes from the environment variable MIRELO_SOURCE_DIR, so the run needs it set. An
// empty file counts as missing, and qFatal ends the whole run: a _data function that went on with
// no bytes would test something other than its row says.
QByteArray fixture(const QString& name)
{
    const QString path = qEnvironmentVariable("MIRELO_SOURCE_DIR") + QStringLiteral("/tests/data/") + name;
    const QByteArray bytes = testutil::readFile(path);
    if (bytes.isEmpty())
        qFatal("missing fixture %s", qPrintable(path));
    return bytes;
}

// Cuts at the first LF; that LF and a CR right before it go to neither part, so "+OK\r\n1 5" gives
// "+OK" and leaves "1 5" in rest. The bytes must hold an LF with at least one byte before it,
// because the byte at eol - 1 is read.
QByteArray firstLine(const QByteArray& bytes, QByteArray* rest)
{
    const qsizetype eol = bytes.indexOf('\n');
    *rest = bytes.mid(eol + 1);
    return bytes.left(eol).chopped(bytes.at(eol - 1) == '\r' ? 1 : 0);
}
} // namespace

class TestReplyReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pop3Stat_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("size");
        QTest::newRow("plain") << QByteArray("+OK 3 4096") << true << 3 << qint64(4096);
        // 3000000000 is above 2147483647, the largest int, which is why the size is a qint64 while
        // the count stays an int.
        QTest::newRow("over 2 GB") << QByteArray("+OK 1 3000000000") << true << 1 << qint64(3000000000);
        QTest::newRow("blanks") << QByteArray("+OK   2\t 10 ") << true << 2 << qint64(10);
        QTest::newRow("no size") << QByteArray("+OK 3") << false << 0 << qint64(0);
        QTest::newRow("negative count") << QByteArray("+OK -1 10") << false << 0 << qint64(0);
        // The trim takes the line end off the file's text, so the reply has the same form as the
        // literal rows.
        QTest::newRow("negative size (pop3-stat-negative-size.txt)")
            << fixture(QStringLiteral("pop3-stat-negative-size.txt")).trimmed() << false << 0 << qint64(0);
    }
    void pop3Stat()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(int, count);
        QFETCH(qint64, size);
        // The fetched variables serve as outputs below, so the expected values are set aside
        // first.
        const int expectedCount = count;
        const qint64 expectedSize = size;
        // No row expects -7, so a reply that is accepted without both outputs being written fails
        // the comparison.
        count = -7;
        size = -7;
        QCOMPARE(Pop3Client::ParseStat(reply, &count, &size), ok);
        if (ok) {
            QCOMPARE(count, expectedCount);
            QCOMPARE(size, expectedSize);
        }
    }

    void pop3Listing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QByteArray>("badLine");
        QTest::newRow("plain") << "pop3-list-plain.txt" << true << qint64(320) << QByteArray();
        QTest::newRow("negative size") << "pop3-list-negative-size.txt" << false << qint64(0) << QByteArray("2 -200");
        QTest::newRow("sizes whose sum wraps")
            << "pop3-list-size-sum-overflow.txt" << false << qint64(0) << QByteArray("2 9223372036854775807");
    }
    void pop3Listing()
    {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QFETCH(qint64, total);
        QFETCH(QByteArray, badLine);
        QByteArray rest;
        // The status line is no part of the dot-ended block, so it is taken off before
        // TakeDotLines sees the rest.
        QVERIFY(firstLine(fixture(file), &rest).startsWith("+OK"));
        QByteArray listing;
        qsizetype pos = 0;
        QVERIFY(MailConnection::TakeDotLines(rest, &pos, &listing));
        QHash<int, qint64> sizes;
        qint64 sum = -1;
        QByteArray bad;
        QCOMPARE(Pop3Client::ParseListing(listing, &sizes, &sum, &bad), ok);
        if (ok) {
            QCOMPARE(sum, total);
        } else {
            QCOMPARE(bad, badLine);
            // Sizes read from good lines ahead of the bad one must not stay behind: a refused
            // listing yields nothing.
            QVERIFY(sizes.isEmpty());
        }
    }

    // A multi-line answer reads the same however its bytes arrive.
    void dotBlockInPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("left");
        // "..a" loses one dot, "b" gets CR LF for its LF, "..." becomes "..", and the lone dot
        // ends the block. The 4 bytes of "NEXT" belong to the next answer and stay unread.
        QTest::newRow("stuffed dots, LF and CR LF") << QByteArray("..a\r\nb\n...\r\n.\r\nNEXT") << true
                                                    << QByteArray(".a\r\nb\r\n..\r\n") << 4;
        QTest::newRow("empty block") << QByteArray(".\r\n") << true << QByteArray() << 0;
        // A dot without a line end may still become the end of the block or a line of data, so
        // that 1 byte waits in the buffer while the finished line "a" is already handed over.
        QTest::newRow("unfinished last line") << QByteArray("a\r\n.") << false << QByteArray("a\r\n") << 1;
        QTest::newRow("dot with text is data") << QByteArray(".x\r\n. \r\n.\n") << true << QByteArray("x\r\n \r\n")
                                               << 0;
    }
    void dotBlockInPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ended);
        QFETCH(QByteArray, block);
        QFETCH(int, left);
        // Each piece size from 1 byte to the whole answer starts afresh, so the cuts also fall
        // between CR and LF and between two leading dots.
        for (qsizetype piece = 1; piece <= bytes.size(); ++piece) {
            QByteArray buffer;
            QByteArray data;
            qsizetype pos = 0;
            bool done = false;
            // The position and the data carry over from call to call: TakeDotLines goes on at pos
            // in the growing buffer and adds to data.
            for (qsizetype at = 0; at < bytes.size() && !done; at += piece) {
                buffer += bytes.mid(at, piece);
                done = MailConnection::TakeDotLines(buffer, &pos, &data);
            }
            // The loop stops at the end of the block, perhaps before all bytes were fed. Adding
            // the others makes the count of unread bytes the same for each piece size.
            if (done)
                buffer += bytes.mid(buffer.size());
            QCOMPARE(done, ended);
            QCOMPARE(data, block);
            QCOMPARE(buffer.size() - pos, qsizetype(left));
        }
    }

    void smtpReplyLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("last");
        QTest::newRow("last line") << QByteArray("250 OK") << 250 << true;
        QTest::newRow("more to come") << QByteArray("250-AUTH LOGIN") << 250 << false;
        QTest::newRow("bare code") << QByteArray("354") << 354 << true;
        QTest::newRow("short") << QByteArray("25") << -1 << false;
        QTest::newRow("letter in code") << QByteArray("2x0 no") << -1 << false;
        QTest::newRow("other separator") << QByteArray("250:x") << -1 << false;
        QTest::newRow("sign is no digit") << QByteArray("+50 x") << -1 << false;
    }
    void smtpReplyLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, code);
        QFETCH(bool, last);
        // Starting from the opposite of the expected value shows up a reader that never sets the
        // flag.
        bool isLast = !last;
        QCOMPARE(SmtpClient::ReplyLineCode(line, &isLast), code);
        if (code >= 0)
            QCOMPARE(isLast, last);
    }
};

QTEST_APPLESS_MAIN(TestReplyReaders)
#include "test_replyreaders.moc"
