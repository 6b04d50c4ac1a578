// STARTTLS of both clients: against the real Dovecot (STLS) and aiosmtpd
// (STARTTLS) through a relay that keeps the bytes the client sent, and against
// scripted servers that do not offer the upgrade, refuse it or slip an answer in
// ahead of the handshake. No user name, password or command after the upgrade
// may cross the wire in plain.
#include "NetTestUtil.h"
#include "WireTap.h"

#include "net/Pop3Client.h"
#include "net/SmtpClient.h"

#include <QTemporaryDir>
#include <QtTest>

#include <type_traits>
#include <unistd.h>

using namespace mirelo;
using namespace nettest;

namespace {

const QString kFrom = QStringLiteral("ann@example.org");
const QStringList kTo{QStringLiteral("carol@example.org")};
const QByteArray kMessage = "From: Ann <ann@example.org>\r\nTo: carol@example.org\r\nSubject: Upgrade\r\n\r\nHello.\r\n";

// Every form a credential takes on the wire: as typed, in AUTH LOGIN and AUTH PLAIN.
QList<QByteArray> secretForms()
{
    const QByteArray user = kNetUser.toUtf8();
    const QByteArray pass = kNetPassword.toUtf8();
    // The PLAIN form is encoded as a whole because base64 works on groups of three bytes and the
    // leading NUL shifts them: the user "ann" alone gives "YW5u", but "\0ann" starts with "AGFu",
    // so a search for the user's own form would miss it. The bare user name is left out of the
    // list, since it is also part of the address in kFrom.
    return {pass, "USER " + user, pass.toBase64(), user.toBase64(), ('\0' + user + '\0' + pass).toBase64()};
}

// The part of the client's bytes before the first TLS record: what went in plain.
QByteArray plainPart(const QByteArray& fromClient)
{
    // A TLS handshake record starts with the type byte 0x16 and the major version 0x03. Without
    // one, indexOf gives -1 and the whole stream counts as plain, so a session that never upgrades
    // is searched to its end.
    const qsizetype record = fromClient.indexOf("\x16\x03");
    return record < 0 ? fromClient : fromClient.left(record);
}

// Settings that ask for the upgrade (or not), with the credentials it must hide;
// the SMTP client logs in.
template <typename Settings>
Settings upgradeSettings(const QString& host, quint16 port, bool startTls, const QString& caFile)
{
    auto s = clientSettings<Settings>(host, port, kNetUser, kNetPassword, caFile);
    s.startTls = startTls;
    // With if constexpr the branch is dropped for Pop3Settings, which therefore need not have a
    // needAuth member.
    if constexpr (std::is_same_v<Settings, SmtpSettings>)
        s.needAuth = true;
    return s;
}

// Returns the first form found, so that a failed check can print what leaked; an empty string
// means that none was found.
QString secretSeen(const QByteArray& bytes)
{
    for (const QByteArray& s : secretForms())
        if (bytes.contains(s))
            return QString::fromUtf8(s);
    return {};
}

} // namespace

