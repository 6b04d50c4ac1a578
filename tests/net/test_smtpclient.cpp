// SmtpClient against real aiosmtpd servers started by the test (plain, TLS from
// the first byte with AUTH, PLAIN-only and LOGIN-only AUTH, a small size limit),
// and against a scripted fake server for a refusal at every step and slow replies.
#include "NetTestUtil.h"

#include "accounts/MailBox.h"
#include "net/SmtpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QtTest>

using namespace mirelo;
using namespace nettest;

namespace {

const QString kFrom = QStringLiteral("ann@example.org");
const QStringList kTo{QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org")};
// Plain, TLS from the first byte with AUTH, PLAIN-only AUTH, LOGIN-only AUTH,
// and one that announces SIZE 600.
const QStringList kServers{QStringLiteral("plain:plain:none"), QStringLiteral("tls:tls:LOGIN,PLAIN"),
                           QStringLiteral("plainonly:plain:PLAIN"), QStringLiteral("loginonly:plain:LOGIN"),
                           QStringLiteral("small:plain:none:600")};
// Has to equal the number at the end of the "small" entry in kServers, as the size tests count up
// to it and one past it.
constexpr qint64 kSmallLimit = 600;

// Lines that start with a dot, a lone dot, and every kind of line end.
const QByteArray kMessage = "From: Ann <ann@example.org>\n"
                            "To: Bob <bob@example.org>\n"
                            "Subject: Dots\r\n"
                            "\n"
                            ".starts with a dot\n"
                            "..two dots\r\n"
                            ".\n"
                            "bare CR\rline\n"
                            "last line without an end";
// What the server must have stored for kMessage: LF, CR LF and a bare CR have each become CR LF,
// and the last line has gained an end. The dots are those of kMessage, since the receiver takes
// off the ones doubled for the way.
const QByteArray kReceived = "From: Ann <ann@example.org>\r\n"
                             "To: Bob <bob@example.org>\r\n"
                             "Subject: Dots\r\n"
                             "\r\n"
                             ".starts with a dot\r\n"
                             "..two dots\r\n"
                             ".\r\n"
                             "bare CR\r\nline\r\n"
                             "last line without an end\r\n";

// A whole session with authentication, as the scripted server plays it.
const QStringList kSession{
    QStringLiteral("S: 220 fake ESMTP ready"),
    QStringLiteral("C: EHLO *"),
    QStringLiteral("S: 250-fake.example.org greets you"),
    QStringLiteral("S: 250-8BITMIME"),
    QStringLiteral("S: 250-AUTH PLAIN LOGIN"),
    QStringLiteral("S: 250 HELP"),
    QStringLiteral("C: RSET"),
    QStringLiteral("S: 250 OK"),
    QStringLiteral("C: AUTH LOGIN"),
    QStringLiteral("S: 334 VXNlcm5hbWU6"),
    QStringLiteral("C: ") + QString::fromLatin1(kNetUser.toUtf8().toBase64()),
    QStringLiteral("S: 334 UGFzc3dvcmQ6"),
    QStringLiteral("C: ") + QString::fromLatin1(kNetPassword.toUtf8().toBase64()),
    QStringLiteral("S: 235 2.7.0 Authentication successful"),
    QStringLiteral("C: MAIL FROM:<ann@example.org>"),
    QStringLiteral("S: 250 OK"),
    QStringLiteral("C: RCPT TO:<bob@example.org>"),
    QStringLiteral("S: 250 OK"),
    QStringLiteral("C: RCPT TO:<carol@example.org>"),
    QStringLiteral("S: 251 User not local; will forward"),
    QStringLiteral("C: DATA"),
    QStringLiteral("S: 354 End data with <CR><LF>.<CR><LF>"),
    QStringLiteral("C: Subject: fake"),
    QStringLiteral("C: "),
    QStringLiteral("C: ..dot"),
    QStringLiteral("C: ..."),
    QStringLiteral("C: ."),
    QStringLiteral("S: 250 queued as 42"),
    QStringLiteral("C: QUIT"),
    QStringLiteral("S: 221 bye"),
};
// In kSession these lines appear as they travel: ".dot" as "..dot" and ".." as "...". Changing the
// message means changing the script's lines after DATA too.
const QByteArray kFakeMessage = "Subject: fake\n\n.dot\n..\n";

// The size kFakeMessage has for SIZE=: CR LF line ends, no doubled dots.
const QString kFakeSize = QString::number(QByteArray("Subject: fake\r\n\r\n.dot\r\n..\r\n").size());

// kSession with the EHLO answer replaced and without the AUTH exchange.
QStringList withEhloAnswer(const QStringList& answer, bool keepAuth)
{
    // Works by position in kSession: 0 and 1 are the greeting and EHLO, 2 to 5 the EHLO answer
    // that is swapped out, 6 and 7 RSET and its reply, 8 to 13 the AUTH exchange, and MAIL FROM
    // starts at 14. A line added to the head of kSession shifts these numbers.
    QStringList s = kSession.mid(0, 2) + answer + kSession.mid(6, 2);
    s += keepAuth ? kSession.mid(8) : kSession.mid(14);
    return s;
}

// A script with one of its lines replaced.
QStringList replaced(QStringList script, const QString& line, const QString& by)
{
    // Only the first equal line is found, and the whole line must match, "S: " or "C: " included.
    // That matters for lines such as "S: 250 OK", which kSession holds several times.
    const qsizetype i = script.indexOf(line);
    Q_ASSERT(i >= 0);
    script[i] = by;
    return script;
}

// A script with lines put in before one of its lines.
QStringList inserted(QStringList script, const QString& before, const QStringList& lines)
{
    const qsizetype i = script.indexOf(before);
    Q_ASSERT(i >= 0);
    // Going from the last line to the first at a fixed index keeps the order: with {a, b}, b goes
    // in at i and then a goes in at i, ahead of it.
    for (qsizetype k = lines.size() - 1; k >= 0; --k)
        script.insert(i, lines.at(k));
    return script;
}

} // namespace

namespace {
// A scripted server's settings on 127.0.0.1, without log-in.
SmtpSettings scriptedSettings(quint16 port)
{
    return clientSettings<SmtpSettings>(QStringLiteral("127.0.0.1"), port);
}
} // namespace

class TestSmtpClient : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Its caFile is handed to the client in realSettings, so the TLS server's certificate can be
    // checked like that of a real one.
    TestPki m_pki;
    SmtpServers m_servers;
    // Empty when the servers run. Tests that use them pass it to REQUIRE_SERVER first; those with
    // a ScriptedServer do without.
    QString m_serverError; // why the real servers could not be had

