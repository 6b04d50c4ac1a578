// The receive window, the main window's receive commands, the headers window
// and the Quick Mail clock, offscreen, against Dovecot and the scripted server.
#include "ReceiveTestUtil.h"
#include "GuiTestUtil.h"
#include "TestUtil.h"

#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "receive/ReceiveRun.h"
#include "receive/TGetForm.h"
#include "receive/THeadersForm.h"
#include "receive/TPopForm.h"
#include "store/FolderListModel.h"
#include "util/Funcs.h"
#include "util/Paths.h"
#include "util/Shutdown.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;
using namespace receivetest;

namespace {

// The date stored beside every seeded Total; the tests read back only the total, so this value
// never decides a result.
const QDateTime kLast(QDate(2024, 6, 1), QTime(12, 0));
// One shared date for all messages from oldMessages(), so those messages can be told apart by
// subject but not by date.
const QDateTime kOld(QDate(2024, 1, 10), QTime(9, 0), Qt::UTC);

// Builds messages with the subjects m1 to mn in mailbox order, so message number 5 has the subject
// m5. The headers window tests rely on this to match a row's subject with its message number.
QList<QByteArray> oldMessages(int n)
{
    QList<QByteArray> box;
    for (int i = 1; i <= n; ++i)
        box << testMessage(QStringLiteral("m%1").arg(i), kOld);
    return box;
}

// A run over one new message that stalls inside RETR.
QStringList stallingRun()
{
    // The empty last entry is the blank line that ends a message header.
    const QStringList header{"S: Subject: fake", "S: Message-ID: <fake@example.org>",
                             "S: Date: Wed, 20 Nov 2024 09:00:00 +0000", "S: "};
    // The script has one message of 120 octets and refuses UIDL, so the client gets no unique ids
    // and the exchange goes on with TOP 1 0. The entries must follow the exact order in which the
    // client sends its commands.
    QStringList s{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: +OK in", kNoCapa[0], kNoCapa[1], "C: STAT",
                  "S: +OK 1 120", "C: LIST", "S: +OK", "S: 1 120", "S: .", "C: UIDL", "S: -ERR unknown command",
                  "C: TOP 1 0", "S: +OK"};
    // RETR gets its +OK and one header line, then the server stalls without the closing dot. The
    // client is left in the middle of a multi-line answer, which is the wait that the stop tests
    // have to break.
    s << header << "S: ." << "C: LIST 1" << "S: +OK 1 120" << "C: RETR 1" << "S: +OK" << "S: Subject: fake" << "X: stall";
    return s;
}

// A whole run over an empty mailbox.
const QStringList kEmptyRun{"S: +OK ready", "C: USER ann", "S: +OK", "C: PASS " + kPassword, "S: +OK in", kNoCapa[0], kNoCapa[1], "C: STAT",
                            "S: +OK 0 0", "C: LIST", "S: +OK", "S: .", "C: QUIT", "S: +OK bye"};

} // namespace

// Each test writes a fresh profile, opens a real main window over it and triggers the same actions
// a user would. The results are then read from three places: the widgets, the files in the profile
// and the server. Tests that need real mailboxes use Dovecot; tests that need a refusal, a stall
// or a half-finished session use a ScriptedServer. The onStall handlers run while the triggered
// command is still waiting, which is how a test can act in the middle of a run.
class TestReceiveWindows : public QObject
{
    Q_OBJECT
    ReceiveServers m_pop;
    // Folder of the profile made last by mainWindow(), with a trailing slash. Tests use it to find
    // the account folders, so it is valid only after that call.
    QString m_profile;
    QStringList m_boxes; // texts of the message boxes shown
    // Numbers the profile folders. They all sit under one temporary directory, and without the
    // number a later test or data row would find the accounts and mail of an earlier one.
    int m_profiles = 0;

