// Reply to all and forward without a window: the address sets, the threading
// headers, the forwarded files, and how the built message carries its files.
#include "TestUtil.h"
#include "accounts/MailBox.h"
#include "editor/Compose.h"
#include "editor/Recovery.h"
#include "editor/ReplyForward.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;

namespace {
MailBox ownAccount()
{
    MailBox b;
    b.name = QStringLiteral("Box");
    b.person = QStringLiteral("Ann");
    b.email = QStringLiteral("box@example.org");
    b.replyemail = QStringLiteral("box@example.org");
    return b;
}

// The attachment file a stored message keeps, then the message with an HTML
// body, an attachment and a thread behind it.
const QByteArray kPdf("%PDF-1.4\r\n\x00\x01\x02 binary \xff\xfe\r\n%%EOF", 31);
// Builds the message that each row of answers() is made from. It holds one HTML part with a style
// sheet in its head and one PDF part; base64 carries the zero and high bytes of kPdf, so a later
// comparison with kPdf shows whether the file came through byte for byte. The two References ids
// and the Message-ID make the three-id thread the answers must carry.
QByteArray storedOriginal()
{
    return "From: Bob Sender <bob@example.org>\r\nTo: Box <box@example.org>, dan@example.org\r\n"
           "Cc: carol@example.org\r\nSubject: Plans\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
           "Message-ID: <plans-2@example.org>\r\nReferences: <plans-0@example.org> <plans-1@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>p{color:red}</style></head>"
           "<body><p>The plan</p></body></html>\r\n--b\r\nContent-Type: application/pdf\r\n"
           "Content-Disposition: attachment; filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + kPdf.toBase64() + "\r\n--b--\r\n";
}
} // namespace

// Runs the answering code in layers. The first tests feed single functions with text: the
// recipients, the References list, the subject. answers() then joins them: it stores a message,
// makes an answer from the stored copy and builds the outgoing message from the answer's fields.
// The last tests start from hand-filled fields and check the recovery file, header folding and
// attachment parts. Tests that need files share the one temporary directory, each in
// subdirectories of its own.
class TestReplyForward : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    // Parses the raw message and puts it into the Inbox under the temporary directory. The caller
    // gets two things, the folder through dir and the stored name as the result, since MakeAnswer
    // takes both. A failure is only logged here, so the caller has to check the name. The folder
    // stays for the whole run: each row of answers() adds another copy to it.
    QString store(const QByteArray& eml, QString* dir)
    {
        *dir = m_tmp.path() + QStringLiteral("/Inbox/");
        QDir().mkpath(*dir);
        MailMessage m;
        m.parseWhole(eml);
        QString name, error;
        if (!StoreMessage(m, *dir, eml.size(), &name, &error))
            qWarning() << error;
        return name;
    }

