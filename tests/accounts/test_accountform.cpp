// The account dialog and the account commands of the real main window, offscreen.
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "accounts/AccountStore.h"
#include "accounts/TAccountForm.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "lang/LangTables.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <limits>
#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// One message as the responder set up in init() received it. Icon, wording and buttons are kept
// together, so a test can check them after the command that asked has returned.
struct Asked {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// An account whose values differ from the dialog's own defaults: ports 995 and 465 instead of 110
// and 25, ticked boxes, filled edits. The POP3 and SMTP strings differ too, so a field that is
// dropped or swapped between the two pages shows up in compareBoxes(). The two STARTTLS flags are
// left as MailBox sets them.
MailBox fullBox(const QString& name)
{
    MailBox b;
    b.name = name;
    b.person = "Olena P.";
    b.email = "olena@example.org";
    b.replyemail = "reply@example.org";
    b.organization = "Mirelo Co";
    b.pop3server = "pop.example.org";
    b.pop3user = "olena";
    b.pop3pass = "p0p secret";
    b.pop3port = 995;
    b.pop3ssl = true;
    b.pop3keeponsrv = true;
    b.smtpserver = "smtp.example.org";
    b.smtpuser = "olena.s";
    b.smtppass = "smtp secret";
    b.smtpport = 465;
    b.smtpssl = true;
    b.smtpneedauth = true;
    // Four lines, with a blank one inside and another at the end. The last is the delicate one: it
    // survives only if the text in the memo ends with a newline and is split back into four parts.
    b.templ = QStringList{"Hello,", "", "-- Olena", ""};
    b.rtempl = QStringList{"> quoted"};
    return b;
}

// Compares the fields the dialog edits; useqm is not among them, so the callers test it on their
// own. A failing QCOMPARE returns from this function only: the failure is recorded, but the
// calling test runs on. A field added to the dialog needs a line here and a value in fullBox(), or
// its loss goes unnoticed.
void compareBoxes(const MailBox& a, const MailBox& b)
{
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.person, b.person);
    QCOMPARE(a.email, b.email);
    QCOMPARE(a.replyemail, b.replyemail);
    QCOMPARE(a.organization, b.organization);
    QCOMPARE(a.pop3server, b.pop3server);
    QCOMPARE(a.pop3user, b.pop3user);
    QCOMPARE(a.pop3pass, b.pop3pass);
    QCOMPARE(a.pop3port, b.pop3port);
    QCOMPARE(a.pop3ssl, b.pop3ssl);
    QCOMPARE(a.pop3starttls, b.pop3starttls);
    QCOMPARE(a.pop3keeponsrv, b.pop3keeponsrv);
    QCOMPARE(a.smtpserver, b.smtpserver);
    QCOMPARE(a.smtpuser, b.smtpuser);
    QCOMPARE(a.smtppass, b.smtppass);
    QCOMPARE(a.smtpport, b.smtpport);
    QCOMPARE(a.smtpssl, b.smtpssl);
    QCOMPARE(a.smtpstarttls, b.smtpstarttls);
    QCOMPARE(a.smtpneedauth, b.smtpneedauth);
    QCOMPARE(a.templ, b.templ);
    QCOMPARE(a.rtempl, b.rtempl);
}

// Captions of the direct children in tree order, without grandchildren. On the root item this
// gives the account names, on an account item its folders. The item must not be null.
QStringList childTexts(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// Shows the dialog, types the name and presses OK; true when the dialog closed.
bool typeAndOk(TAccountForm& d, const QString& name)
{
    // The dialog has to be visible before OK is pressed, because the result is read from
    // isVisible(). A dialog that was never shown would count as closed even when it refused the
    // name.
    d.show();
    d.edBoxName->setText(name);
    d.Button2->click();
    return !d.isVisible();
}
} // namespace

