// bench/store: stores N generated messages and lists the folder, beside the time it
// takes just to read the same header files' bytes. Usage: bench_store [N]
//
// bench_store --messages MAILDIR [ROUNDS]: the receive run's work without its
// connection: parses the maildir's messages (as POP3 delivers them, CRLF lines),
// then parses and stores them into an empty folder; the best of ROUNDS of each.
#include "mime/MailMessage.h"
#include "store/FolderListing.h"
#include "store/MessageStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace mirelo;

namespace {
// Parses and stores each message into folder, as a receive run does.
bool storeAll(const QList<QByteArray>& messages, const QString& folder)
{
    for (const QByteArray& bytes : messages) {
        MailMessage m;
        m.parseWhole(bytes);
        QString error;
        if (!StoreMessage(m, folder, bytes.size(), nullptr, &error)) {
            std::fprintf(stderr, "store failed: %s\n", qPrintable(error));
            return false;
        }
    }
    return true;
}

// Every message file of a maildir's new/ and cur/, in name order.
QList<QByteArray> maildirMessages(const QString& maildir)
{
    QList<QByteArray> out;
    for (const char* sub : {"new", "cur"}) {
        const QDir d(maildir + u'/' + QLatin1String(sub));
        for (const QString& f : d.entryList(QDir::Files, QDir::Name)) {
            QFile file(d.filePath(f));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray bytes = file.readAll();
            bytes.replace("\r\n", "\n");
            bytes.replace("\n", "\r\n");
            out.append(bytes);
        }
    }
    return out;
}

int offline(const QString& maildir, int rounds)
{
    const QList<QByteArray> messages = maildirMessages(maildir);
    if (messages.isEmpty()) {
        std::fprintf(stderr, "no messages in %s\n", qPrintable(maildir));
        return 1;
    }
    double parseBest = 1e9, storeBest = 1e9;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        for (const QByteArray& bytes : messages) {
            MailMessage m;
            m.parseWhole(bytes);
        }
        parseBest = qMin(parseBest, t.nsecsElapsed() / 1e9);

        QTemporaryDir tmp;
        const QString folder = tmp.path() + "/Inbox/";
        QDir().mkpath(folder);
        t.restart();
        if (!storeAll(messages, folder))
            return 1;
        storeBest = qMin(storeBest, t.nsecsElapsed() / 1e9);
    }
    std::printf("messages           : %lld\n", static_cast<long long>(messages.size()));
    std::printf("parse              : %.3f s\n", parseBest);
    std::printf("parse and store    : %.3f s\n", storeBest);
    return 0;
}

