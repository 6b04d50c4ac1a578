// Header text as shown: encoded words, raw 8-bit text by the declared charset,
// and every text of a message read the same way.
#include "MimeTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using mimetest::crlf;
using testutil::readFile;

// Checks how header bytes become the text a user sees. One table feeds single values to
// DecodeHeaderText; the other parses whole messages and compares subject, names, organization and
// attachment names, which must come out as that decoding gives them. The second test then stores
// the message and loads its header file, so the raw lines on disk have to decode to the same
// subject and sender.
class TestHeaderText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The koi8-r and windows-1251 rows must still decode after the seventy unknown names, so these
    // are read first.
    void initTestCase() { mimetest::readMessageOfUnknownCharsets(); }

    void headerText_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("charset"); // declared by the message
        QTest::addColumn<QString>("text");
        // The words hold "café" and " crème". The blank shown is the one inside the second word;
        // the blank between the words is dropped.
        QTest::newRow("two B words, the first padded")
            << QByteArray("=?utf-8?b?Y2Fmw6k=?= =?utf-8?b?IGNyw6htZQ==?=") << QByteArray() << QStringLiteral("café crème");
        QTest::newRow("two B words, no padding")
            << QByteArray("=?UTF-8?B?Y2Fmw6k?= =?UTF-8?B?IGNyw6htZQ?=") << QByteArray() << QStringLiteral("café crème");
        QTest::newRow("folded between the words")
            << QByteArray("=?utf-8?b?Y2Fmw6k=?=\r\n =?utf-8?b?IGNyw6htZQ==?=") << QByteArray() << QStringLiteral("café crème");
        // The first word ends with \xd0, the first half of и, and the second begins with \xb8, its
        // other half. Decoding word by word would spoil the letter, so the bytes are joined first.
        QTest::newRow("a character split between two words")
            << QByteArray("=?utf-8?b?0J/RgNA=?= =?utf-8?b?uNCy0ZbRgg==?=") << QByteArray() << QStringLiteral("Привіт");
        // An underscore in a Q word is a blank, which gives "café " here, and hex digits count in
        // either case.
        QTest::newRow("Q words, underscores, lower case")
            << QByteArray("=?iso-8859-1?q?caf=E9_?= =?iso-8859-1?Q?cr=e8me?=") << QByteArray() << QStringLiteral("café crème");
        // Words of different charsets must not have their bytes joined before decoding: the same
        // byte is a different letter in each.
        QTest::newRow("words of two charsets")
            << QByteArray("=?koi8-r?b?9MXNwQ==?= =?windows-1251?b?IOvo8fLg?=") << QByteArray() << QStringLiteral("Тема листа");
        QTest::newRow("text around a word keeps its blanks")
            << QByteArray("Re:  =?utf-8?q?caf=C3=A9?=  au lait") << QByteArray() << QStringLiteral("Re:  café  au lait");
        QTest::newRow("language suffix") << QByteArray("=?utf-8*uk?q?=D0=97=D0=B2=D1=96=D1=82?=") << QByteArray()
                                         << QStringLiteral("Звіт");
        // A word left as written counts as plain text, so the blank after it is not one between
        // two encoded words and stays.
        QTest::newRow("unknown charset left as written, blanks around it kept")
            << QByteArray("=?x-unknown?q?abc?= =?utf-8?q?d?=") << QByteArray() << QStringLiteral("=?x-unknown?q?abc?= d");
        QTest::newRow("a word never closed is text")
            << QByteArray("=?utf-8?b?Y2Fmw6k= tail") << QByteArray() << QStringLiteral("=?utf-8?b?Y2Fmw6k= tail");
        QTest::newRow("raw 8-bit by the declared charset")
            << QByteArray("\xf4\xc5\xcd\xc1 \xcc\xc9\xd3\xd4\xc1") << QByteArray("koi8-r") << QStringLiteral("Тема листа");
        QTest::newRow("raw 8-bit, nothing declared: windows-1251")
            << QByteArray("\xcf\xf0\xe8\xe2\xb3\xf2") << QByteArray() << QStringLiteral("Привіт");
        // Valid UTF-8 is recognized before the declared charset is tried; as koi8-r these bytes
        // would give twelve wrong characters.
        QTest::newRow("raw UTF-8 stays UTF-8 whatever is declared")
            << QStringLiteral("Привіт").toUtf8() << QByteArray("koi8-r") << QStringLiteral("Привіт");
    }
    void headerText()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, charset);
        QFETCH(QString, text);
        QCOMPARE(MailMessage::DecodeHeaderText(raw, charset), text);
    }

    // Every header text shown or reused goes through the same decoding.
    void headerTextsOfAMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("texts"); // subject, from name, to names, organization, attachment names
        const QByteArray padded = "=?utf-8?b?Y2Fmw6k=?= =?utf-8?b?IGNyw6htZQ==?=";
        // The attached message has no file name, so its decoded subject with .eml serves as one.
        // In the PDF's name the ending stands outside the encoded words and must survive as text
        // around them.
        QTest::newRow("padded words everywhere")
            << crlf("From: " + padded + " <a@example.org>\nTo: \"" + padded + "\" <b@example.org>, " + padded
                    + " <c@example.org>\nSubject: Re: " + padded + "\nOrganization: " + padded
                    + "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nx\n"
                      "--B\nContent-Type: application/pdf; name=\"" + padded + ".pdf\"\nContent-Disposition: attachment;\n"
                      " filename=\"" + padded + ".pdf\"\n\n%PDF\n--B\nContent-Type: message/rfc822\n\nSubject: " + padded
                    + "\n\ninner\n--B--\n")
            << QStringList{"Re: café crème", "café crème", "café crème, café crème", "café crème",
                           "café crème.pdf, café crème.eml"};
        // The charset comes from Content-Type, which stands after From and Subject, so those lines
        // cannot be decoded rightly until the header is read to its end.
        QTest::newRow("koi8-r message with raw 8-bit header text")
            << crlf("From: \xf4\xc5\xcd\xc1 <a@example.org>\nTo: b@example.org\nSubject: \xf4\xc5\xcd\xc1 "
                    "\xcc\xc9\xd3\xd4\xc1\nContent-Type: text/plain; charset=koi8-r\n\nx\n")
            << QStringList{"Тема листа", "Тема", "", "", ""};
    }
    void headerTextsOfAMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, texts);
        MailMessage m;
        m.parseWhole(message);
        QStringList to, names;
        for (const MailAddress& a : m.to())
            to << a.name;
        for (const Attachment& a : m.attachments())
            names << a.fileName;
        // The extra parentheses keep the macro from taking the commas inside the braces as its
        // own.
        QCOMPARE((QStringList{m.subject(), m.from().name, to.join(", "),
                              m.organization(), names.join(", ")}),
                 texts);

        // The header file keeps the raw lines; read back, it decodes the same.
        QTemporaryDir dir;
        QString name, error;
        QVERIFY2(StoreMessage(m, dir.path() + '/', 100, &name, &error), qPrintable(error));
        const QByteArray header = readFile(dir.path() + '/' + name + ".msg");
        // The first "Subject:" is the message's own, as the attached message comes later. The line
        // is compared byte for byte: a header file with decoded or newly encoded text would fail.
        const QByteArray subjectLine = message.mid(message.indexOf("Subject:"));
        QVERIFY(header.contains(subjectLine.left(subjectLine.indexOf("\r\n"))));
        MailMessage h;
        QVERIFY(h.loadHeaders(dir.path() + '/' + name + ".msg"));
        // For the koi8-r row this needs the declared charset to have been stored too: read as
        // windows-1251, "Тема" would become "фЕНБ".
        QCOMPARE(h.subject(), texts[0]);
        QCOMPARE(h.from().name, texts[1]);
    }
};

QTEST_GUILESS_MAIN(TestHeaderText)
#include "test_headertext.moc"