    MailBox account(const QString& name, const QString& host, quint16 port, const QString& user, bool keep) const
    {
        MailBox b;
        b.name = name;
        b.email = name.toLower() + QStringLiteral("@example.org");
        b.pop3server = host;
        b.pop3port = port;
        b.pop3user = user;
        b.pop3pass = kPassword;
        b.pop3keeponsrv = keep;
        return b;
    }
    // Adds a new mailbox holding these messages to the running Dovecot and uses the returned value
    // as the POP3 user, so every call gives an account with a mailbox of its own.
    MailBox dovecotAccount(const QString& name, const QList<QByteArray>& messages, bool keep) const
    {
        // Adding a mailbox changes the server member although this helper is const. The cast is
        // valid because the test object itself is not a const object.
        auto* self = const_cast<TestReceiveWindows*>(this);
        return account(name, QStringLiteral("localhost"), m_pop.dovecot.pop3Port, self->m_pop.dovecot.addMailbox(messages), keep);
    }

    // A fresh profile with these accounts and Totals, and a main window over it.
    std::unique_ptr<TMainForm> mainWindow(const MailBoxList& mails, const QList<int>& totals,
                                          const QByteArray& options = {})
    {
        m_profile = m_pop.dir.path() + QStringLiteral("/wprofile%1/").arg(++m_profiles);
        QDir().mkpath(m_profile);
        // The profile must be chosen and filled before TMainForm is constructed below, since the
        // window takes its accounts and options from it.
        SetProfileDir(m_profile);
        testutil::writeCaConfig(m_profile, m_pop.pki.caFile, options);
        for (size_t i = 0; i < mails.size(); ++i) {
            CreateAccountFolders(m_profile, mails[i].name);
            // A negative or absent total leaves the account without a statistics file, as if it
            // had never been checked. The size test comes first so that a list shorter than the
            // accounts is not read past its end.
            if (i < size_t(totals.size()) && totals[int(i)] >= 0)
                WriteMailStats(AccountDir(m_profile, mails[i].name), {totals[int(i)], kLast});
        }
        SaveAccounts(mails, m_profile);
        return std::make_unique<TMainForm>();
    }

    // The account and folder arguments are child positions in the tree under its first top-level
    // item. A folder of -1 selects the account node itself.
    static void selectFolder(TMainForm& form, int account, int folder)
    {
        QTreeWidgetItem* node = form.tvwAcc->topLevelItem(0)->child(account);
        if (folder >= 0)
            node = node->child(folder);
        form.tvwAcc->setCurrentItem(node);
        node->setSelected(true);
        // Selecting an item in code sends no click, so the click handler is called by hand.
        form.tvwAccClick();
        // A disabled QAction ignores trigger(), so the enabled states must match the new selection
        // before a test triggers a command.
        form.UpdateActions(); // as the idle interface would
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so none of them has to check that
    // the servers started.
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        QVERIFY(m_pop.start());
    }
    void cleanupTestCase() { m_pop.dovecot.stop(); }

    // Qt Test calls this before every test function and every data row. Clearing the shutdown
    // request matters when an earlier test failed before its own clearing, and the automatic Ok
    // keeps a modal box from blocking the run while its text is recorded in m_boxes.
    void init()
    {
        ClearShutdownRequest();
        m_boxes.clear();
        guitest::answerBoxes(&m_boxes, QMessageBox::Ok);
    }

