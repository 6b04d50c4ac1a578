// Send now, send later and save as from a real editor window, offscreen, through
// the test harness's SMTP server (aiosmtpd), a refused port and a scripted server
// that stalls in DATA; and `mirelo-cli compose`.
#include "../send/SendTestUtil.h"
#include "TestUtil.h"

#include "accounts/AccountStore.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/EditorCore.h"
#include "editor/Recovery.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "net/SmtpClient.h"
#include "send/TSendForm.h"
#include "store/FolderListModel.h"
#include "util/Paths.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QApplication>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace mirelo;
using namespace sendtest;

namespace {
// An SMTP server that answers every command and then, in DATA, takes the
// message and never replies: the sender waits until it is stopped. With
// atQuit, it takes the message (250) and never answers QUIT.
class StallingServer : public QObject
{
public:
    // Listens on a free port of the loopback address, so a test reads port() before it writes the
    // account. The server lives in the test's own thread and answers only while events are
    // processed, which the running send has to allow.
    explicit StallingServer(bool atQuit = false)
    {
        m_server.listen(QHostAddress::LocalHost);
        // The mode is captured by value, since the constructor argument is gone when a client
        // connects. Passing this as context ends the connections together with the server object.
        connect(&m_server, &QTcpServer::newConnection, this, [this, atQuit] {
            QTcpSocket* s = m_server.nextPendingConnection();
            s->write("220 stall ESMTP\r\n");
            connect(s, &QTcpSocket::readyRead, this, [this, s, atQuit] {
                // One readyRead can bring several lines or half a line: the loop takes each
                // complete one, and the rest stays buffered until more arrives.
                while (s->canReadLine()) {
                    // Trimming drops the CRLF, and upper case lets the comparisons below match a
                    // command in either case. Message lines pass through here too, but only a lone
                    // dot matters among them.
                    const QByteArray line = s->readLine().trimmed().toUpper();
                    // The dot that ends the message is accepted only with atQuit. Without it the
                    // dot falls through to the next check and is swallowed like the text before
                    // it, so inData stays true until the sender gives up.
                    if (inData && atQuit && line == ".") {
                        s->write("250 queued\r\n");
                        inData = false;
                        continue;
                    }
                    // Nothing is answered inside the message or after a withheld QUIT. This check
                    // must come before the command tests, or a body line such as "DATA" would be
                    // taken for a command.
                    if (inData || quitAsked)
                        continue;
                    if (line == "QUIT" && atQuit) {
                        quitAsked = true;
                    } else if (line == "DATA") {
                        // The flag goes up as soon as DATA is accepted, so a test that polls it
                        // may act while the message is still on its way, not only after the final
                        // dot.
                        s->write("354 go on\r\n");
                        inData = true;
                    } else if (line.startsWith("EHLO")) {
                        // Only 8BITMIME is offered, neither STARTTLS nor AUTH, which keeps the
                        // dialogue down to plain commands that "250 ok" can answer.
                        s->write("250-stall\r\n250 8BITMIME\r\n");
                    } else {
                        s->write("250 ok\r\n");
                    }
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Both flags are read by the poll timers of the tests to find the moment to step in. They need
    // no lock, because server, timers and window share one thread.
    bool inData = false;
    bool quitAsked = false;

private:
    QTcpServer m_server;
};
} // namespace

// Each test gets a new temporary profile, builds the main window over it with openWindow(), opens
// an editor and triggers its actions. The results are then read from three places: what the server
// received, the files in the account's folders and the texts collected in m_boxes. A test that
// needs other answers to message boxes replaces the responder and has to put the usual one back.
class TestComposeSend : public QObject
{
    Q_OBJECT
    SendServers m_smtp;
    // Holds the profile and the files that tests attach or save. init() replaces it, which removes
    // the directory of the test before.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_profile;
    // Texts given to the responder in the order they came up. It is emptied before each test, so
    // its size counts the boxes of that test.
    QStringList m_boxes;
    std::unique_ptr<TMainForm> m_form;

    // Writes a profile with the single account "Box" and opens the main window on it. The port
    // decides what the test meets: the harness's server, a StallingServer or a port where nobody
    // listens.
    void openWindow(quint16 port)
    {
        MailBoxList mails{account(QStringLiteral("Box"), port)};
        mails[0].person = QStringLiteral("Ann");
        // The profile has to be on disk before the window is created, since the window finds its
        // account there.
        QVERIFY(writeWindowProfile(m_profile, mails, m_smtp.pki.caFile));
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // The first child of the first top item is the account, and its own first child is the
        // Inbox, which later tests select. The click handler is called by hand because setting the
        // current item is not a click.
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0));
        m_form->tvwAccClick();
    }
    // An editor of the account with a plain-text or HTML message to bob, cc carol, bcc the hidden two.
    TEditMsgForm* editor(int format, const QString& text)
    {
        TEditMsgForm* e = m_form->NewEditor(0);
        // The format number ends up in the subject, so a plain-text message is "Composed 0". Tests
        // compare against that exact text.
        e->SetHeaderValue(seSubject, QStringLiteral("Composed ") + QString::number(format));
        e->SetHeaderValue(seTo, QStringLiteral("Bob <bob@example.org>"));
        e->SetHeaderValue(seCC, QStringLiteral("carol@example.org"));
        // One bare address and one with a quoted name check both spellings. With To and Cc this
        // makes four envelope recipients, two of them hidden.
        e->SetHeaderValue(seBCC, QStringLiteral("hidden@example.org, \"Second Hidden\" <h2@example.org>"));
        e->SetHeaderValue(seFrom, QStringLiteral("Ann <box@example.org>"));
        if (format == FormatText) {
            // The switch to plain text comes before the text is set, so that the text lands in the
            // control that is then in use. The HTML branch switches nothing and relies on a new
            // editor starting in HTML.
            e->actFormatTextExecute(e->actFormatText);
            e->txtPlain->setPlainText(text);
        } else {
            // The text goes into the page unescaped, so callers must not pass markup characters
            // they want shown.
            e->wbHTML->loadHtml(QStringLiteral("<html><body><p>%1</p></body></html>").arg(text));
        }
        return e;
    }
    // Message names come without an extension: callers append ".msg", ".body.txt" or ".attach."
    // with a file name to reach the parts of one message.
    QStringList names(const QString& folder) const { return MessageNames(FolderDir(m_profile, QStringLiteral("Box"), folder)); }
    // Compares only the beginning, because the text after a prefix such as "Failed: " varies with
    // the error.
    bool boxShown(const QString& start) const
    {
        return std::any_of(m_boxes.begin(), m_boxes.end(), [&](const QString& b) { return b.startsWith(start); });
    }
    // Reads the envelope, not the headers. It is the one place in a delivered message where the
    // Bcc recipients can be seen, and the order is that of the server's record.
    static QStringList rcpts(const QJsonObject& received)
    {
        QStringList out;
        for (const QJsonValue& v : received.value(QStringLiteral("rcpt_tos")).toArray())
            out << v.toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        QVERIFY(m_smtp.start());
        // Answers message boxes from code, as nobody is there to click in an offscreen run. Yes
        // wins wherever it is offered, otherwise the answer is Ok.
        ui::SetResponder([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
            m_boxes << text;
            return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    void cleanupTestCase() { m_smtp.servers.stop(); }
    void init()
    {
        // Setup problems noted by the server helper are reported in each test with their own text,
        // instead of as a puzzling failure later on.
        if (!m_smtp.error.isEmpty())
            QFAIL(qPrintable(m_smtp.error));
        m_tmp = std::make_unique<QTemporaryDir>();
        // The slash belongs to the value, since the path is used as a prefix for the names below
        // it.
        m_profile = m_tmp->path() + u'/';
        SetProfileDir(m_profile);
        m_boxes.clear();
        // Drops the messages received in earlier tests, so a check for exactly one message counts
        // only the current test.
        m_smtp.servers.clear();
    }
    void cleanup()
    {
        // The main window goes first, then the editors and send windows still open, either because
        // the test keeps them or because a check failed halfway. The list is a copy, so deleting
        // widgets does not disturb the loop.
        m_form.reset();
        const auto editors = QApplication::topLevelWidgets();
        for (QWidget* w : editors)
            if (qobject_cast<TEditMsgForm*>(w) || qobject_cast<TSendForm*>(w))
                delete w;
    }

    // Send now and send later: the Bcc recipients get the message, no copy shows
    // a Bcc line, the local copy keeps it, the window goes with its recovery file.
    void sendNowAndLater_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("later");
        QTest::newRow("text, now") << int(FormatText) << false;
        QTest::newRow("HTML, now") << int(FormatHtml) << false;
        QTest::newRow("text, later") << int(FormatText) << true;
        QTest::newRow("HTML, later") << int(FormatHtml) << true;
    }
    void sendNowAndLater()
    {
        QFETCH(int, format);
        QFETCH(bool, later);
        openWindow(m_smtp.servers.ports.value(QStringLiteral("plain")));
        // The pointer turns null when the editor is destroyed, which is how these tests see that
        // the window has gone.
        QPointer<TEditMsgForm> e = editor(format, QStringLiteral("Hello there"));
        const QString attachment = m_tmp->filePath(QStringLiteral("notes.txt"));
        testutil::writeFile(attachment, "attached\r\n");
        e->AddAttachment(attachment);
        // Recovery is written on demand here, so that there is a file whose removal can be
        // checked. Its path is copied below because the editor no longer exists when it is needed.
        e->SaveRecovery();
        QVERIFY(QFileInfo::exists(e->RecoveryFile));
        const QString recovery = e->RecoveryFile;
        (later ? e->actSendLater : e->actSendNow)->trigger();
        // Waits with events running, because the window may be deleted only after the action has
        // returned.
        QTRY_VERIFY(!e);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QVERIFY(!QFileInfo::exists(recovery));
        // Sending later has two halves: first the message lies in Later and the server has seen
        // nothing, then the main window sends it and Later is empty again. From there on the
        // checks are the same for both ways.
        if (later) {
            QCOMPARE(names(QStringLiteral("Later")).size(), 1);
            QVERIFY(m_smtp.servers.received(QStringLiteral("plain")).isEmpty());
            m_form->actSendBoxMail->trigger();
            QTRY_COMPARE(names(QStringLiteral("Later")).size(), 0);
        }
        const QStringList got = m_smtp.servers.received(QStringLiteral("plain"));
        QCOMPARE(got.size(), 1);
        const QJsonObject r = parseReceived(m_smtp.servers, got.front());
        // To comes first, then Cc, then the two Bcc addresses, names stripped. The order is part
        // of the comparison.
        QCOMPARE(rcpts(r), (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                                        QStringLiteral("hidden@example.org"), QStringLiteral("h2@example.org")}));
        const QJsonObject headers = r.value(QStringLiteral("headers")).toObject();
        QVERIFY(!headers.contains(QStringLiteral("Bcc")));
        for (const char* field : {"Unread", "Size", "Attach", "X-Mirelo-Own-Bcc"})
            QVERIFY2(!headers.contains(QLatin1String(field)), field); // the stored copy's own
        QCOMPARE(headers.value(QStringLiteral("Subject")).toString(), QStringLiteral("Composed ") + QString::number(format));
        // Searches the raw message as well, which would show the address in any header or part,
        // not just in a field named Bcc.
        QVERIFY(!testutil::readFile(got.front() + QStringLiteral(".eml")).contains("hidden@example.org"));
        const QStringList outbox = names(QStringLiteral("Outbox"));
        QCOMPARE(outbox.size(), 1);
        MailMessage copy;
        QVERIFY(copy.loadHeaders(FolderDir(m_profile, QStringLiteral("Box"), QStringLiteral("Outbox")) + outbox.front()
                                 + QStringLiteral(".msg")));
        // The Outbox copy still knows both hidden recipients, although the delivered message has
        // none.
        QCOMPARE(copy.bcc().size(), 2);
        QCOMPARE(copy.field(QStringLiteral("Unread")), QStringLiteral("1"));
        // The copy is whole, and it is the message that went out.
        const QString base = FolderDir(m_profile, QStringLiteral("Box"), QStringLiteral("Outbox")) + outbox.front();
        QCOMPARE(copy.field(QStringLiteral("Attach")), QStringLiteral("1"));
        QCOMPARE(testutil::readFile(base + QStringLiteral(".attach.notes.txt")), QByteArray("attached\r\n"));
        const QString id = headers.value(QStringLiteral("Message-ID")).toString();
        QVERIFY2(id.startsWith(u'<') && id.endsWith(QStringLiteral("@example.org>")), qPrintable(id));
        QCOMPARE(copy.messageId(), id);
    }

    // A refused connection: an error box, nothing filed, the window stays with its message.
    void refusedConnection()
    {
        // No server listens on this port, so the connection is refused at once and no DATA stage
        // is reached.
        openWindow(freePort());
        QPointer<TEditMsgForm> e = editor(FormatText, QStringLiteral("Keep me"));
        e->actSendNow->trigger();
        // Checked without waiting: the action returns only when the send attempt is over, so the
        // outcome already stands.
        QVERIFY(e);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(!boxShown(QStringLiteral("Failed: ")), qPrintable(m_boxes.join(u'\n')));
        QVERIFY(names(QStringLiteral("Outbox")).isEmpty());
        QVERIFY(names(QStringLiteral("Later")).isEmpty());
        QCOMPARE(e->txtPlain->toPlainText(), QStringLiteral("Keep me"));
        // A failed attempt must leave neither the mark of a running send nor an open connection
        // behind.
        QVERIFY(!EditorSending);
        QVERIFY(!e->lSMTP->isConnected());
    }

    // While the window sends, it cannot be closed (its connection is its child)
    // nor deleted, and the message cannot leave it a second way.
    void closeRefusedWhileSending()
    {
        StallingServer server;
        openWindow(server.port());
        QPointer<TEditMsgForm> e = editor(FormatText, QStringLiteral("Still sending"));
        // The start values are the ones that fail the checks below, so the test cannot pass when
        // the timer never got to act.
        bool tried = false;
        bool closed = true;
        bool laterEnabled = true;
        QString status;
        QTimer poll;
        // The timer fires while trigger() further down is still waiting for the server. It acts
        // once, and only after DATA has begun, so the window is certainly in the middle of
        // sending.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!server.inData || tried)
                return;
            tried = true;
            // close() returns false when the window refuses. The editor can still be used after
            // deleteLater(), because that deletion waits until control is back in an event loop.
            closed = e->close();
            e->deleteLater();
            laterEnabled = e->actSendLater->isEnabled() || e->actSendNow->isEnabled();
            status = e->statusBar()->currentMessage();
            // The pause lets the event loop run for a while with the deletion pending before the
            // send is stopped. A deletion carried out too early would show in this interval.
            QTimer::singleShot(200, this, [this] {
                m_form->UpdateActions();
                m_form->actStop->trigger();
            });
        });
        poll.start(20);
        e->actSendNow->trigger();
        QVERIFY(tried);
        QVERIFY(!closed);
        QVERIFY(!laterEnabled);
        QCOMPARE(status, sCloseWhileSending);
        QVERIFY(!EditorSending);
        // The deletion asked for meanwhile comes once the send has returned.
        QTRY_VERIFY(!e);
    }

    // A stop while the message is in DATA: "Failed: ", nothing in Outbox; kept
    // in Later when the user says so (the window goes), else the window stays.
    void stopDuringSending_data()
    {
        QTest::addColumn<int>("how"); // 0 the main window's stop, 1 the send window's stop
        QTest::addColumn<bool>("keep"); // the answer to keeping it in Later
        QTest::newRow("main window's stop, kept in Later") << 0 << true;
        QTest::newRow("send window's stop, kept in Later") << 1 << true;
        QTest::newRow("main window's stop, not kept") << 0 << false;
    }
    void stopDuringSending()
    {
        QFETCH(int, how);
        QFETCH(bool, keep);
        // The box that offers Yes is the question about Later, and it gets the answer of the data
        // row. Boxes without Yes are mere notices and get Ok.
        ui::SetResponder([this, keep](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
            m_boxes << text;
            if (!buttons.testFlag(QMessageBox::Yes))
                return QMessageBox::Ok;
            return keep ? QMessageBox::Yes : QMessageBox::No;
        });
        StallingServer server;
        openWindow(server.port());
        QPointer<TEditMsgForm> e = editor(FormatText, QStringLiteral("Stopped"));
        bool stopped = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!server.inData || stopped)
                return;
            stopped = true;
            // A failed check here leaves only the lambda, not the test. The flag is set before it,
            // so later ticks do not repeat the attempt.
            QVERIFY(EditorSending == e);
            // The actions are refreshed first, so that the main window's stop reflects the send
            // that has started since.
            if (how == 0) {
                m_form->UpdateActions();
                m_form->actStop->trigger();
            } else {
                // The send window is not reachable through the editor, so it is looked up among
                // the top-level widgets. Hidden ones are passed over.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* f = qobject_cast<TSendForm*>(w); f && f->isVisible())
                        f->Button2->click();
            }
        });
        poll.start(20);
        e->actSendNow->trigger();
        // The usual answers return before the first check of this function, as a failing check
        // leaves it at once and would pass the special answer on to the following tests.
        ui::SetResponder([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
            m_boxes << text;
            return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        QVERIFY(stopped);
        QVERIFY2(boxShown(QStringLiteral("Failed: ")), qPrintable(m_boxes.join(u'\n')));
        // Not taken: never filed as sent.
        QVERIFY(names(QStringLiteral("Outbox")).isEmpty());
        QVERIFY(!EditorSending);
        if (keep) {
            // Once the message is kept in Later the editor has nothing left to hold and closes.
            // The stored body ends in CRLF although the typed text had no line end.
            QTRY_VERIFY(!e);
            const QStringList later = names(QStringLiteral("Later"));
            QCOMPARE(later.size(), 1);
            const QString base = FolderDir(m_profile, QStringLiteral("Box"), QStringLiteral("Later")) + later.front();
            QCOMPARE(testutil::readFile(base + QStringLiteral(".body.txt")), QByteArray("Stopped\r\n"));
        } else {
            QVERIFY(e);
            QVERIFY(names(QStringLiteral("Later")).isEmpty());
            QCOMPARE(e->txtPlain->toPlainText(), QStringLiteral("Stopped"));
        }
    }

    // The copy is in Outbox once the server took the message, before its
    // answer to QUIT: a program killed meanwhile lost no copy. Filed once.
    void sentCopyIsFiledBeforeQuit()
    {
        StallingServer server(true);
        openWindow(server.port());
        QPointer<TEditMsgForm> e = editor(FormatText, QStringLiteral("Taken"));
        // Minus one means that the count has not been taken, which also makes the timer act only
        // once. The check for 1 thereby tells a missing copy (0) from a QUIT that was never
        // reached (-1).
        int outboxAtQuit = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!server.quitAsked || outboxAtQuit >= 0)
                return;
            // The count must be taken before the stop: afterwards a copy filed only at the end of
            // the send would look the same.
            outboxAtQuit = int(names(QStringLiteral("Outbox")).size());
            m_form->UpdateActions();
            m_form->actStop->trigger();
        });
        poll.start(20);
        e->actSendNow->trigger();
        QCOMPARE(outboxAtQuit, 1);
        QTRY_VERIFY(!e);
        // Still one copy after the send has ended, so finishing does not file it a second time.
        // The stop came after the server's 250 and must not be reported as a failure.
        QCOMPARE(names(QStringLiteral("Outbox")).size(), 1);
        QVERIFY2(!boxShown(QStringLiteral("Failed: ")), qPrintable(m_boxes.join(u'\n')));
    }

    // A picture inserted from a local file goes out as an inline part named
    // after the file, referred to by "cid:".
    void localPicture()
    {
        openWindow(m_smtp.servers.ports.value(QStringLiteral("plain")));
        QPointer<TEditMsgForm> e = editor(FormatHtml, QStringLiteral("Look:"));
        // The space in the name matters: a file URL writes it as %20, while the part must carry
        // the real name.
        const QString picture = m_tmp->filePath(QStringLiteral("my picture.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        QVERIFY(e->wbHTML->execCommand(QStringLiteral("selectall")));
        QVERIFY(e->wbHTML->execCommand(QStringLiteral("InsertImage"), picture));
        QVERIFY(e->wbHTML->source().contains(QStringLiteral("file://")));
        e->actSendNow->trigger();
        QTRY_VERIFY(!e);
        const QStringList got = m_smtp.servers.received(QStringLiteral("plain"));
        QCOMPARE(got.size(), 1);
        const QJsonObject r = parseReceived(m_smtp.servers, got.front());
        QString html;
        QJsonObject picturePart;
        // The parts are found by type and file name, so the test does not depend on their order in
        // the message.
        for (const QJsonValue& v : r.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject p = v.toObject();
            if (p.value(QStringLiteral("type")).toString() == u"text/html")
                html = p.value(QStringLiteral("text")).toString();
            if (p.value(QStringLiteral("filename")).toString() == u"my picture.png")
                picturePart = p;
        }
        QVERIFY2(!picturePart.isEmpty(), qPrintable(QJsonDocument(r).toJson()));
        QCOMPARE(picturePart.value(QStringLiteral("disposition")).toString(), QStringLiteral("inline"));
        const QString cid = picturePart.value(QStringLiteral("cid")).toString();
        QVERIFY(!cid.isEmpty());
        QVERIFY2(html.contains(QStringLiteral("cid:") + cid), qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("file://")));
    }

    // A reply to an HTML message with an inline picture: the quoted picture goes
    // out as an inline part the page refers to, as a picture the user inserted.
    void replyKeepsQuotedPicture()
    {
        openWindow(m_smtp.servers.ports.value(QStringLiteral("plain")));
        const QString inbox = FolderDir(m_profile, QStringLiteral("Box"), QStringLiteral("Inbox"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(image.save(&buffer, "PNG"));
        MailMessage received;
        received.parseWhole("From: Bob <bob@example.org>\r\nTo: box@example.org\r\nSubject: Photo\r\n"
                            "Message-ID: <photo-1@example.org>\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>See</p>"
                            "<img src=\"cid:photo.png\"></body></html>\r\n--b\r\nContent-Type: image/png\r\n"
                            "Content-ID: <photo.png>\r\nContent-Disposition: inline; filename=\"photo.png\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n"
                            + png.toBase64() + "\r\n--b--\r\n");
        // The message is stored before the Inbox is selected, so that the list built by that click
        // contains it.
        QVERIFY(StoreMessage(received, inbox, 500));
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        m_form->tvwAccClick();
        m_form->SelectRow(0);
        m_form->lvwMsgClick();
        // The template is changed in memory only. Its %old.message% brings in the quoted text, and
        // without it the reply would have no picture to carry along.
        m_form->Mails[0].rtempl = {QStringLiteral("Nice"), QStringLiteral("%old.message%")};
        QPointer<TEditMsgForm> e = m_form->actReplyExecute();
        QVERIFY(e);
        QVERIFY2(e->wbHTML->source().contains(QStringLiteral("cid:")), qPrintable(e->wbHTML->source()));
        e->actSendNow->trigger();
        QTRY_VERIFY(!e);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        const QStringList got = m_smtp.servers.received(QStringLiteral("plain"));
        QCOMPARE(got.size(), 1);
        const QJsonObject r = parseReceived(m_smtp.servers, got.front());
        QString html;
        QStringList cids;
        for (const QJsonValue& v : r.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject p = v.toObject();
            // Parts other than the page are collected when they have a Content-ID. The value is
            // taken as it comes, because what counts is that exactly one picture went out and that
            // the page refers to it.
            if (p.value(QStringLiteral("type")).toString() == u"text/html")
                html = p.value(QStringLiteral("text")).toString();
            else if (!p.value(QStringLiteral("cid")).toString().isEmpty())
                cids << p.value(QStringLiteral("cid")).toString();
        }
        QVERIFY2(html.contains(QStringLiteral("See")), qPrintable(html));
        QCOMPARE(cids.size(), 1);
        QVERIFY2(html.contains(QStringLiteral("cid:") + cids.front()), qPrintable(html + u' ' + cids.front()));
    }

    // Save as writes the whole message, keeps the window, files nothing.
    void saveAs()
    {
        openWindow(m_smtp.servers.ports.value(QStringLiteral("plain")));
        QPointer<TEditMsgForm> e = editor(FormatText, QStringLiteral("Saved"));
        const QString target = m_tmp->filePath(QStringLiteral("letter"));
        // This hook stands in for the file dialog. It returns a path without an extension, and the
        // saved file is then found under "letter.msg".
        e->ChooseSaveFile = [&](const QString&) { return target; };
        e->actSaveAs->trigger();
        QVERIFY(e);
        const QByteArray saved = testutil::readFile(target + QStringLiteral(".msg"));
        QVERIFY(saved.contains("Subject: Composed 0"));
        QVERIFY(saved.contains("Saved"));
        QVERIFY(!saved.contains("hidden@example.org"));
        QVERIFY(names(QStringLiteral("Later")).isEmpty() && names(QStringLiteral("Outbox")).isEmpty());
        // Saved: closing asks nothing; a change after it asks first.
        QVERIFY(!e->IsModified());
        e->txtPlain->setPlainText(QStringLiteral("Changed"));
        QVERIFY(e->IsModified());
        // Earlier boxes are dropped so that the single one counted next is the question raised by
        // closing with changes.
        m_boxes.clear();
        e->close();
        QCOMPARE(m_boxes.size(), 1);
    }

    // Reply, edit as new and feedback from the real main window over a received
    // HTML message with an attachment; feedback without an account opens mailto:.
    void openingActions()
    {
        openWindow(m_smtp.servers.ports.value(QStringLiteral("plain")));
        const QString inbox = FolderDir(m_profile, QStringLiteral("Box"), QStringLiteral("Inbox"));
        MailMessage received;
        // From and Reply-To differ on purpose, so that the checks can tell which of the two the
        // reply uses in each place.
        received.parseWhole("From: Bob Sender <bob@example.org>\r\nReply-To: Bob Back <back@example.org>\r\n"
                            "To: box@example.org\r\nCc: carol@example.org\r\nSubject: Plans\r\n"
                            "Message-ID: <plans-1@example.org>\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>p{color:red}</style></head>"
                            "<body><p>The plan</p></body></html>\r\n--b\r\nContent-Type: text/plain\r\n"
                            "Content-Disposition: attachment; filename=\"plan.txt\"\r\n\r\nstep one\r\n--b--\r\n");
        QString name;
        // The stored base name is handed back in name, since the attachment check further down
        // needs the full path of the stored file.
        QVERIFY(StoreMessage(received, inbox, 500, &name));
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        m_form->tvwAccClick();
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 1);
        m_form->SelectRow(0);
        m_form->lvwMsgClick();

        // A reference, not a copy: the template set through it must be the one the reply action
        // reads.
        MailBox& box = m_form->Mails[0];
        box.rtempl = {QStringLiteral("Dear %RECEIVER.NAME% (%receiver.replymail%),"), QStringLiteral("%old.message%")};
        TEditMsgForm* reply = m_form->actReplyExecute();
        QVERIFY(reply);
        QCOMPARE(reply->HeaderValue(seSubject), QStringLiteral("Re: Plans"));
        QCOMPARE(reply->HeaderValue(seTo), QStringLiteral("Bob Back <back@example.org>"));
        QCOMPARE(reply->FormatTag(), int(FormatHtml));
        const QString page = reply->wbHTML->source();
        QVERIFY2(page.contains(QStringLiteral("Dear Bob Sender (back@example.org),")), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("The plan")) && page.contains(QStringLiteral("#005EEA"), Qt::CaseInsensitive),
                 qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("p{color:red}")), qPrintable(page));

        // Editing as new keeps the subject without "Re:", the Cc line and the attachment, which is
        // taken directly from the file stored in the Inbox.
        TEditMsgForm* again = m_form->actEditAsNewExecute();
        QVERIFY(again);
        QCOMPARE(again->HeaderValue(seSubject), QStringLiteral("Plans"));
        QCOMPARE(again->HeaderValue(seCC), QStringLiteral("carol@example.org"));
        QCOMPARE(again->AttachmentPaths(), QStringList{inbox + name + QStringLiteral(".attach.plan.txt")});
        QVERIFY(again->wbHTML->source().contains(QStringLiteral("The plan")));

        TEditMsgForm* feedback = m_form->actFeedbackExecute();
        QVERIFY(feedback);
        QCOMPARE(feedback->HeaderValue(seTo), QStringLiteral("support@mirelo.invalid"));
        QCOMPARE(feedback->HeaderValue(seSubject), QStringLiteral("Mirelo feedback"));

        QUrl opened;
        // Catches the address instead of starting a mail program. Current item and selection are
        // both cleared below, so that no account is chosen and the action returns no editor.
        m_form->OpenExternalUrl = [&](const QUrl& url) { opened = url; };
        m_form->tvwAcc->setCurrentItem(nullptr);
        m_form->tvwAcc->clearSelection();
        QVERIFY(!m_form->actFeedbackExecute());
        QCOMPARE(opened.toString(), QStringLiteral("mailto:support@mirelo.invalid"));
    }

    // The command line builds the same message and sends it, or files it in Later.
    void cliCompose()
    {
        // No main window is needed here: the account list is written straight to the profile that
        // the command is told to use.
        MailBoxList mails{account(QStringLiteral("Box"), m_smtp.servers.ports.value(QStringLiteral("plain")))};
        QVERIFY(SaveAccounts(mails, m_profile));
        const QString attachment = m_tmp->filePath(QStringLiteral("notes.txt"));
        testutil::writeFile(attachment, "attached\r\n");
        const QString cli = qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli");
        // Both runs share one profile and one server, so the totals afterwards have to be one
        // message received, one in Outbox and one in Later.
        for (const bool later : {false, true}) {
            QProcess p;
            QStringList args{QStringLiteral("--profile"), m_profile, QStringLiteral("compose"), QStringLiteral("Box"),
                             QStringLiteral("--to"), QStringLiteral("bob@example.org"), QStringLiteral("--bcc"),
                             QStringLiteral("hidden@example.org"), QStringLiteral("--subject"), QStringLiteral("From a script"),
                             QStringLiteral("--attach"), attachment, QStringLiteral("--html")};
            if (later)
                args << QStringLiteral("--later");
            p.start(cli, args);
            p.write("<p>scripted</p>\n");
            // Closing the channel marks the end of the body, which the command reads from its
            // standard input.
            p.closeWriteChannel();
            // This wait does not run the test's event loop, so the server has to answer on its
            // own. A StallingServer in this thread could not.
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        const QStringList got = m_smtp.servers.received(QStringLiteral("plain"));
        QCOMPARE(got.size(), 1);
        const QJsonObject r = parseReceived(m_smtp.servers, got.front());
        QCOMPARE(rcpts(r), (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("hidden@example.org")}));
        QVERIFY(!r.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("Bcc")));
        QCOMPARE(names(QStringLiteral("Outbox")).size(), 1);
        const QStringList later = names(QStringLiteral("Later"));
        QCOMPARE(later.size(), 1);
        const QString base = FolderDir(m_profile, QStringLiteral("Box"), QStringLiteral("Later")) + later.front();
        QCOMPARE(testutil::readFile(base + QStringLiteral(".attach.notes.txt")), QByteArray("attached\r\n"));
        // The body was written with a bare line feed and is stored with CRLF.
        QCOMPARE(testutil::readFile(base + QStringLiteral(".body.htm")), QByteArray("<p>scripted</p>\r\n"));
    }
};

// Creates a QApplication, which the real windows need. The generated code is included after it
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestComposeSend)
#include "test_compose_send.moc"
