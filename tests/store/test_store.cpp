// The message object and the local message store: files, names, notes, statistics.
#include "StoreTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/FolderListing.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace storetest;
using testutil::fixture;
using testutil::readFile;
using testutil::writeFile;

// Feeds messages, from fixture files or built in place, through parsing and StoreMessage into a
// temporary profile, then reads the folder back to check what was written. A stored message is a
// header file that shares its name with separate body and attachment files, so most checks start
// from the name StoreMessage returns and look up the files by it. Some cases go on through
// listing, assembly or header rewriting, and others call the layers below directly, such as new
// file writing and name choice. Test functions with many inputs take their rows from the _data
// function of the same name, whose columns must match what the test fetches.
class TestStore : public StoreFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row as well as each plain test, so a message stored by one row cannot
    // take a name in the next.
    void init() { makeProfile(); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");        // message name; empty: made up
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("text");        // .body.txt, "<none>" when absent
        QTest::addColumn<QString>("html");        // .body.htm, "<none>" when absent
        QTest::addColumn<Attachments>("attachments");

        QTest::newRow("plain, encoded words, folded To")
            << "plain-utf8-encoded-subject.eml" << "part1part2part3part4@example.org" << "Привіт, світе and more"
            << "ivan@example.org" << QStringList{"Ann Lee <ann@example.org>", "\"Bob, Jr.\" <bob@example.org>"}
            << "Привіт!\nA line with an equals sign: a=b\n.A line starting with a dot" << "<none>" << Attachments{};
        QTest::newRow("html only, windows-1251")
            << "html-only-windows1251.eml" << "html-only@example.org" << "HTML only" << "sender@example.org"
            << QStringList{"ann@example.org"} << "<none>"
            << "<html><body><p style=\"color:red\">Привіт, <b>світ</b></p><a href=\"x?a=1&b=2\">посилання</a></body></html>"
            << Attachments{};
        QTest::newRow("koi8-r alternative")
            << "koi8r-multipart-alternative.eml" << "koi8r-alt@example.org" << "Тема листа" << "olena@example.org"
            << QStringList{"ann@example.org"} << "Текст листа у KOI8-R.\nДругий рядок."
            << "<p>Текст листа у <i>KOI8-R</i>.</p>" << Attachments{};
        // 768 bytes, every value from 0 to 255 three times over, so NUL, CR and LF inside an
        // attachment are covered too.
        QByteArray png;
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 256; ++b)
                png += char(b);
        QTest::newRow("attachments of the same name: each kept, the repeat numbered")
            << "attachments-same-name.eml" << "same-name@example.org" << "Two reports" << "bob@example.org"
            << QStringList{"ann@example.org"} << "See the reports." << "<none>"
            << Attachments{{"report.txt", "FIRST REPORT"}, {"report (2).txt", "SECOND REPORT"}, {"pic.png", png}};
        // The PDF bytes are given with their length, 16: 13 characters of text and three control
        // bytes. Without the length the array would end at the NUL.
        QTest::newRow("nested multipart, attached message")
            << "nested-multipart.eml" << "nested@example.org" << "Nested" << "nest@example.org"
            << QStringList{"ann@example.org"} << "Plain inside." << "<p>HTML inside <img src=\"cid:logo.gif\"></p>"
            << Attachments{{"logo.gif", QByteArray::fromBase64("R0lGODlhAQABAAAAACw=")},
                           {"doc.pdf", QByteArray("%PDF-1.4 fake\x00\x01\x02", 16)}};
        // The empty name makes roundTrip skip the comparison with a fixed name, since the store
        // makes up the id here.
        QTest::newRow("no Message-ID, no Date, folded subject")
            << "no-message-id-no-date.eml" << "" << "Folded subject line" << "dana@example.org"
            << QStringList{"ann@example.org"} << "No id, no date." << "<none>" << Attachments{};
        QTest::newRow("plain parts join, an empty one adds nothing")
            << "text-parts-replace.eml" << "parts@example.org" << "Parts" << "parts@example.org"
            << QStringList{"ann@example.org"} << "first plain" << "<p>html</p>" << Attachments{};
    }
    // Checks one fixture in three stages: the files on disk, the header file parsed alone, and the
    // message assembled from those files and parsed once more. A loss in storing shows in the
    // first two stages, a loss in assembling only in the last.
    void roundTrip()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, subject);
        QFETCH(QString, from);
        QFETCH(QStringList, to);
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(Attachments, attachments);

        MailMessage m;
        QVERIFY(m.loadWhole(fixture(file)));
        QString stored, error;
        // 1234 is not the fixture's real length. It only has to come back unchanged in the Size
        // field below.
        QVERIFY2(StoreMessage(m, folder("Inbox"), 1234, &stored, &error), qPrintable(error));
        if (!name.isEmpty())
            QCOMPARE(stored, name);
        const QString base = folder("Inbox") + stored;

        // The files
        QCOMPARE(QFileInfo::exists(base + ".body.txt"), text != "<none>");
        QCOMPARE(QFileInfo::exists(base + ".body.htm"), html != "<none>");
        if (text != "<none>")
            QCOMPARE(normalized(textOf(base + ".body.txt")), text);
        if (html != "<none>")
            QCOMPARE(normalized(textOf(base + ".body.htm")), html);
        for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
            QCOMPARE(readFile(base + ".attach." + it.key()), it.value());
        // Each comparison adds 1 when that body exists. A message with plain text, no HTML and
        // three attachments gives 1 + 1 + 0 + 3 = 5 files, so a stray extra file fails here as
        // well.
        QCOMPARE(MessageFiles(folder("Inbox"), stored).size(),
                 1 + (text != "<none>") + (html != "<none>") + attachmentFileCount(m));

        // The header file: headers only, the program's fields added, read back the same.
        const QByteArray header = readFile(base + ".msg");
        // The block ends with its blank line and holds no other, so nothing of a body can have
        // slipped into the header file.
        QVERIFY(header.endsWith("\r\n\r\n"));
        QCOMPARE(header.count("\r\n\r\n"), 1);
        MailMessage h;
        QVERIFY(h.loadHeaders(base + ".msg"));
        QCOMPARE(h.subject(), subject);
        QCOMPARE(h.from().address, from);
        QStringList toTexts;
        for (const MailAddress& a : h.to())
            toTexts << a.display();
        QCOMPARE(toTexts, to);
        QCOMPARE(h.field("Size"), QStringLiteral("1234"));
        QCOMPARE(h.field("Attach"), attachments.isEmpty() && attachmentFileCount(m) == 0 ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(h.field("Unread"), QStringLiteral("1"));
        // The name must follow from the Message-ID written in the header, because that is how the
        // other files are found from a listed message.
        QCOMPARE(MessageName(h.messageId()), stored);

        // Assembled and parsed again: the same bodies, attachments, subject and addresses.
        MailMessage out;
        // Reads the message back from its separate files, so this stage depends on the names and
        // contents written above and no longer on the parsed fixture.
        QVERIFY2(AssembleStoredMessage(out, folder("Inbox"), stored, AssemblyPurpose::SendSelected, &error), qPrintable(error));
        const QByteArray bytes = out.toBytes();
        MailMessage back;
        back.parseWhole(bytes);
        QCOMPARE(back.subject(), subject);
        QCOMPARE(back.from().address, from);
        QCOMPARE(back.to().size(), to.size());
        if (text != "<none>")
            QCOMPARE(normalized(bodyOfType(back, "text/plain")), text);
        if (html != "<none>")
            QCOMPARE(normalized(bodyOfType(back, "text/html")), html);
        // attachmentsOf keeps the first of several attachments with one file name, so a repeat
        // that lost its number in assembly would be missing here under "report (2).txt".
        const Attachments backAttachments = attachmentsOf(back);
        for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
            QCOMPARE(backAttachments.value(it.key()), it.value());
        QVERIFY(!bytes.contains("\nBcc:"));
    }

    // Part contents are decoded and converted in one pass: each transfer encoding's
    // corner cases, charsets iconv knows, bytes they lack and names it does not.
    void partContentDecoding_data()
    {
        // Each row gives the raw content of one part and the text it must become. Rows with an
        // encoding other than 8bit use utf-8 or us-ascii, which partContentDecoding relies on when
        // it compares attachment bytes as text.
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        const QByteArray privet = QStringLiteral("Привет").toUtf8();
        // The first line has 22 characters, not a multiple of four, so one base64 group runs over
        // the line break. A decoder working line by line would lose or damage the letters there.
        QTest::newRow("base64 over several lines")
            << QByteArray("utf-8") << QByteArray("base64") << QByteArray("0J/RgNC40LLQtdGCLCDQvN\r\nC40YAh\r\n")
            << QStringLiteral("Привет, мир!");
        // Three characters without the closing "=" still carry two whole bytes.
        QTest::newRow("base64 without padding") << QByteArray("us-ascii") << QByteArray("base64") << QByteArray("SGk")
                                                << QStringLiteral("Hi");
        QTest::newRow("base64 padded, blanks inside") << QByteArray("us-ascii") << QByteArray("base64")
                                                      << QByteArray("SG k=\r\n") << QStringLiteral("Hi");
        // A soft break is "=" before either CRLF or a bare LF. It joins the lines without adding a
        // blank, hence "laitnoir".
        QTest::newRow("quoted-printable soft breaks")
            << QByteArray("utf-8") << QByteArray("quoted-printable") << QByteArray("caf=C3=A9 =\r\nau lait=\nnoir")
            << QStringLiteral("café au laitnoir");
        // Blanks between the "=" and the line end are dropped with the break, while the blank
        // before the "=" is content and stays.
        QTest::newRow("quoted-printable blanks before a soft break")
            << QByteArray("utf-8") << QByteArray("quoted-printable") << QByteArray("a =  \r\nb") << QStringLiteral("a b");
        // "=2 " and "=ZZ" are not two hex digits and stay as written, "=c3=a9" in small letters
        // decodes to é, and the lone "=" at the very end goes like a soft break.
        QTest::newRow("quoted-printable stray equals signs")
            << QByteArray("utf-8") << QByteArray("quoted-printable") << QByteArray("1=2 and =ZZ, lower =c3=a9 end=")
            << QStringLiteral("1=2 and =ZZ, lower é end");
        QTest::newRow("koi8-r") << QByteArray("koi8-r") << QByteArray("8bit") << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4")
                                << QStringLiteral("Привет");
        // Byte 0x98 has no character in windows-1251. It becomes one question mark, and the
        // letters after it must still be converted.
        QTest::newRow("windows-1251, a byte it lacks") << QByteArray("windows-1251") << QByteArray("8bit")
                                                       << QByteArray("\xcf\xf0\xe8\x98\xe2\xe5\xf2")
                                                       << QStringLiteral("При?вет");
        QTest::newRow("charset iconv does not know, UTF-8 inside")
            << QByteArray("x-no-such-charset") << QByteArray("8bit") << privet << QStringLiteral("Привет");
        // These bytes are not valid UTF-8, so the fallback differs from the row above: they are
        // read as windows-1251, where 0xCF is П.
        QTest::newRow("charset iconv does not know, Cyrillic code page inside")
            << QByteArray("x-no-such-charset") << QByteArray("8bit") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")
            << QStringLiteral("Привет");
    }
    // Sends the same content down two paths: as the text of a single-part message, where transfer
    // encoding and charset both apply, and as an attachment, where only the transfer encoding may
    // be undone.
    void partContentDecoding()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        const QByteArray single = "From: a@example.org\r\nSubject: t\r\nContent-Type: text/plain; charset=" + charset
            + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + content;
        MailMessage m;
        m.parseWhole(single);
        QCOMPARE(m.body(), text);
        // The same content as an attachment keeps its decoded bytes untouched.
        const QByteArray multi = "From: a@example.org\r\nSubject: t\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n--b\r\n"
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=x.bin\r\n"
                                 "Content-Transfer-Encoding: "
            + encoding + "\r\n\r\n" + content + "\r\n--b--\r\n";
        MailMessage withFile;
        withFile.parseWhole(multi);
        QCOMPARE(withFile.attachments().size(), 1);
        const QByteArray bytes = withFile.attachments().at(0).data;
        // For 8bit the bytes must match exactly. Decoded base64 and quoted-printable are compared
        // as text instead, with blanks at both ends left out of account.
        if (encoding == "8bit")
            QCOMPARE(bytes, content); // the line end before the boundary belongs to the boundary
        else if (charset == "utf-8" || charset == "us-ascii")
            QCOMPARE(QString::fromUtf8(bytes).trimmed(), text.trimmed());
    }

    void binaryAttachmentSurvivesBase64()
    {
        // All 256 byte values in a row, repeated 40 times, give 10240 bytes, so the content covers
        // many encoded lines and not just one.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        all = all.repeated(40);
        QByteArray encoded;
        const QByteArray b64 = all.toBase64();
        // Lines of 76 characters, the MIME limit, carry 57 bytes each. As 256 is not a multiple of
        // 57, the line breaks fall at changing byte values; the 13656 characters make 179 full
        // lines and one of 52.
        for (qsizetype i = 0; i < b64.size(); i += 76)
            encoded += b64.mid(i, 76) + "\r\n";
        const QByteArray multi = "From: a@example.org\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                 "Content-Type: text/plain\r\n\r\nbody\r\n--b\r\n"
                                 "Content-Type: application/octet-stream; name=all.bin\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n"
            + encoded + "--b--\r\n";
        MailMessage m;
        m.parseWhole(multi);
        QCOMPARE(m.attachments().size(), 1);
        QCOMPARE(m.attachments().at(0).data, all);
    }

    void hostileAttachmentNamesStayInTheFolder()
    {
        MailMessage m;
        QVERIFY(m.loadWhole(fixture("hostile-attachment-names.eml")));
        QString name, error;
        QVERIFY2(StoreMessage(m, folder("Inbox"), 1, &name, &error), qPrintable(error));
        // Five attachments, the text and the header file. Sorting makes the comparison independent
        // of the order in which files are listed, and the exact list shows that every attachment
        // is still stored under some name.
        QStringList written = MessageFiles(folder("Inbox"), name);
        written.sort();
        QCOMPARE(written, QStringList({"hostile@example.org.attach.absolute.txt", "hostile@example.org.attach.attachment",
                                       "hostile@example.org.attach.ctlname.txt", "hostile@example.org.attach.escape.txt",
                                       "hostile@example.org.attach.win.ini", "hostile@example.org.body.txt",
                                       "hostile@example.org.msg"}));
        // Nothing outside the folder.
        QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Mail"});
        // The account directory must hold just the four folders from makeProfile, so a name that
        // climbs one level up would show here.
        QCOMPARE(QDir(m_profile + "Mail/Acc").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"Deleted", "Inbox", "Later", "Outbox"}));
    }

    // A file appears under its final name only whole, and never in place of what
    // is there: a name taken by a link to nowhere (which looks free) fails the
    // store before the header file, the link stays, and no file is left behind.
    void failedWriteLeavesNoHeaderFile_data()
    {
        QTest::addColumn<QString>("blocked");
        // The blocked names must be exactly those the store will choose for this fixture. They
        // follow from its Message-ID, and the second half of the test confirms it.
        QTest::newRow("a body file") << "same-name@example.org.body.txt";
        QTest::newRow("an attachment") << "same-name@example.org.attach.pic.png";
        QTest::newRow("the header file itself") << "same-name@example.org.msg";
    }
    void failedWriteLeavesNoHeaderFile()
    {
        QFETCH(QString, blocked);
        // The link's target does not exist, so an existence check that follows links reports the
        // name as free. Only creating the file without replacing anything notices it. Listing such
        // a link later needs the System filter.
        QVERIFY(QFile::link(folder("Inbox") + "nowhere", folder("Inbox") + blocked));
        MailMessage m;
        QVERIFY(m.loadWhole(fixture("attachments-same-name.eml")));
        QString error;
        QVERIFY(!StoreMessage(m, folder("Inbox"), 1, nullptr, &error));
        QVERIFY2(error.contains(blocked), qPrintable(error));
        // Still being a link shows that the store neither wrote through it nor put a file in its
        // place.
        QVERIFY(QFileInfo(folder("Inbox") + blocked).isSymLink());
        // isFile() follows links, so this also holds in the row where the header's own name is the
        // link to nowhere.
        QVERIFY(!QFileInfo(folder("Inbox") + "same-name@example.org.msg").isFile());
        // Nothing but the link: a half-stored message never shows.
        QCOMPARE(QDir(folder("Inbox")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({blocked}));
        // Stored whole, nothing but the message's own files is left in the folder.
        QVERIFY(QFile::remove(folder("Inbox") + blocked));
        // With the link gone, the same parsed message must store normally, so the failed attempt
        // may not have spoiled the object or left files that force another name.
        QString name;
        QVERIFY2(StoreMessage(m, folder("Inbox"), 1, &name, &error), qPrintable(error));
        QCOMPARE(name, QStringLiteral("same-name@example.org"));
        QStringList all = QDir(folder("Inbox")).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QStringList own = MessageFiles(folder("Inbox"), name);
        all.sort();
        own.sort();
        QCOMPARE(all, own);
    }

    // Messages with the Message-ID of another: the same message again replaces
    // its own files; any other is stored beside it under a free name.
    void takenNames_data()
    {
        // The messages are stored in the order of the list. Column "kept" uses fixed numbers for
        // the contents, not positions in the list: 0 for a, 1 for b, 2 for c, 3 for d and 4 for e.
        QTest::addColumn<QByteArrayList>("messages");
        QTest::addColumn<QList<int>>("kept"); // index of the message each stored one shows, in storing order
        const QByteArray a = "Message-ID: <dup@example.org>\r\nSubject: first\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                             "--B\r\nContent-Type: text/plain\r\n\r\nfirst text\r\n--B\r\nContent-Disposition: attachment; "
                             "filename=report.txt\r\n\r\nFIRST\r\n--B--\r\n";
        const QByteArray b = "Message-ID: <dup@example.org>\r\nSubject: second\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                             "--B\r\nContent-Type: text/plain\r\n\r\nsecond text\r\n--B\r\nContent-Disposition: attachment; "
                             "filename=report.txt\r\n\r\nSECOND\r\n--B--\r\n";
        // No multipart and no attachment, so the third message of this id also differs in which
        // files it has.
        const QByteArray c = "Message-ID: <dup@example.org>\r\nSubject: third\r\n\r\nthird text\r\n";
        // The header block of the first, with other content.
        QByteArray d = a;
        // The replacements have the same length as the originals. Message d therefore matches a in
        // header block and total size, and only comparing the contents tells them apart; the same
        // goes for e.
        d.replace("first text", "other text");
        QByteArray e = a;
        e.replace("FIRST", "OTHER");
        QTest::newRow("the same message twice: one") << QByteArrayList{a, a} << QList<int>{0, 0};
        QTest::newRow("the same header block, other text: both") << QByteArrayList{a, d} << QList<int>{0, 3};
        // Three messages with one header block: each new one has to be compared with what is
        // stored already, and the third matches neither of the two before it.
        QTest::newRow("the same header block, other attachment: both") << QByteArrayList{a, e, d} << QList<int>{0, 4, 3};
        QTest::newRow("the first again after one of its header block") << QByteArrayList{a, d, a} << QList<int>{0, 3, 0};
        QTest::newRow("another message of that id: both") << QByteArrayList{a, b} << QList<int>{0, 1};
        QTest::newRow("three messages of one id") << QByteArrayList{a, b, c} << QList<int>{0, 1, 2};
        QTest::newRow("the second again after the third") << QByteArrayList{a, b, c, b} << QList<int>{0, 1, 2, 1};
    }
    // Stores all messages first and checks afterwards, so damage that a later store does to an
    // earlier message's files is seen.
    void takenNames()
    {
        QFETCH(QByteArrayList, messages);
        QFETCH(QList<int>, kept);
        QStringList names;
        for (const QByteArray& bytes : messages) {
            MailMessage m;
            m.parseWhole(bytes);
            QString name, error;
            QVERIFY2(StoreMessage(m, folder("Inbox"), bytes.size(), &name, &error), qPrintable(error));
            names << name;
        }
        // The three lists are indexed by the numbers in "kept". An empty attachment entry stands
        // for a message that has none.
        const QStringList subjects{"first", "second", "third", "first", "first"};
        const QStringList texts{"first text", "second text", "third text", "other text", "first text"};
        const QList<QByteArray> attachments{"FIRST", "SECOND", {}, "FIRST", "OTHER"};
        QSet<QString> distinct(names.begin(), names.end());
        // The folder must hold as many messages as there were different names returned, so no
        // store left a message under a name it did not report.
        QCOMPARE(MessageNames(folder("Inbox")).size(), distinct.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const int k = kept[i];
            // Compares first positions. For a, b, c, b, kept is 0, 1, 2, 1: at i = 3 both sides
            // give 1, so the repeat got its old name back. Two different messages sharing a name
            // would give a lower position on the left.
            QCOMPARE(names.indexOf(names[i]), kept.indexOf(k)); // one name per message
            const QString base = folder("Inbox") + names[i];
            MailMessage h;
            QVERIFY(h.loadHeaders(base + ".msg"));
            QCOMPARE(h.subject(), subjects[k]);
            QCOMPARE(normalized(textOf(base + ".body.txt")), texts[k]);
            QStringList attachmentFiles = MessageFiles(folder("Inbox"), names[i]).filter(".attach.");
            QCOMPARE(attachmentFiles.size(), attachments[k].isEmpty() ? 0 : 1);
            if (!attachments[k].isEmpty())
                QCOMPARE(readFile(folder("Inbox") + attachmentFiles[0]), attachments[k]);
        }
    }

    // A name for a new message (the editor's copies): free of every file of a message,
    // and as long as a stored name may be, whatever the folder holds.
    void freeNamesForNewMessages_data()
    {
        QTest::addColumn<QStringList>("present"); // files ("name/" a directory) in the folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // One byte per letter, so this name is exactly as long as the limit allows.
        const QString longName(kMaxMessageNameBytes, u'a');
        QTest::newRow("free") << QStringList{} << "abc" << "abc";
        QTest::newRow("header there") << QStringList{"abc.msg"} << "abc" << "abc_2";
        // Even without a header file the name counts as taken. Otherwise a new message would adopt
        // the stray body as its own.
        QTest::newRow("a body file left alone") << QStringList{"abc.body.txt"} << "abc" << "abc_2";
        QTest::newRow("an attachment left alone") << QStringList{"abc.attach.a.txt"} << "abc" << "abc_2";
        QTest::newRow("a restore note") << QStringList{"abc.info_restore"} << "abc" << "abc_2";
        QTest::newRow("a directory of the name") << QStringList{"abc.msg/"} << "abc" << "abc_2";
        QTest::newRow("two taken") << QStringList{"abc.msg", "abc_2.msg"} << "abc" << "abc_3";
        // Names one letter longer or shorter do not take this one, so the search may not match by
        // prefix alone.
        QTest::newRow("another name's files") << QStringList{"abcd.msg", "ab.msg"} << "abc" << "abc";
        // Adding "_2" to a name of full length would pass the limit, so two bytes are cut from the
        // end first and the result is again of full length.
        QTest::newRow("longest name taken: cut to make room")
            << QStringList{longName + ".msg"} << longName << longName.left(kMaxMessageNameBytes - 2) + "_2";
    }
    void freeNamesForNewMessages()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString dir = folder("Outbox");
        QVERIFY(QDir().mkpath(dir));
        for (const QString& f : present) {
            // A trailing slash in the row asks for a directory; any other entry becomes an empty
            // file, as only its name matters here.
            if (f.endsWith(u'/'))
                QVERIFY(QDir().mkpath(dir + f));
            else
                QVERIFY(QFile(dir + f).open(QIODevice::WriteOnly));
        }
        QCOMPARE(FreeMessageName(dir, name), expected);
    }

    // What a store killed before its header file was written leaves behind
    // gives way to the message stored again, and nothing of it stays.
    void leftoversOfAnInterruptedStoreGiveWay()
    {
        const QByteArray bytes = "Message-ID: <cut@example.org>\r\nSubject: whole\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                                 "--B\r\nContent-Type: text/plain\r\n\r\nwhole text\r\n--B\r\nContent-Disposition: attachment; "
                                 "filename=big.bin\r\n\r\nWHOLE\r\n--B--\r\n";
        const QString inbox = folder("Inbox");
        // The text is cut in the middle of a word and there is no header file, so the folder lists
        // no message of this name yet its files are in the way.
        writeFile(inbox + "cut@example.org.body.txt", "whole te");
        writeFile(inbox + "cut@example.org.attach.big.bin", "WH");
        // The message has no attachment of this name. If it were not cleared, it would appear as
        // an attachment of the stored message.
        writeFile(inbox + "cut@example.org.attach.other.bin", "junk");
        MailMessage m;
        m.parseWhole(bytes);
        QString name, error;
        QVERIFY2(StoreMessage(m, inbox, bytes.size(), &name, &error), qPrintable(error));
        // The plain name, without "_2": files with no header do not count as another message here,
        // unlike in FreeMessageName.
        QCOMPARE(name, QStringLiteral("cut@example.org"));
        QCOMPARE(MessageNames(inbox), QStringList{name});
        // The header, the text and big.bin make three; a fourth would be the leftover other.bin.
        QCOMPARE(MessageFiles(inbox, name).size(), 3);
        QCOMPARE(normalized(textOf(inbox + name + ".body.txt")), QStringLiteral("whole text"));
        QCOMPARE(readFile(inbox + name + ".attach.big.bin"), QByteArray("WHOLE"));
    }

    // A new file appears whole under a free name, either way it is made; a taken
    // name (a file, a link to nowhere) fails naming the file and stays as it was,
    // and nothing else is left in the folder.
    void newFilesNeverReplace_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("taken"); // "", "file" or "link"
        // Two ways with three states of the name each give six rows. Both ways are forced in turn,
        // so neither is tested only where the system happens to choose it. The way travels as an
        // int and is cast back in the test.
        for (const NewFileWay way : {NewFileWay::Unnamed, NewFileWay::ByName}) {
            const QString w = way == NewFileWay::Unnamed ? "unnamed" : "by name";
            for (const QString& taken : {QString(), QStringLiteral("file"), QStringLiteral("link")})
                QTest::newRow(qPrintable(w + ", " + (taken.isEmpty() ? QStringLiteral("free") : taken))) << int(way) << taken;
        }
    }
    void newFilesNeverReplace()
    {
        QFETCH(int, way);
        QFETCH(QString, taken);
        const QString dir = m_tmp->filePath("new-files/");
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        // A name outside ASCII, so the path must be encoded alike when the file is made, listed
        // and named in the error.
        const QString path = dir + "näme.msg";
        if (taken == "file")
            writeFile(path, "other");
        if (taken == "link")
            QVERIFY(QFile::link(dir + "nowhere", path));
        QString error;
        const bool written = FileFolder(dir).writeNew("näme.msg", "Subject: x\r\n", &error, NewFileWay(way));
        // Success is expected only when nothing holds the name; a link to nowhere counts as taken
        // just like a file.
        QCOMPARE(written, taken.isEmpty());
        if (written) {
            QCOMPARE(readFile(path), QByteArray("Subject: x\r\n"));
        } else {
            QVERIFY2(error.contains(path) && error.contains("there already"), qPrintable(error));
            if (taken == "file")
                QCOMPARE(readFile(path), QByteArray("other"));
            else
                QVERIFY(QFileInfo(path).isSymLink());
        }
        // Exactly one entry in all three states: the new file, the old file or the link. The
        // Hidden filter would show a temporary file that stayed behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"näme.msg"}));
        // A folder that is not there: a failure that names the file.
        QVERIFY(!FileFolder(dir + "missing/").writeNew("x.msg", "x", &error, NewFileWay(way)));
        QVERIFY2(error.contains("missing/x.msg"), qPrintable(error));
    }

    // A writer killed before its rename leaves a hidden temporary file; the next
    // run clears those of dead processes and never those of one still writing.
    void staleTemporaryFilesCleared()
    {
        const QString inbox = folder("Inbox");
        // The first two names differ only in the number before ".part", so that number alone
        // decides. It is a process id: 1 belongs to a running process on a Unix system, while
        // 999999999 is beyond what Linux hands out.
        const QString dead = inbox + ".~0123456789abcdef.999999999.part";
        const QString living = inbox + ".~0123456789abcdef.1.part";
        // Made by the same function that writers use, for this running process, so clearing must
        // leave it alone.
        const QString own = WholeFileTempPath(inbox + "x.msg");
        for (const QString& f : {dead, living, own})
            writeFile(f, "half");
        RemoveStaleWholeFileTemps(inbox);
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(living));
        QVERIFY(QFile::exists(own));
    }

    void madeUpIdsNeverCollide_data()
    {
        QTest::addColumn<QByteArray>("from");
        // With and without a sender, because the address is one of the things a made-up id is
        // built from.
        QTest::newRow("one sender") << QByteArray("From: cron@example.org\r\n");
        QTest::newRow("no sender") << QByteArray();
    }
    void madeUpIdsNeverCollide()
    {
        QFETCH(QByteArray, from);
        QSet<QString> names;
        // Thirty messages without an id are stored one right after another, many of them likely
        // within the same second, so the time alone cannot keep the ids apart.
        for (int i = 0; i < 30; ++i) {
            MailMessage m;
            m.parseWhole(from + "Subject: report " + QByteArray::number(i) + "\r\n\r\nrun " + QByteArray::number(i) + "\r\n");
            QString name;
            QVERIFY(StoreMessage(m, folder("Inbox"), 10, &name));
            names.insert(name);
            // Reading the text back at once shows that the name returned leads to this message and
            // not to an earlier one.
            QCOMPARE(normalized(textOf(folder("Inbox") + name + ".body.txt")), "run " + QString::number(i));
        }
        QCOMPARE(names.size(), 30);
        const auto rows = ListFolder(folder("Inbox"));
        QCOMPARE(rows.size(), size_t(30));
        QSet<QString> ids;
        // Column 6 of a row holds the Message-ID. Different file names would not be enough here,
        // since a numbered name could hide two equal ids.
        for (const MessageRow& r : rows)
            ids.insert(r.texts[6]);
        QCOMPARE(ids.size(), 30); // the made-up ids differ too
    }

    // Message-IDs no file name may carry as they are. Each message is stored
    // whole beside "v01@h", lists as itself and leaves v01's files alone.
    void hostileMessageIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("attachment"); // its attachment's name as the message gives it
        QTest::newRow("control characters") << QByteArray("<a\x01b\x1b[31m\x7f@h>") << "a.txt";
        // The length is given because the literal holds a NUL. Without it the id would end there
        // and the row would test a plain "v01@h".
        QTest::newRow("a NUL") << QByteArray("<v01@h\0.evil>", 14) << "a.txt";
        QTest::newRow("dots and slashes") << QByteArray("<../../../etc@h>") << "a.txt";
        QTest::newRow("only dots") << QByteArray("<..>") << "a.txt";
        // Used as it stands, this id would make a header file that looks like an attachment of
        // v01. The rows with ".body." and a final ".attach" try the same confusion in other ways.
        QTest::newRow("an attachment of v01") << QByteArray("<v01@h.attach.statement.pdf>") << "a.txt";
        QTest::newRow("ends like an attachment") << QByteArray("<v01@h.attach>") << "a.txt";
        QTest::newRow("a body of v01") << QByteArray("<v01@h.body.htm.x>") << "a.txt";
        QTest::newRow("300 characters") << "<" + QByteArray(300, 'x') + "@h>" << "a.txt";
        // This letter takes two bytes in UTF-8, so 300 of them are 600 bytes. A limit counted in
        // characters would let far too long a name through.
        QTest::newRow("300 Cyrillic characters") << "<" + QString(300, QChar(0x0436)).toUtf8() + "@h>" << "a.txt";
        // Id and attachment name would each fit alone, but 202 + 8 for ".attach." + 224 make 434
        // bytes together.
        QTest::newRow("long id, long attachment name")
            << "<" + QByteArray(200, 'y') + "@h>" << QString(220, u'r') + ".pdf";
    }
    // Stores a normal message first and a hostile one beside it, then checks the name chosen, the
    // folder as a whole, and the files of both messages.
    void hostileMessageIds()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, attachment);
        MailMessage v01;
        v01.parseWhole("Message-ID: <v01@h>\r\nSubject: v01\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                       "--B\r\nContent-Type: text/plain\r\n\r\nv01 text\r\n--B\r\nContent-Disposition: attachment; "
                       "filename=own.txt\r\n\r\nOWN\r\n--B--\r\n");
        QVERIFY(StoreMessage(v01, folder("Inbox"), 1));
        // Taken before the second store, so the comparison further down notices any file that v01
        // gained or lost.
        const QStringList v01Files = MessageFiles(folder("Inbox"), "v01@h");

        const QByteArray bytes = "Message-ID: " + id + "\r\nSubject: hostile\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                                 "--B\r\nContent-Type: text/plain\r\n\r\nhostile text\r\n--B\r\nContent-Disposition: attachment; "
                                 "filename=\"" + attachment.toUtf8() + "\"\r\n\r\nATT\r\n--B--\r\n";
        MailMessage m;
        m.parseWhole(bytes);
        QString name, error;
        QVERIFY2(StoreMessage(m, folder("Inbox"), 1, &name, &error), qPrintable(error));
        for (QChar c : name)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(name));
        // A slash would lead into another directory, ".." could lead upwards, and a leading dot
        // would hide the file from an ordinary listing.
        QVERIFY(!name.contains(u'/') && !name.contains(QStringLiteral("..")) && !name.startsWith(u'.'));
        // These pieces separate a message name from the rest of a file name. Inside a message name
        // they would make it unclear which message a file belongs to.
        QVERIFY(!name.contains(QStringLiteral(".attach")) && !name.contains(QStringLiteral(".body.")));
        // Common file systems limit a name to 255 bytes, not characters, so the UTF-8 form is
        // measured. Attachment files are included, as they carry the message name as well.
        for (const QString& f : QDir(folder("Inbox")).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(f.toUtf8().size() <= 255, qPrintable(f));
        QCOMPARE(QDir(folder("Inbox")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

        // Exactly two names are expected. This fails both when the hostile message is not listed
        // and when one of its files is taken for a message of its own.
        QStringList names = MessageNames(folder("Inbox"));
        names.sort();
        QStringList expected{"v01@h", name};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(MessageFiles(folder("Inbox"), "v01@h"), v01Files);
        QCOMPARE(normalized(textOf(folder("Inbox") + "v01@h.body.txt")), QStringLiteral("v01 text"));
        QCOMPARE(normalized(textOf(folder("Inbox") + name + ".body.txt")), QStringLiteral("hostile text"));
        const QStringList att = MessageFiles(folder("Inbox"), name).filter(".attach.");
        QCOMPARE(att.size(), 1);
        // The last five characters are all of "a.txt", but only "r.pdf" of the long name, whose
        // middle may be shortened.
        QVERIFY2(att[0].endsWith(attachment.right(5)), qPrintable(att[0])); // the extension stays
        QCOMPARE(readFile(folder("Inbox") + att[0]), QByteArray("ATT"));
        // Stored again, it is the same message: still two.
        MailMessage again;
        again.parseWhole(bytes);
        QString againName;
        // The size handed over is 2 where it was 1 before, and the message is still recognised.
        // The recorded size must not count when two messages are compared.
        QVERIFY(StoreMessage(again, folder("Inbox"), 2, &againName));
        QCOMPARE(againName, name);
        QCOMPARE(MessageNames(folder("Inbox")).size(), 2);
    }

    // Every attachment of a message keeps a file of its own, within the limit.
    void attachmentFileNames_data()
    {
        QTest::addColumn<QStringList>("names");
        const QString longStem(240, u'a');
        QTest::newRow("repeats") << QStringList{"a.pdf", "a.pdf", "a.pdf"};
        // The two names differ only in the letter before the extension, so cutting the stem to
        // length makes them equal and they have to be told apart again.
        QTest::newRow("long, differing at the end") << QStringList{longStem + "1.pdf", longStem + "2.pdf"};
        QTest::newRow("long without an extension") << QStringList{longStem + "x", longStem + "y"};
        QTest::newRow("long Cyrillic") << QStringList{QString(200, QChar(0x0436)) + ".doc", QString(200, QChar(0x0436)) + ".doc"};
        // The numbered form that the second "a.pdf" would get is already in use by the first
        // attachment, so another number must be found.
        QTest::newRow("a repeat of a numbered one") << QStringList{"a (2).pdf", "a.pdf", "a.pdf"};
    }
    void attachmentFileNames()
    {
        QFETCH(QStringList, names);
        // The id is 152 bytes long. With ".attach." added, 160 of the 255 bytes are used, which
        // leaves 95 for the attachment's own name and forces the long ones to be cut.
        QByteArray bytes = "Message-ID: <" + QByteArray(150, 'm') + "@h>\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n";
        // Percent-encoding in filename* carries blanks and Cyrillic letters through an ASCII
        // header. Each part's content is its number, which identifies it later.
        for (qsizetype i = 0; i < names.size(); ++i)
            bytes += "--B\r\nContent-Disposition: attachment; filename*=utf-8''" + QUrl::toPercentEncoding(names[i])
                + "\r\n\r\ncontent " + QByteArray::number(i) + "\r\n";
        bytes += "--B--\r\n";
        MailMessage m;
        m.parseWhole(bytes);
        QString name, error;
        QVERIFY2(StoreMessage(m, folder("Inbox"), 1, &name, &error), qPrintable(error));
        const QStringList files = MessageFiles(folder("Inbox"), name).filter(".attach.");
        QCOMPARE(files.size(), names.size());
        // As many different contents as names means that no attachment was written over another,
        // which the count of files alone would not show.
        QSet<QByteArray> contents;
        for (const QString& f : files) {
            QVERIFY2(f.toUtf8().size() <= 255, qPrintable(f));
            contents.insert(readFile(folder("Inbox") + f));
        }
        QCOMPARE(contents.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The file is looked up by its content because its name may have been shortened or
            // numbered, and position in the listing says nothing about the order in the message.
            const auto file = std::find_if(files.begin(), files.end(), [&](const QString& f) {
                return readFile(folder("Inbox") + f) == "content " + QByteArray::number(i);
            });
            QVERIFY(file != files.end());
            // Only what follows the last dot must survive: for "a (2).pdf" that is ".pdf". Names
            // without a dot have no extension to keep.
            if (names[i].contains(u'.'))
                QVERIFY2(file->endsWith(names[i].mid(names[i].lastIndexOf(u'.'))), qPrintable(*file));
        }
        // The names stay apart when shortening makes them alike.
        const QStringList fitted = AttachmentFileNames(name, names);
        QCOMPARE(QSet<QString>(fitted.begin(), fitted.end()).size(), names.size());
    }

    // A picture the HTML body refers to by a Content-ID of its own is found
    // under the name its file is stored by.
    void contentIdReferences_data()
    {
        // The reference as the sender wrote it and the form it must have in the stored body, where
        // it names the attachment by file name instead of Content-ID.
        QTest::addColumn<QByteArray>("cid");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("reference"); // as the body writes it
        QTest::addColumn<QString>("stored");        // what the stored body holds
        QTest::newRow("an unrelated id") << QByteArray("part1.06090408@example.com") << QByteArray("photo.jpg")
                                         << QByteArray("cid:part1.06090408@example.com") << "cid:photo.jpg";
        // The id is found although it holds more than the file name, and the "CID:" prefix keeps
        // the capitals it was written with.
        QTest::newRow("the file name and a domain") << QByteArray("image001.png@01D9A1B2.C3D4E5F0")
                                                    << QByteArray("image001.png")
                                                    << QByteArray("CID:image001.png@01D9A1B2.C3D4E5F0") << "CID:image001.png";
        // A blank cannot stand in a URL, so the reference holds %20 while the file on disk keeps
        // the real blank.
        QTest::newRow("a name with a space") << QByteArray("ii_abc") << QByteArray("my pic.png") << QByteArray("cid:ii_abc")
                                             << "cid:my%20pic.png";
        // Id and file name are equal already, so rewriting must leave the reference as it is.
        QTest::newRow("our own form stays") << QByteArray("logo.gif") << QByteArray("logo.gif")
                                            << QByteArray("cid:logo.gif") << "cid:logo.gif";
    }
    void contentIdReferences()
    {
        QFETCH(QByteArray, cid);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, reference);
        QFETCH(QString, stored);
        MailMessage m;
        // The second picture refers to an id that no part has. It must stay unchanged, so only
        // references that match a part are rewritten.
        m.parseWhole("Message-ID: <cid@h>\r\nContent-Type: multipart/related; boundary=B\r\n\r\n--B\r\n"
                     "Content-Type: text/html\r\n\r\n<p><img src=\"" + reference + "\"> <img src=\"cid:other\"></p>\r\n--B\r\n"
                     "Content-Type: image/png; name=\"" + file + "\"\r\nContent-ID: <" + cid + ">\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n--B--\r\n");
        QString name;
        QVERIFY(StoreMessage(m, folder("Inbox"), 1, &name));
        QCOMPARE(normalized(textOf(folder("Inbox") + name + ".body.htm")),
                 "<p><img src=\"" + stored + "\"> <img src=\"cid:other\"></p>");
        QVERIFY(QFile::exists(folder("Inbox") + name + ".attach." + QString::fromUtf8(file)));
    }

    void madeUpIdIsWrittenAndFindsTheFiles()
    {
        MailMessage m;
        QVERIFY(m.loadWhole(fixture("no-message-id-no-date.eml")));
        QString name;
        QVERIFY(StoreMessage(m, folder("Inbox"), 7, &name));
        const auto rows = ListFolder(folder("Inbox"));
        QCOMPARE(rows.size(), size_t(1));
        // The id made up by the store is written with its angle brackets, as a received one would
        // be, and gives the same file name when read back from the listing.
        QVERIFY(rows[0].texts[6].startsWith(u'<') && rows[0].texts[6].endsWith(u'>'));
        QCOMPARE(MessageName(rows[0].texts[6]), name);
        QVERIFY(QFile::exists(folder("Inbox") + name + ".body.txt"));
        QCOMPARE(rows[0].texts[2], QString()); // no date
        // The added fields come after the message's own, in this order.
        const QByteArray header = readFile(folder("Inbox") + name + ".msg");
        // Positions in the header text are compared, so the order of the fields counts and not
        // only their presence. Size: 7 is the number given to StoreMessage above.
        QVERIFY(header.indexOf("Content-Type") < header.indexOf("Message-ID"));
        QVERIFY(header.indexOf("Message-ID") < header.indexOf("Size: 7"));
        QVERIFY(header.indexOf("Size: 7") < header.indexOf("Attach: 0"));
        QVERIFY(header.indexOf("Attach: 0") < header.indexOf("Unread: 1"));
    }

    void newMessageIdAlgorithm()
    {
        // A fixed time and counter make the id repeatable, so it can be compared with one built
        // here by hand.
        const QDateTime when(QDate(2026, 12, 15), QTime(10, 20, 30));
        const QString scrambled = HexScramble(QByteArray("3"), DateTimeText(when).toUtf8());
        const QString full = scrambled + "@example.org";
        // The id keeps the second half and one character before it. With 20 characters h is 10 and
        // mid(9, 11) takes the last 11; with 21 characters h is still 10, so the final character
        // is left out.
        const qsizetype h = full.size() / 2;
        QCOMPARE(NewMessageIdAt("ann@example.org", when, 3), "<" + full.mid(h - 1, h + 1) + ">");
        // Without an at sign the whole address is appended.
        const QString bare = scrambled + "nobody";
        QCOMPARE(NewMessageIdAt("nobody", when, 3), "<" + bare.mid(bare.size() / 2 - 1, bare.size() / 2 + 1) + ">");
    }

    void headerRewriteChangesOnlyTheField()
    {
        MailMessage m;
        QVERIFY(m.loadWhole(fixture("plain-utf8-encoded-subject.eml")));
        QString name;
        QVERIFY(StoreMessage(m, folder("Inbox"), 10, &name));
        const QString path = folder("Inbox") + name + ".msg";
        const QByteArray before = readFile(path);
        MailMessage h;
        QVERIFY(h.loadHeaders(path));
        // The field is asked for in small letters but stored as "Unread". It must be found
        // whatever the case, keep its spelling and place, and not be added a second time.
        h.setField("unread", "0");
        QVERIFY(h.saveHeaders(path));
        // The expected text is the old file with one digit changed, so any refolding, reordering
        // or re-encoding of the other fields fails the comparison.
        QByteArray expected = before;
        expected.replace("Unread: 1", "Unread: 0");
        QCOMPARE(readFile(path), expected);
    }

    // The refusal note: one line in the header block, the rest byte for byte; a
    // new note replaces the old one (folded or not), an empty reason takes it off,
    // and the mark of a sent message takes it off too.
    void refusalNote_data()
    {
        QTest::addColumn<QByteArray>("header");   // the header file; NOTE stands for a note there before
        QTest::addColumn<QString>("reason");      // empty: take it off; "SENT": marked as sent
        QTest::addColumn<QByteArray>("expected"); // without the new note's line
        // The usual result: the header block without a note, which most rows must come back to
        // once the note's own line is cut out.
        const QByteArray plain = "From: a@b.c\r\nSubject: s\r\nUnread: 1\r\n\r\n";
        QTest::newRow("noted") << plain << "550 no" << plain;
        // The old note is in small letters and runs on to a second line. Both lines must go; a
        // leftover " one" would become part of the field before it.
        QTest::newRow("noted again") << QByteArray("From: a@b.c\r\nx-mirelo-refused: old\r\n one\r\nSubject: s\r\nUnread: 1\r\n\r\n")
                                     << "550 no" << plain;
        // The last line has no line end. One must be added first, or the note would be glued to
        // the subject; the bare LF earlier in the block stays as it is.
        QTest::newRow("a header block without its end") << QByteArray("From: a@b.c\nSubject: s") << "550 no"
                                                          << QByteArray("From: a@b.c\nSubject: s\r\n");
        // After the blank line the same words are content, not a field, so they are neither
        // replaced nor removed.
        QTest::newRow("lines after the block stay") << QByteArray("From: a@b.c\n\nX-Mirelo-Refused: not a field\n")
                                                     << "550 no" << QByteArray("From: a@b.c\n\nX-Mirelo-Refused: not a field\n");
        QTest::newRow("taken off") << QByteArray("From: a@b.c\r\nX-Mirelo-Refused: old\r\nSubject: s\r\nUnread: 1\r\n\r\n")
                                   << "" << plain;
        QTest::newRow("nothing to take off") << plain << "" << plain;
        QTest::newRow("sent") << QByteArray("From: a@b.c\r\nX-Mirelo-Refused: old\r\nSubject: s\r\nUnread: 1\r\n\r\n")
                              << "SENT" << plain;
    }
    void refusalNote()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, reason);
        QFETCH(QByteArray, expected);
        const QString dir = folder("Later");
        writeFile(dir + "n.msg", header);
        QString error;
        if (reason == u"SENT")
            QVERIFY2(MarkMessageSent(dir, "n", &error), qPrintable(error));
        else
            QVERIFY2(NoteRefusal(dir, "n", reason, &error), qPrintable(error));
        QByteArray got = readFile(dir + "n.msg");
        // A sent message gets a mark of its own in place of the refusal note, so the line to look
        // for depends on the row.
        const QByteArray tag = QByteArray(reason == u"SENT" ? kSentMarkField : kRefusedField) + ": ";
        const qsizetype at = got.indexOf(tag);
        // An empty reason must leave no such line, while a reason or the sent mark must leave one.
        QCOMPARE(at >= 0, !reason.isEmpty());
        // Cuts from the field name through its CRLF, so what remains can be compared byte for
        // byte. As only one line is cut, a note folded over two lines would fail.
        if (at >= 0)
            got.remove(at, got.indexOf("\r\n", at) + 2 - at);
        QCOMPARE(got, expected);
        const std::vector<MessageRow> rows = ListFolder(dir);
        QCOMPARE(rows.size(), size_t(1));
        // endsWith is used because the note may hold more in front of the reason. For a sent
        // message the listing must show no refusal at all.
        QVERIFY2(reason.isEmpty() || reason == u"SENT" ? rows[0].refused.isEmpty() : rows[0].refused.endsWith(reason),
                 qPrintable(rows[0].refused));
    }

    // Whatever the server said, the note is one line of bounded length; a message
    // stored from elsewhere never arrives with one.
    void refusalNoteIsOneBoundedLine()
    {
        const QString dir = folder("Later");
        writeFile(dir + "n.msg", "From: a@b.c\r\n\r\n");
        QString error;
        // Line ends, an escape sequence, a character that reverses the reading direction and a
        // tab, followed by enough letters to pass any sensible limit.
        const QString reason = QStringLiteral("550-first\r\n550 second\x1b[2J\u202Eevil\t") + QString(5000, u'x');
        QVERIFY2(NoteRefusal(dir, "n", reason, &error), qPrintable(error));
        MailMessage m;
        QVERIFY(m.loadHeaders(dir + "n.msg"));
        const QString note = m.field(kRefusedField);
        // The reason is far longer than the limit, so the note must be cut to exactly that length.
        QCOMPARE(note.size(), kMaxRefusalNote);
        // CRLF becomes one blank, and so do the escape character, the direction mark and the tab.
        // The printable rest of the escape sequence, "[2J", stays as harmless text.
        QVERIFY2(note.contains(QStringLiteral("550-first 550 second [2J evil xxx")), qPrintable(note));
        // Three line ends: the From line, the note and the blank line. One more would mean that
        // the reason had broken into a line of its own.
        QCOMPARE(readFile(dir + "n.msg").count('\n'), 3);

        MailMessage received;
        // A sender could put the field into a message, which would then be listed as refused.
        // Storing has to drop it, both from the file and from the listing.
        received.parseWhole(QByteArray("From: x@example.org\r\nTo: me@example.org\r\n") + kRefusedField
                            + ": forged\r\nSubject: s\r\nMessage-ID: <forged@example.org>\r\n\r\nbody\r\n");
        QString name;
        QVERIFY2(StoreMessage(received, folder("Inbox"), 100, &name, &error), qPrintable(error));
        QVERIFY(!readFile(folder("Inbox") + name + ".msg").contains(kRefusedField));
        QVERIFY(ListFolder(folder("Inbox"))[0].refused.isEmpty());
    }

    void mailStats()
    {
        const QString acc = m_profile + "Mail/Acc/";
        // Without a statistics file the reader gives zero and an invalid date rather than a
        // failure.
        QCOMPARE(ReadMailStats(acc).total, 0);
        QVERIFY(!ReadMailStats(acc).lastDT.isValid());
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        QVERIFY(WriteMailStats(acc, {42, when}));
        QCOMPARE(ReadMailStats(acc).total, 42);
        QCOMPARE(ReadMailStats(acc).lastDT, when);
        // Opens the same file directly and spoils only the date, as a hand edit might.
        // updateFile() has to come before the next read, which goes to the disk.
        IniFile ini(MailStatsPath(acc));
        ini.writeString("Mail", "LastDT", "not a date");
        ini.updateFile();
        QVERIFY(!ReadMailStats(acc).lastDT.isValid()); // unreadable: the earliest date
        // Column -1 with ascending order is what a folder without a saved sort gets. Sorts are
        // kept per folder, as the values for Later are set on their own.
        QCOMPARE(ReadFolderSort(acc, "Inbox").column, -1);
        QVERIFY(ReadFolderSort(acc, "Inbox").ascending);
        QVERIFY(WriteFolderSort(acc, "Later", {2, false}));
        QCOMPARE(ReadFolderSort(acc, "Later").column, 2);
        QVERIFY(!ReadFolderSort(acc, "Later").ascending);
        QCOMPARE(ReadMailStats(acc).total, 42); // other keys kept
    }

