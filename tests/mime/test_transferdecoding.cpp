// Transfer decodings: where base64 content ends, and content declared base64
// that is not.
#include "MimeTestUtil.h"
#include "mime/MailMessage.h"

#include <QtTest>

using namespace mirelo;
using mimetest::crlf;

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
        QTest::newRow("base64 attachment, junk after the padding")
            << crlf(mixed + "--B\nContent-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: base64\n\n"
                            "SGVsbG8=\n\nJunk after the data\n--B--\n")
            << QStringList{"text/plain: Text.", "file a.bin: Hello"};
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
};

QTEST_GUILESS_MAIN(TestTransferDecoding)
#include "test_transferdecoding.moc"
