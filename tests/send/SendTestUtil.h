#pragma once
// What the send tests share: the aiosmtpd servers (TestServers.h) the send runs
// need, the receiving side's view of a message (parsed by Python's email
// package, not by our own code), queued messages of every body shape, and an
// observer that records what a run reports.
#include "../net/NetTestUtil.h"
#include "TestUtil.h"

#include "accounts/AccountStore.h"
#include "accounts/MailBox.h"
#include "mime/MailMessage.h"
#include "send/SendRun.h"
#include "store/MessageStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace sendtest {

using namespace nettest;

inline const QString kUser = QStringLiteral("ann");
inline const QString kPassword = QStringLiteral("Пароль sécret 9!");

// The servers of one smtp_server.py process: "plain" (no AUTH), "tls" (TLS from
// the first byte, AUTH LOGIN required) and "plain2" (a second plain server).
inline const QStringList kServers{QStringLiteral("plain:plain:none"), QStringLiteral("tls:tls:LOGIN"),
                                  QStringLiteral("plain2:plain:none")};

// The servers above under their own test authority, started once for a test
// case. A failure to start is kept in error and fails only the tests that need
// them (need()); start() is false when not even their folder could be made.
struct SendServers {
    QTemporaryDir dir;
    TestPki pki;
    SmtpServers servers;
    QString error;

    bool start()
    {
        if (!dir.isValid())
            return false;
        QString e;
        if (!pki.create(dir.path(), &e) || !servers.start(dir.path(), pki, kUser, kPassword, kServers, &e))
            error = e;
        return true;
    }
    void need() const
    {
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }
};