private:
    // Counts attachments as parsed, repeats included; roundTrip adds it to the number of files it
    // expects.
    static int attachmentFileCount(const MailMessage& m) { return int(m.attachments().size()); }

    // A message too big to read whole, its attachment left in the file: stored
    // again it is the same message (compared in pieces, no new name); one whose
    // attachment differs in a byte is another message, under a free name.
    void bigAttachmentStoredAgainOrBeside_data()
    {
        QTest::addColumn<int>("change"); // 0 none, else the byte that differs: 1 the first, -1 the last
        QTest::addColumn<bool>("longer"); // or the second has one byte more
        QTest::newRow("the same message again") << 0 << false;
        QTest::newRow("last byte differs") << -1 << false;
        QTest::newRow("first byte differs") << 1 << false;
        QTest::newRow("one byte more") << 0 << true;
    }
    void bigAttachmentStoredAgainOrBeside()
    {
        QFETCH(int, change);
        QFETCH(bool, longer);
        // Nine MiB, left uninitialized because the next line fills it. The fixed seed gives the
        // same bytes on every run, and the size divides by four, so no byte is left unfilled.
        QByteArray raw(9 << 20, Qt::Uninitialized);
        QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(raw.data()), raw.size() / 4);
        QByteArray other = raw;
        // XOR with a value other than zero is certain to change the byte. A change of 1 picks
        // index 0 and -1 picks the last one, the two ends where a comparison in pieces could go
        // wrong.
        if (change)
            other[change > 0 ? 0 : other.size() - 1] = char(other[change > 0 ? 0 : other.size() - 1] ^ 0x5a);
        if (longer)
            other += 'x';
        const auto message = [](const QByteArray& bytes) {
            QByteArray m = "From: a@example.org\r\nSubject: Scans\r\nMessage-ID: <scans@example.org>\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nText.\r\n"
                           "--B\r\nContent-Type: application/octet-stream; name=scan.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n";
            const QByteArray encoded = bytes.toBase64();
            for (qsizetype at = 0; at < encoded.size(); at += 76)
                m += encoded.mid(at, 76) + "\r\n";
            return m + "--B--\r\n";
        };
        const QString first = m_tmp->filePath("first.eml"), second = m_tmp->filePath("second.eml");
        writeFile(first, message(raw));
        writeFile(second, message(other));
        QString name1, name2, error;
        MailMessage m1;
        QVERIFY(m1.loadWhole(first));
        // A precondition: the attachment must still be in the file and not in memory, or the
        // comparison in pieces would not be reached. value(0) gives an empty attachment instead of
        // failing when there is none.
        QVERIFY(m1.attachments().value(0).inFile());
        QVERIFY2(StoreMessage(m1, folder("Inbox"), 1, &name1, &error), qPrintable(error));
        MailMessage m2;
        QVERIFY(m2.loadWhole(second));
        QVERIFY2(StoreMessage(m2, folder("Inbox"), 1, &name2, &error), qPrintable(error));
        const bool same = !change && !longer;
        QCOMPARE(name1, QStringLiteral("scans@example.org"));
        // Only an identical message gets its old name back. One changed or added byte must lead to
        // "_2", though the header text is the same in both.
        QCOMPARE(name2, same ? name1 : QStringLiteral("scans@example.org_2"));
        QCOMPARE(MessageNames(folder("Inbox")).size(), same ? 1 : 2);
        // The first message's file must hold the first content in either case, so storing the
        // second may not have written over it.
        QCOMPARE(readFile(folder("Inbox") + name1 + ".attach.scan.bin"), raw);
        QCOMPARE(readFile(folder("Inbox") + name2 + ".attach.scan.bin"), same ? raw : other);
    }

    // Content made piece by piece that fails midway (a source file that cannot
    // be read on) leaves nothing under the final name, nor a temporary file.
    void failingProducerLeavesNoFile_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("unnamed") << int(NewFileWay::Unnamed);
        QTest::newRow("by name") << int(NewFileWay::ByName);
    }
    void failingProducerLeavesNoFile()
    {
        QFETCH(int, way);
        const QString dir = folder("Later");
        QString error;
        // This form of writeNew takes a function that hands over the content in pieces and returns
        // false to report failure.
        const bool written = FileFolder(dir).writeNew(
            "x.attach.big.bin",
            [](const ByteSink& put, QString* why) {
                // Three pieces of 1 MiB are accepted before the failure, so there is real data on
                // disk to clean up and not just an empty file.
                for (int i = 0; i < 3; ++i)
                    if (!put(QByteArray(1 << 20, 'a')))
                        return false;
                *why = "the source failed";
                return false;
            },
            &error, NewFileWay(way));
        QVERIFY(!written);
        // The producer's own words come back unchanged, so the caller learns why the source failed
        // and not merely that writing did.
        QCOMPARE(error, QStringLiteral("the source failed"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // The message file shortened under a message read from it: the store fails
    // naming that file, and nothing of the message is in the folder.
    void sourceCutShortFailsTheStore()
    {
        QByteArray m = "From: a@example.org\r\nMessage-ID: <cut@example.org>\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nText.\r\n"
                       "--B\r\nContent-Type: application/octet-stream; name=a.bin\r\n\r\n";
        // Nine MiB of content without a transfer encoding, big enough to stay in the file, as the
        // inFile() check confirms.
        m += QByteArray(9 << 20, 'a') + "\r\n--B--\r\n";
        const QString path = m_tmp->filePath("cut.eml");
        writeFile(path, m);
        MailMessage message;
        QVERIFY(message.loadWhole(path));
        QVERIFY(message.attachments().value(0).inFile());
        // Shortened to 1 MiB after parsing, so the message object still refers to bytes past the
        // new end and the loss can only be noticed while the attachment is being copied.
        QVERIFY(QFile::resize(path, 1 << 20));
        QString error;
        QVERIFY(!StoreMessage(message, folder("Inbox"), 1, nullptr, &error));
        // The error has to name the source file, since nothing is wrong with the folder being
        // written to.
        QVERIFY2(error.contains("cut.eml"), qPrintable(error));
        QCOMPARE(QDir(folder("Inbox")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
};

// This main starts the tests without a display. The moc include below it is needed because
// TestStore is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
