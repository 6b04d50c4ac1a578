// A message as it goes out: attached messages and Content-IDs, and attachments
// that read back with their bytes whatever they were read with.
#include "TestUtil.h"
#include "mime/MailMessage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::fixture;

// The bytes with the random boundaries the library draws named by their order.
static QByteArray sameBoundaries(QByteArray bytes)
{
    int n = 0;
    for (qsizetype at = bytes.indexOf("boundary=\""); at >= 0; at = bytes.indexOf("boundary=\"", at + 1)) {
        const qsizetype start = at + 10;
        const QByteArray b = bytes.mid(start, bytes.indexOf('"', start) - start);
        bytes.replace(b, "boundary-" + QByteArray::number(++n));
    }
    return bytes;
}

class TestOutgoingMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outgoingAttachedMessageAndContentIds()
    {
        MailMessage m;
        m.setFrom({"", "a@example.org"});
        m.textParts().append(TextPart{"text/html", "<img src=\"cid:звіт.png\"><img src='cid:plain.png'>"});
        Attachment inner;
        inner.fileName = "forwarded.eml";
        inner.contentType = "message/rfc822";
        inner.data = "From: b@example.org\nSubject: Привіт\n\nТекст\n";
        Attachment picture;
        picture.fileName = picture.contentId = "звіт.png";
        picture.contentType = "image/png";
        picture.data = "PNG";
        Attachment plain;
        plain.fileName = plain.contentId = "plain.png";
        plain.contentType = "image/png";
        plain.data = "PNG2";
        m.attachments() << inner << picture << plain;
        const QByteArray out = m.toBytes();

        // The attached message as it is, 8bit, its lines CR LF.
        const qsizetype at = out.indexOf("Content-Type: message/rfc822");
        QVERIFY(at > 0);
        const QByteArray part = out.mid(at, out.indexOf("\r\n--", at) - at);
        QVERIFY2(part.contains("Content-Transfer-Encoding: 8bit"), part.constData());
        QVERIFY(part.contains("\r\n\r\nFrom: b@example.org\r\nSubject: " + QStringLiteral("Привіт").toUtf8() + "\r\n"));

        // Every header line ASCII; the HTML names the pictures by their outgoing ids.
        MailMessage back;
        back.parseWhole(out);
        QCOMPARE(back.attachments().size(), 3);
        QCOMPARE(back.attachments()[0].data.replace("\r\n", "\n"), inner.data);
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("Content-ID"))
                for (char c : line)
                    QVERIFY2(static_cast<unsigned char>(c) < 0x80, line.constData());
        const QString id = back.attachments()[1].contentId;
        QCOMPARE(back.attachments()[1].fileName, QStringLiteral("звіт.png"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(back.attachments()[2].contentId, QStringLiteral("plain.png"));
        QString html;
        for (const TextPart& t : back.textParts())
            if (t.mimeType == "text/html")
                html = t.text;
        QVERIFY2(html.contains("cid:" + id + "\""), qPrintable(html));
        QVERIFY(html.contains("cid:plain.png'"));
    }

    // A message written out and read again keeps every attachment's bytes in
    // order, whatever its header held (found by fuzzing the whole-message reader).
    void writtenAndReadAgainKeepsAttachments_data()
    {
        QTest::addColumn<QString>("file");
        const QDir data(qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/tests/data/");
        for (const QString& f : data.entryList({"*.eml"}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(f)) << f;
    }
    void writtenAndReadAgainKeepsAttachments()
    {
        QFETCH(QString, file);
        MailMessage m;
        QVERIFY(m.loadWhole(fixture(file)));
        MailMessage again;
        again.parseWhole(m.toBytes());
        QCOMPARE(again.attachments().size(), m.attachments().size());
        for (qsizetype i = 0; i < m.attachments().size(); ++i) {
            QByteArray before = m.attachments().at(i).data, after = again.attachments().at(i).data;
            if (m.attachments().at(i).contentType == QLatin1String("message/rfc822")) {
                // Written as lines, an attached message without a body comes back with
                // the empty line that ends its header: the same message.
                while (before.endsWith('\n') || before.endsWith('\r'))
                    before.chop(1);
                while (after.endsWith('\n') || after.endsWith('\r'))
                    after.chop(1);
            }
            QCOMPARE(after, before);
        }
    }

    // Whatever type a part was read with, it goes out as a file that reads back
    // with its bytes.
    void attachmentsOfAnyTypeGoOutAsFiles_data()
    {
        QTest::addColumn<QString>("type");
        for (const char* t : {"application/pdf", "multipart/mixed", "Multipart/related", "multipart/mixed\u0442",
                              "message/partial", "message/external-body", "message/news", "text/plain; x", "image/",
                              "/png", "", "bogus"})
            QTest::newRow(t[0] ? t : "(none)") << QString::fromUtf8(t);
    }
    void attachmentsOfAnyTypeGoOutAsFiles()
    {
        QFETCH(QString, type);
        MailMessage m;
        m.setFrom({"", "a@example.org"});
        m.setBody("Hello");
        const QByteArray bytes = "--b\r\nContent-Type: text/plain\r\n\r\nnot a part\r\n--b--\r\n";
        m.attachments().append({"part.bin", bytes, type, {}});
        MailMessage again;
        again.parseWhole(m.toBytes());
        QCOMPARE(again.attachments().size(), 1);
        QCOMPARE(again.attachments().at(0).data, bytes);
        QCOMPARE(again.attachments().at(0).fileName, QStringLiteral("part.bin"));
    }

    // Attachments that refer to files go out as the very bytes they give held in
    // memory, written to a file piece by piece as toBytes gives them whole.
    // An attachment file is encoded as it is read, in pieces of whole lines:
    // every size around a line and a piece writes what the bytes in memory do.
    void attachmentFileOfAnySizeWritesAsInMemory()
    {
        QTemporaryDir dir(QDir::currentPath() + "/outgoing-XXXXXX");
        constexpr qsizetype piece = 57 * 16384;
        QByteArray bytes(2 * piece + 100, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(56), qsizetype(57),
                                     qsizetype(58), piece - 1, piece, piece + 1, 2 * piece + 100}) {
            MailMessage held;
            QVERIFY(held.loadWhole(fixture("plain-utf8-encoded-subject.eml")));
            Attachment inMemory;
            inMemory.fileName = QStringLiteral("data.bin");
            inMemory.contentType = QStringLiteral("application/octet-stream");
            inMemory.data = bytes.first(size);
            held.attachments().append(inMemory);
            MailMessage fromFile = held;
            const QString path = dir.filePath(QString::number(size));
            testutil::writeFile(path, inMemory.data);
            Attachment f = Attachment::FromFile(path);
            f.fileName = inMemory.fileName;
            f.contentType = inMemory.contentType;
            fromFile.attachments().last() = f;
            bool ok = false;
            QVERIFY2(sameBoundaries(fromFile.toBytes(&ok)) == sameBoundaries(held.toBytes()), qPrintable(QString::number(size)));
            QVERIFY(ok);
        }
    }

    void attachmentsFromFilesWriteTheSameBytes_data() { writtenAndReadAgainKeepsAttachments_data(); }
    void attachmentsFromFilesWriteTheSameBytes()
    {
        QFETCH(QString, file);
        QTemporaryDir dir(QDir::currentPath() + "/outgoing-XXXXXX");
        MailMessage held;
        QVERIFY(held.loadWhole(fixture(file)));
        if (!held.date().isValid())
            held.setDate(QDateTime(QDate(2025, 12, 1), QTime(10, 0)));
        MailMessage fromFiles = held;
        for (qsizetype i = 0; i < fromFiles.attachments().size(); ++i) {
            Attachment& a = fromFiles.attachments()[i];
            const QString path = dir.filePath(QString::number(i));
            testutil::writeFile(path, a.data);
            Attachment f = Attachment::FromFile(path);
            f.fileName = a.fileName;
            f.contentType = a.contentType;
            f.contentId = a.contentId;
            a = f;
        }
        const QByteArray expected = sameBoundaries(held.toBytes());
        bool ok = false;
        QCOMPARE(sameBoundaries(fromFiles.toBytes(&ok)), expected);
        QVERIFY(ok);
        QFile out(dir.filePath("out.eml"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(fromFiles.writeTo(&out));
        out.close();
        QCOMPARE(sameBoundaries(testutil::readFile(out.fileName())), expected);
        // An attachment file gone: a failure naming it, never a message without it.
        if (!fromFiles.attachments().isEmpty()) {
            QVERIFY(QFile::remove(dir.filePath("0")));
            QString error;
            QVERIFY(fromFiles.toBytes(&ok, &error).isEmpty());
            QVERIFY(!ok);
            QVERIFY2(error.contains(dir.filePath("0")), qPrintable(error));
            QVERIFY(!fromFiles.saveWhole(dir.filePath("saved.eml"), &error));
            QVERIFY2(error.contains(dir.filePath("0")), qPrintable(error));
            QVERIFY(!QFile::exists(dir.filePath("saved.eml")));
        }
    }
};

QTEST_GUILESS_MAIN(TestOutgoingMessage)
#include "test_outgoingmessage.moc"
