// A message with a 200 MB attachment stored and exported by mirelo-cli in
// bounded memory, the attachment coming back byte for byte.
#include "CliTestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 200 << 20 is 209,715,200 bytes, a multiple of 4, which the filling by 32-bit words below relies
// on. In base64 with line ends the message comes to about 287 MB.
constexpr qint64 kAttachmentBytes = 200LL << 20;
// Peak resident memory each run may reach: far under the attachment (holding
// it once would pass it) and a margin over what the runs need.
constexpr long kMaxPeakKb = 100 * 1024;

// code stays -1 when the program could not be forked or waited for, or was ended by a signal, so a
// comparison with 0 fails in each case.
struct ChildRun {
    int code = -1;
    long peakKb = 0; // ru_maxrss of the child
};

// Runs mirelo-cli as a child of its own, so its peak memory is its own.
ChildRun runChild(const QStringList& args)
{
    // The argv pointers point into these byte arrays, so the list has to outlive the fork and stay
    // unchanged once they are taken.
    QList<QByteArray> owned{QFile::encodeName(clitest::program())};
    for (const QString& a : args)
        owned << a.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // Only the child comes in here. If execv fails, _exit ends it with 127 without running the
    // exit handlers or flushing the buffers copied from the test process.
    if (pid == 0) {
        ::unsetenv("MIRELO_PROFILE");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ChildRun r;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child; RUSAGE_CHILDREN would give the largest of all
    // children waited for so far. A failed fork (pid -1) skips the wait.
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKb = usage.ru_maxrss;
    }
    return r;
}

} // namespace

class TestBigMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storeAndExportInBoundedMemory()
    {
        // Beside the build, not in /tmp: a RAM disk there would hold the files in memory.
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bigmessage-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("big.eml"));
        QCryptographicHash original(QCryptographicHash::Sha256);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("From: Sender <sender@example.org>\r\nTo: to@example.org\r\nSubject: Scans\r\n"
                    "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <big.1@example.org>\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n\r\nThe scans.\r\n--b1\r\n"
                    "Content-Type: application/octet-stream\r\n"
                    "Content-Disposition: attachment; filename=\"scans.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n");
            QRandomGenerator random(27);
            // 57 bytes make 76 base64 characters, so a full chunk of 233,472 bytes encodes to 4096
            // whole lines without padding, and the chunks join into one valid base64 text. Working
            // by the chunk also keeps this process small: on Linux a forked child's ru_maxrss
            // counts what it had resident before the exec.
            QByteArray chunk(57 * 4096, Qt::Uninitialized);
            for (qint64 left = kAttachmentBytes; left > 0; left -= chunk.size()) {
                // The last chunk is shorter: after 898 full ones 57,344 bytes are left, still
                // whole 32-bit words, and only its encoding ends in padding.
                chunk.resize(qMin<qint64>(left, 57 * 4096));
                random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
                original.addData(chunk);
                const QByteArray encoded = chunk.toBase64();
                for (qsizetype at = 0; at < encoded.size(); at += 76)
                    f.write(encoded.mid(at, 76) + "\r\n");
            }
            f.write("--b1--\r\n");
            // Buffered data reaches the file here, so a full disk fails the test now and not as a
            // wrong hash later.
            QVERIFY(f.flush());
        }
        const QString profile = dir.filePath(QStringLiteral("profile"));
        QCOMPARE(clitest::run({"--profile", profile, "account-add", "Box"}).code, 0);

        const ChildRun store = runChild({"--profile", profile, "store", "Box", "Inbox", source});
        QCOMPARE(store.code, 0);
        QVERIFY2(store.peakKb <= kMaxPeakKb, qPrintable(QStringLiteral("store peaked at %1 KB").arg(store.peakKb)));
        // With the source gone, the export can draw only on what the profile holds.
        QFile::remove(source);
        const QString stored = profile + QStringLiteral("/Mail/Box/Inbox/big.1@example.org.attach.scans.bin");
        {
            QFile f(stored);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QVERIFY(hash.addData(&f));
            QCOMPARE(hash.result().toHex(), original.result().toHex());
        }

        const QString exported = dir.filePath(QStringLiteral("export.eml"));
        const ChildRun exportRun = runChild({"--profile", profile, "export", "Box", "Inbox", "big.1@example.org", exported});
        QCOMPARE(exportRun.code, 0);
        QVERIFY2(exportRun.peakKb <= kMaxPeakKb, qPrintable(QStringLiteral("export peaked at %1 KB").arg(exportRun.peakKb)));
        QFile::remove(stored);

        // The exported part read back by the line, not by our parser.
        QFile f(exported);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // inPart is set by the header naming the file, inContent by the first empty line after it,
        // where the part's headers end.
        bool inPart = false, inContent = false;
        QByteArray pending;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (inContent) {
                // A hyphen is not in the base64 alphabet used here, so such a line can only be the
                // boundary.
                if (line.startsWith("--"))
                    break;
                pending += line;
                // Base64 decodes in groups of four characters. Lines of another length may split a
                // group: of 78 pending characters 76 are decoded and 2 wait for the next line.
                const qsizetype whole = pending.size() / 4 * 4;
                hash.addData(QByteArray::fromBase64(pending.first(whole)));
                pending.remove(0, whole);
            } else if (line.contains("filename=scans.bin") || line.contains("filename=\"scans.bin\"")) {
                inPart = true;
            } else if (inPart && line.isEmpty()) {
                inContent = true;
            }
        }
        QVERIFY(inContent);
        // Characters left over would mean the base64 text was cut inside a group.
        QVERIFY(pending.isEmpty());
        QCOMPARE(hash.result().toHex(), original.result().toHex());
    }
};

QTEST_GUILESS_MAIN(TestBigMessage)
#include "test_bigmessage.moc"
