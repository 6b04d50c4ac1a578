// A whole message read into texts and parts: parsing that keeps every text.
#include "MimeTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"

#include <QtTest>

using namespace mirelo;
using mimetest::crlf;
using testutil::fixture;
using testutil::readFile;

class TestMessageParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { mimetest::readMessageOfUnknownCharsets(); }

    // Parsing never loses text: the header ends where mail readers end it, and
    // what is not a body is kept as a file.
    void parsingKeepsText_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("parts");
        const QByteArray head = mimetest::kMessageHead;
        const QByteArray mixed = mimetest::kMixedHead;
        QTest::newRow("header ended by a line of blanks")
            << crlf(head + "Content-Type: text/plain\n \nThe body.\nX-Not: a header\n")
            << QStringList{"body: The body.\nX-Not: a header"};
        QTest::newRow("header ended by a line without a colon")
            << crlf(head + "Content-Type: text/plain\nThe body starts here.\nSecond line.\n")
            << QStringList{"body: The body starts here.\nSecond line."};
        QTest::newRow("no header at all") << crlf("Just some text.\nAnother line: with a colon.\n")
                                          << QStringList{"body: Just some text.\nAnother line: with a colon."};
        QTest::newRow("multipart whose boundary never comes")
            << crlf(head + "Content-Type: multipart/mixed; boundary=NEVER\n\nAll the text.\nStill text.\n")
            << QStringList{"body: All the text.\nStill text."};
        QTest::newRow("single part calendar is a file")
            << crlf(head + "Content-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n")
            << QStringList{"file attachment.ics: BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"};
        QTest::newRow("bounce: headers and calendar are files")
            << readFile(fixture("bounce-rfc822-headers.eml"))
            << QStringList{"text/plain: Your message could not be delivered.",
                           "file attachment.txt: Reporting-MTA: dns; mx.example.org",
                           "file attachment (2).txt: From: ann@example.org\r\nSubject: Lost",
                           "file attachment.ics: BEGIN:VCALENDAR\r\nEND:VCALENDAR"};
        QTest::newRow("signed text and a list footer join")
            << readFile(fixture("list-footer-parts.eml"))
            << QStringList{"text/plain: The notes are below.\n\n_______________________________________________\nlist mailing list",
                           "file signature.asc: -----BEGIN PGP SIGNATURE-----\r\nAAAA\r\n-----END PGP SIGNATURE-----"};
        // RFC 2045 (5.2): a Content-Type that cannot be read is text/plain; charset=us-ascii.
        QTest::newRow("type without subtype is the text")
            << readFile(fixture("content-type-without-subtype.eml")) << QStringList{"body: The text itself."};
        QTest::newRow("type that is no type") << crlf(head + "Content-Type: ;;;\n\nJust text.\n") << QStringList{"body: Just text."};
        QTest::newRow("parts whose type cannot be read")
            << crlf(mixed + "--B\nContent-Type: text; charset=us-ascii\n\nNo subtype.\n--B\nContent-Type: /html\n\nNo type.\n"
                            "--B\nContent-Type: application/octet-stream\n\ndata\n--B--\n")
            << QStringList{"text/plain: Text.\n\nNo subtype.\n\nNo type.", "file attachment: data"};
        // The line that ends a part's header without an empty line begins its text.
        QTest::newRow("part headers ended by text")
            << readFile(fixture("part-header-ended-by-text.eml"))
            << QStringList{"text/plain: Junk text\nsecond line", "text/html: Junk html\n<p>more</p>\n\n<p>after a gap</p>",
                           "file a.bin: raw bytes"};
        QTest::newRow("part header ended by text, bare line feeds")
            << QByteArray(mixed + "--B\nContent-Type: text/html\nJunk html\n--B--\n")
            << QStringList{"text/plain: Text.", "text/html: Junk html"};
        QTest::newRow("part without header fields") << crlf(mixed + "--B\nOnly text here.\n--B--\n")
                                                   << QStringList{"text/plain: Text.\n\nOnly text here."};
        QTest::newRow("text around a picture joins; alternatives stay apart")
            << crlf(head + "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: multipart/alternative; boundary=A\n\n"
                           "--A\nContent-Type: text/plain\n\nFirst.\n--A\nContent-Type: text/html\n\n<p>First.</p>\n--A--\n"
                           "--B\nContent-Type: image/png\nContent-ID: <image001.png@01D9A1B2.C3D4E5F0>\n\nPNG\n"
                           "--B\nContent-Type: text/plain\n\nFooter.\n--B--\n")
            << QStringList{"text/plain: First.\n\nFooter.", "text/html: <p>First.</p>", "file image001.png: PNG"};
    }
    void parsingKeepsText()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, parts);
        MailMessage m;
        m.parseWhole(message);
        QStringList got = mimetest::summary(m);
        for (QString& s : got)
            while (s.endsWith("\r\n"))
                s.chop(2);
        for (QString& s : parts)
            while (s.endsWith("\r\n"))
                s.chop(2);
        QCOMPARE(got, parts);
    }
};

QTEST_GUILESS_MAIN(TestMessageParts)
#include "test_messageparts.moc"
