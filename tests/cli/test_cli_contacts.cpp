// mirelo-cli contacts, contacts-import and contacts-export on a real profile.
#include "CliTestUtil.h"
#include "TestUtil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using testutil::readFile;
using testutil::writeFile;

// Drives the three contact commands against contacts.list, the file in which a profile keeps its
// contacts. The vCard files lie beside the profile, not in it, so clearing the profile leaves them
// alone.
class TestCliContacts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    using Result = clitest::Result;
    Result run(const QStringList& args) const { return clitest::run(QStringList{"--profile", profile()} + args); }
    QString profile() const { return m_tmp.filePath("profile"); }

private Q_SLOTS:
    // Qt Test calls this before every test function, so each begins with an empty profile that
    // does exist and can be written to directly.
    void init()
    {
        QDir(profile()).removeRecursively();
        QDir().mkpath(profile());
    }

    // One contact a line, the seven fields tab-separated, sorted by name; a
    // tab inside a field cannot split it.
    void listing()
    {
        // Covers three awkward rows: names out of order, a tab inside the last field, and a line
        // with no separators. That last one is still listed, as seven empty fields, and sorts
        // first because its name is empty.
        writeFile(profile() + "/contacts.list",
                  "Zed;z@example.org;;;;;;\r\nAnn;ann@example.org;web;1.2.1990;Kyiv;+380;tab\there;\r\nno separators\r\n");
        const Result r = run({"contacts"});
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out),
                 QStringLiteral("\t\t\t\t\t\t\nAnn\tann@example.org\tweb\t1.2.1990\tKyiv\t+380\ttab here\nZed\tz@example.org\t\t\t\t\t\n"));
    }

    void importThenExport()
    {
        writeFile(profile() + "/contacts.list", "Ann;ann@example.org;;;;;;\r\n");
        const QString in = m_tmp.filePath("in.vcf");
        // Ann is already in the list and Олена is not, hence 2 read and 1 added below.
        writeFile(in, QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n"
                                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Олена Коваль\r\nEMAIL:olena@example.org\r\n"
                                     "NOTE:a\\; b\r\nEND:VCARD\r\n")
                          .toUtf8());
        Result r = run({"contacts-import", in});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains("2 contact(s) read, 1 added"), r.err.constData());
        // The note a\; b is unescaped to "a; b". A semicolon separates fields in contacts.list, so
        // it is stored as a comma.
        QCOMPARE(QString::fromUtf8(readFile(profile() + "/contacts.list")),
                 QStringLiteral("Ann;ann@example.org;;;;;;\r\nОлена Коваль;olena@example.org;;;;;a, b;\r\n"));
        const QString out = m_tmp.filePath("out.vcf");
        r = run({"contacts-export", out});
        QCOMPARE(r.code, 0);
        const QString written = QString::fromUtf8(readFile(out));
        // Exported as 3.0 even though one of the cards was imported from 4.0.
        QVERIFY(written.contains("VERSION:3.0"));
        QVERIFY(written.contains(QStringLiteral("FN:Олена Коваль\r\n")));
        QCOMPARE(written.count("BEGIN:VCARD"), 2);
    }

    void importFailuresAreReported()
    {
        Result r = run({"contacts-import", m_tmp.filePath("missing.vcf")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("missing.vcf"));
        // A failed import must not leave an empty list behind.
        QVERIFY(!QFile::exists(profile() + "/contacts.list"));
        // The parent directory does not exist, so the file cannot be created.
        r = run({"contacts-export", m_tmp.filePath("no folder/out.vcf")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("out.vcf"));
    }

    // The window writes its rows over contacts.list at exit: an import would be lost.
    void importWaitsForTheWindow()
    {
        const int fd = ::open(QFile::encodeName(profile() + "/mirelo.lock").constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        const QByteArray text = QByteArray::number(::getpid()) + "\nmirelo\n";
        QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
        const QString in = m_tmp.filePath("one.vcf");
        writeFile(in, "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
        QCOMPARE(run({"contacts-import", in}).code, 3);
        // Reading stays possible while the lock is held; only the import is turned away with 3.
        QCOMPARE(run({"contacts"}).code, 0);
        ::close(fd);
        QVERIFY(!QFile::exists(profile() + "/contacts.list"));
    }
};

QTEST_GUILESS_MAIN(TestCliContacts)
#include "test_cli_contacts.moc"
