// The send runs against real aiosmtpd servers started by the test (plain, and
// TLS from the first byte with the test CA and AUTH LOGIN): what arrives, in
// which order, send-all over several accounts, a selected message, and
// mirelo-cli send. Refusals and faults are in test_sendfaults.cpp.
#include "SendRunFixture.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "send/SendRun.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace sendtest;

// Calls the send functions without a window and checks what the servers received, which messages
// moved and what the observer was told. A test queues messages in a fresh profile and then calls
// SendAccountLater(), SendSelectedMessage() or SendAllLater(), which return when the run is over.
// RecordingObserver keeps the run's calls as text in their order, and received mail is read back
// as JSON to compare with what was queued. A sent message ends up in Outbox, while one that was
// refused or not reached stays in its folder. The last test starts mirelo-cli instead and judges
// it by exit code, folders, servers and log.
class TestSendRun : public SendRunFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startServers(); }
    void cleanupTestCase() { stopServers(); }
    void init() { freshProfile(); }

    void queuedMessagesArrive_data()
    {
        // The text is the key for both the port and the received mail of a server; "tls" also
        // switches on TLS for the account.
        QTest::addColumn<QString>("server");
        QTest::newRow("plain") << "plain";
        QTest::newRow("TLS with AUTH LOGIN") << "tls";
    }
    void queuedMessagesArrive()
    {
        m_smtp.need();
        QFETCH(QString, server);
        const bool tls = server == QLatin1String("tls");
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value(server), tls);
        // The received files are matched to their originals by Message-ID, so the checks do not
        // depend on the order in which the server lists them.
        QMap<QString, Shape> byId;
        for (const Shape& s : shapes()) {
            queue(folder("Ann", "Later"), s.eml);
            // Takes what stands between "Message-ID: <" and the next '>': "Message-ID: <a@x>"
            // gives "a@x". The ids must differ between shapes, as a repeated one would replace the
            // earlier entry and make the counts below disagree.
            byId[QString::fromUtf8(s.eml).section(QStringLiteral("Message-ID: <"), 1).section(u'>', 0, 0)] = s;
        }
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        const SendReport r = SendAccountLater(smtp, box, m_profile, obs, false);

        // Compared as int so that a mismatch prints the two values.
        QCOMPARE(int(r.end), int(SendEnd::Done));
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QVERIFY(names("Ann", "Later").isEmpty());
        QVERIFY(QDir(folder("Ann", "Later")).isEmpty()); // companions went too
        QCOMPARE(names("Ann", "Outbox").size(), byId.size());
        QVERIFY(!smtp.isConnected());
        // The window's story: total, then per message size, connect, send, counter.
        QCOMPARE(obs.calls.first(), QStringLiteral("start Ann | %1 | 5").arg(FormatMsg(sOneToSend, {qint64(5)})));
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(obs.calls.contains(QStringLiteral("status ") + sSending + QStringLiteral(" #%1").arg(i)));
            QVERIFY(obs.calls.contains(QStringLiteral("sent %1").arg(i)));
        }
        // The connect status is reported for each message, not once for the run.
        QCOMPARE(obs.calls.count(QStringLiteral("status ") + sTryConn), 5);
        QCOMPARE(obs.calls.last(), QStringLiteral("finished"));
        QVERIFY(obs.writes > 0);

        const QStringList got = m_smtp.servers.received(server);
        QCOMPARE(got.size(), byId.size());
        for (const QString& base : got) {
            const QJsonObject o = parseReceived(m_smtp.servers, base);
            const QJsonObject h = o.value("headers").toObject();
            const QString id = h.value("Message-ID").toString().remove(u'<').remove(u'>');
            QVERIFY2(byId.contains(id), qPrintable(id));
            // take() removes the entry, so a message that arrived twice fails the check above the
            // second time.
            const Shape s = byId.take(id);
            const QByteArray what = s.name.toUtf8();
            QCOMPARE(o.value("mail_from").toString(), box.email);
            // The envelope lists the To addresses first and then those of Cc.
            QCOMPARE(jsonStrings(o.value("rcpt_tos")), s.to + s.cc);
            // The plain server must have seen no login at all, the TLS one AUTH LOGIN.
            QCOMPARE(o.value("auth").toString(), tls ? QStringLiteral("LOGIN") : QString());
            QVERIFY2(jsonStrings(o.value("defects")).isEmpty(), what);
            QCOMPARE(h.value("Subject").toString(), s.subject);
            // Nothing of the stored copy's own goes out.
            for (const char* field : {"Bcc", "Unread", "Size", "Attach", "X-Mirelo-Own-Bcc", "X-Mirelo-Sent"})
                QVERIFY2(!h.contains(QLatin1String(field)), (what + ": " + field).constData());
            QCOMPARE(h.value("X-Mailer").toString(), QStringLiteral("Mirelo test"));
            for (const QString& a : s.to + s.cc)
                QVERIFY2(h.value("To").toString().contains(a) || h.value("Cc").toString().contains(a), what);
            if (s.name == QLatin1String("non-ASCII")) {
                // The address follows the display name, so just the start is compared. The names
                // arrive readable, which shows that their header encoding can be undone.
                QVERIFY(h.value("From").toString().startsWith(QStringLiteral("Андрій")));
                QVERIFY(h.value("To").toString().startsWith(QStringLiteral("Олена Петренко")));
                QVERIFY(h.value("Cc").toString().startsWith(QStringLiteral("Zoë")));
            }
            QString plain, html;
            // A QMap keeps its keys sorted, so the file names can be compared later whatever the
            // order of the parts was.
            QMap<QString, QString> files;
            for (const QJsonValue& pv : o.value("parts").toArray()) {
                const QJsonObject p = pv.toObject();
                const QString fn = p.value("filename").toString();
                if (!fn.isEmpty()) {
                    // The JSON carries a hash of the content instead of the bytes, so the original
                    // is hashed as well for the comparison.
                    files[fn] = p.value("sha256").toString();
                    // Only a picture the page shows goes inline, under an id; every other file is an attachment.
                    const bool shown = !s.html.isNull() && s.html.contains(QStringLiteral("cid:") + fn);
                    QCOMPARE(p.value("disposition").toString(), shown ? QStringLiteral("inline") : QStringLiteral("attachment"));
                    // The file name is the Content-ID when it can be one: a header is ASCII.
                    const QString cid = p.value("cid").toString();
                    // For a file named a.png that the page shows, the id must be exactly a.png.
                    // For a shown file with other letters in its name the id is left open: it must
                    // be ASCII and not empty.
                    if (!shown)
                        QCOMPARE(cid, QString());
                    else if (std::all_of(fn.cbegin(), fn.cend(), [](QChar c) { return c.unicode() < 0x80; }))
                        QCOMPARE(cid, fn);
                    else
                        QVERIFY2(!cid.isEmpty() && std::all_of(cid.cbegin(), cid.cend(), [](QChar c) { return c.unicode() < 0x80; }), what);
                } else if (p.value("type").toString() == QLatin1String("text/plain")) {
                    // A part without a file name is a message body, told apart by its type.
                    plain = p.value("text").toString();
                } else if (p.value("type").toString() == QLatin1String("text/html")) {
                    html = p.value("text").toString();
                }
            }
            // A null text means that the shape has no such body, so nothing is compared.
            if (!s.plain.isNull())
                QCOMPARE(plain, s.plain);
            if (!s.html.isNull())
                QCOMPARE(html, s.html);
            // Comparing the full lists of names catches a missing file as well as an extra one;
            // the loop then checks the contents.
            QCOMPARE(files.keys(), s.attachments.keys());
            for (auto it = s.attachments.cbegin(); it != s.attachments.cend(); ++it)
                QCOMPARE(files.value(it.key()), sha256(it.value()));
        }
    }

    // Later goes out in the order it was written, whatever the names or the directory say.
    void laterIsSentOldestFirst()
    {
        m_smtp.need();
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        const QString later = folder("Ann", "Later");
        // By name the order would be aa, bb, mm, zz. By age it is zz, then mm, and the two of
        // equal age fall back to their names, aa before bb.
        QStringList written;
        for (const char* id : {"zz-oldest", "mm-middle", "aa-newest", "bb-newest-too"})
            written << queue(later, simpleMessage(QString::fromLatin1(id)));
        writtenAgo(later, written[0], 300);
        writtenAgo(later, written[1], 200);
        writtenAgo(later, written[2], 100);
        writtenAgo(later, written[3], 100); // the same time: by name
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        QCOMPARE(int(SendAccountLater(smtp, box, m_profile, obs, false).end), int(SendEnd::Done));
        QStringList order;
        // "current [note " has 14 characters, so "current [note zz-oldest]" loses those and the
        // closing bracket and leaves "zz-oldest".
        for (const QString& c : std::as_const(obs.calls))
            if (c.startsWith(QLatin1String("current [note ")))
                order << c.mid(14).chopped(1);
        QCOMPARE(order, QStringList({"zz-oldest", "mm-middle", "aa-newest", "bb-newest-too"}));
    }

    void emptyLaterSendsNothingAndConnectsNowhere()
    {
        // This server accepts nothing; a client that tried to connect would show up as a pending
        // connection.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const MailBox box = account(QStringLiteral("Ann"), listener.serverPort());
        QDir().mkpath(folder("Ann", "Later"));
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        QCOMPARE(int(SendAccountLater(smtp, box, m_profile, obs, false).end), int(SendEnd::Done));
        // The listener notices a connection through the event loop, so without this call the next
        // check would pass even after an attempt.
        QCoreApplication::processEvents();
        QVERIFY(!listener.hasPendingConnections());
        // The whole list is compared: an empty run still reports its start with a total of 0 and
        // its end, and no connect status in between.
        QCOMPARE(obs.calls, QStringList({QStringLiteral("start Ann | %1 | 0").arg(FormatMsg(sOneToSend, {qint64(0)})),
                                         QStringLiteral("finished")}));
    }

    void badSizeFieldEndsTheRunBeforeConnecting_data()
    {
        QTest::addColumn<QByteArray>("sizeLine");
        // The second row leaves the line out altogether, so the header goes from Message-ID
        // straight to Attach.
        QTest::newRow("Size not a number") << QByteArray("Size: 12kB\r\n");
        QTest::newRow("Size missing") << QByteArray();
    }
    void badSizeFieldEndsTheRunBeforeConnecting()
    {
        QFETCH(QByteArray, sizeLine);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const MailBox box = account(QStringLiteral("Ann"), listener.serverPort());
        const QString later = folder("Ann", "Later");
        QDir().mkpath(later);
        // The header is written by hand, since the test needs a stored message with a Size field
        // that cannot be used.
        QFile header(later + QStringLiteral("odd@x.msg"));
        QVERIFY(header.open(QIODevice::WriteOnly));
        header.write("From: a@x\r\nTo: b@x\r\nSubject: odd\r\nMessage-ID: <odd@x>\r\n" + sizeLine + "Attach: 0\r\n\r\n");
        // Closing writes the buffered header to disk before the run reads it.
        header.close();
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        QCOMPARE(int(SendAccountLater(smtp, box, m_profile, obs, false).end), int(SendEnd::Failed));
        QCoreApplication::processEvents();
        // The field is found bad before any contact with the server, so not even a greeting is
        // exchanged.
        QVERIFY(!listener.hasPendingConnections());
        QCOMPARE(obs.errors.size(), 1);
        // The error names the field, which tells the user what is wrong with the stored message.
        QVERIFY2(obs.errors.first().contains(QStringLiteral("\"Size\"")), qPrintable(obs.errors.first()));
        QCOMPARE(names("Ann", "Later"), QStringList{"odd@x"});
        // A failed run does not call finished(), the call that takes the send window down.
        QCOMPARE(obs.finishedCount, 0);
    }

    void sendAllUsesEachAccountsOwnServer()
    {
        m_smtp.need();
        const MailBoxList mails{account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain")),
                                account(QStringLiteral("Ben"), m_smtp.servers.ports.value("tls"), true)};
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("a2")));
        queue(folder("Ben", "Later"), simpleMessage(QStringLiteral("b1"), QStringLiteral("carol@example.org")));
        // The test sets no client settings here, as SendAllLater() works from the account list and
        // the profile; the CA file must be in that profile for Ben's TLS server.
        writeCaFile();
        SmtpClient smtp;
        bool stopAll = false;
        QStringList runs;
        RecordingObserver obs;
        // Asked for an observer as each account's run begins, so the names collected here show the
        // order of the runs. The return type is spelled out because a deduced one would drop the
        // reference and return a copy.
        const SendEnd end = SendAllLater(smtp, mails, m_profile, stopAll, [&](const MailBox& b) -> SendObserver& {
            runs << b.name;
            return obs;
        });
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QCOMPARE(int(end), int(SendEnd::Done));
        QCOMPARE(runs, QStringList({"Ann", "Ben"}));
        QCOMPARE(names("Ann", "Outbox").size(), 2);
        QCOMPARE(names("Ben", "Outbox").size(), 1);
        QCOMPARE(m_smtp.servers.received("plain").size(), 2);
        const QStringList ben = m_smtp.servers.received("tls");
        QCOMPARE(ben.size(), 1);
        const QJsonObject o = parseReceived(m_smtp.servers, ben.first());
        // Ben's sender address and his login show that the one client took on his settings after
        // Ann's run.
        QCOMPARE(o.value("mail_from").toString(), QStringLiteral("ben@example.org"));
        QCOMPARE(o.value("auth").toString(), QStringLiteral("LOGIN"));
        QCOMPARE(jsonStrings(o.value("rcpt_tos")), QStringList{"carol@example.org"});
    }

    void sendAllEndsAtAFailure()
    {
        m_smtp.need();
        // After this 451 the client is expected to quit at once, with no RSET in between.
        ScriptedServer refusing(QStringList{"S: 220 fake", "C: EHLO *", "S: 250 fake", "C: RSET", "S: 250 OK",
                                            "C: MAIL FROM:<ben@example.org>", "S: 451 try later", "C: QUIT", "S: 221 bye"});
        // The failing account stands in the middle. Ann and Cid use different servers, so mail
        // from before the failure and mail from after it can be counted apart.
        const MailBoxList mails{account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain2")),
                                account(QStringLiteral("Ben"), refusing.port()),
                                account(QStringLiteral("Cid"), m_smtp.servers.ports.value("plain"))};
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        queue(folder("Ben", "Later"), simpleMessage(QStringLiteral("b1")));
        queue(folder("Cid", "Later"), simpleMessage(QStringLiteral("c1")));
        SmtpClient smtp;
        bool stopAll = false;
        QStringList runs;
        RecordingObserver obs;
        const SendEnd end = SendAllLater(smtp, mails, m_profile, stopAll, [&](const MailBox& b) -> SendObserver& {
            runs << b.name;
            return obs;
        });
        QCOMPARE(int(end), int(SendEnd::Failed));
        QVERIFY2(refusing.problems().isEmpty(), qPrintable(refusing.problems().join('\n')));
        // Cid's run does not begin: no observer is asked for him.
        QCOMPARE(runs, QStringList({"Ann", "Ben"}));
        QCOMPARE(obs.errors.size(), 1);
        QVERIFY(obs.errors.first().contains(QStringLiteral("451 try later")));
        QCOMPARE(names("Ann", "Outbox").size(), 1);
        // The refused message stays in Later and can be sent again.
        QCOMPARE(names("Ben", "Later").size(), 1);
        QCOMPARE(names("Cid", "Later").size(), 1);
        QCOMPARE(m_smtp.servers.received("plain2").size(), 1);
        QVERIFY(m_smtp.servers.received("plain").isEmpty());
    }

    void stopAllEndsTheSendAllRunAndDoesNotOutliveIt()
    {
        m_smtp.need();
        const MailBoxList mails{account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain")),
                                account(QStringLiteral("Ben"), m_smtp.servers.ports.value("plain"))};
        // Two messages for Ann, so that the stop falls between them and not at the end of her run.
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("a2")));
        queue(folder("Ben", "Later"), simpleMessage(QStringLiteral("b1")));
        SmtpClient smtp;
        bool stopAll = false;
        RecordingObserver obs;
        obs.onSent = [&](int) { stopAll = true; }; // stop all pressed while the first message went out
        QStringList runs;
        const auto observerFor = [&](const MailBox& b) -> SendObserver& {
            runs << b.name;
            return obs;
        };
        QCOMPARE(int(SendAllLater(smtp, mails, m_profile, stopAll, observerFor)), int(SendEnd::Stopped));
        // SendAllLater() takes the flag by reference and clears it before returning; left set, it
        // would stop the next run.
        QVERIFY(!stopAll);
        QCOMPARE(runs, QStringList{"Ann"});
        QCOMPARE(obs.finishedCount, 1); // the flag ended the loop: the window went
        QCOMPARE(names("Ann", "Outbox").size(), 1);
        QCOMPARE(names("Ann", "Later").size(), 1);
        QCOMPARE(names("Ben", "Later").size(), 1);

        // Without this the second run would set the flag again after its first message.
        obs.onSent = nullptr;
        runs.clear();
        QCOMPARE(int(SendAllLater(smtp, mails, m_profile, stopAll, observerFor)), int(SendEnd::Done));
        QCOMPARE(runs, QStringList({"Ann", "Ben"}));
        QCOMPARE(names("Ann", "Outbox").size(), 2);
        QCOMPARE(names("Ben", "Outbox").size(), 1);
        // Ann's first message from the stopped run plus the two that were left make 3, so nothing
        // was sent twice.
        QCOMPARE(m_smtp.servers.received("plain").size(), 3);
    }

    void sendSelectedMessage_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("from Inbox: moved to Outbox") << "Inbox";
        QTest::newRow("from Outbox: sent again, stays") << "Outbox";
    }
    void sendSelectedMessage()
    {
        m_smtp.need();
        QFETCH(QString, folderName);
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("tls"), true);
        const QString name = queue(folder("Ann", folderName),
                                   simpleMessage(QStringLiteral("sel"), QStringLiteral("Dan <dan@example.org>")));
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        QCOMPARE(int(SendSelectedMessage(smtp, box, m_profile, folderName, name, obs).end), int(SendEnd::Done));
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
        QVERIFY(obs.calls.contains(QStringLiteral("status ") + sSending + QStringLiteral(" #1")));
        QCOMPARE(obs.calls.first(), QStringLiteral("start Ann | %1 | 1").arg(FormatMsg(sOneToSend, {qint64(1)})));
        // One expectation for both rows: the message from Inbox arrives here under its old name,
        // the one from Outbox is still here and was not doubled.
        QCOMPARE(names("Ann", "Outbox"), QStringList{name});
        // For the Outbox row source and target are the same folder, so there is no emptied folder
        // to check.
        if (folderName != QLatin1String("Outbox"))
            QVERIFY(names("Ann", folderName).isEmpty());
        const QStringList got = m_smtp.servers.received("tls");
        QCOMPARE(got.size(), 1);
        const QJsonObject o = parseReceived(m_smtp.servers, got.first());
        // The envelope carries the bare address, although the To field has the name Dan in front
        // of it.
        QCOMPARE(jsonStrings(o.value("rcpt_tos")), QStringList{"dan@example.org"});
        QCOMPARE(o.value("headers").toObject().value("From").toString(), QStringLiteral("Ann <ann@example.org>"));
    }

    void recipientsAreToCcAndBcc()
    {
        MailMessage m;
        m.parseHeaders("From: a@x\r\nTo: B <b@x>, c@x\r\nCc: D <d@x>\r\nSubject: s\r\n\r\n");
        // Bcc is set by its own call and not parsed from the header text; its address joins the
        // envelope after To and Cc.
        m.setBcc({MailAddress{QStringLiteral("E"), QStringLiteral("e@x")}});
        QCOMPARE(EnvelopeRecipients(m), QStringList({"b@x", "c@x", "d@x", "e@x"}));
        QVERIFY(!m.toBytes().contains("e@x")); // the copy to Bcc never shows
    }

    void commandLine_data()
    {
        // The empty name also means that there is no received mail to count at the end.
        QTest::addColumn<QString>("server"); // empty: nothing listens
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("left"); // messages left in Later
        QTest::newRow("all accounts, sent") << "tls" << QStringList{"send"} << 0 << 0;
        QTest::newRow("named account, sent") << "plain" << QStringList{"send", "Ann"} << 0 << 0;
        // A failed run exits with 1 and leaves both messages queued, just like an unknown account.
        QTest::newRow("server not there") << "" << QStringList{"send"} << 1 << 2;
        QTest::newRow("unknown account") << "plain" << QStringList{"send", "Nobody"} << 1 << 2;
    }
    void commandLine()
    {
        m_smtp.need();
        QFETCH(QString, server);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(int, left);
        // With no server named, the account gets a free port, so the connection has nobody to
        // answer it.
        const quint16 port = server.isEmpty() ? freePort() : m_smtp.servers.ports.value(server);
        // The program runs as a separate process and knows the accounts just from the profile on
        // disk, so they are saved before it starts.
        QVERIFY(SaveAccounts({account(QStringLiteral("Ann"), port, server == QLatin1String("tls"))}, m_profile));
        writeCaFile();
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("c1")));
        queue(folder("Ann", "Later"), simpleMessage(QStringLiteral("c2")));
        QProcess cli;
        const QString log = m_profile + QStringLiteral("protocol.log");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process alone; the test's own environment stays as it was.
        env.insert(QStringLiteral("MIRELO_PROTOCOL_LOG"), log);
        cli.setProcessEnvironment(env);
        cli.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                  QStringList{QStringLiteral("--profile"), m_profile} + args);
        // Waits up to 60 seconds, so a program that hangs fails the test instead of blocking it.
        QVERIFY(cli.waitForFinished(60000));
        const QString errText = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), exitCode);
        QCOMPARE(names("Ann", "Later").size(), left);
        // Two messages were queued, so those not left in Later must be in Outbox: 2 when left is
        // 0, none when it is 2. The server's count follows the same sum.
        QCOMPARE(names("Ann", "Outbox").size(), 2 - left);
        if (!server.isEmpty())
            QCOMPARE(m_smtp.servers.received(server).size(), 2 - left);
        QVERIFY(!errText.contains(kPassword));
        // The protocol log masks the secrets of the AUTH exchange.
        const QByteArray logged = nettest::readAll(log);
        // AUTH LOGIN sends the password in Base64, so the log is searched for that form as well as
        // for the plain one.
        QVERIFY(!logged.contains(kPassword.toUtf8()) && !logged.contains(kPassword.toUtf8().toBase64()));
        // Shows that the log was really written, from login to goodbye; an empty log would pass
        // the check above too.
        if (server == QLatin1String("tls"))
            QVERIFY2(logged.contains("C: AUTH LOGIN") && logged.contains("C: QUIT"), logged.constData());
        // The number of the second message proves that progress was reported up to the last one.
        if (exitCode == 0)
            QVERIFY2(errText.contains(QStringLiteral(" #2")), qPrintable(errText)); // progress on stderr
    }
};

QTEST_GUILESS_MAIN(TestSendRun)
#include "test_sendrun.moc"