// The receiving side's view of one message a server received.
inline QJsonObject parseReceived(const SmtpServers& servers, const QString& base)
{
    QProcess p;
    p.start(servers.python,
            {qEnvironmentVariable("MIRELO_SOURCE_DIR") + QStringLiteral("/tests/send/parse_received.py"), base});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// An account that sends through one of the servers above (or any loopback port).
inline mirelo::MailBox account(const QString& name, quint16 port, bool tls = false)
{
    mirelo::MailBox b;
    b.name = name;
    b.email = name.toLower() + QStringLiteral("@example.org");
    b.smtpserver = QStringLiteral("localhost");
    b.smtpport = port;
    b.smtpssl = tls;
    b.smtpneedauth = tls;
    b.smtpuser = kUser;
    b.smtppass = kPassword;
    return b;
}

inline QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A message as the composer queues it, and what the receiving side must see.
struct Shape {
    QString name;
    QByteArray eml;
    QString subject;
    QStringList to, cc; // addresses
    QString plain, html; // decoded text bodies; null when the message has none
    QMap<QString, QByteArray> attachments; // file name -> bytes
};

inline QList<Shape> shapes()
{
    const QByteArray head = "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nX-Mailer: Mirelo test\r\nMIME-Version: 1.0\r\n";
    QList<Shape> list;
    {
        Shape s{QStringLiteral("plain"), {}, QStringLiteral("Plain text"), {QStringLiteral("bob@example.org")}, {}, {}, {}, {}};
        s.plain = QStringLiteral("Hello Bob,\n.a line that starts with a dot\n..and two\nbye");
        s.eml = "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Plain text\r\n"
                "Message-ID: <plain-1@test.example>\r\n" + head
            + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            + s.plain.toUtf8().replace("\n", "\r\n") + "\r\n";
        list << s;
    }
    {
        Shape s{QStringLiteral("html"), {}, QStringLiteral("HTML only"), {QStringLiteral("bob@example.org")},
                {QStringLiteral("carol@example.org")}, {}, {}, {}};
        s.html = QStringLiteral("<html><body><p style=\"color:red\">a = b</p></body></html>");
        s.eml = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nCc: Carol <carol@example.org>\r\n"
                "Subject: HTML only\r\nMessage-ID: <html-1@test.example>\r\n" + head
            + "Content-Type: text/html; charset=utf-8\r\n\r\n" + s.html.toUtf8() + "\r\n";
        list << s;
    }
    {
        Shape s{QStringLiteral("both"), {}, QStringLiteral("Both bodies"), {QStringLiteral("bob@example.org"), QStringLiteral("dan@example.org")}, {}, {}, {}, {}};
        s.plain = QStringLiteral("Plain alternative");
        s.html = QStringLiteral("<p>HTML alternative</p>");
        s.eml = "From: Ann <ann@example.org>\r\nTo: bob@example.org, Dan <dan@example.org>\r\nSubject: Both bodies\r\n"
                "Message-ID: <both-1@test.example>\r\n" + head
            + "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\n" + s.plain.toUtf8() + "\r\n--b1\r\n"
              "Content-Type: text/html; charset=utf-8\r\n\r\n" + s.html.toUtf8() + "\r\n--b1--\r\n";
        list << s;
    }
    {
        Shape s{QStringLiteral("attachments"), {}, QStringLiteral("Report attached"), {QStringLiteral("bob@example.org")}, {}, {}, {}, {}};
        s.plain = QStringLiteral("See the files.");
        QByteArray binary;
        for (int i = 0; i < 3000; ++i)
            binary += char(i * 7 % 256);
        s.attachments[QStringLiteral("звіт.pdf")] = binary;
        s.attachments[QStringLiteral("notes.txt")] = "line one\r\n.line two\r\n";
        s.eml = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Report attached\r\n"
                "Message-ID: <attach-1@test.example>\r\n" + head
            + "Content-Type: multipart/mixed; boundary=\"m1\"\r\n\r\n--m1\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\n" + s.plain.toUtf8() + "\r\n--m1\r\n"
              "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename*=utf-8''%D0%B7%D0%B2%D1%96%D1%82.pdf\r\n\r\n"
            + binary.toBase64() + "\r\n--m1\r\n"
              "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
            + s.attachments[QStringLiteral("notes.txt")].toBase64() + "\r\n--m1--\r\n";
        list << s;
    }
    {
        Shape s{QStringLiteral("non-ASCII"), {}, QStringLiteral("Звіт за грудень — Ærøskøbing"),
                {QStringLiteral("olena@example.org")}, {QStringLiteral("zoe@example.org")}, {}, {}, {}};
        s.plain = QStringLiteral("Добрий день, Олено! Ça va?");
        s.html = QStringLiteral("<p>Добрий день, <b>Олено</b>!</p>");
        s.attachments[QStringLiteral("фото.png")] = QByteArray("\x89PNG\r\n\x1a\n fake picture", 21);
        s.eml = "From: =?UTF-8?B?" + QStringLiteral("Андрій").toUtf8().toBase64() + "?= <ann@example.org>\r\n"
                "To: =?UTF-8?B?" + QStringLiteral("Олена Петренко").toUtf8().toBase64() + "?= <olena@example.org>\r\n"
                "Cc: =?UTF-8?Q?Zo=C3=AB?= <zoe@example.org>\r\n"
                "Subject: =?UTF-8?B?" + s.subject.toUtf8().toBase64() + "?=\r\n"
                "Message-ID: <nonascii-1@test.example>\r\n" + head
            + "Content-Type: multipart/mixed; boundary=\"n1\"\r\n\r\n--n1\r\n"
              "Content-Type: multipart/alternative; boundary=\"n2\"\r\n\r\n--n2\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + s.plain.toUtf8().toBase64() + "\r\n--n2\r\n"
              "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + s.html.toUtf8().toBase64() + "\r\n--n2--\r\n--n1\r\n"
              "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: inline; filename*=utf-8''%D1%84%D0%BE%D1%82%D0%BE.png\r\n\r\n"
            + s.attachments[QStringLiteral("фото.png")].toBase64() + "\r\n--n1--\r\n";
        list << s;
    }
    return list;
}

// A profile as the windows open it: these accounts, each with its folders, the
// test authority trusted and no tray icon. False when what it holds could not be written.
inline bool writeWindowProfile(const QString& profile, const mirelo::MailBoxList& mails, const QString& caFile)
{
    if (!mirelo::SaveAccounts(mails, profile))
        return false;
    testutil::writeCaConfig(profile, caFile, "Need_Tray=0\r\n");
    for (const mirelo::MailBox& b : mails)
        if (!mirelo::CreateAccountFolders(profile, b.name))
            return false;
    return true;
}

// Files a whole message into a folder as the store does; returns its message name.
inline QString queue(const QString& folderDir, const QByteArray& eml)
{
    QDir().mkpath(folderDir);
    mirelo::MailMessage m;
    m.parseWhole(eml);
    QString name, error;
    if (!mirelo::StoreMessage(m, folderDir, eml.size(), &name, &error))
        qFatal("cannot queue a message: %s", qPrintable(error));
    return name;
}

// A plain message with a known Message-ID, for the fault tests.
inline QByteArray simpleMessage(const QString& id, const QString& to = QStringLiteral("bob@example.org"))
{
    return "From: Ann <ann@example.org>\r\nTo: " + to.toUtf8() + "\r\nSubject: note " + id.toUtf8()
        + "\r\nMessage-ID: <" + id.toUtf8() + "@test.example>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
          "Content-Type: text/plain; charset=utf-8\r\n\r\nbody of " + id.toUtf8() + "\r\n";
}

// Records what a run reports, as lines; stop() acts as the stop button would.
class RecordingObserver : public mirelo::SendObserver
{
public:
    QStringList calls;
    QStringList errors;
    int finishedCount = 0;
    int afterStop = 0; // reports that came after the stop
    bool stopped = false;
    mirelo::SmtpClient* smtp = nullptr;
    std::function<void(int)> onSent;

    void stop();

    void runStarted(const QString& account, const QString& totalText, int total) override
    {
        note(QStringLiteral("start %1 | %2 | %3").arg(account, totalText).arg(total));
    }
    void messageMeasured(const QString& sizeText, qint64 bodyBytes) override
    {
        note(QStringLiteral("size %1 | %2").arg(sizeText, bodyBytes > 0 ? QStringLiteral("body") : QStringLiteral("no body")));
    }
    void status(const QString& text) override { note(QStringLiteral("status ") + text); }
    void current(const QString& text) override { note(QStringLiteral("current ") + text); }
    void bytesWritten(qint64) override { ++writes; }
    void sent(int count) override
    {
        note(QStringLiteral("sent %1").arg(count));
        if (onSent)
            onSent(count);
    }
    void errorBox(const QString& text) override
    {
        note(QStringLiteral("error"));
        errors << text;
    }
    void finished() override
    {
        note(QStringLiteral("finished"));
        ++finishedCount;
    }
    bool stopRequested() const override { return stopped; }
    int writes = 0;

private:
    void note(const QString& c)
    {
        if (stopped)
            ++afterStop;
        calls << c;
    }
};

} // namespace sendtest

#include "net/SmtpClient.h"

inline void sendtest::RecordingObserver::stop()
{
    stopped = true;
    if (smtp)
        smtp->close();
}
