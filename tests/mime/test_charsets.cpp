// Message texts read by their charsets: part bodies, and body files of older
// profiles that hold the message's own charset.
#include "MimeTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using mimetest::normalized;
using testutil::writeFile;

// Checks that text in older 8-bit charsets comes out right, both from the body of a parsed message
// and from body files in a store folder. The body file test writes a header file and a body file
// of the same base name, then reads the text directly with the header's charset, through
// AssembleStoredMessage, and once more from the assembled message turned into bytes and parsed
// again. The three readings must agree.
class TestCharsets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this ahead of the data rows, so the charsets below are needed only after
    // seventy unknown names have been met.
    void initTestCase() { mimetest::readMessageOfUnknownCharsets(); }

    void laterBodiesReadByTheirCharset_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("koi8-r") << QByteArray("koi8-r") << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2")
                                << QStringLiteral("Привет мир");
        // The bytes tell the charsets apart: \xb3 is ł here, but ³ in iso-8859-1 and і in
        // windows-1251.
        QTest::newRow("latin-2") << QByteArray("iso-8859-2") << QByteArray("Za\xbf\xf3\xb3\xe6") << QStringLiteral("Zażółć");
        QTest::newRow("latin-1") << QByteArray("iso-8859-1") << QByteArray("caf\xe9") << QStringLiteral("café");
        // \xa6 is і in koi8-u and a box-drawing character in koi8-r, so the two must not be taken
        // for one.
        QTest::newRow("koi8-u") << QByteArray("koi8-u") << QByteArray("\xfa\xd7\xa6\xd4") << QStringLiteral("Звіт");
    }
    void laterBodiesReadByTheirCharset()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        MailMessage m;
        m.parseWhole("From: a@example.org\r\nContent-Type: text/plain; charset=" + charset
                     + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + content);
        QCOMPARE(m.body(), text);
    }
    // Body files are UTF-8 when we write them; older profiles hold the message's own charset.
    void bodyFiles_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("koi8-r, CR LF lines")
            << QByteArray("text/plain; charset=koi8-r") << QByteArray("\xf4\xc5\xcd\xc1\r\n\xcc\xc9\xd3\xd4\xc1\r\n")
            << QStringLiteral("Тема\nлиста");
        QTest::newRow("windows-1251 declared") << QByteArray("text/plain; charset=\"windows-1251\"")
                                               << QByteArray("\xcf\xf0\xe8\xe2\xb3\xf2\r\n") << QStringLiteral("Привіт");
        QTest::newRow("nothing declared: windows-1251") << QByteArray("multipart/mixed; boundary=x")
                                                        << QByteArray("\xcf\xf0\xe8\xe2\xb3\xf2\r\n") << QStringLiteral("Привіт");
        // Valid UTF-8 wins over the declared koi8-r, since a body file may be UTF-8 while its
        // header still names the message's first charset.
        QTest::newRow("UTF-8 stays UTF-8") << QByteArray("text/plain; charset=koi8-r")
                                           << QStringLiteral("Привіт\r\n").toUtf8() << QStringLiteral("Привіт");
    }
    void bodyFiles()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QTemporaryDir dir;
        // The slash is part of the folder string: file names are joined straight onto it.
        const QString folder = dir.path() + '/';
        writeFile(folder + "legacy.msg", "From: a@example.org\r\nSubject: s\r\nMessage-ID: <legacy>\r\nContent-Type: " + contentType
                                             + "\r\nUnread: 1\r\n\r\n");
        writeFile(folder + "legacy.body.txt", body);
        MailMessage h;
        QVERIFY(h.loadHeaders(folder + "legacy.msg"));
        bool ok = false;
        QCOMPARE(normalized(ReadBodyFile(folder + "legacy.body.txt", h.charset(), &ok)), text);
        QVERIFY(ok);
        MailMessage out;
        QString error;
        QVERIFY2(AssembleStoredMessage(out, folder, "legacy", AssemblyPurpose::SaveOrShow, &error), qPrintable(error));
        QCOMPARE(normalized(out.body()), text);
        MailMessage back;
        // The bytes written must agree with the charset they declare, or the text changes on the
        // way back. The UTF-8 row is the hard one: its header says koi8-r, which has no і.
        back.parseWhole(out.toBytes());
        QCOMPARE(normalized(back.body()), text);
    }
};

QTEST_GUILESS_MAIN(TestCharsets)
#include "test_charsets.moc"
