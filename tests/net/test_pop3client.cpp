// Pop3Client against a real Dovecot started by the test (plain POP3 and POP3 over
// TLS, with a test CA made at run time), and against a scripted fake server for
// the faults a real server does not produce.
#include "NetTestUtil.h"

#include "accounts/MailBox.h"
#include "net/Pop3Client.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace mirelo;
using namespace nettest;

namespace {


// The messages of the mailboxes, as files (LF line ends) and as POP3 gives them.
QByteArray dotsMessage()
{
    // Three lines start with a dot, so each travels with one more dot in front, and a client that
    // does not take it off again shows up here. The lone "." goes over the wire as ".."; taken for
    // the end mark, it would cost the message its "last line".
    return "From: Ann <ann@example.org>\n"
           "To: Bob <bob@example.org>\n"
           "Subject: Dots\n"
           "Message-ID: <dots@example.org>\n"
           "\n"
           "First line\n"
           ".starts with a dot\n"
           "..two dots\n"
           ".\n"
           "last line\n";
}

// A message of 4000 numbered lines, 78 bytes each in the file and 79 with CR LF, so over 300 kB
// for one RETR. The number in front makes a lost, doubled or swapped line visible in a comparison.
QByteArray bigMessage()
{
    QByteArray m = "From: Ann <ann@example.org>\nSubject: Big\n\n";
    for (int i = 0; i < 4000; ++i)
        m += QByteArray::number(i).rightJustified(6, '0') + ' ' + QByteArray(70, 'a' + i % 26) + '\n';
    return m;
}

// A message too big for memory's sake, whose lines cross every piece it is
// written in: lines starting with dots, and one line of 3 MB starting with one.
QByteArray hugeMessage()
{
    QByteArray m = "From: Erin <erin@example.org>\nSubject: Huge\nMessage-ID: <huge@example.org>\n\n";
    for (int i = 0; i < 40000; ++i)
        m += (i % 5 == 0 ? ".." : i % 3 == 0 ? "." : "") + QByteArray::number(i) + ' ' + QByteArray(60 + i % 37, 'a' + i % 26) + '\n';
    // The lone "." stands before "end" on purpose: a reader that mistakes it for the end of the
    // message loses that last line. It also follows the longest line directly, where a mistake in
    // tracking line starts would show.
    m += '.' + QByteArray(3 * 1024 * 1024, 'L') + "\n.\nend\n";
    return m;
}

// The subject is all that tells these messages apart, so a test can name the one it expects, as
// "one" and "two" in dave's mailbox.
QByteArray smallMessage(const QByteArray& subject)
{
    return "From: Carol <carol@example.org>\nSubject: " + subject + "\n\nHello.\n";
}

// The text must have bare LF line ends: a CR LF already in it would become CR CR LF. It is taken
// by value because replace() changes it in place.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Needs text that has been through crlf(), with a blank line in it. The 4 keeps that blank line,
// which TOP sends too: in "A: b\r\n\r\nHi" the match is at 4, so 8 bytes are returned.
QByteArray headerOf(const QByteArray& message)
{
    return message.left(message.indexOf("\r\n\r\n") + 4);
}

// The steps of a whole session against the scripted server, in order.
const QStringList kSession{
    QStringLiteral("S: +OK fake POP3 ready"),
    QStringLiteral("C: USER ann"),
    QStringLiteral("S: +OK"),
    QStringLiteral("C: PASS ") + kNetPassword,
    QStringLiteral("S: +OK logged in"),
    kNoCapa.at(0),
    kNoCapa.at(1),
    QStringLiteral("C: STAT"),
    QStringLiteral("S: +OK 2 320"),
    QStringLiteral("C: LIST"),
    QStringLiteral("S: +OK 2 messages"),
    QStringLiteral("S: 1 120"),
    QStringLiteral("S: 2 200"),
    QStringLiteral("S: ."),
    QStringLiteral("C: LIST 1"),
    QStringLiteral("S: +OK 1"),
    QStringLiteral("C: TOP 1 0"),
    QStringLiteral("S: +OK"),
    QStringLiteral("S: Subject: x"),
    QStringLiteral("S: "),
    QStringLiteral("S: ."),
    QStringLiteral("C: RETR 1"),
    QStringLiteral("S: +OK 120 octets"),
    QStringLiteral("S: Subject: x"),
    QStringLiteral("S: "),
    QStringLiteral("S: ..dot"),
    QStringLiteral("S: ..."),
    QStringLiteral("S: ."),
    QStringLiteral("C: DELE 1"),
    QStringLiteral("S: +OK"),
    QStringLiteral("C: RSET"),
    QStringLiteral("S: +OK"),
    QStringLiteral("C: QUIT"),
    QStringLiteral("S: +OK bye"),
};

// Runs kSession's steps until one fails; the failed step's error, empty when none
// did. The LIST total, the last size asked for and the last message read come back too.
NetError runSession(Pop3Client& c, qint64* total, qint64* size, QByteArray* data)
{
    int count = 0;
    // The && chain stops at the first step that fails, so the last error is that step's own. The
    // listing total is stored before it is compared, so a negative one comes back as well. size is
    // written by STAT and then by LIST 1, data by TOP and then by RETR, so after a whole session
    // the later values are the ones left.
    [[maybe_unused]] const bool ok = c.connectToServer() && c.stat(&count, size) && (*total = c.listTotal()) >= 0
        && c.listSize(1, size) && c.top(1, data)
        && c.retr(1, data) && c.dele(1) && c.rset() && c.disconnectFromServer();
    // The verdict is taken from the error and not from the chain's result, which is why ok may
    // stay unused.
    return c.lastError();
}

} // namespace