    // Drives the window alone, without a connection, by calling the methods that report the
    // progress of a run.
    void getFormTakesLanguageTexts()
    {
        ApplyLanguageStrings();
        // Declared before the form because the form receives its address; locals are destroyed in
        // reverse order, so the flag outlives the form.
        bool stopAll = false;
        TGetForm form(nullptr, &stopAll);
        QCOMPARE(form.windowTitle(), QStringLiteral("Check Mail"));
        QCOMPARE(form.Label1->text(), QStringLiteral("Checking:"));
        QCOMPARE(form.Label3->text(), QStringLiteral("Status:"));
        QCOMPARE(form.Label2->text(), QStringLiteral("Downloading:"));
        QCOMPARE(form.Button3->text(), QStringLiteral("Stop"));
        QCOMPARE(form.Button2->text(), QStringLiteral("Stop All"));
        QCOMPARE(form.lblTotal->text(), QStringLiteral("-- / --"));
        MailBox box;
        box.name = QStringLiteral("Work");
        box.email = QStringLiteral("me@example.org");
        form.runStarted(box);
        form.serverCounts(8, 2048);
        form.newCount(3);
        form.currentMessage(QStringLiteral("ann@example.org"), QStringLiteral("Hello"), 500);
        QCOMPARE(form.lblChecks->text(), QStringLiteral("Work (me@example.org)"));
        QCOMPARE(form.lblTotal->text(), QStringLiteral("Total on server: 8 messages"));
        QCOMPARE(form.lblSize->text(), FormatMsg(sAllMail, {SizeToStr(2048)}));
        QCOMPARE(form.lblNew->text(), QStringLiteral("New: 3"));
        QCOMPARE(form.lblCur->text(), QStringLiteral("(From: ann@example.org) Hello"));
        form.currentMessage(QString(200000, u'a'), QString(200000, u's'), 500);
        // The sender and the subject are cut separately, each to at most kMaxShownText plus one
        // character. The fixed text "(From: " and ") " adds 9 characters, which fits in the
        // allowance of 20.
        QVERIFY(form.lblCur->text().size() <= 2 * (kMaxShownText + 1) + 20);
        // The upper bar counts the 3 new messages, not the 8 on the server; the lower one counts
        // the 500 octets of the current message.
        QCOMPARE(form.pbMail->maximum(), 3);
        QCOMPARE(form.pbCurLetter->maximum(), 500);
        QVERIFY(!form.close()); // the close box does not close it
    }

    void fetchIntoTheShownInbox()
    {
        m_pop.need();
        QList<QByteArray> messages = oldMessages(2);
        messages << testMessage(QStringLiteral("fresh"), QDateTime::currentDateTimeUtc().addDays(-1));
        // Three messages with a Total of 2 mean that only the third, "fresh", counts as new. The
        // account keeps its mail on the server, so Total has to rise to 3 for the second run to
        // find nothing.
        auto form = mainWindow({dovecotAccount(QStringLiteral("Work"), messages, true)}, {2});
        selectFolder(*form, 0, 0);
        // The two old messages exist only on the server, so the shown Inbox starts empty.
        QCOMPARE(form->lvwMsgModel->rowCount(), 0);
        form->actGetBoxMail->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QCOMPARE(form->lvwMsgModel->rowCount(), 1); // refreshed as the message was stored
        QVERIFY(!form->IsReceiveBusy());
        // The window is deleted some time after it closes, so the pointer may be null already or
        // still refer to a hidden window.
        QVERIFY(!form->GetForm || !form->GetForm->isVisible());
        QCOMPARE(ReadMailStats(AccountDir(m_profile, QStringLiteral("Work"))).total, 3);
        // All accounts: nothing new the second time.
        form->actRecieveAll->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QCOMPARE(form->lvwMsgModel->rowCount(), 1);
    }

    void busyReceivingRefusesAnotherRun()
    {
        // The first seven entries end after the capability exchange, before STAT. The session is
        // logged in and then idle, which holds the connection open for as long as the test needs.
        ScriptedServer server(kEmptyRun.mid(0, 7));
        auto form = mainWindow({account(QStringLiteral("Fake"), QStringLiteral("127.0.0.1"), server.port(),
                                        QStringLiteral("ann"), true)},
                               {0});
        selectFolder(*form, 0, -1);
        form->SetPop3Account(0);
        // Connects without starting a run: an open connection alone is enough to make receiving
        // busy.
        QVERIFY(form->POP3->connectToServer());
        QVERIFY(form->IsReceiveBusy());
        form->UpdateActions();
        QVERIFY(!form->actGetBoxMail->isEnabled());
        QVERIFY(!form->actRecieveAll->isEnabled());
        QVERIFY(!form->actGetBoxHeaders->isEnabled());
        // The commands themselves refuse, not only their disabled actions.
        for (auto command : {&TMainForm::actGetBoxMailExecute, &TMainForm::actRecieveAllExecute,
                             &TMainForm::actGetBoxHeadersExecute}) {
            // Emptied on each pass so that the comparison proves exactly one refusal per command.
            m_boxes.clear();
            (form.get()->*command)();
            QCOMPARE(m_boxes, QStringList{sAlreadyConn});
        }
        QVERIFY(form->POP3->isConnected()); // the running transfer goes on
        form->actStop->trigger();
        QVERIFY(!form->IsReceiveBusy());
        // The flag stays set here because no receive-all loop is running to clear it;
        // stopsOfAReceiveAllRun checks the other case.
        QVERIFY(form->StopAllReceive);
    }