// QtTest runs the private slots: for each row that a "_data" slot adds, it calls init(), the test
// of the same name, then cleanup(). So each row starts with a fresh temporary profile and empty
// message lists. Most tests write accounts with start(), replace ExecAccountForm with a function
// that plays the user, run a command and then compare the list in memory, the tree, acc.ini and
// the folders on disk.
class TestAccountForm : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    // File names are appended to this path directly, as in m_profile + "acc.ini", so it has to end
    // with a separator. The same goes for m_mail.
    QString m_profile;
    QString m_mail;
    QList<Asked> m_asked;
    QList<QMessageBox::StandardButton> m_answers; // given in order; then No or OK

    QStringList askedTexts() const
    {
        QStringList texts;
        for (const Asked& a : m_asked)
            texts << a.text;
        return texts;
    }

    // Accounts in "acc.ini", each with its folder (unless listed in noFolder), a
    // marker file in its Inbox and a greeting template naming it.
    std::unique_ptr<TMainForm> start(const QStringList& names, const QStringList& noFolder = {})
    {
        // The position in the list is the account's number everywhere. For {"A", "B"} the file
        // says cnt=2, section [0] has name=A and section [1] has name=B, and the template files
        // are written for the same 0 and 1.
        QByteArray ini = "[Accounts]\r\ncnt=" + QByteArray::number(names.size()) + "\r\n";
        for (int i = 0; i < names.size(); ++i) {
            ini += "[" + QByteArray::number(i) + "]\r\nname=" + IniFile::formatValue(names[i]).toUtf8() + "\r\n";
            // The text carries the account's name, so a test can tell whose template it reads
            // after the numbers have shifted: "tC" stays recognisable when account 2 becomes
            // account 1.
            writeFile(TemplateFilePath(m_profile, i), "t" + names[i].toUtf8() + "\r\n");
            // Invalid names still get their record in acc.ini but no folder. With ".." the paths
            // built below would lead out of Mail and put an Inbox straight into the profile.
            if (!noFolder.contains(names[i]) && IsValidAccountName(names[i])) {
                for (const QString& f : SystemFolders())
                    QDir().mkpath(m_mail + names[i] + "/" + f);
                // The content is the name the account had at the start. Found under a new folder
                // name, it proves that the mail was moved and not that an empty Inbox was made.
                writeFile(m_mail + names[i] + "/Inbox/marker.msg", names[i].toUtf8());
            }
        }
        // Written before the main form is constructed, since the constructor is what loads the
        // accounts.
        writeFile(m_profile + "acc.ini", ini);
        auto form = std::make_unique<TMainForm>();
        // Stands in for the modal dialog, which would otherwise wait for a user. A test that
        // expects the dialog puts its own function here after start() returns; one opened inside
        // the constructor comes too early for this hook.
        form->ExecAccountForm = [](TAccountForm&) -> int {
            qWarning("unexpected account dialog");
            return QDialog::Rejected;
        };
        return form;
    }

    // Every path under the temporary directory, for "nothing else was made or removed".
    QStringList allPaths() const
    {
        QStringList paths;
        // Hidden and System widen the listing to dot files and to links whose target is gone, so
        // leftovers of that kind count as a change as well.
        QDirIterator it(m_tmp->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        // The iterator promises no order, so two listings can be compared only once they are
        // sorted.
        paths.sort();
        return paths;
    }

    // The direct entries of Mail, sorted. Tests that expect a folder to be made or renamed use
    // this, since allPaths() would also bring in the folders inside it and the saved files.
    QStringList mailEntries() const
    {
        QStringList e = QDir(m_mail).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        e.sort();
        return e;
    }

    // The accounts are children of this item and the folders are children of the accounts.
    // Commands that rebuild the tree replace the items, so fetch it again afterwards and don't
    // hold on to an older pointer.
    static QTreeWidgetItem* root(TMainForm& form) { return form.tvwAcc->topLevelItem(0); }

private Q_SLOTS:
    void initTestCase()
    {
        // The test runner has to set MIRELO_BIN_DIR; when it is unset, qEnvironmentVariable()
        // gives an empty string.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
    }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = guitest::useProfile(*m_tmp);
        m_mail = m_profile + "Mail/";
        QDir().mkpath(m_mail);
        // Set again before each test because dialogTexts() points the program directory at a
        // temporary one that is gone when it returns.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        SetLangFile("english.lng");
        m_asked.clear();
        m_answers.clear();
        // Answers the program's questions without a user and records them. The lambda holds this
        // object, so cleanup() takes it out again.
        ui::SetResponder([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
            m_asked.append({icon, text, buttons});
            if (!m_answers.isEmpty())
                return m_answers.takeFirst();
            // With the prepared answers used up, No is given where it is offered, else OK. This
            // default is not a refusal everywhere: on the two questions of account deletion it
            // gives OK and then No, which deletes the account together with its folder. Tests of
            // that command therefore list their answers.
            return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        });
        ResetMessageStrings();
    }

    void cleanup()
    {
        // QtTest calls cleanup() after a failed test too, so the responder does not outlast the
        // test that it recorded for.
        ui::SetResponder({});
    }

    // --- the dialog itself ---

    void dialogControlsAndDesignDefaults()
    {
        TAccountForm d;
        // Every control the language tables name is there to take its text.
        for (const lang::LangEntry& e : lang::LangEntries())
            if (qstrcmp(e.window, "TAccountForm") == 0 && *e.control)
                QVERIFY2(d.findChild<QObject*>(QString::fromLatin1(e.control)), e.control);
        QCOMPARE(d.pcConf->count(), 5);
        QCOMPARE(d.sePOPPort->value(), 110);
        QCOMPARE(d.seSMTPPort->value(), 25);
        // A plain QSpinBox runs from 0 to 99 and clamps what it is given. With the full int range,
        // a port from the account file reaches the box unchanged, however odd it is.
        QVERIFY(d.sePOPPort->minimum() == std::numeric_limits<int>::min()
                && d.seSMTPPort->maximum() == std::numeric_limits<int>::max());
        for (QCheckBox* c : {d.chkPOPUseSSL, d.chkKeepMail, d.chkSMTPUseSSL, d.chkNeedAuth})
            QVERIFY(!c->isChecked());
        for (QLineEdit* e : {d.edBoxName, d.edRealName, d.edMail, d.edReplyMail, d.edOrg, d.edPOPServer, d.edPOPUser,
                             d.edPOPPass, d.edSMTPServer, d.edSMTPUser, d.edSMTPPass})
            QVERIFY(e->text().isEmpty());
        QVERIFY(d.txtHello->toPlainText().isEmpty() && d.txtReply->toPlainText().isEmpty());
        QCOMPARE(d.edPOPPass->echoMode(), QLineEdit::Password);
        QCOMPARE(d.edSMTPPass->echoMode(), QLineEdit::Password);
        QCOMPARE(d.txtHello->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(d.Button2->isDefault());
        QVERIFY(!d.Label7->isEnabled()); // the greyed warning
        QVERIFY(!d.IsNewAccount);
    }

    // The rows tell a missing key from an empty one. Without a file, or without the key, the
    // built-in English text is used; a key that is present with no value gives an empty text.
    void dialogTexts_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no language file
        QTest::addColumn<QString>("tab0");
        QTest::addColumn<QString>("ssl");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no file: English defaults") << QByteArray() << "General" << "Use SSL connection type" << "Cancel"
                                                   << "Account...";
        // The expected words are those of the shipped file, which is read from the source tree
        // named by MIRELO_SOURCE_DIR. A changed translation has to be changed here as well.
        QTest::newRow("shipped Ukrainian file")
            << readFile(qEnvironmentVariable("MIRELO_SOURCE_DIR") + "/Lang/ukrainian.lng") << QString::fromUtf8("Загальне")
            << QString::fromUtf8("Використовувати SSL (для безпеки)") << QString::fromUtf8("Відміна")
            << QString::fromUtf8("Параметри...");
        // The file has no entry for the first tab, so that stays "General". lUseSSL gives "TLS" to
        // both check boxes, bCancel comes from the shared section, and "Capt=" leaves the window
        // without a title.
        QTest::newRow("one key sets both SSL boxes; empty value stays empty")
            << QByteArray("[AccountForm]\r\nlUseSSL=TLS\r\nCapt=\r\n[_Shared]\r\nbCancel=Stop\r\n") << "General" << "TLS"
            << "Stop" << "";
    }

    void dialogTexts()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir program;
        QDir(program.path()).mkpath("Lang");
        if (!file.isEmpty())
            writeFile(program.filePath("Lang/t.lng"), file);
        // Directory and language file are set before the dialog is constructed, as its texts are
        // checked right after construction. For the row without a file t.lng does not exist, which
        // brings out the defaults.
        SetProgramDir(program.path());
        SetLangFile("t.lng");
        TAccountForm d;
        QTEST(d.pcConf->tabText(0), "tab0");
        QTEST(d.chkPOPUseSSL->text(), "ssl");
        QTEST(d.chkSMTPUseSSL->text(), "ssl");
        QTEST(d.Button1->text(), "cancel");
        QTEST(d.windowTitle(), "caption");
    }

    void fillAndCopyKeepEveryField()
    {
        const MailBox box = fullBox("Work");
        TAccountForm d;
        d.FillFrom(box);
        QCOMPARE(d.edPOPPass->text(), box.pop3pass); // in the masked edit
        // Four lines joined by newlines: the blank second line gives the double newline, the blank
        // fourth one the newline at the end.
        QCOMPARE(d.txtHello->toPlainText(), QStringLiteral("Hello,\n\n-- Olena\n"));
        MailBox back;
        // Set to true so that CopyTo() would be caught if it replaced the whole record instead of
        // only the fields it edits.
        back.useqm = true;
        d.CopyTo(back);
        compareBoxes(back, box);
        QVERIFY(back.useqm); // not the dialog's field

        // The record still holds the templates of the first round, so empty lists afterwards prove
        // that CopyTo() overwrites them. Splitting an empty text at newlines would give one empty
        // line, which is not the same as no lines.
        d.FillFrom(MailBox{});
        d.CopyTo(back);
        QVERIFY(back.templ.isEmpty() && back.rtempl.isEmpty()); // an empty memo is no lines
    }

    // The security choice: none, TLS from the start or STARTTLS. A change puts in
    // the usual port of the new choice unless the user typed a port of their own;
    // filling the dialog keeps the account's port.
    void securityChoiceAndPorts_data()
    {
        QTest::addColumn<bool>("smtp");
        QTest::addColumn<int>("fromPort");
        QTest::addColumn<int>("fromChoice"); // 0 none, 1 TLS from the start, 2 STARTTLS
        QTest::addColumn<int>("toChoice");
        QTest::addColumn<int>("port");
        // The last column is the port expected after the change. For POP3, no security and
        // STARTTLS share 110 and TLS from the start has 995; for SMTP the three ports are 25, 587
        // and 465.
        QTest::newRow("POP3 none to TLS") << false << 110 << 0 << 1 << 995;
        QTest::newRow("POP3 TLS to STARTTLS") << false << 995 << 1 << 2 << 110;
        QTest::newRow("POP3 TLS to none") << false << 995 << 1 << 0 << 110;
        // 995 is not the usual port of STARTTLS, yet filling must leave it alone. The later change
        // to TLS then ends on 995 as well.
        QTest::newRow("POP3 STARTTLS on 995 kept, then TLS") << false << 995 << 2 << 1 << 995;
        QTest::newRow("SMTP none to STARTTLS") << true << 25 << 0 << 2 << 587;
        QTest::newRow("SMTP STARTTLS to TLS") << true << 587 << 2 << 1 << 465;
        QTest::newRow("SMTP TLS to none") << true << 465 << 1 << 0 << 25;
        // 2525 is the usual port of none of the choices, so it counts as the user's own and stays.
        QTest::newRow("SMTP own port stays") << true << 2525 << 0 << 2 << 2525;
    }
    void securityChoiceAndPorts()
    {
        QFETCH(bool, smtp);
        QFETCH(int, fromPort);
        QFETCH(int, fromChoice);
        QFETCH(int, toChoice);
        QFETCH(int, port);
        // fullBox() switches TLS on for both servers, so the flags are written outright for the
        // chosen server. Otherwise a start with no security or STARTTLS would still carry the TLS
        // flag.
        MailBox box = fullBox("Work");
        (smtp ? box.smtpport : box.pop3port) = fromPort;
        (smtp ? box.smtpssl : box.pop3ssl) = fromChoice == 1;
        (smtp ? box.smtpstarttls : box.pop3starttls) = fromChoice == 2;
        TAccountForm d;
        d.FillFrom(box);
        QSpinBox* portBox = smtp ? d.seSMTPPort : d.sePOPPort;
        QCheckBox* ssl = smtp ? d.chkSMTPUseSSL : d.chkPOPUseSSL;
        QComboBox* mode = smtp ? d.cboSMTPSSLMode : d.cboPOPSSLMode;
        // Checked before anything is changed: filling ticks the box and sets the mode, and neither
        // may put a usual port over the account's.
        QCOMPARE(portBox->value(), fromPort);
        QCOMPARE(mode->isEnabled(), fromChoice != 0);

        // The mode is chosen first, which works in code even while the combo box is disabled. For
        // SMTP from none to STARTTLS, the tick that follows moves 25 to 587. From TLS to STARTTLS
        // the box is ticked already, so the change of mode alone has to move the port. For no
        // security only the tick is removed.
        if (toChoice != 0)
            mode->setCurrentIndex(toChoice == 2 ? TAccountForm::kSslModeStartTls : TAccountForm::kSslModeImplicit);
        ssl->setChecked(toChoice != 0);
        QCOMPARE(portBox->value(), port);
        QCOMPARE(mode->isEnabled(), toChoice != 0);
        MailBox back;
        d.CopyTo(back);
        // The two flags exclude each other in the saved record: the TLS flag stands for TLS from
        // the start alone and is off for STARTTLS, although the check box is ticked there.
        QCOMPARE(smtp ? back.smtpssl : back.pop3ssl, toChoice == 1);
        QCOMPARE(smtp ? back.smtpstarttls : back.pop3starttls, toChoice == 2);
        QCOMPARE(smtp ? back.smtpport : back.pop3port, port);
    }

    // --- new account ---

    void newAccountCancelledChangesNothing()
    {
        auto form = start({"A", "B"});
        const QByteArray acc = readFile(m_profile + "acc.ini");
        const QStringList before = allPaths();
        bool wasNew = false;
        QString shownName;
        size_t during = 0;
        // Runs in place of the modal dialog, in the middle of the command. What it sees is stored
        // in locals and checked later, because QVERIFY and QCOMPARE return without a value and
        // don't fit in a function that returns int.
        form->ExecAccountForm = [&](TAccountForm& d) {
            wasNew = d.IsNewAccount;
            shownName = d.edBoxName->text();
            during = form->Mails.size();
            d.show();
            // The fields are changed before Cancel, so the test also shows that typed values are
            // dropped and not just that an untouched dialog leaves no trace.
            d.edBoxName->setText("Fresh");
            d.edMail->setText("x@example.org");
            d.Button1->click();
            return d.result();
        };
        form->actNewBox->trigger();
        QVERIFY(wasNew);
        QCOMPARE(shownName, QStringLiteral("New account"));
        QCOMPARE(during, size_t(3)); // the record is there while the dialog is open
        QCOMPARE(form->Mails.size(), size_t(2));
        QCOMPARE(form->Mails[1].name, QStringLiteral("B"));
        QCOMPARE(childTexts(root(*form)), QStringList({"A", "B"}));
        QCOMPARE(readFile(m_profile + "acc.ini"), acc);
        QCOMPARE(allPaths(), before);
        QVERIFY(m_asked.isEmpty());
    }

    void newAccountMakesFoldersAndSaves()
    {
        auto form = start({"A"});
        // An account is selected beforehand, so the -1 expected at the end comes from the rebuilt
        // tree and not from a selection that never existed.
        form->tvwAcc->setCurrentItem(root(*form)->child(0));
        const MailBox box = fullBox("Fresh");
        bool defaults = false;
        form->ExecAccountForm = [&](TAccountForm& d) {
            // Read before FillFrom() overwrites the fields, to show that a new account opens with
            // the dialog's defaults and not with the values of the selected account.
            defaults = d.sePOPPort->value() == 110 && d.seSMTPPort->value() == 25 && !d.chkKeepMail->isChecked()
                && d.edMail->text().isEmpty();
            d.FillFrom(box);
            return typeAndOk(d, "Fresh") ? d.result() : int(QDialog::Rejected);
        };
        form->actNewBox->trigger();
        QVERIFY(defaults);
        QVERIFY(m_asked.isEmpty());
        QCOMPARE(form->Mails.size(), size_t(2));
        compareBoxes(form->Mails[1], box);
        QVERIFY(!form->Mails[1].useqm);
        for (const QString& f : SystemFolders())
            QVERIFY2(QFileInfo(m_mail + "Fresh/" + f).isDir(), qPrintable(f));
        // Saved whole, after a backup of the old file.
        QVERIFY(QFile::exists(m_profile + "acc.backup.ini"));
        // Read back through the loader, so the comparison covers what reached the disk and not
        // only the list in memory.
        MailBoxList stored;
        LoadAccounts(stored, m_profile);
        QCOMPARE(stored.size(), size_t(2));
        compareBoxes(stored[1], box);
        QCOMPARE(stored[0].name, QStringLiteral("A"));
        // The tree is rebuilt, expanded, with nothing selected.
        QTreeWidgetItem* r = root(*form);
        QCOMPARE(childTexts(r), QStringList({"A", "Fresh"}));
        // Other tests rely on this order when they pick folders by number: child(0) is Inbox,
        // child(2) is Later and child(3) is Deleted.
        QCOMPARE(childTexts(r->child(1)), QStringList({"Inbox", "Outbox", "Later", "Deleted"}));
        QVERIFY(r->isExpanded() && r->child(0)->isExpanded() && r->child(1)->isExpanded());
        QCOMPARE(form->SelectedAccountIndex(), -1);
    }

    void startupOfferRunsTheRealDialog()
    {
        // No accounts: the start-up offer, answered Yes, opens the modal dialog.
        m_answers = {QMessageBox::Yes};
        QString shownName;
        bool found = false;
        // The offer runs inside the constructor of TMainForm, before ExecAccountForm can be
        // replaced, so start() is no use here. The timer is set first and fires in the event loop
        // of the modal dialog, where it finds the dialog among the top-level windows, fills it and
        // presses OK. That closes it and lets the constructor finish.
        QTimer::singleShot(0, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<TAccountForm*>(w);
                if (!d || !d->isVisible() || !d->isModal())
                    continue;
                found = true;
                shownName = d->edBoxName->text();
                d->edBoxName->setText("First");
                d->Button2->click();
            }
        });
        TMainForm form;
        // Stays false if no visible modal dialog was there when the timer ran, or if the timer
        // never ran because no event loop was started.
        QVERIFY(found);
        QCOMPARE(askedTexts(), QStringList{sCrNew});
        QCOMPARE(shownName, QStringLiteral("New account"));
        QCOMPARE(form.Mails.size(), size_t(1));
        QCOMPARE(form.Mails[0].name, QStringLiteral("First"));
        QVERIFY(QFileInfo(m_mail + "First/Deleted").isDir());
        QCOMPARE(IniFile(m_profile + "acc.ini").readString("0", "name"), QStringLiteral("First"));
    }

    void takenNameKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("edit"); // an account renamed in its properties, else a new one
        // The test sets up accounts Work, Lost and Mine, where Lost has no folder, and adds a
        // folder Spare and a file note. Four of the names differ from these in letter case, so a
        // name is taken if it matches without regard to case, be it by an account, a folder or a
        // plain file.
        const QList<std::pair<const char*, const char*>> taken{{"folder of an account", "Work"},
                                                               {"same folder, other letter case", "wORK"},
                                                               {"folder without an account", "spare"},
                                                               {"account without a folder", "LOST"},
                                                               {"a file in Mail", "Note"}};
        for (const auto& [row, name] : taken) {
            QTest::newRow(row) << name << false;
            QTest::newRow(QByteArray("renamed to it: ").append(row).constData()) << name << true;
        }
    }

    void takenNameKeepsTheDialogOpen()
    {
        QFETCH(QString, name);
        QFETCH(bool, edit);
        auto form = start({"Work", "Lost", "Mine"}, {"Lost"});
        QDir().mkpath(m_mail + "Spare");
        writeFile(m_mail + "note", "x");
        const QStringList before = mailEntries();
        bool closedOnTaken = true;
        QList<Asked> askedThen;
        // Plays a user who tries the taken name first and then a free one in the same dialog. The
        // messages are copied in between, so the one question can be tied to the first attempt.
        form->ExecAccountForm = [&](TAccountForm& d) {
            closedOnTaken = typeAndOk(d, name);
            askedThen = m_asked;
            typeAndOk(d, "Fresh");
            return d.result();
        };
        if (edit) {
            // Mine is the third account, so the renamed record is the last in the list, just where
            // a new account would be. The check on Mails.back() therefore serves both cases.
            form->tvwAcc->setCurrentItem(root(*form)->child(2));
            form->actBoxPropertiesExecute();
        } else {
            form->actNewBox->trigger();
        }
        QVERIFY(!closedOnTaken);
        QCOMPARE(askedThen.size(), 1);
        QCOMPARE(askedThen[0].text, QStringLiteral("Account already exists. Change a name."));
        // A taken name gets a plain notice, while a name that can't be a folder is reported with
        // the Critical icon, as the test of bad names shows.
        QCOMPARE(askedThen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(m_asked.size(), 1); // the second name went through
        QCOMPARE(form->Mails.back().name, QStringLiteral("Fresh"));
        QStringList expected = before;
        // A rename replaces the entry Mine by Fresh; a new account adds Fresh and leaves Mine.
        // Spare and note stay in both cases.
        if (edit)
            expected.removeAll("Mine");
        expected << "Fresh";
        expected.sort();
        QCOMPARE(mailEntries(), expected);
    }

    void badNameIsRefusedAndNothingIsMade_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // The second column is a part of the message that tells the reasons apart. Blanks alone
        // count as empty, and the backslash is refused as a separator although Linux would allow
        // it in a file name.
        QTest::newRow("empty") << "" << "empty";
        QTest::newRow("blanks only") << "   " << "empty";
        QTest::newRow("dot") << "." << "cannot be a folder name";
        QTest::newRow("dot dot") << ".." << "cannot be a folder name";
        QTest::newRow("parent path") << "../Outside" << "path separator";
        QTest::newRow("subfolder") << "Work/Sub" << "path separator";
        QTest::newRow("backslash") << "a\\b" << "path separator";
        QTest::newRow("control character") << QString("tab\there") << "control character";
    }

    void badNameIsRefusedAndNothingIsMade()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        auto form = start({"Work"});
        const QStringList before = allPaths();
        const QByteArray acc = readFile(m_profile + "acc.ini");
        QList<bool> closed;
        form->ExecAccountForm = [&](TAccountForm& d) {
            // False means that the dialog stayed open, and Cancel then ends it. The list must hold
            // two entries, one for each command, so a command that never opened the dialog fails
            // the test too.
            closed << typeAndOk(d, name);
            d.Button1->click();
            return d.result();
        };
        // As a new account, and as the new name of an existing one.
        form->actNewBox->trigger();
        form->tvwAcc->setCurrentItem(root(*form)->child(0));
        form->actBoxPropertiesExecute();
        QCOMPARE(closed, QList<bool>({false, false}));
        QCOMPARE(m_asked.size(), 2);
        for (const Asked& a : std::as_const(m_asked)) {
            QCOMPARE(a.icon, QMessageBox::Critical);
            QVERIFY2(a.text.contains(problem), qPrintable(a.text));
        }
        QCOMPARE(allPaths(), before);
        QCOMPARE(readFile(m_profile + "acc.ini"), acc);
        QCOMPARE(form->Mails.size(), size_t(1));
        QCOMPARE(form->Mails[0].name, QStringLiteral("Work"));
    }

    // --- properties ---

    void propertiesRenameTheFolder_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("folder"); // where the mail is afterwards
        QTest::addColumn<QString>("absent");
        QTest::newRow("other name: folder renamed") << "B" << "B" << "A";
        // Names are compared without regard to case, so "a" matches the account's own folder "A".
        // That folder must not count as taken, or a change of case alone would be impossible. The
        // check that "A" is gone needs a file system that tells the two apart.
        QTest::newRow("letter case only: folder follows") << "a" << "a" << "A";
        QTest::newRow("same name") << "A" << "A" << "";
    }

    void propertiesRenameTheFolder()
    {
        QFETCH(QString, newName);
        QFETCH(QString, folder);
        QFETCH(QString, absent);
        auto form = start({"A", "C"});
        // Set in memory and not in acc.ini, so finding it in the dialog shows that the dialog is
        // filled from the loaded list.
        form->Mails[0].pop3pass = "secret";
        form->tvwAcc->setCurrentItem(root(*form)->child(0)->child(0)); // A's Inbox
        // The enabled state follows the selection only once this has run, and trigger() does
        // nothing on a disabled action.
        form->UpdateActions();
        bool filled = false;
        form->ExecAccountForm = [&](TAccountForm& d) {
            filled = !d.IsNewAccount && d.edBoxName->text() == u"A" && d.edPOPPass->text() == u"secret"
                && d.txtHello->toPlainText() == u"tA";
            d.edRealName->setText("Ann");
            return typeAndOk(d, newName) ? d.result() : int(QDialog::Rejected);
        };
        form->actBoxProperties->trigger();
        QVERIFY(filled);
        QVERIFY(m_asked.isEmpty());
        QCOMPARE(form->Mails[0].name, newName);
        QCOMPARE(form->Mails[0].person, QStringLiteral("Ann"));
        QCOMPARE(readFile(m_mail + folder + "/Inbox/marker.msg"), QByteArray("A"));
        if (!absent.isEmpty())
            QVERIFY(!QFileInfo::exists(m_mail + absent));
        QCOMPARE(childTexts(root(*form)), QStringList({newName, "C"}));
        QVERIFY(root(*form)->child(1)->isExpanded());
        const IniFile acc(m_profile + "acc.ini");
        QCOMPARE(acc.readString("0", "name"), newName);
        QCOMPARE(acc.readString("0", "person"), QStringLiteral("Ann"));
        QCOMPARE(acc.readString("1", "name"), QStringLiteral("C"));
    }

    void failedRenameIsReported_data()
    {
        // The two failures end differently. If B already exists, the mail still lies in A and the
        // name must stay A, or the account would lose sight of it. If A has no folder there is no
        // mail to lose, and the new name B is kept.
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("name"); // the account's name afterwards
        // The folder appears after the dialog checked the name.
        QTest::newRow("target exists") << true << "already exists; the account keeps the name \"A\"" << "A";
        QTest::newRow("source missing") << false << "does not exist" << "B";
    }

    void failedRenameIsReported()
    {
        QFETCH(bool, targetExists);
        QFETCH(QString, reason);
        QFETCH(QString, name);
        auto form = start({"A"}, targetExists ? QStringList() : QStringList{"A"});
        form->tvwAcc->setCurrentItem(root(*form)->child(0));
        form->ExecAccountForm = [&](TAccountForm& d) {
            // The order matters: OK is pressed while B is still free, so the name passes the
            // dialog's check. The folder is made afterwards, before the command gets to the
            // renaming.
            const bool closed = typeAndOk(d, "B");
            if (targetExists) {
                QDir().mkpath(m_mail + "B");
                writeFile(m_mail + "B/own.txt", "B's");
            }
            return closed ? d.result() : int(QDialog::Rejected);
        };
        form->actBoxPropertiesExecute();
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].icon, QMessageBox::Critical);
        const QString text = m_asked[0].text;
        // The closing quote is part of the search, so the message has to name both folders by
        // their full path, ending exactly there.
        QVERIFY2(text.contains(m_mail + "A\"") && text.contains(m_mail + "B\"") && text.contains(reason), qPrintable(text));
        // A folder that holds the account's mail keeps the account's name; no folder was touched.
        QCOMPARE(form->Mails[0].name, name);
        QCOMPARE(childTexts(root(*form)), QStringList{name});
        QCOMPARE(IniFile(m_profile + "acc.ini").readString("0", "name"), name);
        QCOMPARE(QFileInfo::exists(m_mail + "A/Inbox/marker.msg"), targetExists);
        // entryList() gives an empty list for a missing folder too, so with the source missing
        // this shows only that nothing was put into B.
        QCOMPARE(QDir(m_mail + "B").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 targetExists ? QStringList{"own.txt"} : QStringList());
    }

    void propertiesOfTheRootDoNothing()
    {
        auto form = start({"A"});
        form->tvwAcc->setCurrentItem(root(*form));
        bool opened = false;
        form->ExecAccountForm = [&](TAccountForm&) {
            opened = true;
            return int(QDialog::Rejected);
        };
        // Called directly: with the root selected the action is disabled, and trigger() would
        // never reach the code under test.
        form->actBoxPropertiesExecute();
        QVERIFY(!opened);
    }

    // --- delete ---

    void deleteAccount_data()
    {
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("folderKept");
        // The second question asks whether to keep the mail: Yes removes the account and leaves
        // its folder, No removes both. Cancel at either question leaves everything as it was, even
        // after an OK to the first.
        QTest::newRow("keep the folder") << QList{QMessageBox::Ok, QMessageBox::Yes} << 2 << true << true;
        QTest::newRow("delete the folder") << QList{QMessageBox::Ok, QMessageBox::No} << 2 << true << false;
        QTest::newRow("cancel at the first question") << QList{QMessageBox::Cancel} << 1 << false << true;
        QTest::newRow("cancel at the second question") << QList{QMessageBox::Ok, QMessageBox::Cancel} << 2 << false << true;
    }

    void deleteAccount()
    {
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(int, questions);
        QFETCH(bool, deleted);
        QFETCH(bool, folderKept);
        auto form = start({"A", "B", "C"});
        // A folder is selected, not the account itself, and the command has to go up to B. B is
        // the middle account, so the one after it must change its number.
        form->tvwAcc->setCurrentItem(root(*form)->child(1)->child(2)); // B's Later
        form->UpdateActions();
        const QByteArray acc = readFile(m_profile + "acc.ini");
        m_answers = answers;
        form->actDelBox->trigger();

        // Cancelling at the first question must keep the second from being asked, so the expected
        // list is cut to the number of questions.
        const QStringList texts = QStringList{"Are you sure?", "Do you want to save mail local?"}.mid(0, questions);
        QCOMPARE(askedTexts(), texts);
        QCOMPARE(m_asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        if (questions > 1)
            QCOMPARE(m_asked[1].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(QFileInfo::exists(m_mail + "B/Inbox/marker.msg"), folderKept);
        QVERIFY(QFileInfo::exists(m_mail + "A/Inbox/marker.msg") && QFileInfo::exists(m_mail + "C/Inbox/marker.msg"));
        if (!deleted) {
            QCOMPARE(form->Mails.size(), size_t(3));
            QCOMPARE(childTexts(root(*form)), QStringList({"A", "B", "C"}));
            QCOMPARE(form->SelectedAccountIndex(), 1);
            QCOMPARE(readFile(m_profile + "acc.ini"), acc);
            return;
        }
        if (!folderKept)
            QVERIFY(!QFileInfo::exists(m_mail + "B"));
        // The former account 2 is now index 1, in the list, the tree and the file.
        QCOMPARE(form->Mails.size(), size_t(2));
        QCOMPARE(form->Mails[1].name, QStringLiteral("C"));
        QTreeWidgetItem* r = root(*form);
        QCOMPARE(childTexts(r), QStringList({"A", "C"}));
        QVERIFY(r->isExpanded() && r->child(1)->isExpanded());
        QCOMPARE(form->SelectedAccountIndex(), -1);
        const IniFile file(m_profile + "acc.ini");
        QCOMPARE(file.readInteger("Accounts", "cnt", 0), 2);
        QCOMPARE(file.readString("1", "name"), QStringLiteral("C"));
        // The template files are numbered as the accounts are, so C's text has to move from number
        // 2 to number 1. If only acc.ini were rewritten, C would take over B's greeting.
        QCOMPARE(readFile(TemplateFilePath(m_profile, 1)), QByteArray("tC\r\n"));
        QCOMPARE(readFile(m_profile + "acc.backup.ini"), acc);
    }

    void deleteNeverReachesOutsideMail_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("problem"); // empty: no error, the link alone goes
        QTest::addColumn<QString>("kept");    // under the temporary directory
        // The second account stays in each row, so the test can also show that deleting account 0
        // leaves the other record in place.
        QTest::newRow("empty name would be Mail itself") << QStringList{"", "A"} << "empty" << "Profile/Mail/A/Inbox/marker.msg";
        QTest::newRow("dot dot would be the profile") << QStringList{"..", "A"} << "cannot be a folder name" << "Profile/acc.ini";
        // From Profile/Mail two steps up lead to the temporary directory, so the joined path would
        // be the Outside folder made by the test.
        QTest::newRow("path outside the profile") << QStringList{"../../Outside", "A"} << "path separator" << "Outside/keep.txt";
        QTest::newRow("folder shared with another account") << QStringList{"A", "A"} << "another account" << "Profile/Mail/A/Inbox/marker.msg";
        QTest::newRow("folder is a link to elsewhere") << QStringList{"L", "A"} << "" << "Outside/keep.txt";
    }

    void deleteNeverReachesOutsideMail()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, problem);
        QFETCH(QString, kept);
        QDir().mkpath(m_tmp->filePath("Outside"));
        writeFile(m_tmp->filePath("Outside/keep.txt"), "keep");
        // L gets no folder here, because the link made below needs that name.
        auto form = start(names, {"L"});
        // A name that is no folder name was already refused at start-up, with a warning.
        QCOMPARE(m_asked.size(), IsValidAccountName(names[0]) ? 0 : 1);
        // The start-up warning is dropped, so the later count covers the messages of the deletion
        // alone.
        m_asked.clear();
        QVERIFY(QFile::link(m_tmp->filePath("Outside"), m_mail + "L"));
        // Called directly to skip the questions; true asks for the folder to be deleted as well.
        form->DeleteAccount(0, true);
        QVERIFY2(QFileInfo::exists(m_tmp->filePath(kept)), qPrintable(kept));
        QVERIFY(QFileInfo::exists(m_tmp->filePath("Outside/keep.txt")));
        if (problem.isEmpty()) {
            QVERIFY(m_asked.isEmpty());
            // isSymLink() looks at the link itself and not at its target, so it shows that the
            // link is gone while keep.txt behind it is still there.
            QVERIFY(!QFileInfo(m_mail + "L").isSymLink());
        } else {
            QCOMPARE(m_asked.size(), 1);
            QVERIFY2(m_asked[0].text.contains(problem), qPrintable(m_asked[0].text));
        }
        // The account goes all the same.
        QCOMPARE(form->Mails.size(), size_t(1));
        QCOMPARE(form->Mails[0].name, QStringLiteral("A"));
        QCOMPARE(childTexts(root(*form)), QStringList{"A"});
    }

    void unwritableFileIsNamed_data()
    {
        QTest::addColumn<bool>("newAccount");
        QTest::newRow("new account") << true;
        QTest::newRow("properties") << false;
    }

    void unwritableFileIsNamed()
    {
        QFETCH(bool, newAccount);
        auto form = start({"A"});
        // With A as account 0, a new account writes template 1 and the properties of A write
        // template 0.
        const QString blocked = TemplateFilePath(m_profile, newAccount ? 1 : 0);
        QFile::remove(blocked);
        // A directory can't be opened as a file whatever rights the user has, so this also fails
        // for root, where a read-only file would not. The old file goes first because mkpath()
        // can't replace it.
        QDir().mkpath(blocked); // a folder where the template file goes
        form->ExecAccountForm = [&](TAccountForm& d) {
            return typeAndOk(d, newAccount ? "Fresh" : "A") ? d.result() : int(QDialog::Rejected);
        };
        if (newAccount) {
            form->actNewBox->trigger();
        } else {
            form->tvwAcc->setCurrentItem(root(*form)->child(0));
            form->actBoxPropertiesExecute();
        }
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].icon, QMessageBox::Critical);
        QVERIFY2(m_asked[0].text.contains(blocked), qPrintable(m_asked[0].text));
        QCOMPARE(childTexts(root(*form)).size(), newAccount ? 2 : 1); // the tree is rebuilt all the same
        // Destroyed only after the single message was counted, and while the folder still blocks
        // the file and the responder is still in place.
        form.reset(); // shutdown reports it again
        QDir(blocked).removeRecursively();
    }

    // --- the tree ---

    void rootCollapseIsUndone()
    {
        auto form = start({"A", "B"});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTreeWidgetItem* r = root(*form);
        // One account is collapsed beforehand, so the test would notice if the root were restored
        // by expanding the whole tree. The signal is connected after this, which keeps this
        // collapse out of the list.
        r->child(1)->setExpanded(false);
        QList<QTreeWidgetItem*> collapsed;
        connect(form->tvwAcc, &QTreeWidget::itemCollapsed, this, [&](QTreeWidgetItem* item) { collapsed << item; });
        const QPoint at = form->tvwAcc->visualItemRect(r).center();
        // A widget gets a double click as press, release, double click, release.
        QTest::mouseClick(form->tvwAcc->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form->tvwAcc->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(collapsed, QList<QTreeWidgetItem*>{r}); // the user did collapse it
        QVERIFY(r->isExpanded());
        QVERIFY(r->child(0)->isExpanded());
        QVERIFY(!r->child(1)->isExpanded()); // the children keep their state
    }

    void popupShowsFolderPropertiesForFolders()
    {
        auto form = start({"A"});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTreeWidgetItem* r = root(*form);
        // Emits the signal itself instead of sending mouse events, reads whether the item is
        // visible and hides the menu again, so the next call starts with it closed. Without an
        // item it uses a point in the bottom left corner, below the few rows of the tree.
        const auto popupAt = [&](QTreeWidgetItem* item) {
            const QPoint at = item ? form->tvwAcc->visualItemRect(item).center() : QPoint(2, form->tvwAcc->viewport()->height() - 2);
            Q_EMIT form->tvwAcc->customContextMenuRequested(at);
            const bool visible = form->nFoldProps->isVisible();
            form->pmnu_acclist->hide();
            return visible;
        };
        // The order of these calls matters. The root and the empty area leave the menu item as the
        // call before left it, so the root is tried once after an account, when it stays hidden,
        // and once after a folder, when it stays shown.
        QVERIFY(popupAt(r->child(0)->child(3)));  // folder: shown
        QVERIFY(!popupAt(r->child(0)));           // account: hidden
        QVERIFY(!popupAt(r));                     // root: as it was
        QVERIFY(popupAt(r->child(0)->child(0)));
        QVERIFY(popupAt(r));
        form->tvwAcc->setCurrentItem(nullptr);
        QVERIFY(popupAt(nullptr));                // nothing selected: as it was
    }

    void enablingFollowsTheSelection_data()
    {
        QTest::addColumn<int>("depth"); // -1 nothing, 0 root, 1 account, 2 folder
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << -1 << false;
        QTest::newRow("root") << 0 << false;
        QTest::newRow("account") << 1 << true;
        QTest::newRow("folder") << 2 << true;
    }

    void enablingFollowsTheSelection()
    {
        QFETCH(int, depth);
        QFETCH(bool, enabled);
        auto form = start({"A", "B"});
        // Each step takes the second child: depth 1 ends on account B and depth 2 on B's second
        // folder. A null item clears the selection.
        QTreeWidgetItem* node = depth < 0 ? nullptr : root(*form);
        for (int i = 0; i < depth; ++i)
            node = node->child(1);
        form->tvwAcc->setCurrentItem(node);
        form->UpdateActions();
        QCOMPARE(form->actDelBox->isEnabled(), enabled);
        QCOMPARE(form->actBoxProperties->isEnabled(), enabled);
        QCOMPARE(form->actNewMsg->isEnabled(), enabled);
        QVERIFY(form->actNewBox->isEnabled());
    }

    // The dialog opens with the name field focused, its text selected: typing names the
    // account and Enter accepts it.
    void typingGoesToTheName_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::newRow("new account") << true;
        QTest::newRow("properties") << false;
    }
    void typingGoesToTheName()
    {
        QFETCH(bool, isNew);
        auto form = start({"A"});
        form->show();
        form->tvwAcc->setCurrentItem(root(*form)->child(0));
        QString focused;
        QSize minimum, maximum;
        form->ExecAccountForm = [&](TAccountForm& d) {
            // Queued before exec(), so it runs in the dialog's own event loop once the dialog is
            // open. With the dialog as its context object, the call is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(0, &d, [&] {
                // Each early way out rejects the dialog, or exec() would wait for ever. The name
                // of the focused field then stays empty and the test fails on it.
                if (!QTest::qWaitForWindowActive(&d))
                    return d.reject();
                QWidget* widget = QApplication::focusWidget();
                if (!widget)
                    return d.reject();
                // Name and sizes are taken before Enter is sent, since Enter is expected to close
                // the dialog.
                focused = widget->objectName();
                minimum = d.minimumSize();
                maximum = d.maximumSize();
                // The keys go to whatever has the focus. The final name is exactly "Typed" only if
                // the old text was selected; without the selection it would be mixed with "New
                // account" or "A".
                QTest::keyClicks(widget, "Typed");
                QTest::keyClick(widget, Qt::Key_Return);
                if (d.isVisible())
                    d.reject();
            });
            return d.exec();
        };
        form->UpdateActions();
        (isNew ? form->actNewBox : form->actBoxProperties)->trigger();
        QCOMPARE(focused, QStringLiteral("edBoxName"));
        QCOMPARE(minimum, maximum); // a fixed dialog
        QCOMPARE(form->Mails.size(), size_t(isNew ? 2 : 1));
        QCOMPARE(form->Mails.back().name, QStringLiteral("Typed"));
    }

    // Every tab caption shows whole, in each shipped language.
    void tabsShowWhole_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << "english.lng";
        QTest::newRow("Ukrainian") << "ukrainian.lng";
    }
    void tabsShowWhole()
    {
        QFETCH(QString, lang);
        SetLangFile(lang);
        TAccountForm d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTabBar* bar = d.pcConf->tabBar();
        for (int i = 0; i < d.pcConf->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            // When there are too many tabs for the width, the bar scrolls and the hidden ones lie
            // outside its rectangle.
            QVERIFY2(bar->rect().contains(tab), qPrintable(d.pcConf->tabText(i)));
            // A tab no wider than its caption would have to cut it short, so the width is compared
            // with that of the full text.
            QVERIFY2(tab.width() > bar->fontMetrics().horizontalAdvance(d.pcConf->tabText(i)), qPrintable(d.pcConf->tabText(i)));
        }
        // The bar's geometry is in the coordinates of the tab widget, so this catches a bar that
        // holds all its tabs but runs past the edge of the widget.
        QVERIFY(bar->geometry().right() <= d.pcConf->width());
        QCOMPARE(d.minimumSize(), d.maximumSize());
    }
};

int main(int argc, char** argv)
{
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    // The tests open and close windows all the time. By default Qt asks the application to quit
    // when the last one closes, which could end the event loop of a later dialog.
    QApplication::setQuitOnLastWindowClosed(false);
    TestAccountForm t;
    // The result is the number of failed tests, so the program returns 0 only when all of them
    // pass.
    return QTest::qExec(&t, argc, argv);
}
#include "test_accountform.moc"
