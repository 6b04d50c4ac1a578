// A whole message read into texts and parts: parsing that keeps every text.
#include "MimeTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using mimetest::crlf;
using testutil::fixture;
using testutil::readFile;

// Checks how a whole message is split into body, text parts and attachments, including messages
// with broken headers or boundaries. The first table gives small messages with the summary lines
// expected from them. The second builds messages above kParsedInMemory and reads each twice, with
// parseWhole from memory and with loadWhole from a file; the in-memory result is the measure. That
// test also watches the folder, since helper files may lie beside the message while it is in use
// and must be gone afterwards.
class TestMessageParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Comes before the parsing tests, so they run in a process that has already met the unknown
    // charsets.
    void initTestCase() { mimetest::readMessageOfUnknownCharsets(); }

    // Parsing never loses text: the header ends where mail readers end it, and
    // what is not a body is kept as a file.
    void parsingKeepsText_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("parts");
        const QByteArray head = mimetest::kMessageHead;
        const QByteArray mixed = mimetest::kMixedHead;
        // The line that ends this header holds one blank and is not empty. What follows is body,
        // even a line that looks like a field.
        QTest::newRow("header ended by a line of blanks")
            << crlf(head + "Content-Type: text/plain\n \nThe body.\nX-Not: a header\n")
            << QStringList{"body: The body.\nX-Not: a header"};
        // The line without a colon both ends the header and is the first line of the body;
        // dropping it would lose text.
        QTest::newRow("header ended by a line without a colon")
            << crlf(head + "Content-Type: text/plain\nThe body starts here.\nSecond line.\n")
            << QStringList{"body: The body starts here.\nSecond line."};
        QTest::newRow("no header at all") << crlf("Just some text.\nAnother line: with a colon.\n")
                                          << QStringList{"body: Just some text.\nAnother line: with a colon."};
        // With no part to be found, the text is the message's body, not a text part: the summary
        // says "body:" instead of "text/plain:".
        QTest::newRow("multipart whose boundary never comes")
            << crlf(head + "Content-Type: multipart/mixed; boundary=NEVER\n\nAll the text.\nStill text.\n")
            << QStringList{"body: All the text.\nStill text."};
        QTest::newRow("single part calendar is a file")
            << crlf(head + "Content-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n")
            << QStringList{"file attachment.ics: BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"};
        // Parts without a name get one by their type. The second .txt would clash with the first
        // and becomes "attachment (2).txt"; the .ics has an ending of its own and needs no number.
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
        // Both "text" and "/html" fall back to text/plain, so these parts join "Text." with an
        // empty line between them. The readable type stays a file, named "attachment" without an
        // ending.
        QTest::newRow("parts whose type cannot be read")
            << crlf(mixed + "--B\nContent-Type: text; charset=us-ascii\n\nNo subtype.\n--B\nContent-Type: /html\n\nNo type.\n"
                            "--B\nContent-Type: application/octet-stream\n\ndata\n--B--\n")
            << QStringList{"text/plain: Text.\n\nNo subtype.\n\nNo type.", "file attachment: data"};
        // The line that ends a part's header without an empty line begins its text.
        QTest::newRow("part headers ended by text")
            << readFile(fixture("part-header-ended-by-text.eml"))
            << QStringList{"text/plain: Junk text\nsecond line", "text/html: Junk html\n<p>more</p>\n\n<p>after a gap</p>",
                           "file a.bin: raw bytes"};
        // Not passed through crlf(), so the parser meets bare line feeds. The type read before the
        // junk line still holds: the text is HTML.
        QTest::newRow("part header ended by text, bare line feeds")
            << QByteArray(mixed + "--B\nContent-Type: text/html\nJunk html\n--B--\n")
            << QStringList{"text/plain: Text.", "text/html: Junk html"};
        QTest::newRow("part without header fields") << crlf(mixed + "--B\nOnly text here.\n--B--\n")
                                                   << QStringList{"text/plain: Text.\n\nOnly text here."};
        // The footer joins the plain text and leaves the HTML alternative as it is. The picture
        // has no name, so the part of its Content-ID before the @ serves.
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
        // Trailing CR LF pairs are cut from both lists, so a row may give a file's last line end
        // or leave it out. Line ends inside a file still count.
        for (QString& s : got)
            while (s.endsWith("\r\n"))
                s.chop(2);
        for (QString& s : parts)
            while (s.endsWith("\r\n"))
                s.chop(2);
        QCOMPARE(got, parts);
    }

    // A file too big to read whole is parsed from the file, its big parts left
    // there: it reads as the very message its bytes give in memory, however
    // its parts end or break.
    void bigFileReadsAsInMemory_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("fixedUp"); // read through a mended copy of the file
        // Over the size read whole, in base64 lines; the bytes are random.
        QByteArray raw(7 << 20, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run. fillRange counts 32-bit words, hence
        // the division by 4; 7 << 20 divides evenly, so no byte stays unset.
        QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(raw.data()), raw.size() / 4);
        const QByteArray encoded = raw.toBase64();
        QByteArray lines;
        // 76 characters is the longest base64 line MIME allows. The encoded text has 9786712
        // characters, so the last line is a short one of 40.
        for (qsizetype at = 0; at < encoded.size(); at += 76)
            lines += encoded.mid(at, 76) + "\r\n";
        const QByteArray mixed = crlf(mimetest::kMixedHead);
        const QByteArray b64 = "--B\r\nContent-Type: application/octet-stream; name=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        QTest::newRow("base64 part") << mixed + b64 + lines + "--B--\r\n" << false;
        // The footer follows the base64 padding inside the same part. Its "-- " line starts like a
        // boundary but is not "--B".
        QTest::newRow("base64 part, then a list footer") << mixed + b64 + lines + "-- \r\nfooter\r\n--B--\r\n" << false;
        // Half of lines.size() falls inside a line, so the junk cuts a base64 line in two.
        QTest::newRow("base64 part broken in the middle")
            << mixed + b64 + lines.left(lines.size() / 2) + "**broken**\r\n" + lines.mid(lines.size() / 2) + "--B--\r\n" << false;
        // Cuts the last line from 40 characters to 12 and leaves out the closing boundary.
        QTest::newRow("file ends within the part") << mixed + b64 + lines.left(lines.size() - 30) << false;
        // A single line of more than nine million characters, for code that reads by lines.
        QTest::newRow("base64 in one line") << mixed + b64 + encoded + "\r\n--B--\r\n" << false;
        QTest::newRow("declared base64, text inside")
            << mixed + b64 + "Plain text, not base64.\r\n" + lines + "--B--\r\n" << false;
        // The order of the replacements matters. "=" becomes "=3D" first; then lines ending in A
        // get a bare "=", a soft line break that joins them to the next line. The other way round,
        // those breaks would be encoded as well.
        QTest::newRow("quoted-printable text file")
            << mixed + "--B\r\nContent-Type: application/x-log; name=log.txt\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                   + QByteArray(lines).replace("=", "=3D").replace("A\r\n", "A=\r\n") + "--B--\r\n"
            << false;
        QTest::newRow("8bit part") << mixed + "--B\r\nContent-Type: application/x-data; name=d.bin\r\n\r\n" + lines + "--B--\r\n" << false;
        QTest::newRow("part header ended by text")
            << mixed + "--B\r\nContent-Type: text/plain\r\nJunk text\r\n--B\r\nContent-Type: application/octet-stream; name=big.bin\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n" + lines + "--B--\r\n"
            << true;
        // The part to be mended comes after the big one, so the need for a mended copy shows only
        // late in the file.
        QTest::newRow("part header ended by text after the big part")
            << mixed + b64 + lines + "--B\r\nContent-Type: text/plain\r\nJunk text\r\nMore\r\n--B--\r\n" << true;
        QTest::newRow("attached message with a big part")
            << mixed + "--B\r\nContent-Type: message/rfc822\r\n\r\nFrom: b@example.org\r\nSubject: Inner\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=I\r\n\r\n--I\r\nContent-Type: text/plain\r\n\r\nInner text.\r\n"
                       "--I\r\nContent-Type: application/octet-stream; name=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                   + lines + "--I--\r\n\r\n--B--\r\n"
            << false;
        QTest::newRow("message header ended by blanks")
            << "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=B\r\n \r\n--B\r\nContent-Type: text/plain\r\n\r\nText.\r\n"
                   + b64 + lines + "--B--\r\n"
            << true;
    }
    void bigFileReadsAsInMemory()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, fixedUp);
        // Guards the rows: a message below this size could be read whole, and the comparison would
        // prove nothing about reading from the file.
        QVERIFY(message.size() > MailMessage::kParsedInMemory);
        QTemporaryDir dir(QDir::currentPath() + "/bigparts-XXXXXX");
        const QString path = dir.filePath("big.eml");
        testutil::writeFile(path, message);
        MailMessage inMemory;
        inMemory.parseWhole(message);
        {
            // Lives in a block of its own, so that it is destroyed before the folder is checked
            // for leftovers.
            MailMessage fromFile;
            QVERIFY(fromFile.loadWhole(path));
            QCOMPARE(fromFile.subject(), inMemory.subject());
            QCOMPARE(fromFile.body(), inMemory.body());
            // The counts are compared first. QCOMPARE leaves the test on a mismatch, so the
            // indexes below stay in range for both lists.
            QCOMPARE(fromFile.textParts().size(), inMemory.textParts().size());
            for (qsizetype i = 0; i < fromFile.textParts().size(); ++i)
                QCOMPARE(fromFile.textParts()[i].text, inMemory.textParts()[i].text);
            QCOMPARE(fromFile.attachments().size(), inMemory.attachments().size());
            bool anyInFile = false;
            for (qsizetype i = 0; i < fromFile.attachments().size(); ++i) {
                const Attachment& a = fromFile.attachments()[i];
                const Attachment& b = inMemory.attachments()[i];
                // At least one attachment must have stayed in the file, or both sides would have
                // been memory.
                anyInFile = anyInFile || a.inFile();
                QCOMPARE(a.fileName, b.fileName);
                QCOMPARE(a.contentType, b.contentType);
                QByteArray bytes;
                QVERIFY(AttachmentBytes(a, &bytes));
                // A plain comparison with a message of its own: a failure gives the name and both
                // sizes, not the contents.
                QVERIFY2(bytes == b.data, qPrintable(QStringLiteral("%1: %2 bytes, in memory %3").arg(a.fileName).arg(bytes.size()).arg(b.data.size())));
            }
            QVERIFY(anyInFile);
            // A mended copy is a hidden file beside the message while the message refers to it.
            const QStringList there = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            // One file is the message itself, one more is the mended copy, and an attached message
            // adds another. value(0) gives a default attachment when the list is empty, where [0]
            // would be out of range.
            QCOMPARE(there.size(), (fixedUp ? 2 : 1) + (fromFile.attachments().value(0).contentType == "message/rfc822" ? 1 : 0));
        }
        // Once the message is gone its helper files must be too, while big.eml itself has to stay.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.eml"});
    }
};

QTEST_GUILESS_MAIN(TestMessageParts)
#include "test_messageparts.moc"