class TestStartTls : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // The servers are declared after m_dir and so destroyed before it; the directory they were
    // started in is removed last.
    TestPki m_pki;
    DovecotServer m_dovecot;
    SmtpServers m_smtp;
    // Empty means that the server is up. Each server has its own text, so a missing Dovecot skips
    // the POP3 test against it and leaves the SMTP test running.
    QString m_dovecotError;
    QString m_smtpError;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        // Both servers are started with these certificates, so a failure here is recorded for both
        // and neither is started.
        if (!m_pki.create(m_dir.path(), &error)) {
            m_dovecotError = m_smtpError = error;
            return;
        }
        // The tests look these servers up as "starttls" and "plain". A failure does not return, so
        // Dovecot still gets its turn.
        if (!m_smtp.start(m_dir.path(), m_pki, kNetUser, kNetPassword,
                          {QStringLiteral("starttls:starttls:LOGIN,PLAIN"), QStringLiteral("plain:plain:LOGIN,PLAIN")},
                          &error))
            m_smtpError = error;
        // Two messages, which is the count that STAT must report in the POP3 test.
        const QMap<QString, QList<QByteArray>> boxes{
            {kNetUser, {"Subject: one\n\nFirst.\n", "Subject: two\n\nSecond.\n"}}};
        if (!m_dovecot.start(m_dir.path(), m_pki, kNetPassword, DovecotServer::Users::Listed, &error, boxes))
            m_dovecotError = QStringLiteral("Dovecot did not start: ") + error;
    }

    void cleanupTestCase()
    {
        // Qt calls this even if a server failed to start or was never started, so stop() has to
        // cope with both cases.
        m_dovecot.stop();
        m_smtp.stop();
    }

    // The plain row shows that the relay does see a password sent in plain.
    void pop3UpgradesBeforeTheLogin_data()
    {
        QTest::addColumn<bool>("startTls");
        QTest::newRow("STARTTLS") << true;
        QTest::newRow("plain, for comparison") << false;
    }
    void pop3UpgradesBeforeTheLogin()
    {
        if (!m_dovecotError.isEmpty())
            QSKIP(qPrintable(m_dovecotError));
        QFETCH(bool, startTls);
        const ProtocolLogFile logFile(m_dir.path() + QStringLiteral("/pop3-%1.log").arg(startTls));
        WireTap tap(m_dovecot.pop3Port);
        Pop3Client c;
        c.setSettings(upgradeSettings<Pop3Settings>(QStringLiteral("localhost"), tap.port(), startTls, m_pki.caFile));
        int count = 0;
        // The chain ends at the first step that fails, so lastError() belongs to that step. The
        // session is closed before the recorded bytes are read.
        QVERIFY2(c.connectToServer() && c.stat(&count) && c.disconnectFromServer(), qPrintable(c.lastError().text()));
        QCOMPARE(count, 2);

        const QByteArray plain = plainPart(tap.fromClient());
        const QByteArray log = logFile.text();
        if (!startTls) {
            QVERIFY(!secretSeen(plain).isEmpty());
            return;
        }
        QVERIFY2(secretSeen(plain).isEmpty(), qPrintable(secretSeen(plain)));
        // An exact match: any other command ahead of the handshake fails here, even one that
        // carries no secret.
        QCOMPARE(plain, QByteArray("CAPA\r\nSTLS\r\n"));
        QVERIFY(tap.fromClient().size() > plain.size()); // the rest went over TLS
        // The capabilities are asked again over TLS, after the login.
        const qsizetype stls = log.indexOf("C: STLS\n");
        // A missing line gives -1, which fails either comparison: no STLS breaks the first, no
        // USER the second.
        QVERIFY2(stls > 0 && stls < log.indexOf("C: USER ann\n"), log.constData());
        // The search starts at STLS, so the CAPA sent before the upgrade does not count.
        QVERIFY2(log.indexOf("C: CAPA\n", stls) > stls, log.constData());
    }

    void smtpUpgradesBeforeAnythingElse_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("startTls");
        QTest::newRow("STARTTLS") << "starttls" << true;
        QTest::newRow("plain, for comparison") << "plain" << false;
    }
    void smtpUpgradesBeforeAnythingElse()
    {
        REQUIRE_SERVER(m_smtpError);
        QFETCH(QString, server);
        QFETCH(bool, startTls);
        // The count of one message below relies on nothing being left from before.
        m_smtp.clear();
        const ProtocolLogFile logFile(m_dir.path() + QStringLiteral("/smtp-%1.log").arg(server));
        WireTap tap(m_smtp.ports.value(server));
        SmtpClient c;
        c.setSettings(upgradeSettings<SmtpSettings>(QStringLiteral("localhost"), tap.port(), startTls, m_pki.caFile));
        QVERIFY2(c.connectToServer() && c.send(kFrom, kTo, kMessage) && c.disconnectFromServer(),
                 qPrintable(c.lastError().text()));
        QCOMPARE(m_smtp.received(server).size(), 1);

        const QByteArray plain = plainPart(tap.fromClient());
        if (!startTls) {
            QVERIFY(!secretSeen(plain).isEmpty());
            return;
        }
        QVERIFY2(secretSeen(plain).isEmpty(), qPrintable(secretSeen(plain)));
        // The EHLO argument is left open, so the shape is checked instead: "EHLO
        // host\r\nSTARTTLS\r\n" has two line ends, and any further command would make it three.
        QVERIFY2(plain.startsWith("EHLO ") && plain.endsWith("\r\nSTARTTLS\r\n") && plain.count("\r\n") == 2,
                 plain.constData());
        // EHLO again over TLS: only its answer offers AUTH on this server.
        const QByteArray log = logFile.text();
        const qsizetype upgrade = log.indexOf("C: STARTTLS\n");
        // Without STARTTLS in the log, upgrade is -1 and the first comparison cannot hold. The
        // second search must find another EHLO behind it.
        QVERIFY2(upgrade > log.indexOf("C: EHLO ") && log.indexOf("C: EHLO ", upgrade) > upgrade, log.constData());
        QVERIFY2(log.indexOf("C: AUTH ", upgrade) > upgrade, log.constData());
    }

    // Each script ends where the client must stop: a user name, password, AUTH or
    // MAIL sent afterwards is a line the script does not expect.
    void noFallbackToPlain_data()
    {
        // In a script, "S:" is a line the server sends, "C:" one it expects from the client, and
        // "X: close" ends the connection. The reason is a piece of the error text that the client
        // must report.
        QTest::addColumn<bool>("pop3");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("reason");
        const QStringList popStart{"S: +OK fake ready", "C: CAPA"};
        // USER is offered next to STLS, so a client that ignored a failed upgrade could go on to
        // log in in plain.
        const QStringList popOffer{"S: +OK", "S: USER", "S: STLS", "S: .", "C: STLS"};
        QTest::newRow("POP3: STLS not in CAPA")
            << true << popStart + QStringList{"S: +OK", "S: USER", "S: TOP", "S: ."} << "does not offer STLS";
        QTest::newRow("POP3: CAPA refused")
            << true << popStart + QStringList{"S: -ERR unknown command"} << "does not offer STLS";
        QTest::newRow("POP3: STLS refused")
            << true << popStart + popOffer + QStringList{"S: -ERR not now"} << "refused the TLS upgrade";
        // One entry holds two answers, the second of which belongs to no command. Taken as an
        // answer after the handshake, it would pass for a login that never happened.
        QTest::newRow("POP3: answer slipped in before the handshake")
            << true << popStart + popOffer + QStringList{"S: +OK begin TLS\r\n+OK logged in"} << "injected";
        QTest::newRow("POP3: closed at STLS") << true << popStart + popOffer + QStringList{"X: close"} << "closed";

        const QStringList smtpStart{"S: 220 fake ESMTP", "C: EHLO *"};
        // AUTH is already offered before the upgrade, so only the client's own rule keeps it from
        // logging in early.
        const QStringList smtpOffer{"S: 250-fake", "S: 250-AUTH LOGIN PLAIN", "S: 250 STARTTLS", "C: STARTTLS"};
        QTest::newRow("SMTP: STARTTLS not offered")
            << false << smtpStart + QStringList{"S: 250-fake", "S: 250 AUTH LOGIN PLAIN"} << "does not offer it";
        // No HELO is expected after the refusal, so falling back to it would break the script.
        QTest::newRow("SMTP: EHLO refused")
            << false << smtpStart + QStringList{"S: 502 say HELO"} << "does not take EHLO";
        QTest::newRow("SMTP: STARTTLS refused")
            << false << smtpStart + smtpOffer + QStringList{"S: 454 TLS not available"} << "refused the TLS upgrade";
        QTest::newRow("SMTP: reply slipped in before the handshake")
            << false << smtpStart + smtpOffer + QStringList{"S: 220 go ahead\r\n235 authenticated"} << "injected";
        QTest::newRow("SMTP: closed at STARTTLS") << false << smtpStart + smtpOffer + QStringList{"X: close"}
                                                 << "closed";
    }
    void noFallbackToPlain()
    {
        QFETCH(bool, pop3);
        QFETCH(QStringList, script);
        QFETCH(QString, reason);
        ScriptedServer server(script);
        // Kept outside the branches because each client is gone by the time the common checks run.
        QString error;
        bool connected = false;
        if (pop3) {
            Pop3Client c;
            c.setSettings(upgradeSettings<Pop3Settings>(QStringLiteral("127.0.0.1"), server.port(), true, m_pki.caFile));
            c.setStepTimeout(5000);
            connected = c.connectToServer();
            error = c.lastError().text();
            // A failed upgrade must also close the connection, not leave an open plain session to
            // the caller.
            QVERIFY(!c.isConnected());
        } else {
            SmtpClient c;
            c.setSettings(upgradeSettings<SmtpSettings>(QStringLiteral("127.0.0.1"), server.port(), true, m_pki.caFile));
            c.setStepTimeout(5000);
            // True only if the message was accepted as well; send() is not tried after a failed
            // connect.
            connected = c.connectToServer() && c.send(kFrom, kTo, kMessage);
            error = c.lastError().text();
            QVERIFY(!c.isConnected());
        }
        QVERIFY(!connected);
        // Failing is not enough: a timeout would also leave connected false, so the error must
        // name the cause this row sets up.
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(!error.contains(kNetPassword), qPrintable(error));
        // Retries with the event loop running until the list is empty, and prints what remains if
        // it never is.
        QTRY_VERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join(u'\n')));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStartTls)
#include "test_starttls.moc"
