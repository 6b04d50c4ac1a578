// Names of a message's parts: from the Content-ID or the type when none is
// given, and one of its own for each part.
#include "MimeTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using mimetest::crlf;
using testutil::readFile;

// Builds a message from a row of part headers, parses it and compares the attachment names in
// order, then stores the same message and finds the parts on disk by those names. Qt Test runs the
// _data slot first, and QFETCH takes its columns out by name. The two lists of a row run in
// parallel: the header at index i gives the name at index i and the body "content i".
class TestPartNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Within one message every part has a file name of its own.
    void partNamesAreDistinct_data()
    {
        QTest::addColumn<QList<QByteArray>>("partHeaders");
        QTest::addColumn<QStringList>("names");
        // The ID loses what follows the @. image001.png already ends in an extension and stays,
        // while part1.06090408.01060107 gets .jpg from image/jpeg: its last dot does not start an
        // extension.
        QTest::newRow("named from the Content-ID")
            << QList<QByteArray>{"Content-Type: image/png\nContent-ID: <image001.png@01D9A1B2.C3D4E5F0>",
                                 "Content-Type: image/jpeg\nContent-ID: <part1.06090408.01060107@example.org>",
                                 "Content-Type: image/gif\nContent-ID: <logo>"}
            << QStringList{"image001.png", "part1.06090408.01060107.jpg", "logo.gif"};
        QTest::newRow("named from the type")
            << QList<QByteArray>{"Content-Type: application/pdf", "Content-Type: application/pdf",
                                 "Content-Type: application/pdf\nContent-Disposition: attachment"}
            << QStringList{"attachment.pdf", "attachment (2).pdf", "attachment (3).pdf"};
        // Names are compared without case but keep their own: REPORT.txt meets report.txt and
        // becomes REPORT (2).txt. That takes the 2 from the third part, which goes on to 3, and
        // the fourth, named report (2).txt from the start, gets a number of its own.
        QTest::newRow("repeated file names")
            << QList<QByteArray>{"Content-Type: text/plain; name=report.txt\nContent-Disposition: attachment; filename=report.txt",
                                 "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=REPORT.txt",
                                 "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=report.txt",
                                 "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"report (2).txt\""}
            << QStringList{"report.txt", "REPORT (2).txt", "report (3).txt", "report (2) (2).txt"};
        // %2 and %3 are place markers to QString::arg, so a name put in that way before the number
        // would be changed.
        QTest::newRow("a name holding %2 and %3")
            << QList<QByteArray>{"Content-Type: text/plain\nContent-Disposition: attachment; filename=\"r%2%3.txt\"",
                                 "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"r%2%3.txt\""}
            << QStringList{"r%2%3.txt", "r%2%3 (2).txt"};
    }
    void partNamesAreDistinct()
    {
        QFETCH(QList<QByteArray>, partHeaders);
        QFETCH(QStringList, names);
        // The first part is plain text without a name, so it is no attachment and has no entry in
        // names.
        QByteArray message = "From: a@example.org\nMessage-ID: <names@example.org>\nMIME-Version: 1.0\n"
                             "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nText.\n";
        for (qsizetype i = 0; i < partHeaders.size(); ++i)
            message += "--B\n" + partHeaders[i] + "\n\ncontent " + QByteArray::number(i) + "\n";
        message += "--B--\n";
        MailMessage m;
        m.parseWhole(crlf(message));
        QStringList got;
        for (const Attachment& a : m.attachments())
            got << a.fileName;
        QCOMPARE(got, names);

        // Stored, each part is a file of its own with its own content.
        QTemporaryDir dir;
        QString name, error;
        QVERIFY2(StoreMessage(m, dir.path() + '/', 100, &name, &error), qPrintable(error));
        // Two parts stored under one name would share a file, and one of these comparisons would
        // find the other's content. trimmed() leaves line ends at the edges out of it.
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(readFile(dir.path() + '/' + name + ".attach." + names[i]).trimmed(), "content " + QByteArray::number(i));
    }
};

QTEST_GUILESS_MAIN(TestPartNames)
#include "test_partnames.moc"
