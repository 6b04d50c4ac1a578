// A message with one 200 MB attachment through mirelo-cli store, export, send
// (to the test's aiosmtpd) and fetch (from its Dovecot), as child processes: what
// comes out is what went in, byte for byte, and each program's peak memory
// (ru_maxrss by wait4) stays bounded. No timing here: the figures belong to bench/.
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "net/TestServers.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace nettest;

namespace {

constexpr qint64 kMB = 1024 * 1024;
constexpr qint64 kAttachmentSize = 200 * kMB;
const QString kPassword = QStringLiteral("Big-mail-7");

// Bytes that do not compress, the same every run.
QByteArray attachmentBytes()
{
    QByteArray data(kAttachmentSize, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    auto* p = reinterpret_cast<quint64*>(data.data());
    for (qint64 i = 0; i < kAttachmentSize / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        p[i] = x;
    }
    return data;
}

// The message as a mail server holds it (LF line ends), its attachment in base64 lines of 76.
QByteArray messageWith(const QByteArray& attachment)
{
    QByteArray m = "From: Ann <ann@example.org>\nTo: Bob <bob@example.org>\nSubject: the scans\n"
                   "Message-ID: <scans@example.org>\nDate: Tue, 15 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed; boundary=\"cut-here\"\n\n--cut-here\n"
                   "Content-Type: text/plain; charset=utf-8\n\nThe scans, as promised.\n--cut-here\n"
                   "Content-Type: application/octet-stream; name=\"scans.bin\"\n"
                   "Content-Transfer-Encoding: base64\n"
                   "Content-Disposition: attachment; filename=\"scans.bin\"\n\n";
    m.reserve(m.size() + attachment.size() / 57 * 78 + 256);
    for (qint64 pos = 0; pos < attachment.size(); pos += 57)
        m += attachment.mid(pos, 57).toBase64() + '\n';
    m += "--cut-here--\n";
    return m;
}

QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return {};
    return h.result();
}

// The attachment of a message as it arrived at aiosmtpd: the base64 text of the part named scans.bin.
QByteArray attachmentOf(const QByteArray& eml)
{
    const qsizetype name = eml.indexOf("scans.bin");
    const qsizetype start = eml.indexOf("\r\n\r\n", name);
    const qsizetype end = eml.indexOf("\r\n--", start + 4);
    if (name < 0 || start < 0 || end < 0)
        return {};
    return QByteArray::fromBase64(eml.mid(start + 4, end - start - 4));
}

// A memory figure of this process from /proc/self/status (VmRSS, VmHWM), in MB.
qint64 statusMB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

// This process's resident memory now, in MB, after its peak was set back to it
// (clear_refs 5: the peak counts from here).
qint64 resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    return statusMB("VmRSS");
}

// This process's peak resident memory since resetPeak(), in MB.
qint64 peakSinceReset()
{
    return statusMB("VmHWM");
}

// The SHA-256 of a file with every LF made CR LF (a message as POP3 gives it).
QByteArray crlfSha256Of(const QString& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (QByteArray piece = f.read(kMB); !piece.isEmpty(); piece = f.read(kMB))
        h.addData(piece.replace("\n", "\r\n"));
    return h.result();
}

struct Run {
    int code = -1;
    qint64 peakMB = 0; // the child's maximum resident set
    QString err;
};

