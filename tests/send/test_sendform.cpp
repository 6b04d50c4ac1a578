// The send window and the main window's send commands, offscreen: texts and
// controls, the close box, the stop buttons, the busy rule, a failure that
// leaves the window up, and the commands against real and scripted servers.
#include "GuiTestUtil.h"
#include "SendTestUtil.h"

#include "accounts/AccountStore.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "lang/Lang.h"
#include "net/SmtpClient.h"
#include "send/TSendForm.h"
#include "store/FolderListModel.h"
#include "util/Funcs.h"
#include "util/Paths.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace mirelo;
using namespace sendtest;

// Drives the send window on its own, then the main window's send actions end to end, and checks
// window, folders and servers afterwards. init() makes a new temporary profile for each test;
// openWindow() writes the accounts there and builds the main window over them, and queue() then
// puts messages into a folder. A triggered send is over when trigger() returns, so the checks can
// follow directly. Message boxes are collected in m_boxes, which is how a test tells a reported
// failure from a silent stop. Scripted servers are used where a refusal or a stall has to come at
// a fixed step.
class TestSendForm : public QObject
{
    Q_OBJECT
    SendServers m_smtp;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_profile;
    QStringList m_boxes; // error boxes the user saw
    // Null until a test calls openWindow(), and null again after cleanup().
    std::unique_ptr<TMainForm> m_form;

