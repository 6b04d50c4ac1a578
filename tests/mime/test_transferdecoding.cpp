// Transfer decodings: where base64 content ends, and content declared base64
// that is not.
#include "MimeTestUtil.h"
#include "mime/MailMessage.h"
#include "mime/TransferDecoding.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace mirelo;
using mimetest::crlf;

// Checks base64 and quoted-printable decoding at two levels: through a whole parsed message, and
// on the decoders themselves with the content cut into pieces. The piecewise tests take the
// decoded bytes after each piece and join them, so a decoder has to carry unfinished groups,
// escapes and lines over to the next piece. Base64 needs finish() and one more take() at the end,
// and only then is notBase64() read. The vector switch is shared by the whole process, so the test
// that turns it off also turns it on again.
class TestTransferDecoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Base64 ends at its padding, or before a later line that is not base64; a
    // first line that is not means the content is text.
    void base64ContentEnds_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("parts");
        const QByteArray head = mimetest::kMessageHead;
        const QByteArray mixed = mimetest::kMixedHead;
        // SGVsbG8= is two groups of four, the last with one padding character: 3 + 2 bytes,
        // "Hello".
        QTest::newRow("base64 attachment, junk after the padding")
            << crlf(mixed + "--B\nContent-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: base64\n\n"
                            "SGVsbG8=\n\nJunk after the data\n--B--\n")
            << QStringList{"text/plain: Text.", "file a.bin: Hello"};
        // Eight characters without padding give six bytes, "Hello!", so only the "-- " line shows
        // that the data is over.
        QTest::newRow("base64 without padding, then a list footer")
            << crlf(mixed + "--B\nContent-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: base64\n\n"
                            "SGVsbG8h\n-- \nlist footer\n--B--\n")
            << QStringList{"text/plain: Text.", "file a.bin: Hello!"};
        QTest::newRow("declared base64, plain text inside")
            << crlf(head + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nHello, world.\nSecond line.\n")
            << QStringList{"body: Hello, world.\nSecond line."};
    }
    void base64ContentEnds()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, parts);
        MailMessage m;
        m.parseWhole(message);
        QCOMPARE(mimetest::summary(m), parts);
    }

    // Given in pieces (as a big part is read from its file), the content
    // decodes to the very bytes it gives whole, wherever the pieces are cut.
    void piecesDecodeAsTheWhole_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("base64");
        QTest::newRow("base64 lines") << QByteArray("SGVsbG8s\r\nIHdvcmxk\r\nIQ==\r\n") << true;
        QTest::newRow("base64, junk after the padding") << QByteArray("SGVsbG8=\r\n\r\nJunk after\r\n") << true;
        QTest::newRow("base64 without padding, then a footer") << QByteArray("SGVsbG8h\r\nSGk=\r\n-- \r\nlist footer\r\n") << true;
        // With pieces of 14 the first cut falls right before the asterisk: ten characters of the
        // first line with its CR LF, then SGVs. The decoder has that group in hand before it sees
        // the fault.
        QTest::newRow("base64 broken mid-line after data") << QByteArray("SGVsbG8h\r\nSGVs*bG8h\r\nSGk=\r\n") << true;
        // The last group is only IQ, with neither padding nor a line end, so nothing before
        // finish() tells that it is complete.
        QTest::newRow("base64 cut short") << QByteArray("SGVsbG8hIHdv\r\ncmxkIQ") << true;
        QTest::newRow("declared base64, text inside") << QByteArray("Hello, world.\r\nSecond line.\r\n") << true;
        QTest::newRow("blank lines first, then text") << QByteArray("\r\n  \r\nNot: base64\r\n") << true;
        // With pieces of 5 the first one ends inside an escape, after "caf=C", and the 3 comes
        // with the next.
        QTest::newRow("quoted-printable") << QByteArray("caf=C3=A9 =\r\nsoft break=3D\r\nend=\n") << false;
        // An equals sign before blanks is a soft break only once the line end is seen; =4 is half
        // an escape, and the last equals sign has nothing after it.
        QTest::newRow("quoted-printable, soft break with blanks") << QByteArray("a=  \r\nb=4\r\n=41=") << false;
    }
    void piecesDecodeAsTheWhole()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, base64);
        bool isBase64 = true;
        const QByteArray whole = base64 ? mime::decodeBase64(content, &isBase64) : mime::decodeQuotedPrintable(content);
        // Size 1 cuts at every place, and the largest size gives the content in one piece.
        for (qsizetype size = 1; size <= content.size(); ++size) {
            QByteArray got;
            mime::Base64Decoder b;
            mime::QuotedPrintableDecoder q;
            for (qsizetype at = 0; at < content.size(); at += size) {
                const QByteArrayView piece = QByteArrayView(content).sliced(at, qMin(size, content.size() - at));
                if (base64) {
                    b.add(piece);
                    got += b.take();
                } else {
                    // Quoted-printable has no finish(): the flag marks the last piece. Ten bytes
                    // in pieces of 4 start at 0, 4 and 8, and 8 + 4 >= 10 sets it.
                    got += q.add(piece, at + size >= content.size());
                }
            }
            if (base64) {
                b.finish();
                got += b.take();
                QCOMPARE(b.notBase64(), !isBase64);
                // For content that turns out to be text only the verdict has to agree; the decoded
                // bytes are not compared.
                if (!isBase64)
                    continue;
            }
            QVERIFY2(got == whole, qPrintable(QStringLiteral("pieces of %1").arg(size)));
        }
    }

    // The vector path reads sixteen characters at a time: every byte value at
    // every place of such a block, and random content cut at random, decode
    // exactly as the character-at-a-time path does.
    void vectorDecodingMatchesTheScalar()
    {
        const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto decode = [](QByteArrayView in, bool vector, qsizetype piece) {
            mime::SetVectorBase64ForTests(vector);
            mime::Base64Decoder d;
            QByteArray out;
            for (qsizetype at = 0; at < in.size(); at += piece) {
                d.add(in.sliced(at, qMin(piece, in.size() - at)));
                out += d.take();
            }
            d.finish();
            out += d.take();
            mime::SetVectorBase64ForTests(true);
            // Bytes and verdict go back as a pair, so one == compares both.
            return std::make_pair(out, d.notBase64());
        };
        QByteArray line;
        // 7 and 64 have no common factor, so the first 64 characters are the whole alphabet, once
        // each, and the last 12 start it again. 76 is 19 whole groups, so the line needs no
        // padding.
        for (int i = 0; i < 76; ++i)
            line += alphabet[(i * 7) % 64];
        for (int value = 0; value < 256; ++value) {
            // The changed byte is in the second line, after good data, since a bad first line
            // would make the content text. Places 0 to 19 cover sixteen characters and the group
            // after them.
            for (int at = 0; at < 20; ++at) {
                QByteArray second = line;
                second[at] = static_cast<char>(value);
                const QByteArray content = line + "\r\n" + second + "\r\n" + line + "\r\n";
                QVERIFY2(decode(content, true, content.size()) == decode(content, false, content.size()),
                         qPrintable(QStringLiteral("byte %1 at %2").arg(value).arg(at)));
            }
        }
        // A fixed seed gives the same content on every run, so the round number in a failure is
        // enough to find it again.
        QRandomGenerator random(2026);
        for (int round = 0; round < 300; ++round) {
            QByteArray content;
            // The upper bound is left out: lines have 4 to 156 characters, in whole groups of
            // four.
            const int lineLength = 4 * random.bounded(1, 40);
            const int lines = random.bounded(1, 60);
            for (int l = 0; l < lines; ++l) {
                for (int i = 0; i < lineLength; ++i)
                    content += alphabet[random.bounded(64)];
                content += random.bounded(10) == 0 ? "\n" : "\r\n";
            }
            // Up to two bytes are overwritten, line ends included. The shortest content is five
            // bytes, so there is always a place to pick.
            for (int faults = random.bounded(3); faults > 0; --faults)
                content[random.bounded(content.size())] = static_cast<char>(random.bounded(256));
            // From 1 to the whole size; a piece of 0 would keep the loop in decode from ever
            // moving on.
            const qsizetype piece = random.bounded(1, static_cast<int>(content.size()) + 1);
            QVERIFY2(decode(content, true, piece) == decode(content, false, piece), qPrintable(QString::number(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTransferDecoding)
#include "test_transferdecoding.moc"