    SmtpSettings realSettings(const QString& server, bool needAuth) const
    {
        auto s = clientSettings<SmtpSettings>(QStringLiteral("localhost"), m_servers.ports.value(server), kNetUser,
                                              kNetPassword, m_pki.caFile);
        // Only the entry named "tls" in kServers speaks TLS; a second one would need its name
        // added here.
        s.ssl = server == QLatin1String("tls");
        s.needAuth = needAuth;
        return s;
    }


private Q_SLOTS:
    // Certificates come first, as the servers are started with them; if creating them fails,
    // start() is not tried. Either failure is only noted in m_serverError instead of failing here,
    // since a failed initTestCase would keep the scripted tests from running as well.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        if (!m_pki.create(m_dir.path(), &error)
            || !m_servers.start(m_dir.path(), m_pki, kNetUser, kNetPassword, kServers, &error))
            m_serverError = error;
    }

    void cleanupTestCase() { m_servers.stop(); }

    void settingsFromAccount_data()
    {
        QTest::addColumn<bool>("needAuth");
        QTest::newRow("authentication on") << true;
        QTest::newRow("authentication off") << false;
    }
    void settingsFromAccount()
    {
        QFETCH(bool, needAuth);
        MailBox box;
        box.smtpserver = QStringLiteral("smtp.example.org");
        box.smtpport = 465;
        box.smtpuser = QStringLiteral("ann");
        box.smtppass = QStringLiteral("secret");
        box.smtpssl = true;
        box.smtpneedauth = needAuth;
        const SmtpSettings s = SetSmtpAccount(box, QStringLiteral("/etc/ca.pem"));
        // needAuth is not among the values listed here and is compared by itself below. The user
        // and password are expected in both rows, so an account with authentication off still
        // hands them over.
        const QStringList wrong = differences(s, {box.smtpserver, 465, box.smtpuser, box.smtppass, true, false,
                                                  QStringLiteral("/etc/ca.pem")});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        QCOMPARE(s.needAuth, needAuth);
    }

    void sendsThroughAiosmtpd_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("needAuth");
        QTest::addColumn<QString>("mechanism");
        QTest::newRow("plain, no authentication") << "plain" << false << "";
        // The server offers both mechanisms, so this row fixes the client's preference; the two
        // rows after it show that it takes whichever one is there.
        QTest::newRow("TLS, LOGIN and PLAIN offered: LOGIN") << "tls" << true << "LOGIN";
        QTest::newRow("only AUTH PLAIN offered") << "plainonly" << true << "PLAIN";
        QTest::newRow("only AUTH LOGIN offered") << "loginonly" << true << "LOGIN";
    }
    void sendsThroughAiosmtpd()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(QString, server);
        QFETCH(bool, needAuth);
        QFETCH(QString, mechanism);
        // The servers run for the whole test case and keep what other tests and rows sent, so new
        // messages are counted from here instead of from zero.
        const qsizetype before = m_servers.received(server).size();
        SmtpClient c;
        c.setSettings(realSettings(server, needAuth));
        QSignalSpy progress(&c, &SmtpClient::progress);
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QVERIFY(c.isConnected());
        QVERIFY2(c.send(kFrom, kTo, kMessage), qPrintable(c.lastError().text()));
        QVERIFY(!progress.isEmpty());
        // The count is of bytes sent, and these are more than kMessage has, because line ends gain
        // bytes and leading dots are doubled.
        QVERIFY(progress.last().at(0).toLongLong() >= kMessage.size());
        // A second message on the same connection: the server refuses a second AUTH.
        QVERIFY2(c.send(kFrom, {QStringLiteral("dan@example.org")}, "Subject: second\n\nHi.\n"),
                 qPrintable(c.lastError().text()));
        QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
        QVERIFY(!c.isConnected());

        const QStringList files = m_servers.received(server);
        QCOMPARE(files.size(), before + 2);
        // Each entry of received() is a path without its ending: the message lies in the .eml file
        // and the envelope in the .json file beside it.
        QCOMPARE(readAll(files.at(before) + QStringLiteral(".eml")), kReceived);
        const QJsonObject first = QJsonDocument::fromJson(readAll(files.at(before) + QStringLiteral(".json"))).object();
        QCOMPARE(first.value(QStringLiteral("mail_from")).toString(), kFrom);
        QCOMPARE(first.value(QStringLiteral("rcpt_tos")).toArray(), QJsonArray::fromStringList(kTo));
        // In the row without authentication the expected mechanism is empty, which toString() also
        // gives for a missing or null value.
        QCOMPARE(first.value(QStringLiteral("auth")).toString(), mechanism);
        // aiosmtpd offers SIZE: the size goes with MAIL FROM.
        QVERIFY(c.sizeOffered());
        // The announced size is that of the message with CR LF line ends but without the doubled
        // dots: 149 bytes for kMessage, though 152 go over the wire for its three lines that start
        // with a dot.
        QCOMPARE(first.value(QStringLiteral("mail_options")).toArray(),
                 QJsonArray({QStringLiteral("SIZE=%1").arg(kReceived.size())}));
        // The second message must arrive by itself, with nothing of the first one in it. The index
        // relies on received() listing the files in order of arrival.
        QCOMPARE(readAll(files.at(before + 1) + QStringLiteral(".eml")), QByteArray("Subject: second\r\n\r\nHi.\r\n"));
    }

    // A message sent from a file in pieces arrives as the same message sent
    // whole would: line ends made CR LF and leading dots doubled also where a
    // line end (CR | LF) or a line's first dot falls on the edge of a piece.
    void sendsFromAFileThroughAiosmtpd()
    {
        REQUIRE_SERVER(m_serverError);
        // Must stay equal to the client's read size. With another value the edges below would fall
        // inside a piece, and the test would pass without trying them.
        constexpr qsizetype kPiece = 256 * 1024; // what the client reads at a time
        QByteArray message = "From: Ann <ann@example.org>\nSubject: pieces\n\n";
        // The edges: a CR LF split, a bare CR, a bare LF, each followed by a dot-led line.
        const QList<QByteArray> edges{"\r|\n.after CR LF\n", "\r|.after a bare CR\n", "\n|.after a bare LF\n",
                                      "\r\n|..two dots\n"};
        for (const QByteArray& edge : edges) {
            // The bar marks where the cut belongs and is dropped when the edge is added. In the
            // first edge split is 1, so CR becomes the last byte of one piece and LF the first of
            // the next.
            const qsizetype split = edge.indexOf('|');
            // Fills up until the cut lands on a multiple of kPiece. While more than 80 bytes are
            // lacking, a line of 80 goes in; the remainder is made up exactly with 'y'. With 81
            // lacking, one line and then a single 'y' follow. The four edges thus lie at 1, 2, 3
            // and 4 times kPiece.
            while ((message.size() + split) % kPiece != 0) {
                const qsizetype room = kPiece - (message.size() + split) % kPiece;
                message += room > 80 ? QByteArray(78, 'x') + "\r\n" : QByteArray(room, 'y');
            }
            message += edge.left(split) + edge.mid(split + 1);
        }
        // Ends on two more cases: a lone dot inside the message, which must not end it early, and
        // a dot-led last line without a line end.
        message += ".\r\n.last line, no end";
        QByteArray expected = message;
        // The order matters. CR LF is reduced to LF before bare CRs are, or each CR LF would count
        // as two line ends; only then does each LF become CR LF.
        expected.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
        expected += "\r\n";

        QTemporaryFile file(m_dir.filePath(QStringLiteral("out-XXXXXX")));
        QVERIFY(file.open());
        file.write(message);
        // Writing left the position at the end of the file, where there is nothing more to read.
        file.seek(0);
        const qsizetype before = m_servers.received(QStringLiteral("plain")).size();
        SmtpClient c;
        c.setSettings(realSettings(QStringLiteral("plain"), false));
        QSignalSpy progress(&c, &SmtpClient::progress);
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QVERIFY2(c.send(kFrom, kTo, &file), qPrintable(c.lastError().text()));
        QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
        // A message of over four pieces must report on its way, not just once at the end.
        QVERIFY(progress.size() > 1);
        QVERIFY(progress.last().at(0).toLongLong() > message.size());

        const QStringList files = m_servers.received(QStringLiteral("plain"));
        QCOMPARE(files.size(), before + 1);
        QVERIFY(readAll(files.at(before) + QStringLiteral(".eml")) == expected);
        const QJsonObject info = QJsonDocument::fromJson(readAll(files.at(before) + QStringLiteral(".json"))).object();
        // MAIL FROM goes out before any of the data, so the size of the converted message has to
        // be known before its first byte is sent, for a file as well as for bytes in memory.
        QCOMPARE(info.value(QStringLiteral("mail_options")).toArray(),
                 QJsonArray({QStringLiteral("SIZE=%1").arg(expected.size())}));
    }

    void authenticationFailures_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reply");
        QTest::newRow("wrong password, LOGIN") << "tls" << "wrong password 42" << "AUTH LOGIN" << "refused" << "535";
        QTest::newRow("wrong password, PLAIN") << "plainonly" << "wrong password 42" << "AUTH PLAIN" << "refused"
                                               << "535";
        // Here the client gives up by itself because the server announced no AUTH. There is no
        // server answer to show, so the reply must be empty.
        QTest::newRow("nothing offered") << "plain" << kNetPassword << "AUTH" << "offers no authentication" << "";
    }
    void authenticationFailures()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, what);
        QFETCH(QString, reason);
        QFETCH(QString, reply);
        const qsizetype before = m_servers.received(server).size();
        SmtpSettings s = realSettings(server, true);
        s.password = password;
        SmtpClient c;
        c.setSettings(s);
        // Connecting succeeds even with a wrong password: logging in is part of send(), which is
        // where the failure is expected.
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QVERIFY(!c.send(kFrom, kTo, kMessage));
        const NetError& e = c.lastError();
        QCOMPARE(e.what, what + QStringLiteral(" on localhost:%1").arg(s.port));
        QVERIFY2(e.reason.contains(reason), qPrintable(e.reason));
        QVERIFY2(reply.isEmpty() ? e.serverReply.isEmpty() : e.serverReply.startsWith(reply),
                 qPrintable(e.serverReply));
        // The password must not appear in the message shown to the user, neither as typed nor in
        // the base64 form that AUTH LOGIN sends.
        QVERIFY(!e.text().contains(password));
        QVERIFY(!e.text().contains(QString::fromLatin1(password.toUtf8().toBase64())));
        c.close();
        QCOMPARE(m_servers.received(server).size(), before);
    }

    void protocolLogMasksAuthentication_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("authLine");
        // AUTH LOGIN carries no secret on its command line and is logged as it is, its answers
        // coming later. AUTH PLAIN has user and password on the same line, so that part is
        // replaced by stars.
        QTest::newRow("AUTH LOGIN") << "tls" << QByteArray("C: AUTH LOGIN\n");
        QTest::newRow("AUTH PLAIN") << "plainonly" << QByteArray("C: AUTH PLAIN ***\n");
    }
    void protocolLogMasksAuthentication()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(QString, server);
        QFETCH(QByteArray, authLine);
        // The server's name is in the file name, so the second row does not read the lines of the
        // first.
        const ProtocolLogFile logFile(m_dir.path() + QStringLiteral("/smtp-%1.log").arg(server));
        SmtpClient c;
        c.setSettings(realSettings(server, true));
        QVERIFY2(c.connectToServer() && c.send(kFrom, kTo, kMessage) && c.disconnectFromServer(),
                 qPrintable(c.lastError().text()));
        const QByteArray log = logFile.text();
        QVERIFY2(log.contains(authLine), log.constData());
        // Proves that a log-in took place; without it the search for secrets below could pass on a
        // session that never sent any.
        QVERIFY(log.contains("S: 235 "));
        QVERIFY(log.contains("C: RCPT TO:<carol@example.org>\n"));
        QVERIFY(log.contains("C: QUIT\n"));
        const QByteArray user = kNetUser.toUtf8();
        const QByteArray pass = kNetPassword.toUtf8();
        // The forms the secrets take on the wire: the password itself, the two base64 answers of
        // AUTH LOGIN, and the single base64 string of AUTH PLAIN, in which a zero byte stands
        // before the user and another before the password.
        for (const QByteArray& secret : {pass, pass.toBase64(), user.toBase64(), ('\0' + user + '\0' + pass).toBase64()})
            QVERIFY2(!log.contains(secret), secret.constData());
        // A line without either prefix would mean that logged text broke over a line end. The
        // split leaves an empty piece after the final LF, hence the test for empty.
        for (const QByteArray& line : log.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("C: ") || line.startsWith("S: "), line.constData());
    }

    void sizeLimitOfTheServer_data()
    {
        QTest::addColumn<qint64>("size"); // of the message as sent, CR LF line ends
        QTest::addColumn<bool>("accepted");
        QTest::newRow("under the limit") << qint64(100) << true;
        QTest::newRow("at the limit") << kSmallLimit << true;
        QTest::newRow("one byte over") << kSmallLimit + 1 << false;
        QTest::newRow("far over") << qint64(50000) << false;
    }
    void sizeLimitOfTheServer()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        // Lines of 50 bytes, the last one made to end the message at its size.
        QByteArray message = "Subject: size\r\n\r\n";
        // Stopping below 52 leaves at least 2 bytes for the last line's CR LF. For a size of 100,
        // 17 go to the header and 50 to one line; the 33 left become 31 'y' and CR LF.
        while (size - message.size() >= 52)
            message += QByteArray(48, 'x') + "\r\n";
        message += QByteArray(size - message.size() - 2, 'y') + "\r\n";
        QCOMPARE(message.size(), size);
        const qsizetype before = m_servers.received(QStringLiteral("small")).size();
        SmtpClient c;
        c.setSettings(realSettings(QStringLiteral("small"), false));
        QSignalSpy progress(&c, &SmtpClient::progress);
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        // The limit is known as soon as the connection stands, since it comes with the EHLO
        // answer, and so before any message is offered.
        QCOMPARE(c.sizeLimit(), kSmallLimit);
        const bool ok = c.send(kFrom, kTo, message);
        // A copy, not a reference as in other tests: the QUIT below goes through the same client
        // and may change its last error before this one is looked at.
        const NetError e = c.lastError();
        // A message refused for its size must leave the connection usable, so QUIT still has to
        // succeed in the refused rows.
        QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
        const QStringList files = m_servers.received(QStringLiteral("small"));
        if (accepted) {
            QVERIFY2(ok, qPrintable(e.text()));
            QCOMPARE(files.size(), before + 1);
            QCOMPARE(readAll(files.last() + QStringLiteral(".eml")), message);
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(files.size(), before);
        QVERIFY(progress.isEmpty()); // not one byte of it went up
        QCOMPARE(e.what, QStringLiteral("message size on localhost:%1").arg(m_servers.ports.value(QStringLiteral("small"))));
        QVERIFY2(e.reason.contains(QStringLiteral("at most %1 bytes").arg(kSmallLimit)), qPrintable(e.reason));
    }

    void slowReplies_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("dataReplyTimeout"); // ms; steps get 200 ms
        QTest::addColumn<QString>("failedStep");   // empty: the session succeeds
        QTest::addColumn<QString>("reason");
        // The one-line EHLO answer offers neither SIZE nor AUTH, so MAIL FROM goes out bare and no
        // log-in adds steps to the timing.
        const QStringList session = withEhloAnswer({"S: 250 fake"}, false);
        // 700 ms is longer than the 200 ms of a step but shorter than the 3000 ms for the reply to
        // the message, so it passes only if that reply has its own wait.
        QTest::newRow("final dot answered after the step time-out, within the data wait")
            << inserted(session, "S: 250 queued as 42", {"X: pause 700"}) << 3000 << "" << "";
        // The data wait is longer than the step time-out here too, so the 0.5 s in the reason
        // tells which of the two ran out.
        QTest::newRow("final dot answered after the data wait")
            << cutAt(session, ".", {"X: pause 2000", "S: 250 queued as 42"}) << 500 << "message data"
            << "no answer from the server within 0.5 s";
        QTest::newRow("other steps keep the step time-out")
            << cutAt(session, "RCPT TO:<bob@example.org>", {"X: pause 700", "S: 250 OK"}) << 3000
            << "RCPT TO:<bob@example.org>" << "no answer from the server within 0.2 s";
        // The long wait must end with the reply to the final dot: QUIT, the very next step, fails
        // after 0.2 s again although 3000 ms are set for the data.
        QTest::newRow("the step after the message keeps it too")
            << inserted(session, "S: 221 bye", {"X: pause 700"}) << 3000 << "QUIT"
            << "no answer from the server within 0.2 s";
    }
    void slowReplies()
    {
        QFETCH(QStringList, script);
        QFETCH(int, dataReplyTimeout);
        QFETCH(QString, failedStep);
        QFETCH(QString, reason);
        // RFC 5321's 10 minutes at least, unless set otherwise.
        QVERIFY(SmtpClient().dataReplyTimeout() >= 10 * 60 * 1000);
        ScriptedServer server(script);
        const SmtpSettings s = scriptedSettings(server.port());
        SmtpClient c;
        c.setSettings(s);
        c.setStepTimeout(200);
        c.setDataReplyTimeout(dataReplyTimeout);
        const bool ok = c.connectToServer() && c.send(kFrom, kTo, kFakeMessage) && c.disconnectFromServer();
        const NetError& e = c.lastError();
        if (failedStep.isEmpty()) {
            QVERIFY2(ok, qPrintable(e.text()));
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(e.what, failedStep + QStringLiteral(" on 127.0.0.1:%1").arg(server.port()));
        // Compared whole, not by a part as in refusalsOfTheServer, because the number of seconds
        // is what tells the two waits apart.
        QCOMPARE(e.reason, reason);
        // The longer wait for the data must not leave its value behind in the step time-out, not
        // even after a failure.
        QCOMPARE(c.stepTimeout(), 200);
        c.close();
    }

    // Same server, same certificate and same CA as in the tests that succeed; only the host is
    // given as an address instead of localhost. The refusal can therefore come from the name check
    // alone, and it comes while connecting, before any log-in.
    void verifiesTheServerName()
    {
        REQUIRE_SERVER(m_serverError);
        SmtpSettings s = realSettings(QStringLiteral("tls"), true);
        s.host = QStringLiteral("127.0.0.1");
        SmtpClient c;
        c.setSettings(s);
        QVERIFY(!c.connectToServer());
        QVERIFY(!c.isConnected());
        QVERIFY2(c.lastError().reason.contains(QStringLiteral("not valid for the host name")),
                 qPrintable(c.lastError().reason));
    }

    // cutAt takes the client's line without its "C: ", while inserted and replaced look for whole
    // script lines. The scripts also say what the client may do after a refusal, since
    // refusalsOfTheServer checks in each row that it kept to them.
    void refusalsOfTheServer_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("needAuth");
        QTest::addColumn<QString>("failedStep"); // empty: the session succeeds
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reply");
        const QString pass64 = QString::fromLatin1(kNetPassword.toUtf8().toBase64());
        QTest::newRow("whole session") << kSession << true << "" << "" << "";
        QTest::newRow("HELO when EHLO is refused")
            << withEhloAnswer({"S: 502 5.5.1 EHLO not known", "C: HELO *", "S: 250 fake"}, false) << false << ""
            << "" << "";
        QTest::newRow("greeting refused") << cutAt(kSession, {}, {"S: 554 no service here"}) << true << "greeting"
                                          << "refused" << "554 no service here";
        QTest::newRow("greeting refused, multi-line")
            << cutAt(kSession, {}, {"S: 554-no service", "S: 554 go away"}) << true << "greeting" << "refused"
            << "554-no service\n554 go away";
        QTest::newRow("EHLO closing down") << cutAt(kSession, "EHLO *", {"S: 421 closing down"}) << true << "EHLO"
                                           << "refused" << "421 closing down";
        QTest::newRow("EHLO and HELO refused")
            << cutAt(kSession, "EHLO *", {"S: 502 no EHLO", "C: HELO *", "S: 550 no HELO either"}) << true << "HELO"
            << "refused" << "550 no HELO either";
        QTest::newRow("RSET refused") << cutAt(kSession, "RSET", {"S: 500 what?"}) << true << "RSET" << "refused"
                                      << "500 what?";
        QTest::newRow("AUTH refused") << cutAt(kSession, "AUTH LOGIN", {"S: 504 5.5.4 not that"}) << true
                                      << "AUTH LOGIN" << "refused" << "504 5.5.4 not that";
        // The server repeats the password in its refusal; the reply kept in the error must have it
        // starred out.
        QTest::newRow("password refused")
            << cutAt(kSession, pass64, {"S: 535 5.7.8 credentials invalid for " + kNetPassword}) << true << "AUTH LOGIN"
            << "refused" << "535 5.7.8 credentials invalid for ***";
        // The first 6 lines are the greeting, EHLO, its two-line answer, and RSET with its reply.
        // The client has to stop there, without trying an AUTH command the server does not offer.
        QTest::newRow("only CRAM-MD5 offered")
            << withEhloAnswer({"S: 250-fake", "S: 250 AUTH CRAM-MD5"}, false).mid(0, 6) << true << "AUTH"
            << "offers only CRAM-MD5" << "";
        // After a refused MAIL, RCPT or DATA the client sends RSET, which clears the half-made
        // transaction so that the connection can take another message. A refusal after the final
        // dot needs none, as the row for it shows.
        QTest::newRow("MAIL refused") << cutAt(kSession, "MAIL FROM:<ann@example.org>", {"S: 550 not you", "C: RSET", "S: 250 OK"}) << true
                                      << "MAIL FROM:<ann@example.org>" << "refused" << "550 not you";
        QTest::newRow("RCPT refused")
            << cutAt(kSession, "RCPT TO:<carol@example.org>", {"S: 550-5.1.1 no such user", "S: 550 5.1.1 really", "C: RSET", "S: 250 OK"})
            << true << "RCPT TO:<carol@example.org>" << "refused" << "550-5.1.1 no such user\n550 5.1.1 really";
        QTest::newRow("DATA refused") << cutAt(kSession, "DATA", {"S: 554 no data today", "C: RSET", "S: 250 OK"}) << true << "DATA"
                                      << "refused" << "554 no data today";
        QTest::newRow("message refused") << cutAt(kSession, ".", {"S: 552 too big"}) << true << "message data"
                                         << "refused" << "552 too big";
        QTest::newRow("connection cut after the message")
            << cutAt(kSession, ".", {"X: close"}) << true << "message data" << "closed the connection" << "";
        QTest::newRow("not an SMTP reply") << cutAt(kSession, "RSET", {"S: hello?"}) << true << "RSET"
                                           << "not an SMTP reply" << "hello?";
        // The expected reply is an empty string, not a null one, so it is compared: nothing of the
        // over-long line may be kept.
        QTest::newRow("over-long reply line") << cutAt(kSession, "RSET", {"X: longline"}) << true << "RSET"
                                              << "longer than" << "";
        // Memory stays bounded: the reply is cut off, its start shown.
        QString endless;
        // Builds the start of the reply as the error shows it: the first 2048 characters, then
        // three dots. At 13 characters a line, 1000 lines come to some 13,000, so the limit on
        // lines is met long before the one on bytes.
        while (endless.size() < 2048)
            endless += QStringLiteral("250-and more\n");
        QTest::newRow("endless EHLO answer") << cutAt(kSession, "EHLO *", {"X: endless 250-and more"}) << true << "EHLO"
                                             << "runs past 65536 bytes or 1000 lines" << endless.left(2048) + "...";
        // The null string leaves the reply uncompared in this row; an empty one would demand that
        // there is none.
        QTest::newRow("endless reply to the message")
            << cutAt(kSession, ".", {"X: endless 250-queued, and more to say"}) << true << "message data" << "runs past"
            << QString();
        const QString mailFrom = "C: MAIL FROM:<ann@example.org>";
        // SIZE goes in before "250 HELP" and has a dash, since only the last line of an answer has
        // a space after its code. The limit of 1000 is well above the 27 bytes of kFakeMessage, so
        // the message is sent.
        QTest::newRow("SIZE offered: MAIL FROM carries the size")
            << replaced(inserted(kSession, "S: 250 HELP", {"S: 250-SIZE 1000"}), mailFrom,
                        mailFrom + " SIZE=" + kFakeSize)
            << true << "" << "" << "";
        // The keyword is in small letters and has no number: it counts as offered all the same,
        // and with no limit to go by the message is sent.
        QTest::newRow("SIZE offered without a limit")
            << replaced(withEhloAnswer({"S: 250-fake", "S: 250 size"}, false), mailFrom, mailFrom + " SIZE=" + kFakeSize)
            << false << "" << "" << "";
        // The first 5 lines end with the EHLO answer. The message has 27 bytes against a limit of
        // 20, and the client must notice this before RSET, the log-in or anything else goes out.
        QTest::newRow("message over the announced limit: nothing sent")
            << withEhloAnswer({"S: 250-fake", "S: 250-SIZE 20", "S: 250 AUTH LOGIN"}, false).mid(0, 5) << true
            << "message size" << "at most 20 bytes" << "";
        // No limit is announced, so the client cannot know beforehand and the server itself
        // refuses. The failed step is the whole command, with its SIZE part.
        QTest::newRow("refused for its size")
            << cutAt(replaced(inserted(kSession, "S: 250 HELP", {"S: 250-SIZE"}), mailFrom,
                              mailFrom + " SIZE=" + kFakeSize),
                     "MAIL FROM:<ann@example.org> SIZE=" + kFakeSize, {"S: 552 5.3.4 too big for me", "C: RSET", "S: 250 OK"})
            << true << "MAIL FROM:<ann@example.org> SIZE=" + kFakeSize << "refused" << "552 5.3.4 too big for me";
    }
    void refusalsOfTheServer()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, needAuth);
        QFETCH(QString, failedStep);
        QFETCH(QString, reason);
        QFETCH(QString, reply);
        ScriptedServer server(script);
        auto s = clientSettings<SmtpSettings>(QStringLiteral("127.0.0.1"), server.port(), kNetUser, kNetPassword);
        s.needAuth = needAuth;
        SmtpClient c;
        c.setSettings(s);
        const bool ok = c.connectToServer() && c.send(kFrom, kTo, kFakeMessage) && c.disconnectFromServer();
        // Checked ahead of the result, so a client that strays from the script is reported as that
        // and not as some later failure. It holds for the failing rows too: no command more or
        // less than scripted.
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        const NetError& e = c.lastError();
        if (failedStep.isEmpty()) {
            QVERIFY2(ok, qPrintable(e.text()));
            QVERIFY(!c.isConnected());
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(e.what, failedStep + QStringLiteral(" on 127.0.0.1:%1").arg(server.port()));
        QVERIFY2(e.reason.contains(reason), qPrintable(e.reason));
        // Tells null from empty: "" in a row means the error must carry no reply, QString() means
        // it is not looked at.
        if (!reply.isNull())
            QCOMPARE(e.serverReply, reply);
        QVERIFY(!e.text().contains(kNetPassword));
        // Only the message's own refusal lets a run go on with the next message.
        const bool transaction = failedStep.startsWith(QLatin1String("MAIL FROM")) || failedStep.startsWith(QLatin1String("RCPT TO"))
            || failedStep == QLatin1String("DATA") || failedStep == QLatin1String("message data");
        // "552 too big" after the data counts as the message's own refusal, and so does the
        // client's size check, which has no reply at all. A cut connection has no 5xx reply and
        // does not count; neither does "535" to AUTH, which would meet the next message just the
        // same.
        QCOMPARE(c.messageRefused(), failedStep == QLatin1String("message size") || (transaction && reply.startsWith(u'5')));
        c.close();
    }

    // RFC 5321 4.1.4: a fully qualified name, else an address literal; servers
    // that check refuse a bare single-label name.
    void helloName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("single label") << "vm" << "" << "127.0.0.1" << QByteArray("[127.0.0.1]");
        QTest::newRow("single label, local domain known") << "vm" << "example.org" << "10.1.2.3"
                                                         << QByteArray("vm.example.org");
        // A host name that is already complete wins over the domain given beside it, and it is put
        // in small letters.
        QTest::newRow("fully qualified") << "Mail.Example.org" << "other.net" << "10.1.2.3" << QByteArray("mail.example.org");
        QTest::newRow("IPv6") << "vm" << "" << "2001:db8::5" << QByteArray("[IPv6:2001:db8::5]");
        // An IPv4 address in IPv6 clothing, as a dual-stack socket reports it, must come out in
        // the plain IPv4 form without the "IPv6:" tag.
        QTest::newRow("IPv4 mapped into IPv6") << "vm" << "" << "::ffff:192.0.2.7" << QByteArray("[192.0.2.7]");
        // Joining the two gives a name with a dot that still says nothing about the host, so a dot
        // alone is not enough to be taken as fully qualified.
        QTest::newRow("localhost.localdomain") << "localhost" << "localdomain" << "127.0.0.1" << QByteArray("[127.0.0.1]");
        QTest::newRow("not a domain name") << "my host" << "" << "192.0.2.1" << QByteArray("[192.0.2.1]");
        // The name has dots, but with nothing between two of them it is no valid domain name, so
        // the address is used.
        QTest::newRow("empty label") << "vm..example.org" << "" << "192.0.2.1" << QByteArray("[192.0.2.1]");
    }
    void helloName()
    {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QFETCH(QString, local);
        QFETCH(QByteArray, name);
        QCOMPARE(SmtpClient::HelloName(host, domain, QHostAddress(local)), name);
    }
    // This host's EHLO and HELO name on the wire: never a single label.
    void helloNameOnTheWire()
    {
        const QByteArray name = SmtpClient::HelloName(QHostInfo::localHostName(), QHostInfo::localDomainName(),
                                                      QHostAddress(QStringLiteral("127.0.0.1")));
        QVERIFY2(name.contains('.') || name.startsWith('['), name.constData());
        // Here the script spells out the name instead of the "*" used elsewhere, and refusing EHLO
        // brings HELO onto the wire as well, so both commands are checked in one session.
        ScriptedServer server({"S: 220 fake", "C: EHLO " + QString::fromLatin1(name), "S: 502 no EHLO",
                               "C: HELO " + QString::fromLatin1(name), "S: 250 fake", "C: QUIT", "S: 221 bye"});
        SmtpClient c;
        c.setSettings(scriptedSettings(server.port()));
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        // No message was sent, so QUIT follows HELO directly; RSET belongs to send().
        QVERIFY(c.disconnectFromServer());
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }

    void refusesUnsafeAddresses_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("to");
        QTest::newRow("no recipient") << kFrom << QStringList();
        // Put between the angle brackets of MAIL FROM, this text would close them, end the line
        // and add a recipient command of its own.
        QTest::newRow("line break in the sender") << "ann@example.org>\r\nRCPT TO:<x@y" << kTo;
        // A bare LF must be refused as well, not only CR LF.
        QTest::newRow("line break in a recipient") << kFrom << QStringList{"bob@example.org\nDATA"};
    }
    void refusesUnsafeAddresses()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, to);
        // Nothing reaches the server: the script ends after EHLO.
        ScriptedServer server(withEhloAnswer({"S: 250 fake"}, false).mid(0, 3));
        SmtpClient c;
        c.setSettings(scriptedSettings(server.port()));
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QVERIFY(!c.send(from, to, kFakeMessage));
        QVERIFY(!c.lastError().reason.isEmpty());
        // The refusal comes before anything is written, so the session is still in step with the
        // server and need not be closed.
        QVERIFY(c.isConnected());
        c.close();
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }
};

// Sets up a QCoreApplication, which the sockets here need, without requiring a display.
QTEST_GUILESS_MAIN(TestSmtpClient)
#include "test_smtpclient.moc"