// mirelo-cli as a child of its own, waited for by wait4 for its peak memory.
Run runCli(const QString& dir, const QString& profile, const QStringList& args)
{
    Run r;
    const QByteArray program = QFile::encodeName(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"));
    QList<QByteArray> argv{program, "--profile", QFile::encodeName(profile)};
    for (const QString& a : args)
        argv << a.toUtf8();
    std::vector<char*> cargv;
    for (QByteArray& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const QByteArray errFile = QFile::encodeName(dir + QStringLiteral("/cli-stderr.txt"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn shares this process's memory until the exec, and the child's
    // peak starts from this process's peak then: set it back to what is resident.
    resetPeak();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.err = QStringLiteral("cannot start ") + QString::fromLocal8Bit(program);
        return r;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakMB = usage.ru_maxrss / 1024;
    QFile err(QString::fromLocal8Bit(errFile));
    if (err.open(QIODevice::ReadOnly))
        r.err = QString::fromUtf8(err.readAll().right(4000));
    return r;
}

} // namespace

class TestBigMessages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestPki m_pki;
    DovecotServer m_dovecot;
    SmtpServers m_smtp;
    QString m_serverError;
    QByteArray m_attachmentHash;
    QString m_emlPath;

    QString profileFor(const QString& name, const QByteArray& account)
    {
        const QString profile = m_dir.filePath(name);
        QDir().mkpath(profile);
        QProcess p;
        p.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                {QStringLiteral("--profile"), profile, QStringLiteral("account-add"), QStringLiteral("Acc")});
        p.write(account);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qWarning("account-add failed: %s", p.readAllStandardError().constData());
        return profile;
    }

    // The one hidden file a run may leave in a folder is none: only message files.
    static QStringList hiddenFiles(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\.")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        const QByteArray attachment = attachmentBytes();
        m_attachmentHash = QCryptographicHash::hash(attachment, QCryptographicHash::Sha256);
        const QByteArray eml = messageWith(attachment);
        m_emlPath = m_dir.filePath(QStringLiteral("scans.eml"));
        QFile f(m_emlPath);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(eml) == eml.size());
        f.close();
        if (!m_pki.create(m_dir.path(), &error)
            || !m_dovecot.start(m_dir.path(), m_pki, kPassword, DovecotServer::Users::Listed, &error,
                                {{QStringLiteral("big"), {eml}}})
            || !m_smtp.start(m_dir.path(), m_pki, kNetUser, kNetPassword, {QStringLiteral("big:plain:none:1000000000")},
                             &error))
            m_serverError = error;
    }
    void cleanupTestCase()
    {
        m_dovecot.stop();
        m_smtp.stop();
    }

    // The network half alone, in this process: a RETR written to a file and a
    // DATA sent from that file raise the peak by a few pieces, not by the
    // message (held whole, either would cost its 270 MB at least).
    void retrAndDataHoldPiecesOnly()
    {
        REQUIRE_SERVER(m_serverError);
        QTemporaryFile file(m_dir.filePath(QStringLiteral("retr-XXXXXX")));
        QVERIFY(file.open());
        {
            mirelo::Pop3Client pop;
            pop.setSettings(clientSettings<mirelo::Pop3Settings>(QStringLiteral("127.0.0.1"), m_dovecot.pop3Port,
                                                                 QStringLiteral("big"), kPassword));
            QVERIFY2(pop.connectToServer() && pop.listTotal() > 0, qPrintable(pop.lastError().text()));
            const qint64 before = resetPeak();
            QVERIFY(before > 0);
            QVERIFY2(pop.retr(1, &file), qPrintable(pop.lastError().text()));
            const qint64 growth = peakSinceReset() - before;
            qInfo("RETR of %lld MB into a file: peak grew by %lld MB", file.size() / kMB, growth);
            QVERIFY2(growth <= 32, qPrintable(QString::number(growth)));
            pop.disconnectFromServer();
        }
        file.close();
        QVERIFY(sha256Of(file.fileName()) == crlfSha256Of(m_emlPath));

        QVERIFY(file.open());
        const qsizetype arrived = m_smtp.received(QStringLiteral("big")).size();
        mirelo::SmtpClient smtp;
        smtp.setSettings(clientSettings<mirelo::SmtpSettings>(QStringLiteral("127.0.0.1"),
                                                              m_smtp.ports.value(QStringLiteral("big"))));
        QVERIFY2(smtp.connectToServer(), qPrintable(smtp.lastError().text()));
        const qint64 before = resetPeak();
        QVERIFY2(smtp.send(QStringLiteral("ann@example.org"), {QStringLiteral("bob@example.org")}, &file),
                 qPrintable(smtp.lastError().text()));
        const qint64 growth = peakSinceReset() - before;
        qInfo("DATA of %lld MB from a file: peak grew by %lld MB", file.size() / kMB, growth);
        QVERIFY2(growth <= 32, qPrintable(QString::number(growth)));
        smtp.disconnectFromServer();
        const QStringList received = m_smtp.received(QStringLiteral("big"));
        QCOMPARE(received.size(), arrived + 1);
        QVERIFY(sha256Of(received.last() + QStringLiteral(".eml")) == sha256Of(file.fileName()));
    }

    // Fetched, the message goes to a file as it arrives and is stored from there:
    // the attachment stored is the one sent, no temporary file stays, and the
    // run costs no more memory than storing the same message from a file.
    void fetchKeepsMemoryBounded()
    {
        REQUIRE_SERVER(m_serverError);
        const QString profile = profileFor(QStringLiteral("fetch"),
                                           QStringLiteral("email=big@example.org\npop3server=127.0.0.1\npop3port=%1\n"
                                                          "pop3user=big\npop3pass=%2\npop3ssl=0\npop3keeponsrv=1\n")
                                               .arg(m_dovecot.pop3Port)
                                               .arg(kPassword)
                                               .toUtf8());
        const Run fetch = runCli(m_dir.path(), profile, {QStringLiteral("fetch"), QStringLiteral("Acc")});
        QVERIFY2(fetch.code == 0, qPrintable(fetch.err));
        const QString inbox = profile + QStringLiteral("/Mail/Acc/Inbox/");
        const QStringList stored = QDir(inbox).entryList({QStringLiteral("*.attach.*")}, QDir::Files);
        QCOMPARE(stored.size(), 1);
        QVERIFY(sha256Of(inbox + stored.first()) == m_attachmentHash);
        QCOMPARE(hiddenFiles(inbox), QStringList());

        const Run store = runCli(m_dir.path(), profile,
                                 {QStringLiteral("store"), QStringLiteral("Acc"), QStringLiteral("Later"), m_emlPath});
        QVERIFY2(store.code == 0, qPrintable(store.err));
        qInfo("peak resident memory: fetch %lld MB, store of the same file %lld MB", fetch.peakMB, store.peakMB);
        // Held whole on its way in, the message would cost its 270 MB again on top of storing it.
        QVERIFY2(fetch.peakMB <= store.peakMB + 64, qPrintable(QString::number(fetch.peakMB)));
        QVERIFY2(fetch.peakMB <= 100, qPrintable(QString::number(fetch.peakMB)));
    }

    // Sent, the message goes out from a spool file in pieces: what arrives holds
    // the attachment sent, no spool file stays, and the run costs no more memory
    // than exporting the same message to a file.
    void sendKeepsMemoryBounded()
    {
        REQUIRE_SERVER(m_serverError);
        const QString profile = profileFor(QStringLiteral("send"),
                                           QStringLiteral("email=ann@example.org\nsmtpserver=127.0.0.1\nsmtpport=%1\n"
                                                          "smtpssl=0\n")
                                               .arg(m_smtp.ports.value(QStringLiteral("big")))
                                               .toUtf8());
        const Run store = runCli(m_dir.path(), profile,
                                 {QStringLiteral("store"), QStringLiteral("Acc"), QStringLiteral("Later"), m_emlPath});
        QVERIFY2(store.code == 0, qPrintable(store.err));
        const QString later = profile + QStringLiteral("/Mail/Acc/Later/");
        const QStringList names = QDir(later).entryList({QStringLiteral("*.msg")}, QDir::Files);
        QCOMPARE(names.size(), 1);
        const Run exported = runCli(m_dir.path(), profile,
                                    {QStringLiteral("export"), QStringLiteral("Acc"), QStringLiteral("Later"),
                                     names.first().chopped(4), m_dir.filePath(QStringLiteral("exported.eml"))});
        QVERIFY2(exported.code == 0, qPrintable(exported.err));
        // Stored and exported in pieces: neither holds the attachment, and it comes back as it was.
        QVERIFY2(store.peakMB <= 100, qPrintable(QString::number(store.peakMB)));
        QVERIFY2(exported.peakMB <= 100, qPrintable(QString::number(exported.peakMB)));
        QVERIFY(QCryptographicHash::hash(attachmentOf(readAll(m_dir.filePath(QStringLiteral("exported.eml")))),
                                         QCryptographicHash::Sha256)
                == m_attachmentHash);
        QFile::remove(m_dir.filePath(QStringLiteral("exported.eml")));

        const QStringList before = QDir(profile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const qsizetype arrived = m_smtp.received(QStringLiteral("big")).size();
        const Run send = runCli(m_dir.path(), profile, {QStringLiteral("send"), QStringLiteral("Acc")});
        QVERIFY2(send.code == 0, qPrintable(send.err));
        QCOMPARE(QDir(profile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        const QStringList received = m_smtp.received(QStringLiteral("big"));
        QCOMPARE(received.size(), arrived + 1);
        QVERIFY(QCryptographicHash::hash(attachmentOf(readAll(received.last() + QStringLiteral(".eml"))),
                                         QCryptographicHash::Sha256)
                == m_attachmentHash);
        qInfo("peak resident memory: send %lld MB, export of the same message %lld MB", send.peakMB, exported.peakMB);
        // Held whole and dot-stuffed whole on its way out, it would cost its 270 MB twice more.
        QVERIFY2(send.peakMB <= exported.peakMB + 64, qPrintable(QString::number(send.peakMB)));
        QVERIFY2(send.peakMB <= 100, qPrintable(QString::number(send.peakMB)));
    }
};

QTEST_GUILESS_MAIN(TestBigMessages)
#include "test_bigmessages.moc"
