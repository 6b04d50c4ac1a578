// Reply to all and the two forwards from the real main window (offscreen): the
// menu items and keys, the editor they open, and what reaches the test SMTP
// server (aiosmtpd); then the same answers made by `mirelo-cli compose`.
#include "../send/SendTestUtil.h"
#include "TestUtil.h"

#include "accounts/AccountStore.h"
#include "app/TMainForm.h"
#include "editor/EditorCore.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "send/TSendForm.h"
#include "store/FolderListModel.h"
#include "store/MessageStore.h"
#include "ui/Dialogs.h"
#include "util/Paths.h"
#include "viewer/TPreviewPane.h"
#include "viewer/TViewMsgForm.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

using namespace mirelo;
using namespace sendtest;

namespace {
// Stores one known message in a fresh profile, answers it, and compares the editor's rows, the
// mail as the server received it and the copies left on disk. init() gives every test its own
// temporary profile and clears the server, so received() can insist on exactly one delivery. The
// window tests then go through openWindow(), which writes the accounts and the message before the
// main form is built; the command-line test fills the profile itself. cleanup() removes windows a
// test leaves behind, so that openEditor() can't find an old one.
const QByteArray kPdf("%PDF-1.4\r\n\x00\x01\x02 binary \xff\xfe\r\n%%EOF", 31);

// Box's own address stands in To and again in capitals in Cc, so a reply to all has to drop both
// whatever their case. The two References entries and the Message-ID give the answers a thread of
// known length, and the PDF part gives the forwards something binary to carry.
QByteArray original()
{
    return "From: Bob Sender <bob@example.org>\r\nTo: Box <box@example.org>, dan@example.org\r\n"
           "Cc: Carol <carol@example.org>, BOX@example.org\r\nSubject: Plans\r\n"
           "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <plans-2@example.org>\r\n"
           "References: <plans-0@example.org> <plans-1@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nThe plan\r\n--b\r\nContent-Type: application/pdf\r\n"
           "Content-Disposition: attachment; filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + kPdf.toBase64() + "\r\n--b--\r\n";
}

// An answer's References are the original's own References followed by its Message-ID: plans-0 and
// plans-1 from the first, plans-2 from the second.
const QString kThread = QStringLiteral("<plans-0@example.org> <plans-1@example.org> <plans-2@example.org>");
} // namespace

// Tests share the servers and the members below; init() resets the profile, the recorded boxes and
// the server before each one, so no test depends on another having run.
class TestReplyForwardSend : public QObject
{
    Q_OBJECT
    SendServers m_smtp;
    // Owns the profile on disk; giving it a new directory in init() deletes the one before, after
    // cleanup() has already closed the windows that used it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Ends with a slash, because paths are built by appending to it.
    QString m_profile;
    QString m_name; // the stored original
    // Texts of the message boxes raised since init(); a test that expects a smooth send checks
    // that this is empty and prints the texts if not.
    QStringList m_boxes;
    std::unique_ptr<TMainForm> m_form;

    QString folder(const char* name) const { return FolderDir(m_profile, QStringLiteral("Box"), QLatin1String(name)); }
    QStringList names(const char* name) const { return MessageNames(folder(name)); }