private Q_SLOTS:
    // Reply to all: the sender (or Reply-To) in To, the rest in CC, the own
    // addresses and repeats left out, groups opened.
    void replyAllRecipients_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::newRow("sender, To and CC") << QByteArray("From: Bob <bob@x.org>\r\nTo: carol@x.org\r\nCc: Dan D <dan@x.org>\r\n")
                                           << "Bob <bob@x.org>" << "carol@x.org, Dan D <dan@x.org>";
        QTest::newRow("own address left out, any case")
            << QByteArray("From: bob@x.org\r\nTo: Box <BOX@Example.ORG>, carol@x.org\r\nCc: box@example.org\r\n")
            << "bob@x.org" << "carol@x.org";
        QTest::newRow("repeats once, first spelling kept")
            << QByteArray("From: Bob <bob@x.org>\r\nTo: BOB@x.org, carol@x.org\r\nCc: Carol C <CAROL@X.org>, carol@x.org\r\n")
            << "Bob <bob@x.org>" << "carol@x.org";
        QTest::newRow("Reply-To instead of From")
            << QByteArray("From: Bob <bob@x.org>\r\nReply-To: List <list@x.org>\r\nTo: list@x.org, carol@x.org\r\n")
            << "List <list@x.org>" << "carol@x.org";
        // A group gives its members in place, without its name, and the empty group Nobody:; gives
        // nothing.
        QTest::newRow("groups opened")
            << QByteArray("From: bob@x.org\r\nTo: Team: carol@x.org, Dan <dan@x.org>;, eve@x.org\r\nCc: Nobody:;\r\n")
            << "bob@x.org" << "carol@x.org, Dan <dan@x.org>, eve@x.org";
        // With the sender being the own address, To would be empty, so the first original
        // recipient, carol, goes there and dan stays in CC.
        QTest::newRow("answer to one's own message")
            << QByteArray("From: Box <box@example.org>\r\nTo: carol@x.org, dan@x.org\r\n")
            << "carol@x.org" << "dan@x.org";
        // Without the quotes the comma would split the name into two addresses when the row is
        // parsed again.
        QTest::newRow("a name that needs quotes")
            << QByteArray("From: \"Sender, Bob\" <bob@x.org>\r\nTo: box@example.org\r\n")
            << "\"Sender, Bob\" <bob@x.org>" << "";
    }
    void replyAllRecipients()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        MailMessage m;
        // Each row's head ends with a line break, so the added Subject line and the empty line
        // close the header block.
        m.parseHeaders(head + "Subject: s\r\n\r\n");
        const ReplyAllRows rows = ReplyAllRecipients(m, {QStringLiteral("box@example.org")});
        QCOMPARE(rows.to, to);
        QCOMPARE(rows.cc, cc);
        // What the rows say reads back as the same addresses.
        QCOMPARE(MailMessage::ParseAddressList(rows.to).size(), to.isEmpty() ? 0 : MailMessage::ParseAddressList(to).size());
    }

    void references_data()
    {
        QTest::addColumn<QString>("references");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first answer") << "" << "<a@x>" << "<a@x>";
        // The old list arrives folded over two lines; the result is one line with single spaces.
        QTest::newRow("thread") << "<a@x>\r\n <b@x>" << "<c@x>" << "<a@x> <b@x> <c@x>";
        QTest::newRow("no id") << "<a@x>" << "" << "<a@x>";
        QTest::newRow("already there") << "<a@x> <b@x>" << "<b@x>" << "<a@x> <b@x>";
        // Dropped are a word without angle brackets, an id with a space inside and one of 304
        // characters; the valid ids around them keep their order.
        QTest::newRow("odd ids left out") << "<a@x> junk <b c@x> <" + QString(300, u'z') + "@x> <d@x>" << "<e@x>"
                                          << "<a@x> <d@x> <e@x>";
        QStringList thirty;
        for (int i = 1; i <= 30; ++i)
            thirty << QStringLiteral("<%1@x>").arg(i);
        // 30 old ids and the new one make 31. Kept are <1@x>, then <12@x> to <30@x> from mid(11),
        // which are 19, and <31@x>: 21 in all, with <2@x> to <11@x> dropped.
        QTest::newRow("long thread: first and last 20") << thirty.join(u' ') << "<31@x>"
                                                        << (QStringList{thirty.front()} + thirty.mid(11) + QStringList{"<31@x>"}).join(u' ');
    }
    void references()
    {
        QFETCH(QString, references);
        QFETCH(QString, messageId);
        QFETCH(QString, expected);
        QCOMPARE(AnswerReferences(references, messageId), expected);
    }

    // A subject already marked as forwarded, in either spelling, stays as it is, while a reply
    // mark does not count as one and gets Fwd: in front. An empty subject still gives the prefix
    // with its trailing space.
    void forwardSubject_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Plans" << "Fwd: Plans";
        QTest::newRow("already") << "Fwd: Plans" << "Fwd: Plans";
        QTest::newRow("other spelling") << "FW: Plans" << "FW: Plans";
        QTest::newRow("a reply") << "Re: Plans" << "Fwd: Re: Plans";
        QTest::newRow("empty") << "" << "Fwd: ";
    }
    void forwardSubject()
    {
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        QCOMPARE(ForwardSubject(subject), expected);
    }

    // Each answer to a stored message: rows, subject, threading headers, files;
    // the built message carries In-Reply-To and References and its files.
    void answers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("attached"); // the file the answer carries; empty: none
        QTest::newRow("reply") << int(AnswerKind::Reply) << "Re: Plans" << "Bob Sender <bob@example.org>" << "" << "";
        QTest::newRow("reply all") << int(AnswerKind::ReplyAll) << "Re: Plans" << "Bob Sender <bob@example.org>"
                                   << "dan@example.org, carol@example.org" << "";
        QTest::newRow("forward") << int(AnswerKind::Forward) << "Fwd: Plans" << "" << "" << "plan.pdf";
        QTest::newRow("forward as attachment") << int(AnswerKind::ForwardAsAttachment) << "Fwd: Plans" << "" << ""
                                               << "Plans.eml";
    }
    void answers()
    {
        QFETCH(int, kind);
        QFETCH(QString, subject);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, attached);
        QString dir;
        const QString name = store(storedOriginal(), &dir);
        QVERIFY(!name.isEmpty());
        MailBox box = ownAccount();
        // The first template line shows that the receiver's name is that of the original's sender:
        // the replies below must contain Hi Bob Sender.
        box.rtempl = {QStringLiteral("Hi %receiver.name%"), QStringLiteral("%old.message%")};
        Answer a;
        QString error;
        const QString temp = m_tmp.path() + QStringLiteral("/temp");
        QVERIFY2(MakeAnswer(AnswerKind(kind), box, dir, name, temp, a, &error), qPrintable(error));
        const ComposeFields& f = a.fields;
        QCOMPARE(f.subject, subject);
        QCOMPARE(f.to, to);
        QCOMPARE(f.cc, cc);
        QCOMPARE(f.from, QStringLiteral("\"Ann\" <box@example.org>"));
        QCOMPARE(f.inReplyTo, QStringLiteral("<plans-2@example.org>"));
        QCOMPARE(f.references, QStringLiteral("<plans-0@example.org> <plans-1@example.org> <plans-2@example.org>"));
        QCOMPARE(f.attachments.size(), attached.isEmpty() ? 0 : 1);
        if (AnswerKind(kind) == AnswerKind::Forward) {
            QVERIFY2(f.pageSource.contains(QStringLiteral("From: Bob Sender &lt;bob@example.org&gt;")), qPrintable(f.pageSource));
            QVERIFY(f.pageSource.contains(QStringLiteral("The plan")));
            QVERIFY(f.pageSource.contains(QStringLiteral("p{color:red}")));
            QCOMPARE(testutil::readFile(f.attachments.front().path), kPdf); // the stored file itself
            QVERIFY(f.attachments.front().path.startsWith(dir));
        } else if (AnswerKind(kind) == AnswerKind::ForwardAsAttachment) {
            // The original travels as a file written under temp, outside the store, and tempFile
            // names that same file. Loading it again shows that it is the whole message, with its
            // own id and its PDF intact.
            QCOMPARE(a.tempFile, f.attachments.front().path);
            QVERIFY(a.tempFile.startsWith(temp));
            MailMessage inner;
            QVERIFY(inner.loadWhole(a.tempFile));
            QCOMPARE(inner.subject(), QStringLiteral("Plans"));
            QCOMPARE(inner.messageId(), QStringLiteral("<plans-2@example.org>"));
            QCOMPARE(inner.attachments().size(), 1);
            QByteArray bytes;
            QVERIFY(AttachmentBytes(inner.attachments().front(), &bytes));
            QCOMPARE(bytes, kPdf);
        } else {
            QVERIFY2(f.pageSource.contains(QStringLiteral("Hi Bob Sender")), qPrintable(f.pageSource));
            QVERIFY(f.pageSource.contains(QStringLiteral("The plan")));
        }
        if (!attached.isEmpty())
            QCOMPARE(f.attachments.front().caption, attached);

        MailMessage built;
        ComposeFields withText = f;
        // Typed text is put into a copy, so f keeps the answer as it was made. The text must come
        // out escaped and stand before the quoted original; a forward as attachment is exempt, as
        // its original travels in the .eml file.
        PutTypedText(withText, QStringLiteral("See <this>"), false);
        QVERIFY(withText.pageSource.indexOf(QStringLiteral("See &lt;this&gt;")) < withText.pageSource.indexOf(QStringLiteral("The plan"))
                || AnswerKind(kind) == AnswerKind::ForwardAsAttachment);
        QVERIFY2(BuildMessage(withText, built, &error), qPrintable(error));
        const QByteArray wire = built.toBytes();
        QVERIFY2(wire.contains("\r\nIn-Reply-To: <plans-2@example.org>\r\n"), wire.left(2000).constData());
        // The pattern stops after the second id and asks for no line end, because the header may
        // be folded before the third.
        QVERIFY2(wire.contains("\r\nReferences: <plans-0@example.org> <plans-1@example.org>"), wire.left(2000).constData());
        if (!attached.isEmpty()) {
            QVERIFY2(wire.contains("Content-Disposition: attachment; filename=" + attached.toUtf8()), wire.constData());
            // No page here refers to a forwarded file by id, so no part may carry a Content-ID;
            // dispositions() covers the opposite case.
            QVERIFY(!wire.toLower().contains("content-id"));
        }
        if (AnswerKind(kind) == AnswerKind::ForwardAsAttachment)
            QVERIFY(wire.contains("Content-Type: message/rfc822"));
    }

    // An editor's recovery file keeps an answer's thread, so a reopened reply still answers.
    void recoveryKeepsThread()
    {
        // A profile directory of its own, so that the one file written here is the only one
        // ReadRecoveries finds.
        const QString profile = m_tmp.path() + QStringLiteral("/profile/");
        ComposeFields f;
        f.subject = QStringLiteral("Re: Plans");
        f.inReplyTo = QStringLiteral("<plans-2@example.org>");
        f.references = QStringLiteral("<plans-1@example.org> <plans-2@example.org>");
        QVERIFY(WriteRecovery(NewRecoveryFile(profile), QStringLiteral("Box"), f));
        const QList<RecoveredMessage> back = ReadRecoveries(profile);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.front().fields.inReplyTo, f.inReplyTo);
        QCOMPARE(back.front().fields.references, f.references);
    }

    // A long thread's References folds into lines a server takes, and reads back whole.
    void referencesFolded()
    {
        ComposeFields f;
        f.to = QStringLiteral("bob@x.org");
        f.account = QStringLiteral("box@example.org");
        QStringList ids;
        // 21 ids are as many as the long thread row of references_data() keeps. Each is 57 or 58
        // characters, so the list is over 1200 long, and under the limit of 100 checked below no
        // line has room for two.
        for (int i = 0; i < 21; ++i)
            ids << QStringLiteral("<%1.a-rather-long-message-id-of-a-thread@mail.example.org>").arg(i);
        f.references = ids.join(u' ');
        MailMessage built;
        QVERIFY(BuildMessage(f, built));
        const QByteArray wire = built.toBytes();
        for (const QByteArray& line : wire.left(wire.indexOf("\r\n\r\n")).split('\n'))
            QVERIFY2(line.size() <= 100, line.constData());
        MailMessage back;
        back.parseWhole(wire);
        QCOMPARE(MessageIds(back.references()), ids);
    }

    // Files the user added go out as attachments in their order; a picture the
    // page shows stays inline under its id; names and subject in UTF-8 words.
    void dispositions()
    {
        const QString dir = m_tmp.path() + QStringLiteral("/files/");
        QDir().mkpath(dir);
        testutil::writeFile(dir + QStringLiteral("b.txt"), "second\r\n");
        testutil::writeFile(dir + QStringLiteral("a.png"), "not really a png");
        testutil::writeFile(dir + QStringLiteral("звіт.txt"), "report\r\n");
        ComposeFields f;
        f.to = QStringLiteral("Олена <olena@x.org>");
        f.subject = QStringLiteral("Звіт за грудень");
        f.account = QStringLiteral("box@example.org");
        f.format = 1;
        // The page names a.png by cid, and this alone sets that file apart from the other two in
        // the list below.
        f.pageSource = QStringLiteral("<html><body><p>See <img src=\"cid:a.png\"></p></body></html>");
        f.attachments = {{QStringLiteral("b.txt"), dir + QStringLiteral("b.txt")},
                         {QStringLiteral("a.png"), dir + QStringLiteral("a.png")},
                         {QStringLiteral("звіт.txt"), dir + QStringLiteral("звіт.txt")}};
        MailMessage built;
        QVERIFY(BuildMessage(f, built));
        const QByteArray wire = built.toBytes();
        for (const QByteArray& line : wire.split('\n'))
            for (char c : line)
                QVERIFY2(static_cast<unsigned char>(c) < 0x80, line.constData());
        QVERIFY2(wire.contains("Subject: =?UTF-8?") || wire.contains("Subject: =?utf-8?"), wire.left(600).constData());
        // The two plain names appear as they are, while the Cyrillic one needs the encoded
        // filename*= form, so that form marks the third part. indexOf gives -1 for a missing name,
        // which the b > 0 check and the chain of comparisons catch.
        const qsizetype b = wire.indexOf("filename=b.txt"), a = wire.indexOf("filename=a.png"),
                        report = wire.indexOf("filename*=");
        QVERIFY(b > 0 && a > b && report > a);
        // Searching backwards from the file name finds the nearest headers before it. For b.txt
        // the attachment disposition must come after the nearest Content-Type, so it belongs to
        // the same part; for a.png the inline disposition must lie after b.txt's name, so it
        // cannot be that of the earlier part.
        QVERIFY(wire.lastIndexOf("Content-Disposition: attachment", b) > wire.lastIndexOf("Content-Type:", b));
        QVERIFY(wire.lastIndexOf("Content-Disposition: inline", a) > b);
        QCOMPARE(wire.toLower().count("content-id:"), 1);
        MailMessage back;
        back.parseWhole(wire);
        QCOMPARE(back.subject(), f.subject);
        QStringList names;
        for (const Attachment& at : back.attachments())
            names << at.fileName;
        QCOMPARE(names, (QStringList{QStringLiteral("b.txt"), QStringLiteral("a.png"), QStringLiteral("звіт.txt")}));
    }
};

// Creates only a QCoreApplication, so these tests need no display; a widget used in them would
// fail.
QTEST_GUILESS_MAIN(TestReplyForward)
#include "test_replyforward.moc"
