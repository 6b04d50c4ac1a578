// Composing without a window: the built message read back with the message
// object, local pictures as inline parts, filing in Later, save as, the Bcc
// rule of filed and received messages, and the opening actions' templates.
#include "Version.h"
#include "TestUtil.h"
#include "accounts/MailBox.h"
#include "editor/Compose.h"
#include "lang/Lang.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"
#include "send/SendRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// Writes the message to bytes and parses those into a fresh object. Checks on the result therefore
// see what a receiver would get, not values that merely stayed in the built object's memory.
MailMessage parsedBack(const MailMessage& built)
{
    MailMessage m;
    m.parseWhole(built.toBytes());
    return m;
}

// Looks first for a text part of the wanted type and takes the first match. Line ends are turned
// into LF on a copy, so results compare with the LF literals of the tests. When nothing matches,
// the null string returned compares equal to an empty one, which the rows without plain text or
// without HTML rely on.
QString textOf(const MailMessage& m, const QString& type)
{
    for (const TextPart& t : m.textParts())
        if (t.mimeType == type)
            return QString(t.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A message that is not multipart may list no text parts; its body is then the text, provided
    // the content type is the one asked for.
    if (m.textParts().isEmpty() && m.contentType() == type)
        return QString(m.body()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QString();
}

// The sending address and the reply address differ on purpose of the checks: a row filled from the
// wrong one of the two fails the comparison.
MailBox account()
{
    MailBox a;
    a.name = QStringLiteral("Box");
    a.person = QStringLiteral("Ann Writer");
    a.email = QStringLiteral("ann@example.org");
    a.replyemail = QStringLiteral("reply@example.org");
    a.organization = QStringLiteral("Acme");
    return a;
}
} // namespace

// Most tests start from fields(), pass it through BuildMessage, and then follow the result one
// way: parsed back from its bytes, filed in a folder and assembled again for sending, or saved
// under a chosen name. The opening tests cover the earlier step, where header rows, text lines and
// page are made from an account and an answered message. Apart from the attachment file written by
// initTestCase, the tests do not need each other's results.
class TestCompose : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_attach; // a 1000-byte file

    // Format 0 is text, 1 is HTML and 2 is both. The plain text differs from the page's own text,
    // so a test can tell which source was used: format 0 sends plainText, while format 2 sends
    // pageText beside the page. All the fields are filled whatever the format, so an unused one
    // that leaks into the message shows up.
    ComposeFields fields(int format, bool withAttachment) const
    {
        ComposeFields f;
        f.subject = QStringLiteral("Hello, world");
        f.to = QStringLiteral("Bob <bob@example.org>, carol@example.org");
        f.cc = QStringLiteral("dan@example.org");
        f.bcc = QStringLiteral("\"Eve Hidden\" <eve@example.org>");
        f.from = QStringLiteral("\"Ann Writer\" <ann@example.org>");
        f.reply = QStringLiteral("\"Ann Writer\" <reply@example.org>");
        f.org = QStringLiteral("Acme");
        f.format = format;
        // This is the composer's scale, not the message's: the value 5 set here is read back from
        // the built message as priority 4.
        f.priority = 5;
        f.plainText = QStringLiteral("line one\nline two");
        // The equals sign is the escape character of quoted-printable, so a part sent in that
        // encoding comes back right only if it was escaped and decoded properly.
        f.pageSource = QStringLiteral("<html><body><p>a = b</p>\n<p>second</p></body></html>");
        f.pageText = QStringLiteral("a = b\nsecond");
        if (withAttachment)
            f.attachments.append({QStringLiteral("data.bin"), m_attach});
        return f;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_attach = m_dir.filePath(QStringLiteral("data.bin"));
        QByteArray bytes;
        // The values run from 0 to 250 and start again, so the file holds NUL, CR, LF and bytes
        // above 127. An attachment handled as text, or with its line ends changed, would no longer
        // match.
        for (int i = 0; i < 1000; ++i)
            bytes += char(i % 251);
        writeFile(m_attach, bytes);
    }

    void buildMessage_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("html");
        // The size a row expects counts decoded bytes with CR LF line ends, before any transfer
        // encoding. It is compared with the Size field, not with the length of the wire form.
        QTest::addColumn<qint64>("size");
        const QString text = QStringLiteral("line one\nline two");
        const QString page = QStringLiteral("<html><body><p>a = b</p>\n<p>second</p></body></html>");
        // Eight letters and CR LF in each line. The last line is counted with a line end although
        // the source text has none, because building adds it.
        const qint64 textBytes = 10 + 10;  // "line one\r\n" "line two\r\n"
        // Two lines each, CR LF after every line.
        const qint64 pageBytes = page.toUtf8().size() - 1 + 4;
        // Five and six letters, each with CR LF, make 15. The page is 52 characters with one LF;
        // taking that off and adding two CR LF pairs gives 55. Text and HTML together are
        // therefore 70, and 1070 with the attachment.
        const qint64 pageTextBytes = 7 + 8;
        QTest::newRow("text") << 0 << false << text << QString() << textBytes;
        // The attachment adds its 1000 raw bytes, not its longer base64 form.
        QTest::newRow("text, attachment") << 0 << true << text << QString() << textBytes + 1000;
        QTest::newRow("HTML") << 1 << false << QString() << page << pageBytes;
        QTest::newRow("HTML, attachment") << 1 << true << QString() << page << pageBytes + 1000;
        // The plain part expected here is the page's text. The text box content, line one and line
        // two, must not appear in this format.
        QTest::newRow("text and HTML") << 2 << false << QStringLiteral("a = b\nsecond") << page
                                       << pageTextBytes + pageBytes;
        QTest::newRow("text and HTML, attachment")
            << 2 << true << QStringLiteral("a = b\nsecond") << page << pageTextBytes + pageBytes + 1000;
    }
    void buildMessage()
    {
        QFETCH(int, format);
        QFETCH(bool, attachment);
        QFETCH(QString, plain);
        QFETCH(QString, html);
        QFETCH(qint64, size);
        MailMessage built;
        QString error;
        QVERIFY2(BuildMessage(fields(format, attachment), built, &error), qPrintable(error));
        QCOMPARE(built.field(QStringLiteral("Size")), QString::number(size));
        QCOMPARE(built.field(QStringLiteral("Attach")), attachment ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(built.field(QStringLiteral("X-Mailer")), QStringLiteral("Mirelo! (" MIRELO_SHOWN_VERSION ")"));

        const QByteArray wire = built.toBytes();
        // The Bcc field is set in fields(), so this shows that writing the message out leaves it
        // off. The address is searched for in the whole wire form, not just in a Bcc line.
        QVERIFY2(!wire.contains("eve@example.org"), "the Bcc went on the wire");
        QCOMPARE(wire.count("\r\nMessage-ID: " + built.messageId().toUtf8() + "\r\n"), 1); // one, the message's own
        const MailMessage m = parsedBack(built);
        QCOMPARE(m.subject(), QStringLiteral("Hello, world"));
        QCOMPARE(m.to().size(), 2);
        QCOMPARE(m.to().at(0).address, QStringLiteral("bob@example.org"));
        // value(0) gives an empty entry when the list is empty, so a lost Cc fails the comparison;
        // at(0) would stop the whole test program with an assertion.
        QCOMPARE(m.cc().value(0).address, QStringLiteral("dan@example.org"));
        QCOMPARE(m.replyTo().value(0).address, QStringLiteral("reply@example.org"));
        QCOMPARE(m.from().name, QStringLiteral("Ann Writer"));
        QCOMPARE(m.organization(), QStringLiteral("Acme"));
        QCOMPARE(m.priority(), 4);
        // Trimming takes off the line end that building adds after the last line, which the
        // expected texts of the rows do not have. An HTML message with an attachment has an empty
        // plain part, and that matches the row's empty string.
        QCOMPARE(textOf(m, QStringLiteral("text/plain")).trimmed(), plain);
        QCOMPARE(textOf(m, QStringLiteral("text/html")).trimmed(), html);
        QCOMPARE(m.attachments().size(), attachment ? 1 : 0);
        if (attachment) {
            QCOMPARE(m.attachments().at(0).fileName, QStringLiteral("data.bin"));
            // The page does not show it: an attachment, without an id.
            QCOMPARE(m.attachments().at(0).contentId, QString());
            QVERIFY(wire.contains("Content-Disposition: attachment; filename=data.bin"));
            QCOMPARE(m.attachments().at(0).data, readFile(m_attach));
        }
        // The HTML format with an attachment carries an empty plain-text part after the HTML.
        if (format == 1 && attachment)
            QCOMPARE(built.textParts().size(), 2);
    }

    void missingAttachment()
    {
        ComposeFields f = fields(0, true);
        f.attachments.append({QStringLiteral("gone.txt"), m_dir.filePath(QStringLiteral("gone.txt"))});
        // The size estimate does not fail on a missing file but counts it as minus one: 20 for the
        // text, 1000 for data.bin and -1 for gone.txt make 1019. Only building the message reports
        // the error, and it names the file.
        QCOMPARE(ComposedSize(f), 20 + 1000 - 1);
        MailMessage m;
        QString error;
        QVERIFY(!BuildMessage(f, m, &error));
        QVERIFY2(error.contains(QStringLiteral("gone.txt")), qPrintable(error));
    }

    void localPicture_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain name") << QStringLiteral("pic.png");
        // This name has to be percent-encoded in the file address and encoded again in the message
        // headers. Both must lead back to the same name.
        QTest::newRow("blank and Cyrillic") << QStringLiteral("моє фото 1.png");
    }
    void localPicture()
    {
        QFETCH(QString, fileName);
        const QString path = m_dir.filePath(fileName);
        writeFile(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x'));
        const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        // The page holds the fully encoded address, so the path must come back decoded, with its
        // blank and Cyrillic letters, or the file could not be opened.
        QCOMPARE(LocalPicturePath(url), path);
        ComposeFields f = fields(1, false);
        // The same picture twice, once more with its letters in capitals, a remote one and a missing file.
        f.pageSource = QStringLiteral("<html><body><img src=\"%1\"> and <IMG SRC='%1'> <img src=\"%2\">"
                                      "<img src=\"http://example.org/x.png\"><img src=\"file:///nowhere/none.png\">"
                                      "</body></html>")
                           .arg(url, QStringLiteral("file://") + url.mid(7).toUpper());
        // Changes the page in place and appends the rows it needs. Both results must go into the
        // same BuildMessage call, since the page now refers to the rows by caption.
        EmbedLocalImages(f.pageSource, f.attachments);
        QCOMPARE(f.attachments.size(), 2); // a file used by two pictures gets two rows
        QCOMPARE(f.attachments.at(0).caption, fileName);
        QCOMPARE(f.attachments.at(0).path, path);
        // Three addresses were rewritten, the single-quoted one and the one in capitals among
        // them, though only two rows were added. The references therefore outnumber the rows. The
        // remote picture and the missing file keep their addresses, as the next two checks show.
        QCOMPARE(f.pageSource.count(QStringLiteral("cid:") + fileName), 3);
        QVERIFY(f.pageSource.contains(QStringLiteral("http://example.org/x.png")));
        QVERIFY(f.pageSource.contains(QStringLiteral("file:///nowhere/none.png")));

        MailMessage built;
        QVERIFY(BuildMessage(f, built));
        const MailMessage m = parsedBack(built);
        QCOMPARE(m.attachments().size(), 2);
        // Up to here the page named the picture by its caption. Building gives the part a content
        // id, and the page inside the message must use that same id, or the receiver's program
        // could not find the picture.
        const QString cid = m.attachments().at(0).contentId;
        QCOMPARE(m.attachments().at(0).fileName, fileName);
        QVERIFY2(textOf(m, QStringLiteral("text/html")).contains(QStringLiteral("cid:") + cid),
                 qPrintable(textOf(m, QStringLiteral("text/html"))));
    }

    // A quoted message's inline pictures become parts of the reply as the user's own do.
    void quotedPictures()
    {
        const QString photo = m_dir.filePath(QStringLiteral("stored.attach.photo.png"));
        const QString logo = m_dir.filePath(QStringLiteral("stored.attach.logo.gif"));
        writeFile(photo, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(50, 'p'));
        writeFile(logo, "GIF89a-logo");
        // The map goes from the name used after cid: in the quoted page to the stored file. A key
        // may be a file name or a content id with a domain. The last entry points to a file that
        // is not on disk, and the page also uses a name that the map does not have.
        const QHash<QString, QString> parts{{QStringLiteral("photo.png"), photo},
                                            {QStringLiteral("part2@example.org"), logo},
                                            {QStringLiteral("gone.png"), m_dir.filePath(QStringLiteral("none.png"))}};
        ComposeFields f = fields(1, false);
        // This unrelated row already has the caption part2, which is also what the logo's id gives
        // once its domain is cut off. The logo must therefore get another caption, part2-2, and
        // its reference in the page must change with it.
        f.attachments = {{QStringLiteral("part2"), m_dir.filePath(QStringLiteral("other.txt"))}};
        writeFile(f.attachments.front().path, "other");
        f.pageSource = QStringLiteral("<html><body><img src=\"cid:photo.png\"><img src='cid:part2@example.org'>"
                                      "<img src=\"cid:photo.png\"><img src=\"cid:gone.png\"><img src=\"cid:unknown\">"
                                      "</body></html>");
        EmbedQuotedParts(f.pageSource, parts, f.attachments);
        // The row that was there plus one for the photo and one for the logo. The photo is shown
        // twice and still gets one row, unlike a local picture in EmbedLocalImages.
        QCOMPARE(f.attachments.size(), 3); // one row per picture, a taken caption made distinct
        QCOMPARE(f.attachments.at(1).caption, QStringLiteral("photo.png"));
        QCOMPARE(f.attachments.at(1).path, photo);
        QCOMPARE(f.attachments.at(2).caption, QStringLiteral("part2-2"));
        QCOMPARE(f.attachments.at(2).path, logo);
        QCOMPARE(f.pageSource.count(QStringLiteral("cid:photo.png")), 2);
        QVERIFY2(f.pageSource.contains(QStringLiteral("'cid:part2-2'")), qPrintable(f.pageSource));
        // A reference without a readable file stays as it was. It adds no row, so the build below
        // is not stopped by a missing attachment.
        QVERIFY(f.pageSource.contains(QStringLiteral("cid:gone.png")) && f.pageSource.contains(QStringLiteral("cid:unknown")));

        MailMessage built;
        QVERIFY(BuildMessage(f, built));
        const MailMessage m = parsedBack(built);
        const QString html = textOf(m, QStringLiteral("text/html"));
        // The page does not show other.txt, so its row is left out of the check. The other parts
        // must be named in the final HTML by the ids they got when the message was built.
        for (const Attachment& a : m.attachments())
            if (a.fileName != u"part2")
                QVERIFY2(html.contains(QStringLiteral("cid:") + a.contentId), qPrintable(a.contentId + u' ' + html));

        // A picture whose file is already a row (edit as new keeps the attachments) takes that row.
        QList<ComposeRow> rows{{QStringLiteral("photo.png"), photo}};
        QString page = QStringLiteral("<img src=\"cid:photo.png\">");
        // The row is recognised by its path, so no second copy of the photo is attached, and the
        // reference keeps the row's caption.
        EmbedQuotedParts(page, parts, rows);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(page, QStringLiteral("<img src=\"cid:photo.png\">"));
    }

    void fileLater_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("attachment");
        // These are endings to be put after the message's file name. The .msg file is not listed,
        // because the test adds it for every row.
        QTest::addColumn<QStringList>("files");
        QTest::newRow("text") << 0 << false << QStringList{QStringLiteral(".body.txt")};
        QTest::newRow("text, attachment") << 0 << true
                                          << QStringList{QStringLiteral(".attach.data.bin"), QStringLiteral(".body.txt")};
        QTest::newRow("HTML") << 1 << false << QStringList{QStringLiteral(".body.htm")};
        // The empty plain part that goes with HTML and an attachment is filed too, which is why a
        // text body stands here although the format is HTML only.
        QTest::newRow("HTML, attachment")
            << 1 << true
            << QStringList{QStringLiteral(".attach.data.bin"), QStringLiteral(".body.htm"), QStringLiteral(".body.txt")};
        QTest::newRow("text and HTML") << 2 << false
                                       << QStringList{QStringLiteral(".body.htm"), QStringLiteral(".body.txt")};
    }
    void fileLater()
    {
        QFETCH(int, format);
        QFETCH(bool, attachment);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        // Only the temporary directory exists at this point. Filing has to make the Later folder
        // itself.
        const QString folder = dir.path() + QStringLiteral("/Later/");
        MailMessage built;
        QVERIFY(BuildMessage(fields(format, attachment), built));
        QString name, error;
        QVERIFY2(FileComposedMessage(built, folder, LaterIdSource(built), &name, &error), qPrintable(error));
        QStringList expected{name + QStringLiteral(".msg")};
        for (const QString& f : files)
            expected << name + f;
        // The directory listing is sorted by name, so the expected list must be sorted too.
        // Comparing whole lists also catches a file that should not be there.
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
        MailMessage header;
        QVERIFY(header.loadHeaders(folder + name + QStringLiteral(".msg")));
        QCOMPARE(header.field(QStringLiteral("Unread")), QStringLiteral("1"));
        QCOMPARE(header.field(QStringLiteral("Attach")), attachment ? QStringLiteral("1") : QStringLiteral("0"));
        QVERIFY(!header.messageId().isEmpty());
        // The file name follows from the Message-ID, so a message can be found on disk by its id.
        // This holds only if the id that was filed is the one the name was made from.
        QCOMPARE(MessageName(header.messageId()), name);
        // The filed body has CR LF after both lines, 20 bytes, the same count that buildMessage
        // expects in the Size field.
        if (format == 0)
            QCOMPARE(readFile(folder + name + QStringLiteral(".body.txt")), QByteArray("line one\r\nline two\r\n"));
        if (format == 1 && attachment)
            QCOMPARE(readFile(folder + name + QStringLiteral(".body.txt")), QByteArray());

        // The send run rebuilds it with its Bcc recipients, and no Bcc goes on the wire.
        MailMessage rebuilt;
        // The filed header keeps the Bcc, and the purpose SendFromLater lets it count for the
        // envelope: two To addresses, one Cc and then the Bcc, in that order. The bytes to be sent
        // must hold neither the Bcc address nor the program's own marker field.
        QVERIFY(AssembleStoredMessage(rebuilt, folder, name, AssemblyPurpose::SendFromLater, &error));
        QCOMPARE(EnvelopeRecipients(rebuilt),
                 (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                              QStringLiteral("dan@example.org"), QStringLiteral("eve@example.org")}));
        const QByteArray wire = rebuilt.toBytes();
        QVERIFY(!wire.contains("eve@example.org"));
        QVERIFY(!wire.contains(kOwnBccField));
        // The local copy shows whom it went to.
        QCOMPARE(header.bcc().value(0).address, QStringLiteral("eve@example.org"));
    }

    // Each built message has its own Message-ID at the account's domain, on the
    // wire and in its filed copy alike.
    void messageIdsNeverRepeat()
    {
        ComposeFields f = fields(0, false);
        // The domain is written with capitals here and expected in small letters in the id. It
        // also differs from the domain of the From address, so the check shows that the account's
        // domain comes first.
        f.account = QStringLiteral("ann@Mail.Example.net");
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Later/");
        // The part before the at sign is a run of digits and small letters, a dot and 32
        // hexadecimal digits. The anchors and the angle brackets make sure that nothing stands
        // around the id.
        const QRegularExpression form(QStringLiteral("^<[0-9a-z]+\\.[0-9a-f]{32}@mail\\.example\\.net>$"));
        QSet<QString> ids;
        QSet<QString> names;
        // The fields stay the same in every round and the rounds follow each other quickly, so
        // neither the content nor a coarse clock alone could keep the ids apart.
        for (int i = 0; i < 200; ++i) {
            MailMessage m;
            QVERIFY(BuildMessage(f, m));
            const QString id = m.messageId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            QVERIFY(m.toBytes().contains("\r\nMessage-ID: " + id.toUtf8() + "\r\n"));
            // The first 20 are filed in one folder as well. There the names must differ too, or a
            // later message would take the files of an earlier one, and the header read back must
            // hold the id that was built.
            if (i < 20) {
                QString name;
                QVERIFY(FileComposedMessage(m, folder, LaterIdSource(m), &name));
                MailMessage header;
                QVERIFY(header.loadHeaders(folder + name + QStringLiteral(".msg")));
                QCOMPARE(header.messageId(), id);
                QVERIFY(!names.contains(name));
                names.insert(name);
            }
        }
        // Without a usable domain of the account's: the From address's, else a reserved one.
        f.account.clear();
        MailMessage m;
        QVERIFY(BuildMessage(f, m));
        QVERIFY2(m.messageId().endsWith(QStringLiteral("@example.org>")), qPrintable(m.messageId()));
        // The slash makes this domain unusable. The id then ends in the reserved domain although
        // the From address is still a good one: From is used when the account is empty, as just
        // above, not when its domain is bad.
        f.account = QStringLiteral("ann@bad/domain");
        QVERIFY(BuildMessage(f, m));
        QVERIFY2(m.messageId().endsWith(QStringLiteral("@mirelo.invalid>")), qPrintable(m.messageId()));
    }

    // The counterpart of fileLater. A received message may carry a Bcc line and even the program's
    // own marker field, written by whoever sent it. Sending it on must not turn that line into a
    // recipient.
    void receivedBccIsNoRecipient()
    {
        QTemporaryDir dir;
        const QString inbox = dir.path() + QStringLiteral("/Inbox/");
        QDir().mkpath(inbox);
        MailMessage received;
        received.parseWhole(QByteArray("From: x@example.org\r\nTo: me@example.org\r\nBcc: other@example.org\r\n")
                            + kOwnBccField + ": 1\r\nSubject: s\r\nMessage-ID: <r1@example.org>\r\n\r\nbody\r\n");
        QString name, error;
        QVERIFY2(StoreMessage(received, inbox, 100, &name, &error), qPrintable(error));
        MailMessage rebuilt;
        // SendSelected is the purpose for a message from an ordinary folder. Only the To address
        // is left for the envelope, and the Bcc is missing from the bytes as well.
        QVERIFY(AssembleStoredMessage(rebuilt, inbox, name, AssemblyPurpose::SendSelected, &error));
        QCOMPARE(EnvelopeRecipients(rebuilt), QStringList{QStringLiteral("me@example.org")});
        QVERIFY(!rebuilt.toBytes().contains("other@example.org"));
    }

    // Save as twice, then send later: one set of program lines, each attachment once.
    void saveAsTwiceThenLater()
    {
        QTemporaryDir dir;
        const ComposeFields f = fields(1, true);
        MailMessage built;
        // The same message object is filled again in each round and once more before filing. If
        // building added to the old content instead of replacing it, the counts below would be two
        // or more.
        for (const QString& target : {QStringLiteral("first"), QStringLiteral("second.eml")}) {
            QVERIFY(BuildMessage(f, built));
            QVERIFY(SaveMessageAs(built, SaveAsFileName(dir.filePath(target))));
        }
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("first.msg"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("second.eml"))));
        const QByteArray saved = readFile(dir.filePath(QStringLiteral("second.eml")));
        QCOMPARE(saved.count("X-Mailer:"), 1);
        // A saved file leaves out the Unread field, while the copy filed in Later must have it
        // exactly once, as the loop at the end checks.
        QVERIFY(!saved.contains("Unread:"));
        QCOMPARE(saved.count("Message-ID:"), 1);
        QVERIFY(BuildMessage(f, built));
        const QString folder = dir.path() + QStringLiteral("/Later/");
        QString name;
        QVERIFY(FileComposedMessage(built, folder, LaterIdSource(built), &name));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.attach.*")}, QDir::Files).size(), 1);
        const QByteArray header = readFile(folder + name + QStringLiteral(".msg"));
        for (const char* field : {"X-Mailer:", "Size:", "Attach:", "Unread:", "Message-ID:"})
            QVERIFY2(header.count(field) == 1, field);
    }

    void saveAsFileName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << QStringLiteral("/tmp/letter") << QStringLiteral("/tmp/letter.msg");
        QTest::newRow(".msg") << QStringLiteral("/tmp/letter.msg") << QStringLiteral("/tmp/letter.msg");
        QTest::newRow("other extension") << QStringLiteral("/tmp/letter.eml") << QStringLiteral("/tmp/letter.eml");
        // Only a dot in the last part of the path counts as an extension. Looking for a dot
        // anywhere would leave this file without one.
        QTest::newRow("dot in folder") << QStringLiteral("/tmp/a.b/letter") << QStringLiteral("/tmp/a.b/letter.msg");
    }
    void saveAsFileName()
    {
        // A name with any extension is kept as chosen; .msg is added only where there is none.
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(SaveAsFileName(chosen), written);
    }

    // Reply and template cases: the opening actions' rows, text box and page.
    void opening_data()
    {
        QTest::addColumn<int>("kind"); // OpenKind
        QTest::addColumn<QStringList>("templ");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("oldLines");
        QTest::addColumn<QString>("oldPage");
        QTest::addColumn<QString>("wantSubject");
        QTest::addColumn<QStringList>("wantLines");
        QTest::addColumn<QString>("wantPage");

        const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        // The placeholder text for a header that was not given. Some rows use it as the subject,
        // and opening() puts it into the reply, Cc and Bcc fields of the answered message.
        const QString noSpec = sNoSpec;
        const QString htmlPage = QStringLiteral("<html><head><style>p{color:red}</style></head><body><p>Old</p></body></html>");
        // The quote of an HTML message: the marks stand in the left cell and the content of the
        // old body in the right one. The old page's style block is not in here; it moves to the
        // head of the new page.
        const QString table = QStringLiteral(
            "<TABLE cellpadding=\"1\" cellspacing=\"1\" bordercolor=\"#FFFFFF\" border=\"0\"><TR><TD valign=\"top\">"
            "<FONT COLOR=\"#005EEA\"><big><b>&gt;&gt;&nbsp; </b></big></FONT></TD><TD valign=\"top\"><p>Old</p></TD></TR></TABLE>");
        // Placeholders match whatever their case. A new message has no receiver yet, so those
        // become empty and the first line shrinks to Hi and a comma. The text lines keep the angle
        // brackets as typed, while the page has them escaped.
        QTest::newRow("new: capitals and receivers removed")
            << int(OpenKind::New)
            << QStringList{QStringLiteral("Hi %RECEIVER.NAME%,%Receiver.Mail%"), QStringLiteral("%MY.NAME% <%my.MAIL%>")}
            << QStringLiteral("HTML") << QString() << QStringList() << QString() << QString()
            << QStringList{QStringLiteral("Hi ,"), QStringLiteral("Ann Writer <ann@example.org>")}
            << QStringLiteral("<HTML><HEAD></HEAD><BODY><P>Hi ,<BR>Ann Writer &lt;ann@example.org&gt;<BR></P></BODY></HTML>");
        // One pass: what a sender wrote is put in as written, never expanded again.
        QTest::newRow("reply: subject holding %date%")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("About %subject% from %receiver.name% %receiver.mail% %receiver.replymail% on %date%")}
            << QStringLiteral("Text") << QStringLiteral("Plan %date%") << QStringList{QStringLiteral("x")} << QString()
            << QStringLiteral("Re: Plan %date%")
            << QStringList{QStringLiteral("About Plan %date% from Bob Sender bob@example.org back@example.org on ") + today}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P>About Plan %date% from Bob Sender bob@example.org "
                              "back@example.org on ") + today + QStringLiteral("<BR></P></BODY></HTML>");
        // The subject brings its own placeholders and a BR tag. The placeholders stay as written
        // in the first line, while the template's own one in the second line becomes the quote. BR
        // tags from the subject and the template are dropped from the HTML lines, but the Subject
        // row keeps its tag.
        QTest::newRow("reply: HTML subject holding %old.message% and <BR>")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("Re %SUBJECT%<BR>!"), QStringLiteral("%old.message%")}
            << QStringLiteral("HTML") << QStringLiteral("a<BR>%old.message%%my.name%") << QStringList() << htmlPage
            << QStringLiteral("Re: a<BR>%old.message%%my.name%")
            << QStringList{QStringLiteral("Re a%old.message%%my.name%!<BR>"), table + QStringLiteral("<BR>")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE><style>p{color:red}</style></HEAD><BODY><P>Re a%old.message%%my.name%!<BR>")
                   + table + QStringLiteral("<BR></P></BODY></HTML>");
        // Each quoted line gets the mark, and one more line with the mark alone follows, so two
        // lines become three. In the page the marks are escaped and BR tags stand between the
        // lines.
        QTest::newRow("reply: two-line text quote")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("%old.message%")} << QStringLiteral("Text")
            << QStringLiteral("S") << QStringList{QStringLiteral("first"), QStringLiteral("second")} << QString()
            << QStringLiteral("Re: S") << QStringList{QStringLiteral(">> first"), QStringLiteral(">> second"), QStringLiteral(">> ")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P>&gt;&gt; first<BR>&gt;&gt; second<BR>&gt;&gt; <BR></P></BODY></HTML>");
        // Text entering a page is shown as written: the template, the values put in,
        // the quoted plain text; only the quote of an HTML message is markup.
        QTest::newRow("reply to text: markup in the quote and the subject is text")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("Re <%subject%> & co"), QStringLiteral("%old.message%")}
            << QStringLiteral("Text") << QStringLiteral("<b>x</b>") << QStringList{QStringLiteral("if a<b then <i>c</i>")}
            << QString() << QStringLiteral("Re: <b>x</b>")
            << QStringList{QStringLiteral("Re <<b>x</b>> & co"), QStringLiteral(">> if a<b then <i>c</i>"), QStringLiteral(">> ")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P>Re &lt;&lt;b&gt;x&lt;/b&gt;&gt; &amp; co<BR>"
                              "&gt;&gt; if a&lt;b then &lt;i&gt;c&lt;/i&gt;<BR>&gt;&gt; <BR></P></BODY></HTML>");
        // The BR typed in the template vanishes, so Hi and there run together. The BR tags in the
        // result come from the ends of the template's lines.
        QTest::newRow("reply: HTML table with style block")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("Hi<BR>there"), QStringLiteral("%old.message%")}
            << QStringLiteral("HTML") << QStringLiteral("S") << QStringList() << htmlPage << QStringLiteral("Re: S")
            << QStringList{QStringLiteral("Hithere<BR>"), table + QStringLiteral("<BR>")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE><style>p{color:red}</style></HEAD><BODY><P>Hithere<BR>") + table
                   + QStringLiteral("<BR></P></BODY></HTML>");
        // Here the lines are already escaped, since for HTML they are page source and not text box
        // content. The date comes from opening(), which sets it with angle brackets so that this
        // value is covered too.
        QTest::newRow("reply to HTML: template and values are text, the quote markup")
            << int(OpenKind::Reply)
            << QStringList{QStringLiteral("%receiver.name% <%receiver.mail%> wrote on %old.datetime%:"), QStringLiteral("%old.message%")}
            << QStringLiteral("HTML") << QStringLiteral("S") << QStringList() << htmlPage << QStringLiteral("Re: S")
            << QStringList{QStringLiteral("Bob Sender &lt;bob@example.org&gt; wrote on 1 &lt;May&gt;:<BR>"), table + QStringLiteral("<BR>")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE><style>p{color:red}</style></HEAD><BODY><P>Bob Sender "
                              "&lt;bob@example.org&gt; wrote on 1 &lt;May&gt;:<BR>")
                   + table + QStringLiteral("<BR></P></BODY></HTML>");
        // The old page does not appear in the result, because only the old.message placeholder
        // brings it in. Without a style block the new head holds just the title, and the missing
        // subject is answered with its placeholder text after Re.
        QTest::newRow("reply: no style block, no subject")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("ok")} << QStringLiteral("HTML") << noSpec
            << QStringList() << QStringLiteral("<html><body>x</body></html>") << QStringLiteral("Re: ") + noSpec
            << QStringList{QStringLiteral("ok<BR>")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P>ok<BR></P></BODY></HTML>");
        // This format empties the page alone. The template is still expanded, and the text lines
        // are there for the text box.
        QTest::newRow("reply: --/-- gives an empty page")
            << int(OpenKind::Reply) << QStringList{QStringLiteral("ok")} << QStringLiteral("--/--") << QStringLiteral("S")
            << QStringList() << QString() << QStringLiteral("Re: S") << QStringList{QStringLiteral("ok")} << QString();
        QTest::newRow("reply: empty template") << int(OpenKind::Reply) << QStringList() << QStringLiteral("Text")
                                               << QStringLiteral("S") << QStringList{QStringLiteral("x")} << QString()
                                               << QStringLiteral("Re: S") << QStringList()
                                               << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><P></P></BODY></HTML>");
        // No template is used: the old lines come back unchanged, and the page shows them in a PRE
        // block with CR LF after each, the last one included.
        QTest::newRow("edit as new: text") << int(OpenKind::EditAsNew) << QStringList() << QStringLiteral("Text")
                                           << QStringLiteral("S") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                           << QString() << QStringLiteral("S")
                                           << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                           << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><PRE>a\r\nb\r\n</PRE></BODY></HTML>");
        // The text contains a closing PRE tag. It must be escaped in the page, or it would end the
        // block early and turn what follows into live markup.
        QTest::newRow("edit as new: text with markup")
            << int(OpenKind::EditAsNew) << QStringList() << QStringLiteral("Text") << QStringLiteral("S")
            << QStringList{QStringLiteral("</PRE><script>x</script>")} << QString() << QStringLiteral("S")
            << QStringList{QStringLiteral("</PRE><script>x</script>")}
            << QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD><BODY><PRE>&lt;/PRE&gt;&lt;script&gt;x&lt;/script&gt;\r\n"
                              "</PRE></BODY></HTML>");
        // With HTML in the format the old page is returned untouched and the text lines stay
        // empty, although the message has a text line. The placeholder subject becomes an empty
        // row, where a reply keeps it.
        QTest::newRow("edit as new: HTML") << int(OpenKind::EditAsNew) << QStringList() << QStringLiteral("HTML/Text")
                                           << noSpec << QStringList{QStringLiteral("a")} << htmlPage << QString()
                                           << QStringList() << htmlPage;
    }
    void opening()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, templ);
        QFETCH(QString, format);
        QFETCH(QString, subject);
        QFETCH(QStringList, oldLines);
        QFETCH(QString, oldPage);
        QFETCH(QString, wantSubject);
        QFETCH(QStringList, wantLines);
        QFETCH(QString, wantPage);
        MailBox a = account();
        // The row's template goes into both template fields of the account, so new messages and
        // replies alike use it.
        a.templ = templ;
        a.rtempl = templ;
        AnsweredMessage m;
        m.subject = subject;
        m.from = QStringLiteral("bob@example.org");
        // The reply row holds only the placeholder, and the answer is expected to go to the From
        // address. The address in replyTo below differs from it and is seen only through the
        // receiver.replymail placeholder.
        m.reply = sNoSpec;
        m.to = QStringLiteral("ann@example.org");
        m.cc = sNoSpec;
        m.bcc = sNoSpec;
        m.format = format;
        m.sender = {QStringLiteral("Bob Sender"), QStringLiteral("bob@example.org")};
        m.replyTo = {QStringLiteral("Bob Back"), QStringLiteral("back@example.org")};
        m.textLines = oldLines;
        m.date = QStringLiteral("1 <May>");
        m.pageHtml = oldPage;
        const HeaderRowValues rows = OpeningRows(OpenKind(kind), a, m, sNoSpec, QString());
        QCOMPARE(rows.subject, wantSubject);
        QCOMPARE(rows.from, QStringLiteral("\"Ann Writer\" <ann@example.org>"));
        QCOMPARE(rows.reply, QStringLiteral("\"Ann Writer\" <reply@example.org>"));
        QStringList lines;
        QString page;
        // The order within a case matters. For a new message and a reply, ExpandTemplate fills the
        // lines first and the page is then made from them. For edit as new, the page function
        // fills the lines itself from the old message.
        switch (OpenKind(kind)) {
        case OpenKind::New:
            ExpandTemplate(lines, a, false, m);
            page = NewMessagePage(lines);
            QCOMPARE(rows.to, QString());
            break;
        case OpenKind::Reply:
            ExpandTemplate(lines, a, true, m);
            page = ReplyPage(lines, format, oldPage);
            QCOMPARE(rows.to, QStringLiteral("bob@example.org"));
            break;
        default:
            page = EditAsNewPage(m, &lines);
            QCOMPARE(rows.to, QStringLiteral("ann@example.org"));
            // The answered message has the placeholder in its Cc field. It must come out as an
            // empty row, or it would be taken for an address.
            QCOMPARE(rows.cc, QString());
            break;
        }
        QCOMPARE(lines, wantLines);
        QCOMPARE(page, wantPage);
    }

    void feedback()
    {
        const MailBox a = account();
        // Feedback answers no message, so an empty one is passed; the receiver comes from the last
        // argument.
        const HeaderRowValues rows = OpeningRows(OpenKind::Feedback, a, {}, sNoSpec, QStringLiteral("help@example.net"));
        QCOMPARE(rows.subject, QStringLiteral("Mirelo feedback"));
        QCOMPARE(rows.to, QStringLiteral("help@example.net"));
        const QStringList lines = FeedbackLines(a, QStringLiteral("Linux"));
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(1).contains(QStringLiteral("Mirelo! " MIRELO_SHOWN_VERSION "</B>")));
        QCOMPARE(lines.last(), QStringLiteral("Ann Writer (<A HREF=\"ann@example.org\">ann@example.org</A>)"));
        MailBox odd = a;
        odd.person = QStringLiteral("Ann <Writer>");
        // The system name and the person are put into HTML lines, so an ampersand and angle
        // brackets in them must be escaped. The second and the last line are the ones that carry
        // these values.
        QVERIFY(FeedbackLines(odd, QStringLiteral("Linux & co")).at(1).endsWith(QStringLiteral("\">Linux &amp; co</FONT>.")));
        QVERIFY(FeedbackLines(odd, QStringLiteral("Linux")).last().startsWith(QStringLiteral("Ann &lt;Writer&gt; (<A")));
        QTemporaryDir profile;
        // The profile has no config file yet, so this is the built-in address. With the file
        // written, the setting is read although blanks stand around its equals sign and the lines
        // end in CR LF.
        QCOMPARE(SupportAddress(profile.path() + u'/'), QStringLiteral("support@mirelo.invalid"));
        writeFile(profile.filePath(QStringLiteral("config")), "[Options]\r\nSupportAddress = team@example.com\r\n");
        QCOMPARE(SupportAddress(profile.path() + u'/'), QStringLiteral("team@example.com"));
    }
};

// Starts the tests with a core application only, so no display is needed; none of them may create
// a widget.
QTEST_GUILESS_MAIN(TestCompose)
#include "test_compose.moc"