    // Needs m_profile set by init(). The folder is made first because the profile starts as an
    // empty directory, and m_name receives the name the store chose, by which tests find the
    // message again.
    bool storeOriginal()
    {
        MailMessage m;
        m.parseWhole(original());
        QDir().mkpath(folder("Inbox"));
        return StoreMessage(m, folder("Inbox"), original().size(), &m_name);
    }
    // The profile and the message must be on disk before the form is constructed, so that it comes
    // up with the account and its mail already there.
    void openWindow()
    {
        MailBoxList mails{account(QStringLiteral("Box"), m_smtp.servers.ports.value(QStringLiteral("plain")))};
        mails[0].person = QStringLiteral("Ann");
        QVERIFY(writeWindowProfile(m_profile, mails, m_smtp.pki.caFile));
        QVERIFY(storeOriginal());
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // First account, then its first folder; the row count of 1 below confirms that this is the
        // Inbox holding the original.
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        // Selecting an item from code is not a click, so the click handlers are called by hand,
        // here for the tree and below for the list. UpdateActions() then brings the commands in
        // line with the selected row.
        m_form->tvwAccClick();
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 1);
        m_form->SelectRow(0);
        m_form->lvwMsgClick();
        m_form->UpdateActions();
    }
    // Hidden editors are passed over, since topLevelWidgets() lists them too. Returns null when
    // none is open, which callers check at once.
    static TEditMsgForm* openEditor()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TEditMsgForm*>(w); e && e->isVisible())
                return e;
        return nullptr;
    }
    // The one message the plain server received, as the receiving side reads it.
    QJsonObject received()
    {
        const QStringList got = m_smtp.servers.received(QStringLiteral("plain"));
        if (got.size() != 1)
            return {};
        return parseReceived(m_smtp.servers, got.front());
    }
    static QStringList rcpts(const QJsonObject& r)
    {
        QStringList out;
        for (const QJsonValue& v : r.value(QStringLiteral("rcpt_tos")).toArray())
            out << v.toString();
        return out;
    }
    // First part of exactly this type, or an empty object, whose values then read as empty strings
    // and fail the comparison.
    static QJsonObject part(const QJsonObject& r, const QString& type)
    {
        for (const QJsonValue& v : r.value(QStringLiteral("parts")).toArray())
            if (v.toObject().value(QStringLiteral("type")).toString() == type)
                return v.toObject();
        return {};
    }
    // The id the copy in Outbox carries, and that its References hold the thread.
    void checkOutboxCopy(const QJsonObject& headers)
    {
        const QStringList outbox = names("Outbox");
        QCOMPARE(outbox.size(), 1);
        MailMessage copy;
        // Names from MessageNames() carry no extension, so the header file's ".msg" is added here.
        QVERIFY(copy.loadHeaders(folder("Outbox") + outbox.front() + QStringLiteral(".msg")));
        QCOMPARE(copy.messageId(), headers.value(QStringLiteral("Message-ID")).toString());
        QVERIFY(copy.messageId().endsWith(QStringLiteral("@example.org>")));
        QCOMPARE(copy.field(QStringLiteral("In-Reply-To")), QStringLiteral("<plans-2@example.org>"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        QVERIFY(m_smtp.start());
        // Stands in for the user, since a real box would block the run. It says Yes wherever Yes
        // is offered and Ok otherwise, and keeps the text for the tests to look at.
        ui::SetResponder([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
            m_boxes << text;
            return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    void cleanupTestCase() { m_smtp.servers.stop(); }
    // The profile directory has to be set before a test builds a window or stores a message, as
    // both work inside it.
    void init()
    {
        m_smtp.need();
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + u'/';
        SetProfileDir(m_profile);
        m_boxes.clear();
        m_smtp.servers.clear();
    }
    // The main window goes first, then any editor or send window still alive, as happens when a
    // test stops at a failed check before its editor closes.
    void cleanup()
    {
        m_form.reset();
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (qobject_cast<TEditMsgForm*>(w) || qobject_cast<TSendForm*>(w))
                delete w;
    }

    // The commands sit beside Reply in the menu, the row menu and the tool bar,
    // with their keys; they are off without a message.
    void commandsBesideReply()
    {
        openWindow();
        // Kept in menu order: the loop below expects entry i at Reply's place plus 1 + i, so
        // Forward as attachment, i = 2, must be third after Reply.
        QAction* actions[] = {m_form->actReplyAll, m_form->actForward, m_form->actForwardAttached};
        QCOMPARE(m_form->actReplyAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        QCOMPARE(m_form->actForward->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
        QCOMPARE(m_form->actForwardAttached->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
        QToolBar* bar = m_form->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
        QVERIFY(bar);
        const QList<QAction*> tools = bar->actions();
        QCOMPARE(tools.indexOf(m_form->actReplyAll), tools.indexOf(m_form->actReply) + 1);
        QCOMPARE(tools.indexOf(m_form->actForward), tools.indexOf(m_form->actReply) + 2);
        QMenu* messageMenu = m_form->findChild<QMenu*>(QStringLiteral("N3"));
        QMenu* rowMenu = m_form->findChild<QMenu*>(QStringLiteral("pmnu_msgs"));
        QVERIFY(messageMenu && rowMenu);
        for (QMenu* menu : {messageMenu, rowMenu}) {
            const QList<QAction*> items = menu->actions();
            for (int i = 0; i < 3; ++i)
                QCOMPARE(items.indexOf(actions[i]), items.indexOf(m_form->actReply) + 1 + i);
        }
        for (QAction* a : actions)
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        // Row -1 leaves nothing selected, and the same three commands must now be off.
        m_form->SelectRow(-1);
        m_form->UpdateActions();
        for (QAction* a : actions)
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    }

    // A view window answers the message it shows, whatever the list selects afterwards.
    void viewWindowAnswers()
    {
        openWindow();
        m_form->actViewMsg->trigger();
        TViewMsgForm* view = m_form->findChild<TViewMsgForm*>();
        QVERIFY(view);
        QToolBar* bar = view->findChild<QToolBar*>(QStringLiteral("ViewAnswers"));
        QVERIFY(bar);
        QStringList shown;
        for (QAction* a : bar->actions())
            shown << a->objectName();
        // The order matters further down, where at(1) is taken to be Forward.
        QCOMPARE(shown, (QStringList{QStringLiteral("actReplyAll"), QStringLiteral("actForward"), QStringLiteral("actForwardAttached")}));
        MailMessage other;
        other.parseWhole("From: zed@example.org\r\nTo: box@example.org\r\nSubject: Other\r\nMessage-ID: <other@example.org>\r\n\r\nx\r\n");
        QVERIFY(StoreMessage(other, folder("Inbox"), 100));
        m_form->RefreshFolder();
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 2);
        // Which row the new message takes isn't assumed: rows are selected in turn until the
        // preview shows something other than the original.
        for (int row = 0; row < 2; ++row) {
            m_form->SelectRow(row);
            m_form->lvwMsgClick();
            if (m_form->Preview->ShownMessageName() != m_name)
                break;
        }
        QVERIFY(m_form->Preview->ShownMessageName() != m_name);
        bar->actions().at(1)->trigger();
        QPointer<TEditMsgForm> e = openEditor();
        QVERIFY(e);
        // The preview now shows "Other", so "Fwd: Plans" proves that the view window answered its
        // own message and not the list's selection.
        QCOMPARE(e->HeaderValue(seSubject), QStringLiteral("Fwd: Plans"));
    }

    // Ctrl+Shift+R opens the reply to all with its rows; sent, it carries the
    // thread, and the Outbox copy the same Message-ID.
    void replyAllByKey()
    {
        openWindow();
        // Qt delivers a window's shortcuts only while that window is active, so the key press
        // would do nothing without this.
        QApplication::setActiveWindow(m_form.get());
        QTest::keyClick(m_form.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        // The editor is deleted once its mail has gone; QPointer turns null then, which is what
        // the wait for !e relies on. A plain pointer would dangle.
        QPointer<TEditMsgForm> e = openEditor();
        QVERIFY(e);
        QCOMPARE(e->HeaderValue(seSubject), QStringLiteral("Re: Plans"));
        QCOMPARE(e->HeaderValue(seTo), QStringLiteral("Bob Sender <bob@example.org>"));
        // To without Box leaves dan, and Cc without BOX leaves Carol; the sender has the To row to
        // himself.
        QCOMPARE(e->HeaderValue(seCC), QStringLiteral("dan@example.org, Carol <carol@example.org>"));
        e->actSendNow->trigger();
        QTRY_VERIFY(!e);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        const QJsonObject r = received();
        QCOMPARE(rcpts(r), (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("dan@example.org"),
                                        QStringLiteral("carol@example.org")}));
        const QJsonObject h = r.value(QStringLiteral("headers")).toObject();
        QCOMPARE(h.value(QStringLiteral("In-Reply-To")).toString(), QStringLiteral("<plans-2@example.org>"));
        // A long References header may be folded over several lines; simplified() makes each run
        // of white space one blank, as in kThread.
        QCOMPARE(h.value(QStringLiteral("References")).toString().simplified(), kThread);
        checkOutboxCopy(h);
    }

    // The plain Reply carries the thread too.
    void replyCarriesThread()
    {
        openWindow();
        // Called directly, the command hands back the editor it opened, so no search among the
        // windows is needed.
        QPointer<TEditMsgForm> e = m_form->actReplyExecute();
        QVERIFY(e);
        e->actSendNow->trigger();
        QTRY_VERIFY(!e);
        const QJsonObject h = received().value(QStringLiteral("headers")).toObject();
        QCOMPARE(h.value(QStringLiteral("References")).toString().simplified(), kThread);
        checkOutboxCopy(h);
    }

    // Ctrl+L: the original's file goes along as an attachment, byte for byte.
    void forwardInlineByKey()
    {
        openWindow();
        QApplication::setActiveWindow(m_form.get());
        QTest::keyClick(m_form.get(), Qt::Key_L, Qt::ControlModifier);
        QPointer<TEditMsgForm> e = openEditor();
        QVERIFY(e);
        QCOMPARE(e->HeaderValue(seSubject), QStringLiteral("Fwd: Plans"));
        // A forward has no recipient of its own; the test fills one in before sending.
        QCOMPARE(e->HeaderValue(seTo), QString());
        QCOMPARE(e->lvwAttach->topLevelItemCount(), 1);
        QCOMPARE(e->lvwAttach->topLevelItem(0)->text(0), QStringLiteral("plan.pdf"));
        QVERIFY2(e->wbHTML->source().contains(QStringLiteral("The plan")), qPrintable(e->wbHTML->source()));
        e->SetHeaderValue(seTo, QStringLiteral("eve@example.org"));
        e->actSendNow->trigger();
        QTRY_VERIFY(!e);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        const QJsonObject r = received();
        QCOMPARE(rcpts(r), QStringList{QStringLiteral("eve@example.org")});
        const QJsonObject pdf = part(r, QStringLiteral("application/pdf"));
        QCOMPARE(pdf.value(QStringLiteral("filename")).toString(), QStringLiteral("plan.pdf"));
        QCOMPARE(pdf.value(QStringLiteral("disposition")).toString(), QStringLiteral("attachment"));
        // The hash covers the NUL, the bytes above 0x7f and the CRLF pairs, so any text conversion
        // on the way would change it.
        QCOMPARE(pdf.value(QStringLiteral("sha256")).toString(), sha256(kPdf));
        const QJsonObject h = r.value(QStringLiteral("headers")).toObject();
        QCOMPARE(h.value(QStringLiteral("Subject")).toString(), QStringLiteral("Fwd: Plans"));
        // A forward is tied to the original's thread in the same way as a reply.
        QCOMPARE(h.value(QStringLiteral("In-Reply-To")).toString(), QStringLiteral("<plans-2@example.org>"));
        checkOutboxCopy(h);
    }

    // Forward as attachment, kept in Later and sent from there: the original
    // whole as a message/rfc822 part, the thread kept by the queued copy.
    void forwardAttachedThroughLater()
    {
        openWindow();
        m_form->actForwardAttached->trigger();
        QPointer<TEditMsgForm> e = openEditor();
        QVERIFY(e);
        QCOMPARE(e->lvwAttach->topLevelItemCount(), 1);
        // The attachment takes its name from the original's subject.
        QCOMPARE(e->lvwAttach->topLevelItem(0)->text(0), QStringLiteral("Plans.eml"));
        // Column 1 holds the path of the file behind the row, here a temporary copy of the
        // original.
        const QString temp = e->lvwAttach->topLevelItem(0)->text(1);
        QVERIFY(QFileInfo::exists(temp));
        e->SetHeaderValue(seTo, QStringLiteral("eve@example.org"));
        e->actSendLater->trigger();
        QTRY_VERIFY(!e);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QTRY_VERIFY(!QFileInfo::exists(temp)); // the window's copy goes with it; Later holds its own
        QCOMPARE(names("Later").size(), 1);
        m_form->actSendBoxMail->trigger();
        // Sending runs on after the trigger returns; an empty Later is the sign that the mail has
        // gone, and only then is the server asked.
        QTRY_COMPARE(names("Later").size(), 0);
        const QJsonObject r = received();
        const QJsonObject attached = part(r, QStringLiteral("message/rfc822"));
        QVERIFY2(!attached.isEmpty(), QJsonDocument(r).toJson().constData());
        QCOMPARE(attached.value(QStringLiteral("subject")).toString(), QStringLiteral("Plans"));
        QCOMPARE(attached.value(QStringLiteral("messageId")).toString(), QStringLiteral("<plans-2@example.org>"));
        QCOMPARE(attached.value(QStringLiteral("disposition")).toString(), QStringLiteral("attachment"));
        // The PDF exists only inside the attached original, so finding it shows that the forwarded
        // message arrived complete, its own attachment included.
        QCOMPARE(part(r, QStringLiteral("application/pdf")).value(QStringLiteral("sha256")).toString(), sha256(kPdf));
        const QJsonObject h = r.value(QStringLiteral("headers")).toObject();
        QCOMPARE(h.value(QStringLiteral("Subject")).toString(), QStringLiteral("Fwd: Plans"));
        QCOMPARE(h.value(QStringLiteral("References")).toString().simplified(), kThread);
    }

    // The command line makes the same answers: reply to all sent now, forward as
    // attachment kept in Later with its thread.
    void cliAnswers()
    {
        // No window is opened here: accounts and message are written straight to the profile,
        // which the separate process is pointed to by --profile.
        MailBoxList mails{account(QStringLiteral("Box"), m_smtp.servers.ports.value(QStringLiteral("plain")))};
        mails[0].person = QStringLiteral("Ann");
        QVERIFY(SaveAccounts(mails, m_profile));
        QVERIFY(storeOriginal());
        const QString cli = qEnvironmentVariable("MIRELO_BIN_DIR") + QStringLiteral("/mirelo-cli");
        // Runs the program once to its end, with the text on standard input, and returns the exit
        // code and what it wrote to standard error.
        const auto run = [&](const QStringList& options, const QByteArray& text) {
            QProcess p;
            p.start(cli, QStringList{QStringLiteral("--profile"), m_profile, QStringLiteral("compose"), QStringLiteral("Box")}
                             + options);
            p.write(text);
            // Closing the channel gives the program its end of input; without it, a read to the
            // end would wait on.
            p.closeWriteChannel();
            p.waitForFinished(30000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        // The command line names a message by folder and stored name, with a slash between.
        const QString message = QStringLiteral("Inbox/") + m_name;
        auto [rc, error] = run({QStringLiteral("--reply-all"), message}, "Count me in\n");
        QVERIFY2(rc == 0, qPrintable(error));
        const QJsonObject r = received();
        QCOMPARE(rcpts(r), (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("dan@example.org"),
                                        QStringLiteral("carol@example.org")}));
        const QJsonObject h = r.value(QStringLiteral("headers")).toObject();
        QCOMPARE(h.value(QStringLiteral("Subject")).toString(), QStringLiteral("Re: Plans"));
        QCOMPARE(h.value(QStringLiteral("In-Reply-To")).toString(), QStringLiteral("<plans-2@example.org>"));
        QCOMPARE(h.value(QStringLiteral("References")).toString().simplified(), kThread);
        const QString html = part(r, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
        QVERIFY2(html.indexOf(QStringLiteral("Count me in")) >= 0, qPrintable(html));
        checkOutboxCopy(h);

        std::tie(rc, error) = run({QStringLiteral("--forward"), message, QStringLiteral("--as-attachment"),
                                   QStringLiteral("--to"), QStringLiteral("eve@example.org"), QStringLiteral("--later")},
                                  "");
        QVERIFY2(rc == 0, qPrintable(error));
        const QStringList later = names("Later");
        QCOMPARE(later.size(), 1);
        MailMessage queued;
        // Puts the queued mail together as it would be for sending from Later, so the checks cover
        // what a later send would carry.
        QVERIFY(AssembleStoredMessage(queued, folder("Later"), later.front(), AssemblyPurpose::SendFromLater));
        QCOMPARE(queued.subject(), QStringLiteral("Fwd: Plans"));
        QCOMPARE(queued.field(QStringLiteral("In-Reply-To")), QStringLiteral("<plans-2@example.org>"));
        QCOMPARE(queued.attachments().size(), 1);
        MailMessage inner;
        // The attached file is parsed as a message in its own right; its Message-ID shows that it
        // is the original.
        QVERIFY(inner.loadWhole(queued.attachments().front().filePath));
        QCOMPARE(inner.messageId(), QStringLiteral("<plans-2@example.org>"));

        // Mistakes are said, and nothing is sent or filed.
        for (const QStringList& wrong : {QStringList{QStringLiteral("--reply"), QStringLiteral("Inbox/no-such")},
                                         QStringList{QStringLiteral("--reply"), QStringLiteral("Nowhere/") + m_name},
                                         QStringList{QStringLiteral("--as-attachment"), QStringLiteral("--to"),
                                                     QStringLiteral("x@example.org"), QStringLiteral("--subject"), QStringLiteral("s")}}) {
            std::tie(rc, error) = run(wrong, "");
            QVERIFY2(rc != 0 && !error.isEmpty(), qPrintable(wrong.join(u' ')));
        }
        // Both counts stay at one, left by the forward and the reply above. The second also shows
        // that --later sent nothing.
        QCOMPARE(names("Later").size(), 1);
        QCOMPARE(m_smtp.servers.received(QStringLiteral("plain")).size(), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestReplyForwardSend)
#include "test_replyforward_send.moc"
