// A send run when things go wrong: a scripted fake server refusing at every
// step, cutting the connection or stalling until stopped; messages no server
// takes; a late reply to the final dot; a sent message that cannot be filed.
// Nothing is lost and nothing goes out twice.
#include "SendRunFixture.h"

#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "net/SmtpClient.h"
#include "net/SmtpSettings.h"
#include "send/SendRun.h"
#include "store/FolderListing.h"
#include "util/WholeFile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace sendtest;

class TestSendFaults : public SendRunFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startServers(); }
    void cleanupTestCase() { stopServers(); }
    void init() { freshProfile(); }

    void faults_data()
    {
        QTest::addColumn<QString>("cut");      // the client line the fault follows; empty: at the greeting
        QTest::addColumn<QStringList>("fault"); // what the server does then
        QTest::addColumn<QString>("step");     // in the error text; empty: stopped, no error
        QTest::addColumn<QString>("reply");    // the server's words in the error text
        QTest::addColumn<bool>("refused");     // the message's own refusal: the run goes on with the next one
        QTest::newRow("greeting refused") << "" << QStringList{"S: 554 no service here"} << "greeting" << "554 no service"
                                          << false;
        QTest::newRow("EHLO and HELO refused") << "EHLO *" << QStringList{"S: 502 no EHLO", "C: HELO *", "S: 550 no HELO either"}
                                               << "HELO" << "550 no HELO" << false;
        QTest::newRow("AUTH refused") << "AUTH LOGIN" << QStringList{"S: 504 5.5.4 not that"} << "AUTH" << "504" << false;
        QTest::newRow("password refused, echoing it")
            << "PASS" << QStringList{"S: 535 5.7.8 bad credentials " + kPassword} << "AUTH" << "535 5.7.8" << false;
        QTest::newRow("MAIL deferred") << "MAIL FROM:<ann@example.org>" << QStringList{"S: 451 4.3.0 try later"}
                                       << "MAIL FROM" << "451 4.3.0" << false;
        QTest::newRow("RCPT deferred") << "RCPT TO:<bob@example.org>" << QStringList{"S: 450 4.2.0 mailbox busy"}
                                       << "RCPT TO" << "450 4.2.0" << false;
        QTest::newRow("MAIL refused") << "MAIL FROM:<ann@example.org>" << QStringList{"S: 550 not you"} << "MAIL FROM"
                                      << "550 not you" << true;
        QTest::newRow("RCPT refused") << "RCPT TO:<bob@example.org>"
                                      << QStringList{"S: 550-5.1.1 no such user", "S: 550 5.1.1 really"} << "RCPT TO"
                                      << "no such user" << true;
        QTest::newRow("DATA refused") << "DATA" << QStringList{"S: 554 no data today"} << "DATA" << "554 no data" << true;
        QTest::newRow("message refused at the final dot") << "." << QStringList{"S: 552 too big"} << "message data"
                                                          << "552 too big" << true;
        QTest::newRow("message deferred at the final dot") << "." << QStringList{"S: 451 local error"} << "message data"
                                                           << "451 local error" << false;
        QTest::newRow("connection cut") << "MAIL FROM:<ann@example.org>" << QStringList{"X: close"} << "MAIL FROM" << ""
                                        << false;
        QTest::newRow("message over the size the server announced")
            << "EHLO *" << QStringList{"S: 250-fake", "S: 250 SIZE 20"} << "size" << "at most 20 bytes" << true;
        QTest::newRow("stall in the greeting, stopped") << "" << QStringList{"X: stall"} << "" << "" << false;
        QTest::newRow("stall after the message, stopped") << "." << QStringList{"X: stall"} << "" << "" << false;
    }
    void faults()
    {
        m_smtp.need();
        QFETCH(QString, cut);
        QFETCH(QStringList, fault);
        QFETCH(QString, step);
        QFETCH(QString, reply);
        QFETCH(bool, refused);
        const QString later = folder("Ann", "Later");
        // Written in this order: the run sends them so.
        const QStringList before{queue(later, simpleMessage(QStringLiteral("first"))),
                                 queue(later, simpleMessage(QStringLiteral(".second")))};
        writtenAgo(later, before.first(), 60);
        writtenAgo(later, before.last(), 30);

        const auto session = [&](const QString& name) {
            QStringList script{"S: 220 fake ESMTP", "C: EHLO *", "S: 250-fake greets you", "S: 250 AUTH LOGIN PLAIN",
                               "C: RSET", "S: 250 OK", "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6",
                               "C: " + QString::fromLatin1(kUser.toUtf8().toBase64()), "S: 334 UGFzc3dvcmQ6",
                               "C: " + QString::fromLatin1(kPassword.toUtf8().toBase64()), "S: 235 2.7.0 OK",
                               "C: MAIL FROM:<ann@example.org>", "S: 250 OK", "C: RCPT TO:<bob@example.org>", "S: 250 OK",
                               "C: DATA", "S: 354 go ahead"};
            return script + dataLines(later, name) + QStringList{"C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        };
        const QStringList script = session(before.first()); // the first message in the run's order
        if (cut == QLatin1String("PASS"))
            cut = QString::fromLatin1(kPassword.toUtf8().toBase64());
        // A refusal in the middle of the transaction is ended before the next message.
        if (refused && QStringList{"MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>", "DATA"}.contains(cut))
            fault += QStringList{"C: RSET", "S: 250 OK"};
        // After a refusal the connection is still up: the run says goodbye before it ends.
        if (!fault.first().startsWith(QLatin1String("X:")))
            fault += QStringList{"C: QUIT", "S: 221 bye"};
        // The refused message stays; the next one goes through its own connection.
        if (refused)
            fault += QStringList{"X: accept"} + session(before.last());
        ScriptedServer server(cutAt(script, cut, fault));

        MailBox box = account(QStringLiteral("Ann"), server.port());
        box.smtpneedauth = true;
        box.email = QStringLiteral("ann@example.org");
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        obs.smtp = &smtp;
        server.onStall = [&] { obs.stop(); };
        const SendReport r = SendAccountLater(smtp, box, m_profile, obs, false);

        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        QVERIFY(!smtp.isConnected());
        QCOMPARE(obs.finishedCount, 0); // a failure leaves the window up; a stop has closed it
        if (step.isEmpty()) {
            QCOMPARE(int(r.end), int(SendEnd::Stopped));
            QVERIFY(obs.errors.isEmpty());
            QCOMPARE(obs.afterStop, 0);
        } else {
            QCOMPARE(int(r.end), int(refused ? SendEnd::Incomplete : SendEnd::Failed));
            QCOMPARE(obs.errors.size(), 1);
            const QString text = obs.errors.first();
            QVERIFY2(text.contains(step) && text.contains(reply) && text.contains(QStringLiteral("localhost:%1").arg(server.port())),
                     qPrintable(text));
            QVERIFY2(!text.contains(kPassword), qPrintable(text));
            if (refused)
                QVERIFY2(text.contains(before.first()), qPrintable(text)); // which message
        }
        // Nothing lost; only a message the server took moved.
        QCOMPARE(sorted(names("Ann", "Later")), refused ? before.mid(0, 1) : sorted(before));
        QCOMPARE(names("Ann", "Outbox"), refused ? before.mid(1) : QStringList());
        QCOMPARE(r.refusedNames, refused ? before.mid(0, 1) : QStringList());
        // The refused message holds why, on one line, for the list; no other message holds a note.
        const QString note = refusalNote(later, before.first());
        if (refused)
            QVERIFY2(note.contains(reply) && !note.contains(u'\n') && !note.contains(u'\r'), qPrintable(note));
        else
            QVERIFY2(note.isEmpty(), qPrintable(note));
        if (!refused && !step.isEmpty())
            QVERIFY(refusalNote(later, before.last()).isEmpty());

        // The next run starts normally.
        const MailBox real = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        smtp.setSettings(settings(real));
        RecordingObserver again;
        QCOMPARE(int(SendAccountLater(smtp, real, m_profile, again, false).end), int(SendEnd::Done));
        QVERIFY(names("Ann", "Later").isEmpty());
        QCOMPARE(names("Ann", "Outbox").size(), 2);
        QCOMPARE(m_smtp.servers.received("plain").size(), refused ? 1 : 2);
        // Sent at last, the note is gone from the copy, and it never went on the wire.
        for (const QString& n : names("Ann", "Outbox"))
            QVERIFY2(refusalNote(folder("Ann", "Outbox"), n).isEmpty(), qPrintable(n));
        for (const QString& base : m_smtp.servers.received("plain")) {
            const QByteArray wire = nettest::readAll(base + QStringLiteral(".eml"));
            QVERIFY2(!wire.contains(kRefusedField), wire.constData());
            QVERIFY(parseReceived(m_smtp.servers, base).value("headers").toObject().value(kRefusedField).isUndefined());
        }
    }

    // A message no server takes (no recipient, over the size, refused with 5xx)
    // stays in Later with its reason, and never holds up the messages after it.
    void aRefusedMessageDoesNotBlockTheQueue()
    {
        m_smtp.need();
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        const QString later = folder("Ann", "Later");
        queue(later, simpleMessage(QStringLiteral("q1")));
        const QString nobody = queue(later, simpleMessage(QStringLiteral("q2"), QStringLiteral("undisclosed-recipients:;")));
        queue(later, simpleMessage(QStringLiteral("q3")));
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        for (int run = 1; run <= 2; ++run) {
            RecordingObserver obs;
            const SendReport r = SendAccountLater(smtp, box, m_profile, obs, false);
            QCOMPARE(int(r.end), int(SendEnd::Incomplete));
            QCOMPARE(r.refusedNames, QStringList{nobody});
            QCOMPARE(obs.errors.size(), 1);
            QVERIFY2(obs.errors.first().contains(nobody) && obs.errors.first().contains(QStringLiteral("no recipient")),
                     qPrintable(obs.errors.first()));
            QCOMPARE(obs.finishedCount, 0); // the window stays up with the reason
            QCOMPARE(names("Ann", "Later"), QStringList{nobody});
            QCOMPARE(names("Ann", "Outbox").size(), 2);
            QCOMPARE(m_smtp.servers.received("plain").size(), 2);
            // The reason stays with it, noted once however often it was refused.
            QVERIFY2(refusalNote(later, nobody).contains(QStringLiteral("no recipient")), qPrintable(refusalNote(later, nobody)));
            QCOMPARE(nettest::readAll(later + nobody + QStringLiteral(".msg")).count(kRefusedField), 1);
        }
        // The list shows it, in the folder's rows and on the command line.
        const std::vector<MessageRow> rows = ListFolder(later);
        QCOMPARE(rows.size(), size_t(1));
        QVERIFY2(rows[0].refused.contains(QStringLiteral("no recipient")), qPrintable(rows[0].refused));
        // The command line says it and fails; nothing goes out twice.
        QVERIFY(SaveAccounts({box}, m_profile));
        QProcess cli;
        cli.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                  {QStringLiteral("--profile"), m_profile, QStringLiteral("send")});
        QVERIFY(cli.waitForFinished(60000));
        const QString errText = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(errText.contains(nobody) && errText.contains(QStringLiteral("no recipient")), qPrintable(errText));
        QCOMPARE(names("Ann", "Later"), QStringList{nobody});
        QCOMPARE(m_smtp.servers.received("plain").size(), 2);
        QProcess list;
        list.start(qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli"),
                   {QStringLiteral("--profile"), m_profile, QStringLiteral("list"), QStringLiteral("Ann"),
                    QStringLiteral("Later"), QStringLiteral("--json")});
        QVERIFY(list.waitForFinished(60000));
        QCOMPARE(list.exitCode(), 0);
        const QJsonArray listed = QJsonDocument::fromJson(list.readAllStandardOutput()).array();
        QCOMPARE(listed.size(), 1);
        QVERIFY2(listed[0].toObject().value("refused").toString().contains(QStringLiteral("no recipient")),
                 qPrintable(QJsonDocument(listed).toJson()));

        // A send-all run goes on with the next account, and ends as failed.
        const MailBox ben = account(QStringLiteral("Ben"), m_smtp.servers.ports.value("plain"));
        queue(folder("Ben", "Later"), simpleMessage(QStringLiteral("b1")));
        bool stopAll = false;
        RecordingObserver obs;
        QCOMPARE(int(SendAllLater(smtp, {box, ben}, m_profile, stopAll, [&](const MailBox&) -> SendObserver& { return obs; })),
                 int(SendEnd::Failed));
        QVERIFY(names("Ben", "Later").isEmpty());
        QCOMPARE(m_smtp.servers.received("plain").size(), 3);
    }

    // A reason that cannot be noted in the message changes nothing of it; the run
    // goes on and says so.
    void aRefusalThatCannotBeNotedIsSaid()
    {
        m_smtp.need();
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        const QString later = folder("Ann", "Later");
        const QString nobody = queue(later, simpleMessage(QStringLiteral("n1"), QStringLiteral("undisclosed-recipients:;")));
        const QString good = queue(later, simpleMessage(QStringLiteral("n2")));
        writtenAgo(later, nobody, 60);
        const QByteArray header = nettest::readAll(later + nobody + QStringLiteral(".msg"));
        // The header file's whole-file writer cannot make its temporary file.
        const QString blocker = WholeFileTempPath(later + nobody + QStringLiteral(".msg"));
        QVERIFY(QDir().mkpath(blocker));
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        const SendReport r = SendAccountLater(smtp, box, m_profile, obs, false);
        QCOMPARE(int(r.end), int(SendEnd::Incomplete));
        QCOMPARE(r.sentNames, QStringList{good});
        QCOMPARE(obs.errors.size(), 1);
        QVERIFY2(obs.errors.first().contains(QStringLiteral("no recipient"))
                     && obs.errors.first().contains(QStringLiteral("could not be noted"))
                     && obs.errors.first().contains(nobody),
                 qPrintable(obs.errors.first()));
        QCOMPARE(names("Ann", "Later"), QStringList{nobody});
        QCOMPARE(nettest::readAll(later + nobody + QStringLiteral(".msg")), header);
        QVERIFY(QDir().rmdir(blocker));
    }

    void outboxHoldsTheName_data()
    {
        QTest::addColumn<QString>("occupant"); // what Outbox holds under the name
        QTest::addColumn<QString>("id");       // Message-ID of the sent message, before "@test.example"
        QTest::addColumn<bool>("selected");    // sent as the selected message of the Inbox, not from Later
        QTest::newRow("another message of the name") << "message" << "dup" << false;
        QTest::newRow("only a header file of the name") << "header" << "dup" << false;
        QTest::newRow("only an attachment file of the name") << "attachment" << "dup" << false;
        QTest::newRow("a name as long as file names may be") << "message" << QString(233, u'L') << false;
        QTest::newRow("sent as the selected message") << "message" << "dup" << true;
    }
    void outboxHoldsTheName()
    {
        m_smtp.need();
        QFETCH(QString, occupant);
        QFETCH(QString, id);
        QFETCH(bool, selected);
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        const QString source = folder("Ann", selected ? "Inbox" : "Later");
        const QString outbox = folder("Ann", "Outbox");
        const QString name = queue(source, simpleMessage(id));
        // A long Message-ID is cut to a name whose files fit the file system.
        QVERIFY(name.toUtf8().size() + QByteArray(".attach.notes.txt").size() <= 255);
        const QMap<QString, QByteArray> sent = messageContents(source, name);

        // An earlier, different message of the same name.
        QByteArray earlier = simpleMessage(id);
        earlier.replace("body of", "an earlier message,");
        QCOMPARE(queue(outbox, earlier), name);
        if (occupant == QLatin1String("header")) {
            QVERIFY(QFile::remove(outbox + name + QStringLiteral(".body.txt")));
        } else if (occupant == QLatin1String("attachment")) {
            QVERIFY(QFile::remove(outbox + name + QStringLiteral(".msg")));
            QVERIFY(QFile::rename(outbox + name + QStringLiteral(".body.txt"),
                                  outbox + name + QStringLiteral(".attach.notes.txt")));
        }
        const QMap<QString, QByteArray> before = folderContents(outbox);

        SmtpClient smtp;
        smtp.setSettings(settings(box));
        for (int run = 1; run <= 2; ++run) {
            RecordingObserver obs;
            const SendReport r = selected && run == 1 ? SendSelectedMessage(smtp, box, m_profile, "Inbox", name, obs)
                                                      : SendAccountLater(smtp, box, m_profile, obs, false);
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
            QCOMPARE(int(r.end), int(SendEnd::Done));
            // Nothing of the sent message stays to be sent again.
            QVERIFY(QDir(source).isEmpty());
            QCOMPARE(m_smtp.servers.received("plain").size(), 1);
        }

        // The earlier message is untouched; the sent one is whole under a free name.
        QMap<QString, QByteArray> after = folderContents(outbox);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(after.take(it.key()), it.value());
        QStringList added = MessageNames(outbox);
        added.removeAll(name);
        QCOMPARE(added.size(), 1);
        const QString moved = added.first();
        QVERIFY(moved != name);
        QCOMPARE(messageContents(outbox, moved), sent);
        QCOMPARE(after.size(), sent.size());
        for (const QString& f : after.keys())
            QVERIFY2(f.toUtf8().size() <= 255, qPrintable(f));
        // The received copy is the sent message, not the earlier one.
        const QByteArray got = nettest::readAll(m_smtp.servers.received("plain").first() + QStringLiteral(".eml"));
        QVERIFY(got.contains("body of") && !got.contains("an earlier message"));
    }

    // A message the server took goes out once, whatever Outbox is: when it
    // cannot be filed it stays in Later marked as sent, and the run says so.
    void sentButNotFiledIsNeverSentAgain_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("Outbox is a file") << "file";
        QTest::newRow("Outbox becomes a file while the messages go out") << "file meanwhile";
        QTest::newRow("a directory holds the header's name in Outbox") << "directory";
    }
    void sentButNotFiledIsNeverSentAgain()
    {
        m_smtp.need();
        QFETCH(QString, fault);
        const MailBox box = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        const QString later = folder("Ann", "Later");
        const QString outbox = folder("Ann", "Outbox");
        const QString first = queue(later, simpleMessage(QStringLiteral("f1")));
        const QString second = queue(later, simpleMessage(QStringLiteral("f2")));
        const QMap<QString, QByteArray> firstFiles = messageContents(later, first);
        const auto outboxIsAFile = [&] {
            QDir(outbox).removeRecursively();
            QFile f(outbox.chopped(1));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a folder");
        };
        if (fault == QLatin1String("file"))
            outboxIsAFile();
        if (fault == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(outbox + first + QStringLiteral(".msg")));
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        const QString outboxPath = QDir::toNativeSeparators(outbox.chopped(1));
        const auto sentOnce = [&] {
            const QStringList got = m_smtp.servers.received("plain");
            QCOMPARE(got.size(), 2);
            QStringList bodies;
            for (const QString& base : got)
                bodies << QString::fromUtf8(nettest::readAll(base + QStringLiteral(".eml"))).section(QStringLiteral("body of "), 1).trimmed();
            bodies.sort();
            QCOMPARE(bodies, QStringList({"f1", "f2"}));
        };

        RecordingObserver obs;
        if (fault == QLatin1String("file meanwhile"))
            obs.onSent = [&](int) {
                if (QFileInfo(outbox).isDir())
                    outboxIsAFile();
            };
        const SendReport r = SendAccountLater(smtp, box, m_profile, obs, false);
        if (fault == QLatin1String("file")) {
            // Nothing goes out that could not be filed.
            QCOMPARE(int(r.end), int(SendEnd::Failed));
            QCOMPARE(obs.errors.size(), 1);
            QVERIFY2(obs.errors.first().contains(outboxPath), qPrintable(obs.errors.first()));
            QVERIFY(m_smtp.servers.received("plain").isEmpty());
            QCOMPARE(sorted(names("Ann", "Later")), sorted({first, second}));
        } else if (fault == QLatin1String("file meanwhile")) {
            QCOMPARE(int(r.end), int(SendEnd::Incomplete));
            QCOMPARE(obs.errors.size(), 1);
            QVERIFY2(obs.errors.first().contains(outboxPath) && obs.errors.first().contains(first)
                         && obs.errors.first().contains(second),
                     qPrintable(obs.errors.first()));
            sentOnce();
            QCOMPARE(sorted(names("Ann", "Later")), sorted({first, second}));
            // A later run sends neither again, and says Outbox is in the way.
            RecordingObserver again;
            QCOMPARE(int(SendAccountLater(smtp, box, m_profile, again, false).end), int(SendEnd::Failed));
            QCOMPARE(again.errors.size(), 1);
            QVERIFY2(again.errors.first().contains(outboxPath), qPrintable(again.errors.first()));
            sentOnce();
        } else {
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
            QCOMPARE(int(r.end), int(SendEnd::Done));
            sentOnce();
            QVERIFY(QDir(later).isEmpty());
        }
        // With Outbox a folder again, the sent messages are filed, whole, and not sent.
        QFile::remove(outbox.chopped(1));
        RecordingObserver last;
        QCOMPARE(int(SendAccountLater(smtp, box, m_profile, last, false).end), int(SendEnd::Done));
        QVERIFY2(last.errors.isEmpty(), qPrintable(last.errors.join('\n')));
        if (fault == QLatin1String("file")) {
            sentOnce();
        } else {
            sentOnce();
            QVERIFY(!last.calls.contains(QStringLiteral("status ") + sTryConn));
        }
        QVERIFY(QDir(later).isEmpty());
        QStringList filed = MessageNames(outbox);
        QCOMPARE(filed.size(), 2);
        bool firstWhole = false;
        for (const QString& n : filed) {
            QMap<QString, QByteArray> files = messageContents(outbox, n);
            QByteArray& header = files[QStringLiteral(".msg")];
            if (const qsizetype at = header.indexOf("X-Mirelo-Sent: "); at >= 0)
                header.remove(at, header.indexOf("\r\n", at) + 2 - at);
            firstWhole = firstWhole || files == firstFiles;
        }
        QVERIFY(firstWhole);
    }

    // A session without log-in from Ann to Bob, up to the message's last line.
    QStringList scriptThroughData(const QString& later, const QString& name)
    {
        QStringList script{"S: 220 fake ESMTP", "C: EHLO *", "S: 250 fake", "C: RSET", "S: 250 OK",
                           "C: MAIL FROM:<ann@example.org>", "S: 250 OK", "C: RCPT TO:<bob@example.org>", "S: 250 OK",
                           "C: DATA", "S: 354 go ahead"};
        return script + dataLines(later, name);
    }

    // A big message goes out from a spool file in the profile: a connection cut
    // in the middle of its data leaves it in Later and nothing of the spool
    // behind, and the next run sends it whole.
    void aBigMessageCutInItsDataStaysInLater()
    {
        const QString later = folder("Ann", "Later");
        QByteArray attachment;
        for (int i = 0; attachment.size() < 3 * 1024 * 1024; ++i)
            attachment += QByteArray::number(i * 2654435761u, 16);
        const QByteArray eml = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: big\r\n"
                               "Message-ID: <big@test.example>\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                               "Content-Type: text/plain\r\n\r\nsee the scan\r\n--b\r\n"
                               "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: attachment; filename=\"scan.bin\"\r\n\r\n"
            + attachment.toBase64() + "\r\n--b--\r\n";
        const QString name = queue(later, eml);
        const QStringList before = QDir(m_profile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The server reads the first lines of the data, then goes.
        ScriptedServer server(scriptThroughData(later, name).mid(0, 11 + 20) + QStringList{"X: close"});
        const MailBox box = account(QStringLiteral("Ann"), server.port());
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        QCOMPARE(int(SendAccountLater(smtp, box, m_profile, obs, false).end), int(SendEnd::Failed));
        QCOMPARE(obs.errors.size(), 1);
        QVERIFY2(obs.errors.first().contains(QStringLiteral("message data")), qPrintable(obs.errors.first()));
        QCOMPARE(names("Ann", "Later"), QStringList{name});
        QVERIFY(names("Ann", "Outbox").isEmpty());
        QCOMPARE(QDir(m_profile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

        m_smtp.need();
        const MailBox real = account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain"));
        smtp.setSettings(settings(real));
        RecordingObserver again;
        QCOMPARE(int(SendAccountLater(smtp, real, m_profile, again, false).end), int(SendEnd::Done));
        QCOMPARE(names("Ann", "Outbox"), QStringList{name});
        const QStringList received = m_smtp.servers.received("plain");
        QCOMPARE(received.size(), 1);
        MailMessage got;
        got.parseWhole(nettest::readAll(received.first() + QStringLiteral(".eml")));
        QCOMPARE(got.attachments().size(), 1);
        QVERIFY(got.attachments().first().data == attachment);
        QCOMPARE(QDir(m_profile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    void lateReplyToTheFinalDotSendsOnce()
    {
        const QString later = folder("Ann", "Later");
        const QString name = queue(later, simpleMessage(QStringLiteral("slow")));
        QStringList script = scriptThroughData(later, name);
        // Later than the step time-out, within the wait for the reply to the final dot.
        script += QStringList{"C: .", "X: pause 800", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        ScriptedServer server(script);
        const MailBox box = account(QStringLiteral("Ann"), server.port());
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        smtp.setStepTimeout(200);
        smtp.setDataReplyTimeout(5000);
        for (int run = 1; run <= 2; ++run) {
            RecordingObserver obs;
            QCOMPARE(int(SendAccountLater(smtp, box, m_profile, obs, false).end), int(SendEnd::Done));
            QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
            QVERIFY(names("Ann", "Later").isEmpty());
            QCOMPARE(names("Ann", "Outbox"), QStringList{name});
        }
        // One delivery: a second connection would be a problem of the script.
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }

    // A run killed while the server answers QUIT must not find the message in
    // Later next time: it leaves its folder as soon as the server took it.
    void aTakenMessageLeavesItsFolderBeforeQuit()
    {
        const QString later = folder("Ann", "Later");
        const QString name = queue(later, simpleMessage(QStringLiteral("taken")));
        QStringList script = scriptThroughData(later, name);
        script += QStringList{"C: .", "S: 250 queued", "C: QUIT", "X: stall"};
        ScriptedServer server(script);
        const MailBox box = account(QStringLiteral("Ann"), server.port());
        SmtpClient smtp;
        smtp.setSettings(settings(box));
        RecordingObserver obs;
        obs.smtp = &smtp;
        QStringList laterAtQuit{QStringLiteral("not reached")};
        QStringList outboxAtQuit;
        server.onStall = [&] {
            laterAtQuit = names("Ann", "Later");
            outboxAtQuit = names("Ann", "Outbox");
            obs.stop();
        };
        SendAccountLater(smtp, box, m_profile, obs, false);
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        QCOMPARE(laterAtQuit, QStringList());
        QCOMPARE(outboxAtQuit, QStringList{name});
        QVERIFY2(obs.errors.isEmpty(), qPrintable(obs.errors.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestSendFaults)
#include "test_sendfaults.moc"