// One Dovecot, started in initTestCase(), serves all tests of the real server, and those hand
// m_serverError to REQUIRE_SERVER first. The fault tests build a ScriptedServer of their own and
// do not depend on it. The tests share the mailboxes: ann and erin are only read, while dave is
// the one whose messages get deleted.
class TestPop3Client : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestPki m_pki;
    // Declared after m_dir and so destroyed before it: the directory with the configuration, the
    // mail and the certificates outlives the server object.
    DovecotServer m_dovecot;
    QString m_serverError; // why the real server could not be had

    Pop3Settings dovecotSettings(const QString& user, bool tls) const
    {
        auto s = clientSettings<Pop3Settings>(QStringLiteral("localhost"), tls ? m_dovecot.pop3sPort : m_dovecot.pop3Port,
                                              user, kNetPassword, m_pki.caFile);
        s.ssl = tls;
        return s;
    }

    // User and password must match the "C: USER ann" and "C: PASS" lines of the scripts. No CA
    // file is given and ssl is left alone, as the scripts are spoken in plain text.
    Pop3Settings fakeSettings(const ScriptedServer& server) const
    {
        return clientSettings<Pop3Settings>(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ann"), kNetPassword);
    }


private Q_SLOTS:
    // Qt Test calls this once before the first test. A missing server is written to m_serverError
    // instead of failing here, because a failure in initTestCase() would keep the scripted tests
    // from running too.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        if (!m_pki.create(m_dir.path(), &error)) {
            m_serverError = error;
            return;
        }
        // The order in a list is the message number in the POP3 session: for ann 1 is the dots
        // message, 2 the big one and 3 "third". Tests use these numbers directly, so a message put
        // in between shifts them.
        const QMap<QString, QList<QByteArray>> boxes{
            {QStringLiteral("ann"), {dotsMessage(), bigMessage(), smallMessage("third")}},
            {QStringLiteral("dave"), {smallMessage("one"), smallMessage("two")}},
            {QStringLiteral("erin"), {hugeMessage(), dotsMessage()}},
        };
        if (!m_dovecot.start(m_dir.path(), m_pki, kNetPassword, DovecotServer::Users::Listed, &error, boxes))
            m_serverError = QStringLiteral("Dovecot did not start: ") + error;
    }

    // Runs also when the server was not started, since initTestCase() returns normally in that
    // case.
    void cleanupTestCase() { m_dovecot.stop(); }

    // Needs no server: it checks that the fields of an account arrive in the client's settings.
    void settingsFromAccount()
    {
        MailBox box;
        box.pop3server = QStringLiteral("pop.example.org");
        box.pop3port = 995;
        box.pop3user = QStringLiteral("ann");
        box.pop3pass = QStringLiteral("secret");
        box.pop3ssl = true;
        // The expected values are matched by position, so their order has to follow the one
        // differences() uses. All values that differ are gathered and printed together, one per
        // line.
        const QStringList wrong = differences(SetPop3Account(box, QStringLiteral("/etc/ca.pem")),
                                              {box.pop3server, 995, box.pop3user, box.pop3pass, true, false,
                                               QStringLiteral("/etc/ca.pem")});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // pipelinesWithDovecot_data() calls this as well, so a row added here runs in both tests.
    void receivesFromDovecot_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain POP3") << false;
        QTest::newRow("POP3 over TLS") << true;
    }
    void receivesFromDovecot()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(bool, tls);
        const QList<QByteArray> expected{crlf(dotsMessage()), crlf(bigMessage()), crlf(smallMessage("third"))};
        // POP3 counts sizes with CR LF line ends while the maildir files have LF alone, so the sum
        // is taken over the converted messages. For "third" that is 4 bytes more than its file,
        // one for each line. The dots added on the wire are not counted.
        qint64 total = 0;
        for (const QByteArray& m : expected)
            total += m.size();

        Pop3Client c;
        c.setSettings(dovecotSettings(QStringLiteral("ann"), tls));
        QSignalSpy progress(&c, &Pop3Client::progress);
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QVERIFY(c.isConnected());
        int count = 0;
        qint64 size = 0;
        QVERIFY2(c.stat(&count, &size), qPrintable(c.lastError().text()));
        QCOMPARE(count, 3);
        QCOMPARE(size, total);
        QCOMPARE(c.listTotal(), total);
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(c.listSize(n, &size));
            QCOMPARE(size, expected.at(n - 1).size());
            QByteArray header;
            QVERIFY2(c.top(n, &header), qPrintable(c.lastError().text()));
            QCOMPARE(header, headerOf(expected.at(n - 1)));
            // Drops the signals of the earlier steps, so the two checks after the RETR see the
            // progress of this message alone.
            progress.clear();
            QByteArray message;
            QVERIFY2(c.retr(n, &message), qPrintable(c.lastError().text()));
            QCOMPARE(message, expected.at(n - 1));
            QVERIFY(!progress.isEmpty());
            // A lower bound on purpose: the dots message, for one, travels with three added dots
            // and an end line, so a count of bytes on the wire may exceed the message's size.
            QVERIFY(progress.last().at(0).toLongLong() >= message.size());
        }
        // The mailbox holds 3 messages, so 4 is the first number the server must refuse.
        QVERIFY(!c.listSize(4, &size));
        QVERIFY(c.lastError().what.startsWith(QStringLiteral("LIST 4 on localhost:")));
        QVERIFY(c.lastError().serverReply.startsWith(QStringLiteral("-ERR")));
        QVERIFY(c.isConnected()); // a refused step leaves the connection open
        QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
        QVERIFY(!c.isConnected());
    }

    // Commands sent ahead to a real server come back in order, also over TLS, and a
    // step nobody sent ahead first reads the answers before it.
    void pipelinesWithDovecot_data() { receivesFromDovecot_data(); }
    // The sizes come from LIST, then whole messages and later headers are asked for ahead, and the
    // session ends with a plain RETR. The comparisons with the expected messages prove that
    // answers were matched to the right commands.
    void pipelinesWithDovecot()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(bool, tls);
        const QList<QByteArray> expected{crlf(dotsMessage()), crlf(bigMessage()), crlf(smallMessage("third"))};
        Pop3Client c;
        c.setSettings(dovecotSettings(QStringLiteral("ann"), tls));
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        // Known right after the login, because connectToServer() asks for the capabilities itself.
        QVERIFY(c.pipelining());
        QVERIFY(c.listTotal() > 0);
        QCOMPARE(c.listedSize(2), expected.at(1).size());
        // A number the listing does not hold gives -1 and not 0, which could be mistaken for a
        // size.
        QCOMPARE(c.listedSize(4), -1);
        // Each message stands for three commands, LIST, TOP and RETR, so nine are on their way.
        // The loop below asks for them in the same order and stops after message 2.
        c.fetchAhead({1, 2, 3});
        c.fetchAhead({2}); // already on its way
        QCOMPARE(c.messagesAhead(), 3);
        for (int n = 1; n <= 2; ++n) {
            qint64 size = 0;
            QByteArray header, message;
            QVERIFY2(c.listSize(n, &size) && c.top(n, &header) && c.retr(n, &message), qPrintable(c.lastError().text()));
            QCOMPARE(size, expected.at(n - 1).size());
            QCOMPARE(header, headerOf(expected.at(n - 1)));
            QCOMPARE(message, expected.at(n - 1));
        }
        // Message 3 is not wanted after all: STAT reads and drops its answers.
        int count = 0;
        QVERIFY2(c.stat(&count), qPrintable(c.lastError().text()));
        QCOMPARE(count, 3);
        // Zero shows that the three answers for message 3 were read off the connection; left
        // there, the next command would have taken one of them for its own.
        QCOMPARE(c.commandsAhead(), 0);
        // A scan that stops early: the TOPs it never reached are dropped too.
        c.topAhead({3, 2, 1});
        QByteArray header;
        // TOP 3 was sent first, so its answer is the first to arrive. The RETR 1 further down was
        // not sent ahead and has to get past the answers to TOP 2 and TOP 1 before its own.
        QVERIFY(c.top(3, &header));
        QCOMPARE(header, headerOf(expected.at(2)));
        QByteArray message;
        QVERIFY2(c.retr(1, &message), qPrintable(c.lastError().text()));
        QCOMPARE(message, expected.at(0));
        QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
    }

    // Three sessions on dave's mailbox, which no other test uses because this one leaves it
    // changed. Run twice against the same server it would fail, as one of the two messages is gone
    // for good.
    void deletesAtQuitUnlessReset()
    {
        REQUIRE_SERVER(m_serverError);
        Pop3Client c;
        c.setSettings(dovecotSettings(QStringLiteral("dave"), false));
        int count = 0;
        // RSET takes the deletion back before QUIT carries it out, so the next session must still
        // count 2 messages.
        QVERIFY2(c.connectToServer() && c.dele(1) && c.rset() && c.disconnectFromServer(),
                 qPrintable(c.lastError().text()));
        QVERIFY(c.connectToServer() && c.stat(&count));
        QCOMPARE(count, 2);
        QVERIFY2(c.dele(1) && c.disconnectFromServer(), qPrintable(c.lastError().text()));
        QByteArray message;
        // The server numbers the remaining mail anew in each session: with "one" deleted, "two" is
        // now message 1.
        QVERIFY(c.connectToServer() && c.stat(&count) && c.retr(1, &message));
        QCOMPARE(count, 1);
        QCOMPARE(message, crlf(smallMessage("two")));
        QVERIFY(c.disconnectFromServer());
    }

    // The connection is over TLS and the user exists, so the password is the one thing left to
    // refuse.
    void wrongPasswordIsRefused()
    {
        REQUIRE_SERVER(m_serverError);
        Pop3Settings s = dovecotSettings(QStringLiteral("ann"), true);
        s.password = QStringLiteral("not the password 42");
        Pop3Client c;
        c.setSettings(s);
        QVERIFY(!c.connectToServer());
        const NetError& e = c.lastError();
        // The step is named "PASS" without its argument, unlike "RETR 1" elsewhere, so the
        // password does not reach an error message that may be shown or logged.
        QCOMPARE(e.what, QStringLiteral("PASS on localhost:%1").arg(s.port));
        QVERIFY2(e.serverReply.startsWith(QStringLiteral("-ERR")), qPrintable(e.serverReply));
        QVERIFY(!e.text().contains(s.password));
        // Whether a refused login leaves the connection open is not checked here, only that
        // close() ends it.
        c.close();
        QVERIFY(!c.isConnected());
    }

    void verifiesTls_data()
    {
        QTest::addColumn<QString>("host");
        // The ca column holds a keyword and not a path, since the paths depend on the temporary
        // directory; verifiesTls() turns it into one.
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("refusal"); // empty: the connection is made
        QTest::newRow("trusted chain, right name") << "localhost" << "ca" << "";
        // The same server and the same trusted CA, reached by an address the certificate does not
        // name, so the name check alone must refuse.
        QTest::newRow("wrong host name") << "127.0.0.1" << "ca" << "not valid for the host name \"127.0.0.1\"";
        QTest::newRow("untrusted CA") << "localhost" << "other" << "not signed by a trusted authority";
        QTest::newRow("no extra CA") << "localhost" << "" << "not signed by a trusted authority";
        // A CA file that cannot be read must stop the connection with an error about the file, not
        // be ignored and end in a complaint about the certificate.
        QTest::newRow("unreadable CA file") << "localhost" << "missing" << "CA file";
    }
    void verifiesTls()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(QString, host);
        QFETCH(QString, ca);
        QFETCH(QString, refusal);
        Pop3Settings s = dovecotSettings(QStringLiteral("ann"), true);
        s.host = host;
        s.caFile = ca == QLatin1String("ca")  ? m_pki.caFile
            : ca == QLatin1String("other")    ? m_pki.otherCaFile
            : ca == QLatin1String("missing") ? m_dir.path() + QStringLiteral("/missing.pem")
                                              : QString();
        Pop3Client c;
        c.setSettings(s);
        const bool ok = c.connectToServer();
        if (refusal.isEmpty()) {
            QVERIFY2(ok, qPrintable(c.lastError().text()));
            QVERIFY(c.disconnectFromServer());
            return;
        }
        QVERIFY(!ok);
        QVERIFY(!c.isConnected());
        // A refused certificate counts as a failure to connect and not of a login command, so the
        // step carries the host and port used in this row.
        QCOMPARE(c.lastError().what, QStringLiteral("connect to %1:%2").arg(host).arg(s.port));
        QVERIFY2(c.lastError().reason.contains(refusal), qPrintable(c.lastError().reason));
    }

    void protocolLogMasksThePassword()
    {
        REQUIRE_SERVER(m_serverError);
        // Made before the connection, so that the log holds the session from its first line.
        const ProtocolLogFile logFile(m_dir.path() + QStringLiteral("/pop3.log"));
        Pop3Client c;
        c.setSettings(dovecotSettings(QStringLiteral("ann"), true));
        QByteArray message;
        QVERIFY2(c.connectToServer() && c.retr(1, &message) && c.disconnectFromServer(),
                 qPrintable(c.lastError().text()));
        const QByteArray log = logFile.text();
        QVERIFY(log.contains("C: USER ann\n"));
        QVERIFY(log.contains("C: PASS ***\n"));
        QVERIFY(log.contains("S: +OK Logged in."));
        QVERIFY(log.contains("C: RETR 1\n"));
        QVERIFY(log.contains("C: QUIT\n"));
        QVERIFY(!log.contains(kNetPassword.toUtf8()));
        // The log ends with a line end, so split() yields an empty last piece, which is let
        // through. Each other line needs a prefix, which would catch message text from the RETR
        // written to the log bare.
        for (const QByteArray& line : log.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("C: ") || line.startsWith("S: "), line.constData());
    }

    // The slot runs inside retr(), which must notice on return that its connection is gone and
    // fail instead of reading on. Message 2 is the big one, so the close comes while a transfer is
    // under way.
    void closeFromAProgressSlotEndsTheStep()
    {
        REQUIRE_SERVER(m_serverError);
        Pop3Client c;
        c.setSettings(dovecotSettings(QStringLiteral("ann"), true));
        QVERIFY(c.connectToServer());
        connect(&c, &Pop3Client::progress, &c, [&c] { c.close(); });
        QByteArray message;
        QVERIFY(!c.retr(2, &message));
        QVERIFY(!c.isConnected());
        QVERIFY2(c.lastError().reason.contains(QStringLiteral("closed")), qPrintable(c.lastError().reason));
        QVERIFY(c.lastError().what.startsWith(QStringLiteral("RETR 2 on localhost:")));
    }

    // Faults while commands are on their way: the failed step is the one whose
    // answer failed, the answers after it stay in step, and a server that does not
    // name PIPELINING gets nothing ahead.
    // A RETR written to a file as it arrives holds exactly the maildir message
    // (dot-stuffing undone, CR LF line ends), asked alone or ahead of its turn.
    void retrIntoAFile_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("ahead");
        QTest::newRow("plain POP3, one at a time") << false << false;
        QTest::newRow("POP3 over TLS, asked ahead") << true << true;
    }
    // Uses erin's mailbox, with the huge message first and the small one with dots after it: if
    // the end of the first is misjudged, the second one goes wrong as well.
    void retrIntoAFile()
    {
        REQUIRE_SERVER(m_serverError);
        QFETCH(bool, tls);
        QFETCH(bool, ahead);
        const QList<QByteArray> expected{crlf(hugeMessage()), crlf(dotsMessage())};
        Pop3Client c;
        c.setSettings(dovecotSettings(QStringLiteral("erin"), tls));
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QVERIFY(c.listTotal() > 0);
        if (ahead)
            c.fetchAhead({1, 2});
        for (int n = 1; n <= 2; ++n) {
            qint64 size = 0;
            QByteArray header;
            QVERIFY2(c.listSize(n, &size) && c.top(n, &header), qPrintable(c.lastError().text()));
            QTemporaryFile file(m_dir.filePath(QStringLiteral("retr-XXXXXX")));
            QVERIFY(file.open());
            // Starts at a value no successful RETR gives, so a count that was not filled in fails
            // the comparison.
            qint64 written = -1;
            QVERIFY2(c.retr(n, &file, size, &written), qPrintable(c.lastError().text()));
            QCOMPARE(written, expected.at(n - 1).size());
            // After writing, the position is at the end of the file; without going back, readAll()
            // would return nothing.
            file.seek(0);
            const QByteArray got = file.readAll();
            // A plain comparison, as the first message is over 6 MB and of little use printed. The
            // lambda counts the equal bytes from the start: "ab" against "ac" gives 1, and when
            // one is the beginning of the other, the length of the shorter.
            QVERIFY2(got == expected.at(n - 1), qPrintable(QStringLiteral("message %1 differs from byte %2").arg(n).arg(
                [&] { qsizetype i = 0; while (i < got.size() && i < expected.at(n - 1).size() && got[i] == expected.at(n - 1)[i]) ++i; return i; }())));
        }
        QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
    }

    // Faults of a RETR written to a device: a message past its bound that ends
    // is let go and the connection goes on; one without end, or a device that
    // cannot take it (a full disk), ends the connection.
    void retrIntoADeviceFaults_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QString>("device"); // "buffer", or the file to write to
        QTest::addColumn<QString>("reason"); // empty: the message is taken
        QTest::addColumn<bool>("usable");    // the connection goes on afterwards
        QStringList passed{"S: +OK"};
        // Each line is 99 letters plus CR LF, so 16000 of them make 1,616,000 bytes.
        for (int i = 0; i < 16000; ++i) // 1.6 MB: past 2 x 10 + 1 MB, within twice that
            passed << "S: " + QString(99, u'p');
        passed << "S: .";
        // The 300 KB line is far longer than a status line may be, yet within the bound for
        // message data, so it must be accepted. "..dot" has to arrive in the device as ".dot".
        QStringList fits{"S: +OK", "S: Subject: x", "S: ", "S: ..dot", "S: " + QString(300 * 1024, u'w'), "S: ."};
        QTest::newRow("within its bound") << fits << "buffer" << "" << true;
        QTest::newRow("past its bound, ended") << passed << "buffer" << "more than it can hold" << true;
        QTest::newRow("without end") << QStringList{"S: +OK", "X: endless 0123456789"} << "buffer"
                                     << "more than it can hold" << false;
        // On Linux, writing to /dev/full fails as on a disk without space. The message itself is
        // the one that fits, so the device is the sole cause of the failure.
        QTest::newRow("a full disk") << fits << "/dev/full" << "/dev/full" << false;
    }
    void retrIntoADeviceFaults()
    {
        QFETCH(QStringList, answer);
        QFETCH(QString, device);
        QFETCH(QString, reason);
        QFETCH(bool, usable);
        const QStringList login{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kNetPassword, "S: +OK in"};
        // The STAT is part of the script only where the connection is expected to survive; in the
        // other rows the script ends with the answer to RETR.
        ScriptedServer server(login + kNoCapa + QStringList{"C: RETR 1"} + answer
                              + (usable ? QStringList{"C: STAT", "S: +OK 1 10"} : QStringList{}));
        Pop3Client c;
        c.setSettings(fakeSettings(server));
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QBuffer buffer;
        QFile file(device);
        QIODevice* out = &buffer;
        if (device == u"buffer") {
            buffer.open(QIODevice::WriteOnly);
        } else {
            // Unbuffered, so that the failure shows in the write itself; with a buffer, a write
            // could seem to succeed and fail only when it is flushed.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            out = &file;
        }
        // The size 10 sets the bound to 2 x 10 bytes + 1 MB, which the 300 KB message keeps and
        // the 1.6 MB one breaks.
        const bool ok = c.retr(1, out, 10);
        QCOMPARE(ok, reason.isEmpty());
        if (ok)
            QCOMPARE(buffer.data(), "Subject: x\r\n\r\n.dot\r\n" + QByteArray(300 * 1024, 'w') + "\r\n");
        else
            QVERIFY2(c.lastError().text().contains(reason), qPrintable(c.lastError().text()));
        QCOMPARE(c.isConnected(), usable);
        if (usable) {
            int count = 0;
            // A correct count shows that the rest of a message past its bound was read to its end:
            // leftover lines would be taken for the answer to STAT.
            QVERIFY2(c.stat(&count), qPrintable(c.lastError().text()));
            QCOMPARE(count, 1);
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        }
        c.close();
    }

    void faultsWithCommandsAhead()
    {
        const QStringList login{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kNetPassword, "S: +OK in"};
        const QStringList message{"S: Subject: one", "S: ", "S: ..dotted", "S: ."};
        {
            // The script expects all six commands before it gives its first answer, so a client
            // that waited after each would get stuck. Message 1 is answered in full; for message 2
            // LIST and TOP are refused while RETR still sends a message, which nobody reads.
            ScriptedServer server(login + kPipelining
                                  + QStringList{"C: LIST 1", "C: TOP 1 0", "C: RETR 1", "C: LIST 2", "C: TOP 2 0",
                                                "C: RETR 2", "S: +OK 1 40", "S: +OK", "S: Subject: one", "S: ",
                                                "S: .", "S: +OK 40 octets"}
                                  + message
                                  + QStringList{"S: -ERR no such message", "S: -ERR no such message", "S: +OK"}
                                  + message + QStringList{"C: DELE 1", "S: +OK", "C: QUIT", "S: +OK bye"});
            Pop3Client c;
            c.setSettings(fakeSettings(server));
            QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
            QVERIFY(c.pipelining());
            c.fetchAhead({1, 2});
            qint64 size = 0;
            QByteArray header, data;
            QVERIFY(c.listSize(1, &size) && c.top(1, &header) && c.retr(1, &data));
            QCOMPARE(data, QByteArray("Subject: one\r\n\r\n.dotted\r\n"));
            // The refusal belongs to LIST 2 alone. The answers to TOP 2 and RETR 2 are still on
            // their way and must stay matched to their commands.
            QVERIFY(!c.listSize(2, &size));
            QCOMPARE(c.lastError().what, QStringLiteral("LIST 2 on 127.0.0.1:%1").arg(server.port()));
            QCOMPARE(c.lastError().serverReply, QStringLiteral("-ERR no such message"));
            QVERIFY(c.isConnected());
            // DELE 1 was not sent ahead: the refused TOP and the unread RETR go first.
            QVERIFY2(c.dele(1), qPrintable(c.lastError().text()));
            QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        }
        {
            ScriptedServer server(login + kPipelining
                                  + QStringList{"C: LIST 1", "C: TOP 1 0", "C: RETR 1", "S: +OK 1 40", "S: +OK",
                                                "S: Subject: one", "S: ", "S: .", "S: +OK", "S: Subject: one",
                                                "X: close"});
            Pop3Client c;
            c.setSettings(fakeSettings(server));
            QVERIFY(c.connectToServer());
            c.fetchAhead({1});
            qint64 size = 0;
            QByteArray header, data;
            // These answers arrived whole before the cut, so they still succeed; the error belongs
            // to RETR, whose message stops without its end line.
            QVERIFY(c.listSize(1, &size) && c.top(1, &header));
            QVERIFY(!c.retr(1, &data));
            QCOMPARE(c.lastError().what, QStringLiteral("RETR 1 on 127.0.0.1:%1").arg(server.port()));
            QVERIFY2(c.lastError().reason.contains(QStringLiteral("closed the connection")),
                     qPrintable(c.lastError().reason));
            QVERIFY(!c.isConnected());
            // With the connection gone no answer can come any more, so nothing may be left
            // waiting.
            QCOMPARE(c.commandsAhead(), 0);
        }
        {
            // Deletions sent ahead are checked, not dropped: the refused one fails
            // the step that reads its answer, named as itself.
            ScriptedServer server(login + kPipelining
                                  + QStringList{"C: DELE 1", "C: DELE 2", "C: DELE 3", "S: +OK", "S: -ERR locked",
                                                "S: +OK", "C: QUIT", "S: +OK bye"});
            Pop3Client c;
            c.setSettings(fakeSettings(server));
            QVERIFY(c.connectToServer());
            QVERIFY(c.deleAhead(1) && c.deleAhead(2) && c.deleAhead(3));
            QCOMPARE(c.commandsAhead(), 3);
            // Reads the answer to DELE 1, then stops at the refusal of DELE 2 and leaves the
            // answer to DELE 3 unread, which is why a second settle() is needed.
            QVERIFY(!c.settle());
            QCOMPARE(c.lastError().what, QStringLiteral("DELE 2 on 127.0.0.1:%1").arg(server.port()));
            QCOMPARE(c.lastError().serverReply, QStringLiteral("-ERR locked"));
            QVERIFY2(c.settle(), qPrintable(c.lastError().text())); // DELE 3's answer
            QCOMPARE(c.commandsAhead(), 0);
            QVERIFY2(c.disconnectFromServer(), qPrintable(c.lastError().text()));
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        }
        {
            ScriptedServer server(login + kNoCapa + QStringList{"C: LIST 1", "S: +OK 1 40"});
            Pop3Client c;
            c.setSettings(fakeSettings(server));
            QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
            QVERIFY(c.lastError().isEmpty()); // the refused CAPA is no failure
            QVERIFY(!c.pipelining());
            // Both calls must send nothing: the script's next line is a single LIST 1, and a
            // command sent early would not match it.
            c.fetchAhead({1});
            c.topAhead({1});
            QCOMPARE(c.commandsAhead(), 0);
            qint64 size = 0;
            QVERIFY(c.listSize(1, &size));
            QCOMPARE(size, 40);
            QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
            // Ended with close() and not with QUIT, which the script does not contain.
            c.close();
        }
    }

    void faultsOfTheServer_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("failedStep"); // empty: the session succeeds
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reply");
        // Builds the session up to the given command, followed by a refusal that repeats it. For
        // "STAT" the last two lines are "C: STAT" and "S: -ERR no, not STAT".
        const auto refuse = [](const QString& command) {
            return cutAt(kSession, command, {QStringLiteral("S: -ERR no, not ") + command});
        };
        QTest::newRow("whole session") << kSession << "" << "" << "";
        // With an empty command nothing of the session is kept, so the refusal is the very first
        // line the client reads.
        QTest::newRow("greeting -ERR") << cutAt(kSession, {}, {"S: -ERR go away"}) << "greeting"
                                       << "refused" << "-ERR go away";
        QTest::newRow("USER -ERR") << refuse("USER ann") << "USER ann" << "refused" << "-ERR no, not USER ann";
        // Here the server sends the password back in its refusal, so the expected reply proves
        // that it is masked in what the server says too.
        QTest::newRow("PASS -ERR") << refuse("PASS " + kNetPassword) << "PASS" << "refused" << "-ERR no, not PASS ***";
        QTest::newRow("STAT -ERR") << refuse("STAT") << "STAT" << "refused" << "-ERR no, not STAT";
        QTest::newRow("LIST -ERR") << refuse("LIST") << "LIST" << "refused" << "-ERR no, not LIST";
        QTest::newRow("TOP -ERR") << refuse("TOP 1 0") << "TOP 1 0" << "refused" << "-ERR no, not TOP 1 0";
        QTest::newRow("RETR -ERR") << refuse("RETR 1") << "RETR 1" << "refused" << "-ERR no, not RETR 1";
        QTest::newRow("DELE -ERR") << refuse("DELE 1") << "DELE 1" << "refused" << "-ERR no, not DELE 1";
        QTest::newRow("QUIT -ERR") << refuse("QUIT") << "QUIT" << "refused" << "-ERR no, not QUIT";
        QTest::newRow("not a POP3 answer") << cutAt(kSession, "STAT", {"S: * OK IMAP4rev1"}) << "STAT"
                                           << "not a POP3 reply" << "* OK IMAP4rev1";
        // STAT without numbers is a failure, whereas LIST 1 without a size, as in the whole
        // session, succeeds with a size of -1.
        QTest::newRow("STAT without a count") << cutAt(kSession, "STAT", {"S: +OK"}) << "STAT"
                                              << "no message count" << "+OK";
        QTest::newRow("connection cut in RETR")
            << cutAt(kSession, "RETR 1", {"S: +OK 120 octets", "S: Subject: x", "X: close"}) << "RETR 1"
            << "closed the connection" << "";
        // Message data may hold such a line (up to its message's bound); a status line may not.
        QTest::newRow("over-long status line")
            << cutAt(kSession, "STAT", {"X: longline"}) << "STAT" << "longer than" << "";
    }
    void faultsOfTheServer()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, failedStep);
        QFETCH(QString, reason);
        QFETCH(QString, reply);
        ScriptedServer server(script);
        Pop3Client c;
        c.setSettings(fakeSettings(server));
        QByteArray data;
        qint64 total = 0;
        qint64 size = 0;
        const NetError e = runSession(c, &total, &size, &data);
        // Checked before the error, so that a client that strayed from the script is reported as
        // such and not as an unexpected error text.
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        if (failedStep.isEmpty()) {
            QVERIFY2(e.isEmpty(), qPrintable(e.text()));
            // 120 + 200 from the two lines of the listing.
            QCOMPARE(total, 320);
            // The script's "..dot" and "..." each lose one dot, giving ".dot" and "..", and the
            // single "." ends the message without being part of it.
            QCOMPARE(data, QByteArray("Subject: x\r\n\r\n.dot\r\n..\r\n"));
            QCOMPARE(size, -1); // "LIST 1" answered without a size
            QVERIFY(!c.isConnected());
            return;
        }
        QCOMPARE(e.what, failedStep + QStringLiteral(" on 127.0.0.1:%1").arg(server.port()));
        QVERIFY2(e.reason.contains(reason), qPrintable(e.reason));
        QCOMPARE(e.serverReply, reply);
        QVERIFY(!e.text().contains(kNetPassword));
        c.close();
    }

    void stalledStepEnds_data()
    {
        QTest::addColumn<bool>("byClose");
        QTest::addColumn<QString>("reason");
        QTest::newRow("close() from a slot") << true << "the connection was closed";
        QTest::newRow("step time-out") << false << "no answer from the server within 0.2 s";
    }
    // The first seven steps of kSession are the greeting, the login and the refused CAPA; the
    // script then goes straight to a RETR that stops after one line. Both ways to end the wait
    // must fail the RETR under its own name and leave the client disconnected.
    void stalledStepEnds()
    {
        QFETCH(bool, byClose);
        QFETCH(QString, reason);
        // Logged in, then straight to RETR.
        ScriptedServer server(kSession.mid(0, 7)
                              + QStringList{"C: RETR 1", "S: +OK 120 octets", "S: Subject: x", "X: stall"});
        Pop3Client c;
        c.setSettings(fakeSettings(server));
        if (byClose) {
            c.setStepTimeout(0); // only close() can end the wait
            // Called by the scripted server when it reaches its stall, while retr() is still
            // waiting for data.
            server.onStall = [&c] { c.close(); };
        } else {
            // In milliseconds; the expected reason gives it as 0.2 s. It is set before the
            // connection is made, so the login has to keep to it as well.
            c.setStepTimeout(200);
        }
        QVERIFY2(c.connectToServer(), qPrintable(c.lastError().text()));
        QByteArray message;
        QVERIFY(!c.retr(1, &message));
        QCOMPARE(c.lastError().what, QStringLiteral("RETR 1 on 127.0.0.1:%1").arg(server.port()));
        QCOMPARE(c.lastError().reason, reason);
        QVERIFY(!c.isConnected());
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        // Later steps say plainly that there is no connection.
        int count = 0;
        QVERIFY(!c.stat(&count));
        QCOMPARE(c.lastError().reason, QStringLiteral("not connected"));
    }
};

// The client needs an application object for its sockets but no window, so the tests also run on a
// machine without a display.
QTEST_GUILESS_MAIN(TestPop3Client)
#include "test_pop3client.moc"
