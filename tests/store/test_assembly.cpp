// A stored message assembled again for sending, saving or showing.
#include "StoreTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"

#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace storetest;
using testutil::fixture;
using testutil::readFile;
using testutil::writeFile;

// Puts message files into a temporary profile, lets AssembleStoredMessage rebuild a MailMessage
// from them, and checks the rebuilt object, the bytes it serializes to, or both. Except for the
// export test, which goes through StoreMessage first, the cases write the files by hand: one stem
// names the header (.msg), the bodies (.body.htm, .body.txt) and the attachments (.attach.NAME).
// Each _data function fills the rows for the test of the same name. Serialized bytes are mostly
// parsed again, so that what a recipient would read is tested and not only the object in memory.
class TestAssembly : public StoreFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and each data row. Replacing the old QTemporaryDir
    // deletes its directory, so no row sees the files of an earlier one.
    void init() { makeProfile(); }

    // Every fixture stored and exported reads the same to Python's email package.
    void exportRoundTripThroughPython_data()
    {
        QTest::addColumn<QString>("file");
        // MIRELO_SOURCE_DIR has to name the source tree; both the fixtures and the Python script
        // are found through it.
        const QDir data(qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/");
        // Mail as mailers write it; inputs found by fuzzing are not all mail Python reads.
        for (const QString& f : data.entryList({"*.eml"}, QDir::Files, QDir::Name))
            if (!f.startsWith(QLatin1String("fuzz-")))
                QTest::newRow(qPrintable(f)) << f;
    }
    // StoreMessage hands back the stem it chose in name, and assembly needs that stem to find the
    // files again. The script then compares the original fixture with the export; exit code 0
    // means they agree.
    void exportRoundTripThroughPython()
    {
        QFETCH(QString, file);
        MailMessage m;
        QVERIFY(m.loadWhole(fixture(file)));
        QString name, error;
        QVERIFY2(StoreMessage(m, folder("Inbox"), 1, &name, &error), qPrintable(error));
        MailMessage out;
        QVERIFY2(AssembleStoredMessage(out, folder("Inbox"), name, AssemblyPurpose::SaveOrShow, &error), qPrintable(error));
        const QString exported = m_tmp->filePath("exported.eml");
        writeFile(exported, out.toBytes());
        QProcess py;
        // Merging stderr into stdout puts a Python traceback into the failure text read below.
        py.setProcessChannelMode(QProcess::MergedChannels);
        py.start("python3", {qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/store/compare_export.py", fixture(file), exported});
        // False when python3 cannot be started or runs longer than 30 seconds, so the exit code is
        // read only after a finished run.
        QVERIFY(py.waitForFinished(30000));
        QVERIFY2(py.exitCode() == 0, py.readAll().constData());
    }

    // Size, Attach and Unread are bookkeeping fields of the stored header; the purpose decides
    // which of them get into the output. Sending from Later drops only Unread, sending selected
    // mail keeps all three, and saving or showing drops them all.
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
        // The header has a Bcc but no Date and no content type, so the checks below can tell what
        // assembly removes and what it adds.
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
        // Searching the raw bytes catches the hidden address anywhere in the output, not just in a
        // Bcc field.
        QVERIFY(!bytes.contains("hidden@z"));
        // The leading line break ties the match to the start of a header line. The stored header
        // has no Date, so this one was added on the way out.
        QVERIFY(bytes.contains("\r\nDate: "));
        // One attachment part: file name N, an attachment (the page does not show it), no id; two text parts.
        QCOMPARE(out.textParts().size(), 2);
        // HTML comes first in the rebuilt object's text parts, whatever order a mail program would
        // expect in the serialized form.
        QCOMPARE(out.textParts().front().mimeType, QStringLiteral("text/html"));
        QCOMPARE(back.attachments().size(), 1);
        QCOMPARE(back.attachments().front().fileName, QStringLiteral("N"));
        QCOMPARE(back.attachments().front().contentId, QString());
        QCOMPARE(back.attachments().front().data, QByteArray("data"));
        QVERIFY(bytes.contains("Content-Disposition: attachment; filename=N"));
    }

    // A count of 0 text parts means the text, if there is one, sits in body() and not in a part
    // list. Only HTML with an attachment gives two parts here: the markup and the added empty
    // plain one.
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
        // The equals signs, quotes and non-ASCII letters make the transfer encoding do real work:
        // a plain copy of the markup would fail the =3D check below.
        const QString html = QStringLiteral("<p style=\"a:b\">x=1 and ünï</p>");
        writeFile(d + "q.msg", "From: a@x\r\nSubject: q\r\nMessage-ID: <q>\r\n\r\n");
        if (files.contains("htm"))
            writeFile(d + "q.body.htm", html.toUtf8() + "\r\n");
        if (files.contains("txt"))
            writeFile(d + "q.body.txt", "plain text\r\n");
        // The length is given because the first byte is zero; without it the literal would be read
        // as an empty string. The attachment's name is all that follows "q.attach.", dots
        // included.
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
            // The file ends in a line break that html lacks, so normalized() strips trailing
            // breaks before comparing.
            QCOMPARE(normalized(bodyOfType(back, "text/html")), html); // decodes to the stored markup
            QVERIFY(bytes.contains("style=3D\"a:b\""));
        }
        // Parsed again, the plain text may be in body() or, in a multipart message, in a text
        // part; either place is accepted.
        if (files.contains("txt"))
            QCOMPARE(normalized(back.body().isEmpty() ? bodyOfType(back, "text/plain") : back.body()), QStringLiteral("plain text"));
        // value(0) yields an empty attachment when the list is empty, so a lost attachment fails
        // the comparison instead of reading past the end.
        if (files.contains("att"))
            QCOMPARE(back.attachments().value(0).data, QByteArray("\x00\xff", 2));
        if (files.isEmpty())
            QCOMPARE(normalized(back.body()), QString());
    }

    // With no header file for the stem, assembly returns false and the error names the file it
    // looked for.
    void assemblyOfAMissingMessageFails()
    {
        MailMessage out;
        QString error;
        QVERIFY(!AssembleStoredMessage(out, folder("Inbox"), "nope", AssemblyPurpose::SaveOrShow, &error));
        QVERIFY(error.contains("nope.msg"));
    }
};

// A QCoreApplication is enough, so the test runs without a display. The moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAssembly)
#include "test_assembly.moc"
