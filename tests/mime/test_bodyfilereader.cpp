// A body file read in pieces gives the text a whole read gives, however the
// pieces fall on characters and line ends.
#include "TestUtil.h"
#include "mime/BodyFileReader.h"
#include "mime/MailMessage.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::writeFile;

// Checks that a body file read in pieces joins into the text one whole read gives. The data
// function fills rows of bytes, charset and piece size; for a row the test writes the file, takes
// ReadBodyFile as the measure and loops over BodyFileReader until atEnd(). What ReadBodyFileStart
// returns is held against the same whole text. Another test hands the byte count of such a start
// to open(), so that two readings join without a gap.
class TestBodyFileReader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The number after each copy makes the copies differ, so a piece lost, doubled or out of place
    // changes the text: "ab" twice gives "ab0ab1".
    static QByteArray repeated(const QByteArray& unit, int times)
    {
        QByteArray out;
        for (int i = 0; i < times; ++i)
            out += unit + QByteArray::number(i);
        return out;
    }

private Q_SLOTS:
    void piecesMakeTheWholeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<int>("piece");
        const QByteArray cyrillic = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd1\x96\xd1\x82 "; // "Привіт "
        QTest::newRow("UTF-8, two-byte letters over odd pieces") << repeated(cyrillic, 300) << QString() << 7;
        // A unit is 8 bytes: one character of three, one of four and a blank. Pieces of 5 bytes
        // therefore often end inside a character.
        QTest::newRow("UTF-8, three and four bytes") << repeated("\xe2\x82\xac\xf0\x9f\x98\x80 ", 300) << QString() << 5;
        QTest::newRow("CR LF ends on every boundary") << repeated("ab\r\n", 300) << QString() << 3;
        QTest::newRow("lone CRs and LFs") << repeated("a\rb\nc\r\r\n", 200) << QString() << 4;
        QTest::newRow("byte order mark at the start only")
            << "\xef\xbb\xbf" + repeated(cyrillic, 50) << QString() << 9;
        QTest::newRow("windows-1251 declared") << repeated("\xcf\xf0\xe8\xe2\xb3\xf2 \xf1\xe2\xb3\xf2\xe5 ", 200)
                                               << QStringLiteral("windows-1251") << 64;
        QTest::newRow("koi8-r declared") << repeated("\xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2 ", 200)
                                         << QStringLiteral("koi8-r") << 64;
        // Not valid UTF-8, and no charset is given: the pieces must settle on the same charset as
        // the whole read.
        QTest::newRow("old cp1251, nothing declared") << repeated("\xcf\xf0\xe8\xe2\xb3\xf2 ", 200) << QString() << 64;
        QTest::newRow("piece bigger than the file") << QByteArray("short\r\n") << QString() << 1000;
        QTest::newRow("empty") << QByteArray() << QString() << 16;
    }
    void piecesMakeTheWholeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, charset);
        QFETCH(int, piece);
        const QString path = m_dir.filePath(QStringLiteral("body.txt"));
        writeFile(path, bytes);
        const QString whole = ReadBodyFile(path, charset);

        BodyFileReader reader;
        QString error;
        QVERIFY(reader.open(path, charset, 0, &error));
        QString text;
        int pieces = 0;
        while (!reader.atEnd()) {
            QString next;
            QVERIFY2(reader.readPiece(piece, &next, &error), qPrintable(error));
            // Half a character decoded by itself would show as U+FFFD, so bytes cut off at the end
            // of a piece have to wait for the next one.
            QVERIFY(!next.contains(QChar::ReplacementCharacter));
            // A CR LF is never split between two pieces, or it would show as two line ends.
            QVERIFY(!(text.endsWith(u'\r') && next.startsWith(u'\n')));
            text += next;
            // Ends the loop if the reader makes no progress. Pieces of at least one byte need no
            // more than bytes.size() rounds; the extra one allows an empty piece for an empty
            // file.
            QVERIFY(++pieces <= bytes.size() + 1);
        }
        QCOMPARE(text, whole);
        // Counted in bytes of the file, not characters, and with the three bytes of a byte order
        // mark.
        QCOMPARE(reader.taken(), bytes.size());

        // The start of the same file: the whole text when it fits, else a piece that begins it.
        qint64 taken = -1;
        qint64 total = -1;
        bool ok = false;
        const QString start = ReadBodyFileStart(path, charset, piece, &taken, &total, &ok);
        QVERIFY(ok);
        QCOMPARE(total, bytes.size());
        QVERIFY(whole.startsWith(start));
        // A caller can tell from taken < total that text is left, so it must hold exactly when the
        // start is shorter than the whole.
        QCOMPARE(taken < total, start.size() < whole.size());
        if (bytes.size() <= piece)
            QCOMPARE(start, whole);
    }

    // Reading the rest later goes on from the bytes taken, as one reading would.
    void restFromWhereTheStartEnded()
    {
        const QString path = m_dir.filePath(QStringLiteral("rest.txt"));
        const QByteArray bytes = repeated("\xd1\x97\xd0\xb6\r\n", 500);
        writeFile(path, bytes);
        qint64 taken = 0;
        qint64 total = 0;
        const QString start = ReadBodyFileStart(path, QString(), 101, &taken, &total, nullptr);
        QVERIFY(taken > 0 && taken < total);
        BodyFileReader reader;
        // The offset is in bytes. start.size() would not do, as the two letters of a unit take
        // four bytes.
        QVERIFY(reader.open(path, QString(), taken, nullptr));
        QString rest;
        while (!reader.atEnd()) {
            QString next;
            QVERIFY(reader.readPiece(333, &next, nullptr));
            rest += next;
        }
        QCOMPARE(start + rest, QString::fromUtf8(bytes));
    }

    void missingFileIsNamed()
    {
        const QString path = m_dir.filePath(QStringLiteral("gone.txt"));
        BodyFileReader reader;
        QString error;
        QVERIFY(!reader.open(path, QString(), 0, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        // Starts as true, so that the false checked below must come from the call.
        bool ok = true;
        QVERIFY(ReadBodyFileStart(path, QString(), 10, nullptr, nullptr, &ok).isEmpty());
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(TestBodyFileReader)
#include "test_bodyfilereader.moc"
