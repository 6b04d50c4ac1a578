// The message object and the local message store: files, names, assembly, moves.
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::fixture;
using testutil::readFile;
using testutil::writeFile;

namespace {
QString textOf(const QString& path)
{
    return QString::fromUtf8(readFile(path));
}

using Attachments = QMap<QString, QByteArray>;

Attachments attachmentsOf(const MailMessage& m)
{
    Attachments out;
    for (const Attachment& a : m.attachments())
        if (!out.contains(a.fileName))
            out.insert(a.fileName, a.data);
    return out;
}

QString bodyOfType(const MailMessage& m, const QString& type)
{
    QString last;
    for (const TextPart& t : m.textParts())
        if (t.mimeType == type)
            last = t.text;
    if (m.textParts().isEmpty() && m.contentType() == type)
        last = m.body();
    return last;
}

QString normalized(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}
} // namespace

class TestStore : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_profile;

    QString folder(const QString& name) const { return FolderDir(m_profile, "Acc", name); }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + '/';
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            QDir().mkpath(folder(f));
    }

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
        QByteArray png;
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 256; ++b)
                png += char(b);
        QTest::newRow("attachments of the same name: the first wins")
            << "attachments-same-name.eml" << "same-name@example.org" << "Two reports" << "bob@example.org"
            << QStringList{"ann@example.org"} << "See the reports." << "<none>"
            << Attachments{{"report.txt", "FIRST REPORT"}, {"pic.png", png}};
        QTest::newRow("nested multipart, attached message")
            << "nested-multipart.eml" << "nested@example.org" << "Nested" << "nest@example.org"
            << QStringList{"ann@example.org"} << "Plain inside." << "<p>HTML inside <img src=\"cid:logo\"></p>"
            << Attachments{{"logo.gif", QByteArray::fromBase64("R0lGODlhAQABAAAAACw=")},
                           {"doc.pdf", QByteArray("%PDF-1.4 fake\x00\x01\x02", 16)}};
        QTest::newRow("no Message-ID, no Date, folded subject")
            << "no-message-id-no-date.eml" << "" << "Folded subject line" << "dana@example.org"
            << QStringList{"ann@example.org"} << "No id, no date." << "<none>" << Attachments{};
        QTest::newRow("plain parts join, an empty one adds nothing")
            << "text-parts-replace.eml" << "parts@example.org" << "Parts" << "parts@example.org"
            << QStringList{"ann@example.org"} << "first plain" << "<p>html</p>" << Attachments{};
    }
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
        QCOMPARE(MessageFiles(folder("Inbox"), stored).size(),
                 1 + (text != "<none>") + (html != "<none>") + attachmentFileCount(m));

        // The header file: headers only, the program's fields added, read back the same.
        const QByteArray header = readFile(base + ".msg");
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
        QCOMPARE(MessageName(h.messageId()), stored);

        // Assembled and parsed again: the same bodies, attachments, subject and addresses.
        MailMessage out;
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
        const Attachments backAttachments = attachmentsOf(back);
        for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
            QCOMPARE(backAttachments.value(it.key()), it.value());
        QVERIFY(!bytes.contains("\nBcc:"));
    }

    // Part contents are decoded and converted in one pass: each transfer encoding's
    // corner cases, charsets iconv knows, bytes they lack and names it does not.
    void partContentDecoding_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        const QByteArray privet = QStringLiteral("Привет").toUtf8();
        QTest::newRow("base64 over several lines")
            << QByteArray("utf-8") << QByteArray("base64") << QByteArray("0J/RgNC40LLQtdGCLCDQvN\r\nC40YAh\r\n")
            << QStringLiteral("Привет, мир!");
        QTest::newRow("base64 without padding") << QByteArray("us-ascii") << QByteArray("base64") << QByteArray("SGk")
                                                << QStringLiteral("Hi");
        QTest::newRow("base64 padded, blanks inside") << QByteArray("us-ascii") << QByteArray("base64")
                                                      << QByteArray("SG k=\r\n") << QStringLiteral("Hi");
        QTest::newRow("quoted-printable soft breaks")
            << QByteArray("utf-8") << QByteArray("quoted-printable") << QByteArray("caf=C3=A9 =\r\nau lait=\nnoir")
            << QStringLiteral("café au laitnoir");
        QTest::newRow("quoted-printable blanks before a soft break")
            << QByteArray("utf-8") << QByteArray("quoted-printable") << QByteArray("a =  \r\nb") << QStringLiteral("a b");
        QTest::newRow("quoted-printable stray equals signs")
            << QByteArray("utf-8") << QByteArray("quoted-printable") << QByteArray("1=2 and =ZZ, lower =c3=a9 end=")
            << QStringLiteral("1=2 and =ZZ, lower é end");
        QTest::newRow("koi8-r") << QByteArray("koi8-r") << QByteArray("8bit") << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4")
                                << QStringLiteral("Привет");
        QTest::newRow("windows-1251, a byte it lacks") << QByteArray("windows-1251") << QByteArray("8bit")
                                                       << QByteArray("\xcf\xf0\xe8\x98\xe2\xe5\xf2")
                                                       << QStringLiteral("При?вет");
        QTest::newRow("charset iconv does not know, UTF-8 inside")
            << QByteArray("x-no-such-charset") << QByteArray("8bit") << privet << QStringLiteral("Привет");
        QTest::newRow("charset iconv does not know, Cyrillic code page inside")
            << QByteArray("x-no-such-charset") << QByteArray("8bit") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")
            << QStringLiteral("Привет");
    }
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
        if (encoding == "8bit")
            QCOMPARE(bytes, content); // the line end before the boundary belongs to the boundary
        else if (charset == "utf-8" || charset == "us-ascii")
            QCOMPARE(QString::fromUtf8(bytes).trimmed(), text.trimmed());
    }

    void binaryAttachmentSurvivesBase64()
    {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        all = all.repeated(40);
        QByteArray encoded;
        const QByteArray b64 = all.toBase64();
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
        QStringList written = MessageFiles(folder("Inbox"), name);
        written.sort();
        QCOMPARE(written, QStringList({"hostile@example.org.attach.absolute.txt", "hostile@example.org.attach.attachment",
                                       "hostile@example.org.attach.ctlname.txt", "hostile@example.org.attach.escape.txt",
                                       "hostile@example.org.attach.win.ini", "hostile@example.org.body.txt",
                                       "hostile@example.org.msg"}));
        // Nothing outside the folder.
        QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Mail"});
        QCOMPARE(QDir(m_profile + "Mail/Acc").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"Deleted", "Inbox", "Later", "Outbox"}));
    }

    void failedWriteLeavesNoHeaderFile_data()
    {
        QTest::addColumn<QString>("blocked"); // a directory where this file must go
        QTest::newRow("a body file") << "same-name@example.org.body.txt";
        QTest::newRow("the header file itself") << "same-name@example.org.msg";
    }
    void failedWriteLeavesNoHeaderFile()
    {
        QFETCH(QString, blocked);
        QDir().mkpath(folder("Inbox") + blocked);
        MailMessage m;
        QVERIFY(m.loadWhole(fixture("attachments-same-name.eml")));
        QString error;
        QVERIFY(!StoreMessage(m, folder("Inbox"), 1, nullptr, &error));
        QVERIFY2(error.contains(blocked), qPrintable(error));
        QVERIFY(!QFileInfo(folder("Inbox") + "same-name@example.org.msg").isFile());
        QVERIFY(ListFolder(folder("Inbox")).empty()); // a half-stored message never shows
    }

    void sameIdTwiceReplacesBodiesKeepsAttachments()
    {
        MailMessage a;
        QVERIFY(a.loadWhole(fixture("attachments-same-name.eml")));
        QVERIFY(StoreMessage(a, folder("Inbox"), 1));
        MailMessage b;
        b.parseWhole("Message-ID: <same-name@example.org>\r\nSubject: second\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                     "--B\r\nContent-Type: text/plain\r\n\r\nnew text\r\n--B\r\nContent-Disposition: attachment; filename=report.txt\r\n\r\n"
                     "NEW\r\n--B--\r\n");
        QVERIFY(StoreMessage(b, folder("Inbox"), 2));
        QCOMPARE(readFile(folder("Inbox") + "same-name@example.org.body.txt"), QByteArray("new text\r\n"));
        QCOMPARE(readFile(folder("Inbox") + "same-name@example.org.attach.report.txt"), QByteArray("FIRST REPORT"));
        QCOMPARE(ListFolder(folder("Inbox")).front().texts[0], QStringLiteral("second"));
    }

    void madeUpIdIsWrittenAndFindsTheFiles()
    {
        MailMessage m;
        QVERIFY(m.loadWhole(fixture("no-message-id-no-date.eml")));
        QString name;
        QVERIFY(StoreMessage(m, folder("Inbox"), 7, &name));
        const auto rows = ListFolder(folder("Inbox"));
        QCOMPARE(rows.size(), size_t(1));
        QVERIFY(rows[0].texts[6].startsWith(u'<') && rows[0].texts[6].endsWith(u'>'));
        QCOMPARE(MessageName(rows[0].texts[6]), name);
        QVERIFY(QFile::exists(folder("Inbox") + name + ".body.txt"));
        QCOMPARE(rows[0].texts[2], QString()); // no date
        // The added fields come after the message's own, in this order.
        const QByteArray header = readFile(folder("Inbox") + name + ".msg");
        QVERIFY(header.indexOf("Content-Type") < header.indexOf("Message-ID"));
        QVERIFY(header.indexOf("Message-ID") < header.indexOf("Size: 7"));
        QVERIFY(header.indexOf("Size: 7") < header.indexOf("Attach: 0"));
        QVERIFY(header.indexOf("Attach: 0") < header.indexOf("Unread: 1"));
    }

    void newMessageIdAlgorithm()
    {
        const QDateTime when(QDate(2026, 12, 15), QTime(10, 20, 30));
        const QString scrambled = HexScramble(QByteArray("3"), DateTimeText(when).toUtf8());
        const QString full = scrambled + "@example.org";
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
        h.setField("unread", "0");
        QVERIFY(h.saveHeaders(path));
        QByteArray expected = before;
        expected.replace("Unread: 1", "Unread: 0");
        QCOMPARE(readFile(path), expected);
    }

    void mailStats()
    {
        const QString acc = m_profile + "Mail/Acc/";
        QCOMPARE(ReadMailStats(acc).total, 0);
        QVERIFY(!ReadMailStats(acc).lastDT.isValid());
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        QVERIFY(WriteMailStats(acc, {42, when}));
        QCOMPARE(ReadMailStats(acc).total, 42);
        QCOMPARE(ReadMailStats(acc).lastDT, when);
        IniFile ini(MailStatsPath(acc));
        ini.writeString("Mail", "LastDT", "not a date");
        ini.updateFile();
        QVERIFY(!ReadMailStats(acc).lastDT.isValid()); // unreadable: the earliest date
        QCOMPARE(ReadFolderSort(acc, "Inbox").column, -1);
        QVERIFY(ReadFolderSort(acc, "Inbox").ascending);
        QVERIFY(WriteFolderSort(acc, "Later", {2, false}));
        QCOMPARE(ReadFolderSort(acc, "Later").column, 2);
        QVERIFY(!ReadFolderSort(acc, "Later").ascending);
        QCOMPARE(ReadMailStats(acc).total, 42); // other keys kept
    }

    void dateTextRoundTrip_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US, two-digit years") << "en_US";
        QTest::newRow("uk_UA") << "uk_UA";
        QTest::newRow("de_DE") << "de_DE";
        QTest::newRow("C") << "C";
    }
    void dateTextRoundTrip()
    {
        QFETCH(QString, locale);
        const QLocale l(locale);
        const QDateTime when(QDate(2031, 7, 9), QTime(23, 4, 5));
        QCOMPARE(ParseDateTimeText(DateTimeText(when, l), l), when);
    }

    void assemblyPurposes_data()
    {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("send from Later") << int(AssemblyPurpose::SendFromLater) << QStringList{"Size", "Attach"} << QStringList{"Unread"};
        QTest::newRow("send selected") << int(AssemblyPurpose::SendSelected) << QStringList{"Size", "Attach", "Unread"} << QStringList{};
        QTest::newRow("save or show") << int(AssemblyPurpose::SaveOrShow) << QStringList{} << QStringList{"Size", "Attach", "Unread"};
    }
    void assemblyPurposes()
    {
        QFETCH(int, purpose);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString d = folder("Later");
        writeFile(d + "m.msg", "From: a@x\r\nTo: b@y\r\nBcc: hidden@z\r\nSubject: s\r\nMessage-ID: <m>\r\nX-Mailer: Mirelo! (1.1.2 beta)\r\n"
                               "Size: 5\r\nAttach: 1\r\nUnread: 1\r\n\r\n");
        writeFile(d + "m.body.htm", "<p>a=b</p>\r\n");
        writeFile(d + "m.body.txt", "a=b\r\n");
        writeFile(d + "m.attach.N", "data");
        MailMessage out;
        QVERIFY(AssembleStoredMessage(out, d, "m", AssemblyPurpose(purpose)));
        const QByteArray bytes = out.toBytes();
        MailMessage back;
        back.parseWhole(bytes);
        for (const QString& f : present)
            QVERIFY2(back.hasField(f), qPrintable(f));
        for (const QString& f : absent)
            QVERIFY2(!back.hasField(f), qPrintable(f));
        QCOMPARE(back.field("X-Mailer"), QStringLiteral("Mirelo! (1.1.2 beta)"));
        QVERIFY(!bytes.contains("hidden@z"));
        QVERIFY(bytes.contains("\r\nDate: "));
        // One attachment part: file name N, inline, content-id N; two text parts.
        QCOMPARE(out.textParts().size(), 2);
        QCOMPARE(out.textParts().front().mimeType, QStringLiteral("text/html"));
        QCOMPARE(back.attachments().size(), 1);
        QCOMPARE(back.attachments().front().fileName, QStringLiteral("N"));
        QCOMPARE(back.attachments().front().contentId, QStringLiteral("N"));
        QCOMPARE(back.attachments().front().data, QByteArray("data"));
        QVERIFY(bytes.contains("Content-Disposition: inline"));
    }

    void assemblyBodyCases_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QString>("contentType"); // of the rebuilt object
        QTest::addColumn<int>("textParts");
        QTest::newRow("html only, save: quoted-printable writes = as =3D") << QStringList{"htm"} << int(AssemblyPurpose::SaveOrShow) << "text/html" << 0;
        QTest::newRow("html only, send") << QStringList{"htm"} << int(AssemblyPurpose::SendFromLater) << "text/html" << 0;
        QTest::newRow("html with an attachment: empty plain part added") << QStringList{"htm", "att"} << int(AssemblyPurpose::SendFromLater) << "multipart/mixed" << 2;
        QTest::newRow("text with an attachment") << QStringList{"txt", "att"} << int(AssemblyPurpose::SendFromLater) << "text/plain" << 0;
        QTest::newRow("no body") << QStringList{} << int(AssemblyPurpose::SendFromLater) << "multipart/mixed" << 0;
    }
    void assemblyBodyCases()
    {
        QFETCH(QStringList, files);
        QFETCH(int, purpose);
        QFETCH(QString, contentType);
        QFETCH(int, textParts);
        const QString d = folder("Outbox");
        const QString html = QStringLiteral("<p style=\"a:b\">x=1 and ünï</p>");
        writeFile(d + "q.msg", "From: a@x\r\nSubject: q\r\nMessage-ID: <q>\r\n\r\n");
        if (files.contains("htm"))
            writeFile(d + "q.body.htm", html.toUtf8() + "\r\n");
        if (files.contains("txt"))
            writeFile(d + "q.body.txt", "plain text\r\n");
        if (files.contains("att"))
            writeFile(d + "q.attach.a.bin", QByteArray("\x00\xff", 2));
        MailMessage out;
        QVERIFY(AssembleStoredMessage(out, d, "q", AssemblyPurpose(purpose)));
        QCOMPARE(out.contentType(), contentType);
        QCOMPARE(out.textParts().size(), textParts);
        const QByteArray bytes = out.toBytes();
        MailMessage back;
        back.parseWhole(bytes);
        if (files.contains("htm")) {
            QCOMPARE(normalized(bodyOfType(back, "text/html")), html); // decodes to the stored markup
            QVERIFY(bytes.contains("style=3D\"a:b\""));
        }
        if (files.contains("txt"))
            QCOMPARE(normalized(back.body().isEmpty() ? bodyOfType(back, "text/plain") : back.body()), QStringLiteral("plain text"));
        if (files.contains("att"))
            QCOMPARE(back.attachments().value(0).data, QByteArray("\x00\xff", 2));
        if (files.isEmpty())
            QCOMPARE(normalized(back.body()), QString());
    }

    void assemblyOfAMissingMessageFails()
    {
        MailMessage out;
        QString error;
        QVERIFY(!AssembleStoredMessage(out, folder("Inbox"), "nope", AssemblyPurpose::SaveOrShow, &error));
        QVERIFY(error.contains("nope.msg"));
    }

    void prefixNamesAreNeverTouched()
    {
        const QString in = folder("Inbox");
        for (const QString& n : {QStringLiteral("N"), QStringLiteral("N2"), QStringLiteral("N.x")}) {
            writeFile(in + n + ".msg", "Message-ID: <" + n.toUtf8() + ">\r\n\r\n");
            writeFile(in + n + ".body.txt", n.toUtf8());
        }
        writeFile(in + "N.attach.a.txt", "a");
        writeFile(in + "N.attach.mail.msg", "an attached .msg file is not a message");
        QStringList own = MessageFiles(in, "N");
        own.sort();
        QCOMPARE(own, QStringList({"N.attach.a.txt", "N.attach.mail.msg", "N.body.txt", "N.msg"}));
        QStringList names = MessageNames(in);
        names.sort();
        QCOMPARE(names, QStringList({"N", "N.x", "N2"}));

        // Delete (to Deleted, with the note), then restore.
        MoveResult r = MoveMessage(m_profile, "N", "Acc", "Inbox", "Acc", "Deleted");
        QVERIFY(r.complete());
        QCOMPARE(r.moved.size(), 4);
        QVERIFY(QFile::exists(in + "N2.msg") && QFile::exists(in + "N.x.body.txt"));
        QCOMPARE(IniFile(folder("Deleted") + "N.info_restore").readString("Previous", "Folder"), QStringLiteral("Inbox"));
        QCOMPARE(RestoreFolder(m_profile, "Acc", "N"), QStringLiteral("Inbox"));
        r = MoveMessage(m_profile, "N", "Acc", "Deleted", "Acc", RestoreFolder(m_profile, "Acc", "N"));
        QVERIFY(r.complete());
        QVERIFY(QDir(folder("Deleted")).isEmpty());
        QCOMPARE(MessageFiles(in, "N").size(), 4);

        // Purge inside Deleted removes the note too, and nothing else.
        MoveMessage(m_profile, "N2", "Acc", "Inbox", "Acc", "Deleted");
        writeFile(folder("Deleted") + "N22.msg", "Message-ID: <N22>\r\n\r\n");
        QCOMPARE(PurgeMessage(m_profile, "Acc", "N2").size(), 3);
        QCOMPARE(QDir(folder("Deleted")).entryList(QDir::Files), QStringList{"N22.msg"});
    }

    void collisionKeepsTheSourceAndSaysSo()
    {
        writeFile(folder("Inbox") + "c.msg", "Message-ID: <c>\r\n\r\n");
        writeFile(folder("Inbox") + "c.body.txt", "inbox copy");
        writeFile(folder("Deleted") + "c.msg", "Message-ID: <c>\r\n\r\n");
        const MoveResult r = MoveMessage(m_profile, "c", "Acc", "Inbox", "Acc", "Deleted");
        QVERIFY(!r.complete());
        QCOMPARE(r.kept, QStringList{"c.msg"});
        QVERIFY(QFile::exists(folder("Inbox") + "c.msg")); // the source file stays
        // Restoring a split message keeps its note, so the way back is not lost.
        writeFile(folder("Inbox") + "d.msg", "x");
        writeFile(folder("Deleted") + "d.msg", "x");
        writeFile(folder("Deleted") + "d.info_restore", "[Previous]\r\nFolder=Inbox\r\n");
        QVERIFY(!MoveMessage(m_profile, "d", "Acc", "Deleted", "Acc", "Inbox").complete());
        QVERIFY(QFile::exists(folder("Deleted") + "d.info_restore"));
    }

    void restoreNoteCannotPointElsewhere()
    {
        writeFile(folder("Deleted") + "r.info_restore", "[Previous]\r\nFolder=../../../tmp\r\n");
        QCOMPARE(RestoreFolder(m_profile, "Acc", "r"), QStringLiteral("Inbox"));
        QCOMPARE(RestoreFolder(m_profile, "Acc", "missing"), QStringLiteral("Inbox"));
        writeFile(folder("Deleted") + "s.info_restore", "[Previous]\r\nFolder=Later\r\n");
        QCOMPARE(RestoreFolder(m_profile, "Acc", "s"), QStringLiteral("Later"));
    }

    void listingAndSorting()
    {
        const QString d = folder("Inbox");
        writeFile(d + "a.msg", "From: Zed <z@x>\r\nTo: Ann <ann@x>, bob@y\r\nSubject: beta\r\nDate: Tue, 01 Dec 2026 10:00:00 +0000\r\n"
                               "Message-ID: <a>\r\nX-Priority: 5\r\nSize: 2048\r\nAttach: 1\r\nUnread: 1\r\n\r\n");
        writeFile(d + "b.msg", "From: Amy <amy@x>\r\nSubject: Alpha\r\nDate: Wed, 02 Dec 2026 10:00:00 +0000\r\n"
                               "Message-ID: <b>\r\nSize: 100\r\nAttach: 0\r\nUnread: 0\r\n\r\n");
        writeFile(d + "c.msg", "Subject: gamma\r\nMessage-ID: <c>\r\nSize: lots\r\n\r\n");   // not a number
        writeFile(d + "e.msg", QByteArray("\x00\x01garbage without headers", 24));             // unparsable
        auto rows = ListFolder(d, QLocale(QLocale::English));
        QCOMPARE(rows.size(), size_t(4));
        const auto row = [&](const QString& id) {
            return *std::find_if(rows.begin(), rows.end(), [&](const MessageRow& r) { return r.texts[6] == id; });
        };
        QCOMPARE(row("<a>").texts[1], QStringLiteral("Zed (z@x)"));
        QCOMPARE(row("<a>").texts[3], QStringLiteral("2.0 KB"));
        QCOMPARE(row("<a>").texts[4], QStringLiteral("Ann <ann@x>, bob@y"));
        QCOMPARE(row("<a>").texts[5], QStringLiteral("4"));
        QCOMPARE(row("<a>").icon, 3);
        QCOMPARE(row("<b>").icon, 0);
        QCOMPARE(row("<b>").texts[5], QStringLiteral("2"));
        QCOMPARE(row("<c>").texts[3], QStringLiteral("0 Byte"));

        SortRows(rows, 0, true, QLocale(QLocale::English));
        QCOMPARE(rows[1].texts[0], QStringLiteral("Alpha")); // case-insensitive; the empty subject first
        QCOMPARE(rows[3].texts[0], QStringLiteral("gamma"));
        SortRows(rows, 2, false, QLocale(QLocale::English));
        QCOMPARE(rows[0].texts[6], QStringLiteral("<b>"));
        QCOMPARE(rows[1].texts[6], QStringLiteral("<a>"));
        SortRows(rows, 3, true, QLocale(QLocale::English));
        QCOMPARE(rows[3].texts[6], QStringLiteral("<a>"));
    }

private:
    static int attachmentFileCount(const MailMessage& m)
    {
        QSet<QString> names;
        for (const Attachment& a : m.attachments())
            names.insert(MailMessage::SafeFileName(a.fileName));
        return int(names.size());
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