    // While a run waits on the server, its account can be neither deleted
    // nor changed (renamed) under it.
    void accountCommandsWaitForTheRun()
    {
        ScriptedServer server(stallingRun());
        auto form = mainWindow({account(QStringLiteral("Fake"), QStringLiteral("127.0.0.1"), server.port(),
                                        QStringLiteral("ann"), true)},
                               {-1});
        selectFolder(*form, 0, -1);
        TMainForm* f = form.get();
        bool stalled = false;
        bool delEnabled = true;
        bool propertiesEnabled = true;
        QStringList refusals;
        // Called from inside the wait of actGetBoxMail. The findings go into locals and are
        // checked after the run, because a failing QVERIFY in a lambda leaves only the lambda and
        // not the test.
        server.onStall = [&] {
            stalled = true;
            f->UpdateActions(); // as the idle interface does while the run waits
            delEnabled = f->actDelBox->isEnabled();
            propertiesEnabled = f->actBoxProperties->isEnabled();
            m_boxes.clear();
            for (const char* command : {"actDelBoxExecute", "actBoxPropertiesExecute"}) {
                // A dialog the command opens after all is closed again, so the test fails instead of waiting.
                QTimer::singleShot(0, f, [] {
                    if (QWidget* modal = QApplication::activeModalWidget())
                        modal->close();
                });
                // Calls the slot by name, past the disabled action. Caller and object share a
                // thread, so the call is direct and any refusal is already in m_boxes when it
                // returns.
                QMetaObject::invokeMethod(f, command);
            }
            refusals = m_boxes;
            // The script never goes on by itself, so this stop is what lets the trigger() below
            // return.
            f->actStop->trigger();
        };
        form->actGetBoxMail->trigger();
        QVERIFY(stalled);
        QVERIFY(!delEnabled);
        QVERIFY(!propertiesEnabled);
        QCOMPARE(refusals, (QStringList{sAlreadyConn, sAlreadyConn}));
        QCOMPARE(form->Mails.size(), size_t(1));
        QVERIFY(QFileInfo::exists(AccountDir(m_profile, QStringLiteral("Fake"))));
        // The commands must come back once the run is over, so the refusal lasts only as long as
        // the run.
        form->UpdateActions();
        QVERIFY(form->actDelBox->isEnabled());
        QVERIFY(form->actBoxProperties->isEnabled());
    }