    QStringList names(const QString& account, const QString& folder) const
    {
        return MessageNames(FolderDir(m_profile, account, folder));
    }
    // The main window over these accounts, the first account's folder `folder` selected (-1: the account node).
    void openWindow(const MailBoxList& mails, int folder = -1)
    {
        // The window's constructor takes no accounts, so the profile has to be on disk before the
        // form is made.
        QVERIFY(writeWindowProfile(m_profile, mails, m_smtp.pki.caFile));
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // The accounts hang under the first top-level node and the folders under each account:
        // folder 0 is Inbox and 2 is Later, so openWindow(mails, 2) shows the first account's
        // Later.
        QTreeWidgetItem* node = m_form->tvwAcc->topLevelItem(0)->child(0);
        if (folder >= 0)
            node = node->child(folder);
        // Setting the current item from code is no mouse click, so the click handler is called by
        // hand on the next line.
        m_form->tvwAcc->setCurrentItem(node);
        m_form->tvwAccClick();
        m_form->UpdateActions(); // as the idle update would
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        // The servers start once and are shared by all tests here, which is why init() clears them
        // each time.
        QVERIFY(m_smtp.start());
    }
    void cleanupTestCase() { m_smtp.servers.stop(); }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + '/';
        SetProfileDir(m_profile);
        ApplyLanguageStrings();
        m_smtp.servers.clear();
        m_boxes.clear();
        // A modal box would wait for a user and hold the test, so boxes are answered with Ok and
        // their texts kept for the checks.
        guitest::answerBoxes(&m_boxes, QMessageBox::Ok);
    }
    void cleanup()
    {
        m_form.reset();
        // An object released with deleteLater() waits for a DeferredDelete event. Delivering those
        // here finishes such deletions before the next test sets up its profile.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void textsAndControls()
    {
        // The form gets both objects by address, so they are declared before it and outlive it.
        SmtpClient smtp;
        bool stopAll = false;
        TSendForm f(&smtp, &stopAll);
        QCOMPARE(f.windowTitle(), QStringLiteral("Send Mail"));
        QCOMPARE(f.Label1->text(), QStringLiteral("Account:"));
        QCOMPARE(f.Label3->text(), QStringLiteral("Status:"));
        QCOMPARE(f.Label2->text(), QStringLiteral("Downloading:"));
        QCOMPARE(f.Button2->text(), QStringLiteral("Stop"));
        QCOMPARE(f.Button1->text(), QStringLiteral("Stop All"));
        QCOMPARE(f.minimumSize(), f.maximumSize()); // fixed size

        // The count becomes the maximum of the run's bar, checked below as 3, and the call also
        // shows the window.
        f.runStarted(QStringLiteral("Ann"), QStringLiteral("Sending letters: 3"), 3);
        QVERIFY(f.isVisible());
        f.messageMeasured(QStringLiteral("Message size: 2 KB"), 1000);
        f.status(QStringLiteral("Sending -  #1"));
        f.current(QStringLiteral("[<b>not markup</b>]"));
        f.bytesWritten(400);
        QCOMPARE(f.pbCurLetter->value(), 400);
        f.bytesWritten(5000); // the header counts too: the bar stops at its end
        // QProgressBar ignores a value above its maximum, so the form has to cut 5000 down to 1000
        // itself; passed on unchanged, it would leave the bar at 400.
        QCOMPARE(f.pbCurLetter->value(), 1000);
        f.sent(1);
        QCOMPARE(f.lblChecks->text(), QStringLiteral("Ann"));
        QCOMPARE(f.lblTotal->text(), QStringLiteral("Sending letters: 3"));
        QCOMPARE(f.pbMail->maximum(), 3);
        QCOMPARE(f.pbMail->value(), 1);
        QCOMPARE(f.lblSize->text(), QStringLiteral("Message size: 2 KB"));
        QCOMPARE(f.lblStatus->text(), QStringLiteral("Sending -  #1"));
        // A label's default format would render the tags in the subject given above as bold text.
        QCOMPARE(f.lblCur->textFormat(), Qt::PlainText);
        f.current("[" + QString(200000, u'x') + "]"); // a hostile subject is cut before layout
        // 200002 characters go in and kMaxShownText + 1 stay, so the label's length does not
        // follow the subject's.
        QCOMPARE(f.lblCur->text().size(), kMaxShownText + 1);
        QVERIFY(!f.close()); // the close box does not close it
        QVERIFY(f.isVisible());
        f.finished();
        QVERIFY(!f.isVisible());
    }

    void sendBoxMailSendsTheSelectedAccount()
    {
        m_smtp.need();
        // Later is the folder on screen, so the run empties the very list that the last check
        // counts.
        openWindow({account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain")),
                    account(QStringLiteral("Ben"), m_smtp.servers.ports.value("tls"), true)}, 2);
        queue(FolderDir(m_profile, "Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        queue(FolderDir(m_profile, "Ann", "Later"), simpleMessage(QStringLiteral("a2")));
        queue(FolderDir(m_profile, "Ben", "Later"), simpleMessage(QStringLiteral("b1")));
        // The messages were queued after the window worked out its actions, so the states are
        // refreshed before they are checked.
        m_form->UpdateActions();
        QVERIFY(m_form->actSendBoxMail->isEnabled());
        m_form->actSendBoxMail->trigger();
        // Checked first, because the text of a failure box explains why the counts below would be
        // wrong.
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QCOMPARE(m_smtp.servers.received("plain").size(), 2);
        // Ben has a message waiting too; it must stay where it is, as his account is not the
        // selected one.
        QVERIFY(m_smtp.servers.received("tls").isEmpty());
        QVERIFY(names("Ann", "Later").isEmpty());
        QCOMPARE(names("Ann", "Outbox").size(), 2);
        QCOMPARE(names("Ben", "Later").size(), 1);
        QTRY_VERIFY(!m_form->SendForm); // closed and gone
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 0); // the shown Later folder was listed again
    }

    void sendAllSendsEveryAccountWhateverIsSelected()
    {
        m_smtp.need();
        // Ann's Inbox is selected, so neither the folder being sent from nor Ben's account is the
        // current choice.
        openWindow({account(QStringLiteral("Ann"), m_smtp.servers.ports.value("plain")),
                    account(QStringLiteral("Ben"), m_smtp.servers.ports.value("tls"), true)}, 0);
        queue(FolderDir(m_profile, "Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        queue(FolderDir(m_profile, "Ben", "Later"), simpleMessage(QStringLiteral("b1")));
        m_form->actSendAll->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QCOMPARE(m_smtp.servers.received("plain").size(), 1);
        QCOMPARE(m_smtp.servers.received("tls").size(), 1);
        QCOMPARE(names("Ann", "Outbox").size(), 1);
        QCOMPARE(names("Ben", "Outbox").size(), 1);
    }

    void sendNowHereSendsTheSelectedMessage()
    {
        m_smtp.need();
        // The window opens on the account node, so Inbox is selected and listed after the message
        // has been put into it.
        openWindow({account(QStringLiteral("Ann"), m_smtp.servers.ports.value("tls"), true)}, -1);
        const QString name = queue(FolderDir(m_profile, "Ann", "Inbox"), simpleMessage(QStringLiteral("in1")));
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        m_form->tvwAccClick();
        // Selecting the folder also selects its first message, which is the one the command sends.
        QCOMPARE(m_form->SelectedRow(), 0);
        m_form->UpdateActions();
        QVERIFY(m_form->actSendNowHere->isEnabled());
        m_form->actSendNowHere->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QCOMPARE(m_smtp.servers.received("tls").size(), 1);
        // The message keeps its name when it moves to Outbox.
        QCOMPARE(names("Ann", "Outbox"), QStringList{name});
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 0);
    }

    void failureLeavesTheWindowUpUntilAButton_data()
    {
        QTest::addColumn<bool>("stopAll");
        QTest::newRow("stop") << false;
        QTest::newRow("stop all") << true;
    }
    void failureLeavesTheWindowUpUntilAButton()
    {
        QFETCH(bool, stopAll);
        // S: lines are the server's replies and C: lines what the client is expected to say. The
        // sender is refused with 550, after which the client must still reset and quit in good
        // order.
        ScriptedServer server(QStringList{"S: 220 fake", "C: EHLO *", "S: 250 fake", "C: RSET", "S: 250 OK",
                                          "C: MAIL FROM:<ann@example.org>", "S: 550 sender refused", "C: RSET", "S: 250 OK",
                                          "C: QUIT", "S: 221 bye"});
        openWindow({account(QStringLiteral("Ann"), server.port())});
        queue(FolderDir(m_profile, "Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        m_form->actSendBoxMail->trigger();
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
        // One box for the one failure, carrying the server's own reply but not the account's
        // password.
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().contains(QStringLiteral("550 sender refused")));
        QVERIFY(!m_boxes.first().contains(kPassword));
        // A QPointer becomes null when the form is deleted, so the last check can watch for that
        // without touching a dead object.
        QPointer<TSendForm> form = m_form->SendForm;
        QVERIFY(form && form->isVisible());
        QCOMPARE(names("Ann", "Later").size(), 1);
        // The window stays up although the run is over, so an open send window does not mean that
        // sending is busy.
        QVERIFY(!m_form->IsSendBusy());
        (stopAll ? form->Button1 : form->Button2)->click();
        QVERIFY(!m_form->StopAllSend); // the run is over: a late stop all must not stop the next one
        QTRY_VERIFY(!form);
    }

    void busyRuleAndTheStopCommand()
    {
        ScriptedServer server(QStringList{"S: 220 fake", "X: stall"});
        openWindow({account(QStringLiteral("Ann"), server.port())});
        queue(FolderDir(m_profile, "Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        // A check that fails inside the callback leaves just the callback, and one that is not
        // reached reports nothing; this flag proves that the callback ran.
        bool stalled = false;
        server.onStall = [&] {
            stalled = true;
            // The run waits in its step: sending is busy.
            QVERIFY(m_form->IsSendBusy());
            m_form->UpdateActions();
            QVERIFY(!m_form->actSendBoxMail->isEnabled() && !m_form->actSendAll->isEnabled());
            // A disabled action ignores trigger(), so the handlers are called directly to reach
            // their own busy check. Each refusal adds one box.
            m_form->actSendAllExecute();
            m_form->actSendBoxMailExecute();
            QCOMPARE(m_boxes, QStringList({sAlreadyConn, sAlreadyConn}));
            // The stop is posted to the event loop, so it comes after this callback has returned
            // and while the run is still waiting for its server.
            QTimer::singleShot(0, m_form.get(), [this] { m_form->actStop->trigger(); });
        };
        m_form->actSendBoxMail->trigger();
        QVERIFY(stalled);
        QCOMPARE(m_boxes.size(), 2); // the stop shows nothing
        QVERIFY(!m_form->IsSendBusy());
        QVERIFY(!m_form->StopAllSend); // the flag does not outlive the run
        // A stopped message stays queued and leaves no copy in Outbox.
        QCOMPARE(names("Ann", "Later").size(), 1);
        QVERIFY(names("Ann", "Outbox").isEmpty());
        QTRY_VERIFY(!m_form->SendForm);
    }

    void stopButtonsDuringSendAll_data()
    {
        QTest::addColumn<bool>("stopAll");
        // Used both for Ben's Outbox and for his server: a plain stop ends Ann's run and Ben's 1
        // message goes out, while stop all leaves 0.
        QTest::addColumn<int>("benSent");
        QTest::newRow("stop: the next account still runs") << false << 1;
        QTest::newRow("stop all: the send-all run ends") << true << 0;
    }
    void stopButtonsDuringSendAll()
    {
        m_smtp.need();
        QFETCH(bool, stopAll);
        QFETCH(int, benSent);
        // Ann's server stops answering in the middle of the session, so the buttons are pressed
        // while her run is under way and Ben's has not begun.
        ScriptedServer stalling(QStringList{"S: 220 fake", "C: EHLO *", "S: 250 fake", "C: RSET", "X: stall"});
        openWindow({account(QStringLiteral("Ann"), stalling.port()),
                    account(QStringLiteral("Ben"), m_smtp.servers.ports.value("plain"))});
        queue(FolderDir(m_profile, "Ann", "Later"), simpleMessage(QStringLiteral("a1")));
        queue(FolderDir(m_profile, "Ben", "Later"), simpleMessage(QStringLiteral("b1")));
        stalling.onStall = [&] {
            TSendForm* f = m_form->SendForm;
            QVERIFY(f && f->isVisible());
            QCOMPARE(f->lblChecks->text(), QStringLiteral("Ann"));
            (stopAll ? f->Button1 : f->Button2)->click();
            QVERIFY(!f->isVisible()); // the window goes at once
        };
        m_form->actSendAll->trigger();
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(!m_form->StopAllSend);
        // Ann's message stays queued with either button.
        QCOMPARE(names("Ann", "Later").size(), 1);
        QCOMPARE(names("Ben", "Outbox").size(), benSent);
        QCOMPARE(m_smtp.servers.received("plain").size(), benSent);
    }
};

QTEST_MAIN(TestSendForm)
#include "test_sendform.moc"