QByteArray generated(int i)
{
    QByteArray m;
    m += "From: Sender " + QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97) + "@example.org>\r\n";
    m += "To: Ann Lee <ann@example.org>, bob@example.org\r\n";
    m += "Subject: =?UTF-8?B?" + QStringLiteral("Звіт номер %1").arg(i).toUtf8().toBase64() + "?=\r\n";
    m += "Date: Tue, 15 Dec 2026 " + QByteArray::number(10 + i % 10) + ":" + QByteArray::number(10 + i % 50) + ":00 +0200\r\n";
    m += "Message-ID: <bench." + QByteArray::number(i) + "@example.org>\r\n";
    m += "Received: from relay.example.org by mx.example.org; Tue, 15 Dec 2026 10:00:00 +0200\r\n";
    m += "X-Mailer: Bench\r\nMIME-Version: 1.0\r\n";
    if (i % 3 == 0) {
        m += "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
        m += QByteArray("Hello, this is message body text.\r\n").repeated(20);
        m += "--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"data.bin\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n";
        m += QByteArray(3000, char(i)).toBase64() + "\r\n--B--\r\n";
    } else {
        m += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
        m += QByteArray("Hello, this is message body text.\r\n").repeated(40);
    }
    return m;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--messages")
        return offline(QString::fromLocal8Bit(argv[2]), argc > 3 ? QByteArray(argv[3]).toInt() : 3);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/Inbox/";
    QDir().mkpath(folder);

    QList<QByteArray> messages;
    for (int i = 0; i < n; ++i)
        messages.append(generated(i));

    QElapsedTimer t;
    t.start();
    if (!storeAll(messages, folder))
        return 1;
    const double storeSec = t.nsecsElapsed() / 1e9;

    // Listing twice, and the raw read twice, each second run counted: both from a warm cache.
    ListFolder(folder);
    t.restart();
    const auto rows = ListFolder(folder);
    const double listSec = t.nsecsElapsed() / 1e9;

    const QStringList names = MessageNames(folder);
    qint64 bytesRead = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            t.restart();
        bytesRead = 0;
        for (const QString& name : names) {
            QFile f(folder + name + ".msg");
            if (f.open(QIODevice::ReadOnly))
                bytesRead += f.readAll().size();
        }
    }
    const double rawSec = t.nsecsElapsed() / 1e9;
    if (static_cast<int>(rows.size()) != n) {
        std::fprintf(stderr, "listed %zu of %d messages\n", rows.size(), n);
        return 1;
    }
    std::printf("messages           : %d (header files %.1f MB)\n", n, bytesRead / 1e6);
    std::printf("store              : %.2f s, %.0f messages/s\n", storeSec, n / storeSec);
    std::printf("list               : %.3f s, %.0f messages/s\n", listSec, n / listSec);
    std::printf("raw header read    : %.3f s\n", rawSec);
    std::printf("list / raw read    : %.2fx  (aim: within 4x)\n", listSec / rawSec);

    // One message whose header block is 10 MB: listing its folder against reading the file.
    const QString big = tmp.path() + "/Big/";
    QDir().mkpath(big);
    QByteArray header = "From: Big <big@example.org>\r\nSubject: =?UTF-8?B?" + QStringLiteral("Великий").toUtf8().toBase64()
        + "?=\r\nMessage-ID: <big@example.org>\r\nTo: ann@example.org\r\n";
    for (int i = 0; header.size() < 10'000'000; ++i)
        header += "Received: from relay" + QByteArray::number(i) + ".example.org by mx.example.org;\r\n"
                  "\tTue, 15 Dec 2026 10:00:00 +0200\r\n";
    header += "Size: 10000000\r\nAttach: 0\r\nUnread: 1\r\n\r\n";
    {
        QFile f(big + "big@example.org.msg");
        if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size()) {
            std::fprintf(stderr, "cannot write the large header file\n");
            return 1;
        }
    }
    // The best of nine of each, the file in the page cache: one file's read is
    // short enough for any hiccup to count.
    double bigList = 1e9, bigRaw = 1e9;
    for (int pass = 0; pass < 9; ++pass) {
        t.restart();
        const auto bigRows = ListFolder(big);
        bigList = qMin(bigList, t.nsecsElapsed() / 1e9);
        if (bigRows.size() != 1) {
            std::fprintf(stderr, "the large header file did not list\n");
            return 1;
        }
        // The raw read as the listing reads: the same piece size through one buffer.
        t.restart();
        QFile f(big + "big@example.org.msg");
        bytesRead = 0;
        if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            QByteArray piece(MailMessage::kHeaderReadPiece, Qt::Uninitialized);
            for (qint64 got; (got = f.read(piece.data(), piece.size())) > 0;)
                bytesRead += got;
        }
        bigRaw = qMin(bigRaw, t.nsecsElapsed() / 1e9);
        if (bytesRead != header.size()) {
            std::fprintf(stderr, "the raw read did not read the large header file\n");
            return 1;
        }
    }
    std::printf("10 MB header block : list %.4f s, raw read %.4f s\n", bigList, bigRaw);
    std::printf("list / raw read    : %.2fx  (aim: within 4x)\n", bigList / bigRaw);
    return 0;
}