    // Exit while a silent server is waited on ends the wait (the run's own
    // loop ignores quit()), with no error box.
    void exitEndsAWaitOnASilentServer()
    {
        ScriptedServer server({"X: stall"}); // connects, never greets
        auto form = mainWindow({account(QStringLiteral("Fake"), QStringLiteral("127.0.0.1"), server.port(),
                                        QStringLiteral("ann"), false)},
                               {-1});
        selectFolder(*form, 0, -1);
        TMainForm* f = form.get();
        bool guardEnded = false;
        // The zero timer lets the server's callback return first, so that Exit arrives from the
        // event loop, as a user's click would.
        server.onStall = [f] { QTimer::singleShot(0, f, [f] { f->actExit->trigger(); }); };
        // Only so that a wait that ignores Exit fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, f, [&] {
            guardEnded = true;
            f->POP3->close();
        });
        guard.start(60000);
        form->actGetBoxMail->trigger();
        guard.stop();
        // The wait must have been ended by Exit itself and not by the 60 second guard closing the
        // connection.
        QVERIFY(!guardEnded);
        QVERIFY(ShutdownRequested());
        QVERIFY(!form->IsReceiveBusy());
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        // The account was set up without a statistics file, so finding one would mean that the
        // unfinished run had recorded a total.
        QVERIFY(!QFile::exists(MailStatsPath(AccountDir(m_profile, QStringLiteral("Fake")))));
        ClearShutdownRequest();
    }

    // Button3 gives up only the current account, so the second one is still checked. Button2 and
    // actStop end the whole run.
    void stopsOfAReceiveAllRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("nextAccountRuns");
        QTest::newRow("stop (Button3)") << "Button3" << true;
        QTest::newRow("stop all (Button2)") << "Button2" << false;
        QTest::newRow("actStop") << "actStop" << false;
    }
    void stopsOfAReceiveAllRun()
    {
        QFETCH(QString, how);
        QFETCH(bool, nextAccountRuns);
        // The first account stalls inside its download, and the second offers a complete session
        // over an empty mailbox.
        ScriptedServer first(stallingRun());
        ScriptedServer second(kEmptyRun);
        auto form = mainWindow({account(QStringLiteral("One"), QStringLiteral("127.0.0.1"), first.port(),
                                        QStringLiteral("ann"), false),
                                account(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), second.port(),
                                        QStringLiteral("ann"), false)},
                               {-1, -1});
        TMainForm* f = form.get();
        // Runs while the receive-all command is waiting on the first server, so the window has to
        // be on screen at this point.
        first.onStall = [f, how] {
            QVERIFY(f->GetForm && f->GetForm->isVisible());
            if (how == QLatin1String("Button3"))
                f->GetForm->Button3->click();
            else if (how == QLatin1String("Button2"))
                f->GetForm->Button2->click();
            else
                f->actStop->trigger();
        };
        form->actRecieveAll->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QVERIFY(!form->IsReceiveBusy());
        QVERIFY(!form->StopAllReceive); // cleared when the loop ends
        const QString one = AccountDir(m_profile, QStringLiteral("One"));
        // Neither a total nor a part of the message may be left behind by the account whose
        // download was cut off.
        QVERIFY(!QFile::exists(MailStatsPath(one)));
        QVERIFY(MessageNames(one + QStringLiteral("Inbox/")).isEmpty());
        // A script that was not played to its end is reported as a problem, so an empty list shows
        // that the second account was really checked.
        QCOMPARE(second.problems().isEmpty(), nextAccountRuns);
    }

    void failureLeavesWindowAndConnectionUp()
    {
        // Eight entries end with the client's STAT, so the line added next is the answer to it: a
        // refusal after a successful login.
        QStringList script = kEmptyRun.mid(0, 8);
        script << "S: -ERR mailbox locked";
        ScriptedServer server(script);
        auto form = mainWindow({account(QStringLiteral("Fake"), QStringLiteral("127.0.0.1"), server.port(),
                                        QStringLiteral("ann"), true)},
                               {0});
        selectFolder(*form, 0, -1);
        form->actGetBoxMail->trigger();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].contains(QStringLiteral("mailbox locked")), qPrintable(m_boxes[0]));
        QVERIFY(form->GetForm && form->GetForm->isVisible());
        // The failed run leaves its connection open, so receiving still counts as busy until the
        // button below closes both window and connection.
        QVERIFY(form->IsReceiveBusy());
        form->GetForm->Button3->click();
        QVERIFY(!form->IsReceiveBusy());
        // The deletion is deferred to the event loop, so the test has to wait for the pointer to
        // become null.
        QTRY_VERIFY(!form->GetForm); // deleted once closed
        // A failed check leaves the seeded Total of 0 as it was.
        QCOMPARE(ReadMailStats(AccountDir(m_profile, QStringLiteral("Fake"))).total, 0);
    }

    // Each row starts with 10 messages on the server and a Total of 7. With two chosen and the
    // rest deleted, a kept account is left with 2 messages; an account that does not keep mail
    // loses the two downloaded ones as well and ends at 0. When nothing is chosen or deleted, all
    // 10 stay, and Total moves from 7 to 10.
    void headersWindow_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("killAll");
        QTest::addColumn<int>("leftOnServer");
        QTest::addColumn<int>("totalAfter");
        QTest::addColumn<bool>("choose"); // rows 2 and 5 go to the download list
        QTest::newRow("keep, no deletion") << true << false << 10 << 10 << true;
        QTest::newRow("keep, delete unadded") << true << true << 2 << 2 << true;
        QTest::newRow("not kept, delete unadded by Message-ID") << false << true << 0 << 0 << true;
        QTest::newRow("not kept, nothing chosen") << false << false << 10 << 10 << false;
    }
    void headersWindow()
    {
        m_pop.need();
        QFETCH(bool, keep);
        QFETCH(bool, killAll);
        QFETCH(int, leftOnServer);
        QFETCH(int, totalAfter);
        QFETCH(bool, choose);
        const MailBox box = dovecotAccount(QStringLiteral("Work"), oldMessages(10), keep);
        auto form = mainWindow({box}, {7});
        selectFolder(*form, 0, 0);
        form->actGetBoxHeaders->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        THeadersForm* h = form->HeadersForm;
        QVERIFY(h && h->isVisible());
        // The listing closes its connection when it succeeds, so the user can choose at leisure
        // without blocking other receiving.
        QVERIFY(!form->IsReceiveBusy());
        QCOMPARE(h->windowTitle(), QStringLiteral("Mirelo! Mail Manager"));
        QCOMPARE(h->chkKillAll->text(), QStringLiteral("Delete all unadded messages"));
        QCOMPARE(h->lvwNewMsg->headerItem()->text(0), QStringLiteral("Subject"));
        QCOMPARE(h->lvwNewMsg->headerItem()->text(7), QStringLiteral("MsgNum"));
        QVERIFY(h->sbProcess[0]->text().startsWith(QStringLiteral("Total: 10")));
        QCOMPARE(h->sbProcess[1]->text(), sClosedConn);
        // The status shows the server's words: never as markup.
        QCOMPARE(h->sbProcess[0]->textFormat(), Qt::PlainText);
        QCOMPARE(h->sbProcess[1]->textFormat(), Qt::PlainText);
        QCOMPARE(h->lvwNewMsg->topLevelItemCount(), 10);
        for (int i = 0; i < 10; ++i) {
            const QTreeWidgetItem* row = h->lvwNewMsg->topLevelItem(i);
            QCOMPARE(row->text(0), QStringLiteral("m%1").arg(i + 1));
            QCOMPARE(row->text(7), QString::number(i + 1));
            // With a Total of 7, the messages 8, 9 and 10 are the new ones.
            QCOMPARE(row->data(0, Qt::UserRole).toBool(), i + 1 > 7); // the "new" icons
        }
        if (!choose) {
            // With an empty download list the same button just closes the window: nothing is
            // stored, but Total is still brought up to date.
            h->ToolButton5->click();
            QVERIFY(!h->isVisible());
            QVERIFY(MessageNames(FolderDir(m_profile, box.name, QStringLiteral("Inbox"))).isEmpty());
            QCOMPARE(ReadMailStats(AccountDir(m_profile, box.name)).total, totalAfter);
            QCOMPARE(m_pop.serverCount(box), leftOnServer);
            return;
        }
        // Rows 2 and 5 go down; one of them comes back up and down again.
        h->lvwNewMsg->topLevelItem(1)->setSelected(true);
        h->lvwNewMsg->topLevelItem(4)->setSelected(true);
        h->ToolButton2->click();
        QCOMPARE(h->lvwDownMsg->topLevelItemCount(), 2);
        QCOMPARE(h->lvwDownMsg->topLevelItem(0)->text(7), QStringLiteral("2"));
        QCOMPARE(h->lvwDownMsg->topLevelItem(1)->text(7), QStringLiteral("5"));
        // Only row 2 is to go back, so a selection left over from the move must not take row 5
        // with it.
        h->lvwDownMsg->clearSelection();
        h->lvwDownMsg->topLevelItem(0)->setSelected(true);
        h->ToolButton3->click();
        // Ten rows less the two moved down, plus the one returned, make 9; the returned row is the
        // last, at index 8.
        QCOMPARE(h->lvwNewMsg->topLevelItemCount(), 9);
        h->lvwNewMsg->clearSelection();
        h->lvwNewMsg->topLevelItem(8)->setSelected(true); // row 2, moved to the end
        h->ToolButton2->click();
        QCOMPARE(h->lvwDownMsg->topLevelItemCount(), 2);

        // Must be set before ToolButton5 is clicked, since that click carries out both the
        // download and the deletion.
        h->chkKillAll->setChecked(killAll);
        h->ToolButton5->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QVERIFY(!h->isVisible());
        QVERIFY(!form->IsReceiveBusy());
        // Each chosen message is stored once, although message 2 was moved down twice.
        QCOMPARE(storedSubjects(FolderDir(m_profile, box.name, QStringLiteral("Inbox"))), (QStringList{"m2", "m5"}));
        QCOMPARE(ReadMailStats(AccountDir(m_profile, box.name)).total, totalAfter);
        QCOMPARE(m_pop.serverCount(box), leftOnServer);
    }

    // With a UIDL record the rows' "new" marks follow it, not Total.
    void headersWindowNewByUidlRecord()
    {
        m_pop.need();
        const MailBox box = dovecotAccount(QStringLiteral("Work"), oldMessages(10), true);
        QHash<int, QByteArray> ids;
        {
            // A separate session reads the ids that the server really assigns. It is closed before
            // the main window opens its own session to the same mailbox.
            Pop3Client c;
            c.setSettings(SetPop3Account(box, m_pop.pki.caFile));
            QVERIFY(c.connectToServer() && c.uidlListing(&ids));
            c.disconnectFromServer();
        }
        QCOMPARE(ids.size(), 10);
        auto form = mainWindow({box}, {7});
        // Chosen to disagree with the Total of 7. By Total the rows 8, 9 and 10 would be new; by
        // this record they are 4 to 8 and 10, so rows 4 to 7 and row 9 show which rule was used.
        const QSet<int> seen{1, 2, 3, 9};
        QList<QByteArray> recorded;
        for (int n : seen)
            recorded << ids.value(n);
        // Written after mainWindow(), which sets m_profile and creates the account's folder.
        QVERIFY(WriteUidlRecord(AccountDir(m_profile, box.name), recorded));
        selectFolder(*form, 0, 0);
        form->actGetBoxHeaders->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        THeadersForm* h = form->HeadersForm;
        QVERIFY(h && h->isVisible());
        QCOMPARE(h->lvwNewMsg->topLevelItemCount(), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(h->lvwNewMsg->topLevelItem(i)->data(0, Qt::UserRole).toBool(), !seen.contains(i + 1));
        h->close();
    }

    void headersListingFailureKeepsRows()
    {
        QStringList script = kEmptyRun.mid(0, 8);
        // Two messages are listed. The header of the first arrives whole and the TOP for the
        // second is refused, so the listing fails with one row already shown.
        script << "S: +OK 2 200" << "C: LIST" << "S: +OK" << "S: 1 100" << "S: 2 100" << "S: ." << "C: RSET"
               << "S: +OK" << "C: LIST 1" << "S: +OK 1 100" << "C: TOP 1 0" << "S: +OK" << "S: Subject: first"
               << "S: " << "S: ." << "C: LIST 2" << "S: +OK 2 100" << "C: TOP 2 0" << "S: -ERR no such message";
        ScriptedServer server(script);
        auto form = mainWindow({account(QStringLiteral("Fake"), QStringLiteral("127.0.0.1"), server.port(),
                                        QStringLiteral("ann"), true)},
                               {0});
        selectFolder(*form, 0, -1);
        form->actGetBoxHeaders->trigger();
        QCOMPARE(m_boxes.size(), 1);
        // The error box names the command that failed, not only the server's answer.
        QVERIFY2(m_boxes[0].contains(QStringLiteral("TOP 2 0")), qPrintable(m_boxes[0]));
        THeadersForm* h = form->HeadersForm;
        QVERIFY(h && h->isVisible());
        QCOMPARE(h->lvwNewMsg->topLevelItemCount(), 1);
        QCOMPARE(h->lvwNewMsg->topLevelItem(0)->text(0), QStringLiteral("first"));
        // Unlike after a complete listing, the connection is still open here and is released only
        // by closing the window.
        QVERIFY(form->IsReceiveBusy());
        h->close(); // closing the window closes the connection
        QVERIFY(!h->isVisible());
        QVERIFY(!form->IsReceiveBusy());
        QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
    }

    void quickMailClock()
    {
        m_pop.need();
        // Three cases for one check: Watched has 9 messages against a Total of 7, so 2 are new;
        // Fewer has 7 against 9, so none are; Ignored has 9 against 0 but does not take part in
        // Quick Mail.
        MailBox watched = dovecotAccount(QStringLiteral("Watched"), oldMessages(9), true);
        watched.useqm = true;
        MailBox fewer = dovecotAccount(QStringLiteral("Fewer"), oldMessages(7), true);
        fewer.useqm = true;
        const MailBox ignored = dovecotAccount(QStringLiteral("Ignored"), oldMessages(9), true);
        auto form = mainWindow({watched, fewer, ignored}, {7, 9, 0}, "QM_Active=1\r\nQM_Interval=120\r\n");
        // With the window's own timer stopped, no tick can come between two checks and change the
        // clock.
        form->Timer1->stop(); // ticks come from the test
        QVERIFY(form->QMActive);
        QVERIFY(form->Mails[0].useqm && !form->Mails[2].useqm);

        // Of the 120 second interval one whole second has passed, which leaves 119, shown as
        // 0:01:59. The extra half second keeps the reading away from the edge between two seconds.
        form->QMLastCheck = QDateTime::currentDateTime().addMSecs(-1500);
        form->Timer1Timer();
        QCOMPARE(form->sbPanels[2]->text(), ssQMfc + QStringLiteral(" 0:01:59"));
        QVERIFY(form->QuickMailPopups.isEmpty());

        // Due, but receiving is busy: put off.
        ScriptedServer busy(kEmptyRun.mid(0, 7));
        form->POP3->setSettings(SetPop3Account(account(QStringLiteral("B"), QStringLiteral("127.0.0.1"), busy.port(),
                                                       QStringLiteral("ann"), true),
                                               {}));
        QVERIFY(form->POP3->connectToServer());
        // 200 seconds ago is 80 seconds past the interval. The countdown must then show zero and
        // not a negative time.
        const QDateTime due = QDateTime::currentDateTime().addSecs(-200);
        form->QMLastCheck = due;
        form->Timer1Timer();
        // The time of the last check must not move when a check is put off, or the next one would
        // come a full interval later.
        QCOMPARE(form->QMLastCheck, due);
        QCOMPARE(form->sbPanels[2]->text(), ssQMfc + QStringLiteral(" 0:00:00"));
        form->POP3->close();

        // The next tick runs it: one popup, for the account with two new messages.
        form->Timer1Timer();
        QVERIFY(form->QMLastCheck > due);
        QVERIFY(!form->IsReceiveBusy());
        QCOMPARE(form->QuickMailPopups.size(), 1);
        TPopForm* pop = form->QuickMailPopups[0];
        QCOMPARE(pop->lblAcc->text(), QStringLiteral("Watched"));
        // 9 messages on the server less the Total of 7 give 2.
        QCOMPARE(pop->Label1->text(), FormatMsg(ssQMNew, {qint64(2)}));
        QVERIFY(pop->isVisible());
        QCOMPARE(pop->size(), QSize(210, 48));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The popup rests on the lower edge of the available area, which leaves out space reserved
        // by the desktop, such as a taskbar.
        QCOMPARE(pop->y() + pop->height(), area.y() + area.height());
        QVERIFY(pop->Timer1->isActive());
        QCOMPARE(pop->Timer1->interval(), 5000);
        // The position is checked against the right edge only after the animation timer has
        // stopped, because the popup is still moving before that.
        QTRY_VERIFY(!pop->TimerAni->isActive()); // slid in
        QVERIFY(pop->x() + pop->width() <= area.x() + area.width());
        // A QPointer becomes null when its object is destroyed, so it can be tested after the
        // popup is gone, when the plain pointer must not be used.
        QPointer<TPopForm> gone(pop);
        // Restarts the popup's own closing timer with 1 ms, so the test takes the normal closing
        // path without waiting 5 seconds.
        pop->Timer1->start(1);
        QTRY_VERIFY(!gone); // closed and freed

        // With Quick Mail off, a tick shows the inactive text in place of the countdown.
        form->QMActive = false;
        form->Timer1Timer();
        QCOMPARE(form->sbPanels[2]->text(), ssQMNA);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestReceiveWindows)
#include "test_receivewindows.moc"
