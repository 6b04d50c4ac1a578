// Start-up and shutdown of the real main window, offscreen.
#include "Version.h"
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "ui/Dialogs.h"
#include "app/NotBuilt.h"
#include "app/TAboutForm.h"
#include "addressbook/AddressBook.h"
#include "addressbook/TAdBookForm.h"
#include "app/TMainForm.h"
#include "html/HtmlDocument.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAction>
#include <QHeaderView>
#include <QSysInfo>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QMenuBar>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

// Starts the real TMainForm on a temporary profile and checks what it reads, shows and writes.
// Tests put acc.ini, config or contacts.list in place before constructing the form, because its
// constructor loads them, and look at the files again after its destruction, which saves them; the
// inner blocks mark that lifetime. init gives every run a new profile and a responder that records
// message boxes and answers them. The program directory and the language strings are shared by the
// whole process, so a test that changes the directory sets it back, and init resets the strings.
class TestMainForm : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Ends with a separator, since tests append file names to it directly.
    QString m_profile;
    QStringList m_asked;     // texts of the message boxes shown
    // Rewritten at every box, so it describes the latest one only.
    bool m_visibleWhenAsked = true;
    // What the responder returns for every box. With No, the offer to create an account on an
    // empty profile is declined and start-up goes on.
    QMessageBox::StandardButton m_answer = QMessageBox::No;
    std::unique_ptr<TMainForm> m_form;

    std::unique_ptr<TMainForm> start()
    {
        auto form = std::make_unique<TMainForm>();
        return form;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The build's program directory: Lang/ and the tray icon.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
    }

    // Qt Test calls this before every test function and every data row. Replacing m_tmp deletes
    // the previous run's directory, so no profile file carries over.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = guitest::useProfile(*m_tmp);
        m_asked.clear();
        m_answer = QMessageBox::No;
        ui::SetResponder([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            m_asked << text;
            // Assumes no main window is visible until the loop finds one.
            m_visibleWhenAsked = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TMainForm*>(w) && w->isVisible())
                    m_visibleWhenAsked = true;
            return m_answer;
        });
        // Strings loaded by an earlier test, such as the Ukrainian row of aboutWindow, would
        // otherwise still be in force.
        ResetMessageStrings();
    }

    // Boxes show server replies, file names and subjects as text: a reply
    // holding "<a href>" is no link, and "<b>" shows as written.
    void boxesShowOutsideTextAsText()
    {
        // With no responder set, the real message boxes open. init installs the recording one
        // again before the next test.
        ui::SetResponder({});
        const QString text = QStringLiteral("-ERR <a href=\"https://example.org/\">log in here</a> <b>now</b>");
        QList<Qt::TextFormat> formats;
        QStringList shown;
        QTimer watch;
        watch.setInterval(10);
        // Each box call below blocks in an event loop of its own. The timer fires inside that
        // loop, notes what the box shows and closes it; without it the first call would never
        // return.
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    formats << box->textFormat();
                    shown << box->text();
                    box->done(QMessageBox::No);
                }
        });
        watch.start();
        ui::ErrorBox(nullptr, text);
        ui::Ask(nullptr, QMessageBox::Question, QStringLiteral("Mirelo!"), text, QMessageBox::Yes | QMessageBox::No);
        bool checked = false;
        ui::AskWithCheck(nullptr, QStringLiteral("Mirelo!"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                         QStringLiteral("Do not ask again"), &checked);
        // Three entries mean that each of the three calls opened exactly one box.
        QCOMPARE(formats, (QList<Qt::TextFormat>{Qt::PlainText, Qt::PlainText, Qt::PlainText}));
        QCOMPARE(shown, (QStringList{text, text, text}));
    }

    void firstStartCreatesProfileAndOffersAccount()
    {
        // Neither directory level exists yet, so start-up has to create the whole path.
        const QString fresh = m_tmp->filePath("new/deeper/");
        // Clears the directory that init has set, so that the environment variable decides.
        SetProfileDir(QString());
        qputenv("MIRELO_PROFILE", fresh.toUtf8());
        {
            TMainForm form;
            QCOMPARE(GetProfileDir(), fresh);
            QVERIFY(QDir(fresh).exists());
            QCOMPARE(m_asked, QStringList{"Do you want to create new account?"});
            QVERIFY(!m_visibleWhenAsked); // asked before the window is shown
            QCOMPARE(form.tvwAcc->topLevelItemCount(), 1);
            // The offer was answered with No, so the root has no account below it.
            QCOMPARE(form.tvwAcc->topLevelItem(0)->childCount(), 0);
            form.show();
        }
        // Runs after the form is gone, so its shutdown still saw the variable, and later tests do
        // not.
        qunsetenv("MIRELO_PROFILE");
        QVERIFY(QFile::exists(fresh + "acc.ini"));
        QVERIFY(!QFile::exists(fresh + "acc.backup.ini")); // there was no account file to back up
        QVERIFY(QFile::exists(fresh + "config"));
        QCOMPARE(readFile(fresh + "contacts.list"), QByteArray());
        // The default of -1 tells a missing key from a count stored as 0.
        QCOMPARE(IniFile(fresh + "acc.ini").readInteger("Accounts", "cnt", -1), 0);
    }

    void languageAndHints()
    {
        guitest::writeWorkAccount(m_profile);
        TMainForm form;
        QVERIFY(m_asked.isEmpty()); // accounts exist: no offer
        // english.lng is the default language file
        QCOMPARE(form.actRecieveAll->text(), QStringLiteral("Receive all"));
        QCOMPARE(form.actRecieveAll->toolTip(), QStringLiteral("Receive all"));
        QCOMPARE(form.menuBar()->findChild<QMenu*>("N1")->title(), QStringLiteral("Mail"));
        QCOMPARE(form.menuBar()->findChild<QMenu*>("N5")->title(), QStringLiteral("Help"));
        QCOMPARE(form.actHelp->text(), QStringLiteral("Help"));
        QCOMPARE(form.pcMsg->tabText(2), QStringLiteral("Advanced Headers"));
        QCOMPARE(form.lvwMsg->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(form.findChild<QLabel*>("Label14")->text(), QStringLiteral("Format:"));
        QCOMPARE(sInbox, QStringLiteral("Inbox"));
        QCOMPARE(form.tvwAcc->topLevelItem(0)->text(0), QStringLiteral("Accounts"));
        // The tree has three levels: root, accounts, folders. This is the fourth folder of the
        // first account.
        QCOMPARE(form.tvwAcc->topLevelItem(0)->child(0)->child(3)->text(0), QStringLiteral("Deleted"));
    }

    void hintsFollowALanguageFileWithAccelerators()
    {
        QTemporaryDir program;
        QDir(program.path()).mkpath("Lang");
        // The file covers three cases: a text with an accelerator, an empty value, and keys that
        // are absent, such as the one for Stop, which keep their default text.
        writeFile(program.filePath("Lang/t.lng"), "[MainForm]\r\nExit=E&xit now\r\nAbout=\r\n");
        writeFile(m_profile + "config", "[Options]\r\nLang=t.lng\r\n");
        SetProgramDir(program.path());
        TMainForm form;
        // Set back right after construction and before the checks, because a failing check returns
        // from the function and would leave later tests with this directory.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        QCOMPARE(form.actExit->text(), QStringLiteral("E&xit now"));
        // The tip is made from the same text without the "&", which a tool tip would show as a
        // character.
        QCOMPARE(form.actExit->toolTip(), QStringLiteral("Exit now"));
        QCOMPARE(form.actAbout->text(), QString()); // empty value, not the default
        QCOMPARE(form.actStop->text(), QStringLiteral("Stop"));
        // Missing tray icon file: later start-up steps still ran.
        QVERIFY(!form.TrayIconLoaded);
        QCOMPARE(m_asked.size(), 1);
    }

    void trayFollowsTheOption()
    {
        {
            TMainForm form;
            QVERIFY(form.TrayIcon);
            QVERIFY(form.TrayIconLoaded); // the build ships mirelo_tray.ico
            QCOMPARE(form.windowType(), Qt::Tool); // no taskbar button by default
        }
        // Written only after the first form is destroyed, because its shutdown saves config as
        // well and would replace these values.
        writeFile(m_profile + "config", "[Options]\r\nNeed_Tray=0\r\nNeed_Task=1\r\n");
        TMainForm form;
        QVERIFY(!form.TrayIcon);
        QCOMPARE(form.windowType(), Qt::Window);
    }

    void treeAndSelectedAccount()
    {
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=3\r\n[0]\r\nname=A\r\n[1]\r\nname=B\r\n[2]\r\nname=C\r\n");
        TMainForm form;
        form.show();
        QTreeWidgetItem* root = form.tvwAcc->topLevelItem(0);
        QCOMPARE(root->childCount(), 3);
        QVERIFY(root->isExpanded() && root->child(2)->isExpanded());
        // No row is current yet, and -1 stands for no account.
        QCOMPARE(form.SelectedAccountIndex(), -1);
        QApplication::sendPostedEvents();
        // Called directly so that the checks need not wait for the update that runs when the
        // application is idle.
        form.UpdateActions();
        QVERIFY(!form.actDelBox->isEnabled());
        QVERIFY(form.actNewBox->isEnabled());

        // The root is a row but no account, so the index is -1 here too.
        form.tvwAcc->setCurrentItem(root);
        QCOMPARE(form.SelectedAccountIndex(), -1);
        form.tvwAcc->setCurrentItem(root->child(1));
        QCOMPARE(form.SelectedAccountIndex(), 1);
        // A folder row counts as its account: the Deleted folder of the third account gives index
        // 2.
        form.tvwAcc->setCurrentItem(root->child(2)->child(3));
        QCOMPARE(form.SelectedAccountIndex(), 2);
        form.UpdateActions();
        QVERIFY(form.actDelBox->isEnabled() && form.actGetBoxMail->isEnabled() && form.actNewMsg->isEnabled());
        QVERIFY(!form.actRestore->isEnabled()); // Deleted folder, but no message selected
        QVERIFY(!form.actReply->isEnabled());

        // The root never stays collapsed.
        root->setExpanded(false);
        // Checked with no event processing in between, so the form has to undo the collapse at
        // once.
        QVERIFY(root->isExpanded());
    }

    void windowGeometryRoundTrip()
    {
        // The first form reads these values, the file is checked after its shutdown, and a second
        // form then starts from what was written.
        writeFile(m_profile + "config", "[Pos]\r\nTop=40\r\nLeft=50\r\nWidth=700\r\nHeight=500\r\nAccWidth=210\r\nColWidth3=77\r\n");
        {
            TMainForm form;
            // Left is x and Top is y, so the pair is in the opposite order to the file's lines.
            QCOMPARE(form.pos(), QPoint(50, 40));
            QCOMPARE(form.size(), QSize(700, 500));
            QVERIFY(!form.ToolBar1->isHidden()); // no [Visible] "Toolbar": shown
            form.show();
            // The splitter gets its final sizes when the window is laid out, so the width is read
            // only once the window is exposed.
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(form.splitMain->sizes().value(0), 210);
            form.showMaximized();
            // The window system applies the maximised state through events, hence the wait.
            QTRY_VERIFY(form.isMaximized());
            form.actToolbar->trigger(); // hide the tool bar
            QVERIFY(form.ToolBar1->isHidden());
        }
        const IniFile config(m_profile + "config");
        // Each default here is the opposite of the expected value or differs from it, so a key
        // that was not written fails the check.
        QVERIFY(config.readBool("Pos", "Maxi", false));
        QCOMPARE(config.readInteger("Pos", "Top", 0), 40); // bounds kept as they were
        QCOMPARE(config.readInteger("Pos", "Width", 0), 700);
        QCOMPARE(config.readInteger("Pos", "ColWidth3", 0), 77);
        QVERIFY(!config.readBool("Visible", "Toolbar", true));
        TMainForm again;
        QVERIFY(again.windowState() & Qt::WindowMaximized);
        QVERIFY(again.ToolBar1->isHidden());
        again.setWindowState(Qt::WindowNoState);
        // Leaving the maximised state must give the normal size from the file, not that of the
        // screen.
        QCOMPARE(again.size(), QSize(700, 500)); // last normal bounds
    }

    void optionsAreApplied()
    {
        {
            // This form runs without a config file, so the values checked are the built-in
            // defaults.
            TMainForm form;
            QCOMPARE(form.tvwAcc->palette().color(QPalette::Base), QColor(Qt::white));
            QCOMPARE(form.lvwMsg->font().family(), QStringLiteral("Verdana"));
            QCOMPARE(form.txtMsg->font().pointSize(), 8);
            QVERIFY(!form.QMActive);
            QCOMPARE(form.QMInterval, 120);
            QCOMPARE(form.NewMsgFormat, 0);
        }
        writeFile(m_profile + "config", "[Options]\r\nView_List_Color=255\r\nView_List_Font_Bold=1\r\n"
                                        "View_List_Font_Underline=1\r\nView_Text_Font_Size=12\r\nQM_Active=1\r\n"
                                        "QM_Interval=30\r\nView_NewMsg=2\r\n");
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=2\r\n[0]\r\nname=A\r\nuseqm=1\r\n[1]\r\nname=B\r\n");
        TMainForm form;
        // Red is in the lowest byte of the stored number: 255 is 0x0000FF and gives red 255, green
        // 0, blue 0. Read as 0xRRGGBB it would be blue.
        QCOMPARE(form.lvwMsg->palette().color(QPalette::Base), QColor(255, 0, 0));
        QVERIFY(form.lvwMsg->font().bold() && form.lvwMsg->font().underline());
        QVERIFY(!form.lvwMsg->font().italic());
        QCOMPARE(form.txtMsg->font().pointSize(), 12);
        QVERIFY(form.QMActive);
        QCOMPARE(form.QMInterval, 30);
        QCOMPARE(form.NewMsgFormat, 2);
        // The second account has no useqm key, and that counts as off.
        QVERIFY(form.Mails[0].useqm && !form.Mails[1].useqm);
    }

    // The lines read at start fill the address book; its rows, sorted by name,
    // are what shutdown writes.
    void contactsLoadedAndWritten()
    {
        // Bob stands before Ann on purpose: ContactLines keeps the order of the file, while the
        // file written at shutdown is sorted.
        writeFile(m_profile + "contacts.list", "Bob;bob@y;;;;;;\r\nAnn;ann@x;;;;;;\r\n");
        {
            TMainForm form;
            QCOMPARE(form.ContactLines, QStringList({"Bob;bob@y;;;;;;", "Ann;ann@x;;;;;;"}));
            QVERIFY(AdBookForm);
            Contact cy;
            cy.field(Contact::Name) = "Cy";
            cy.field(Contact::EMail) = "cy@z";
            // Added to the book and not to ContactLines, so Cy in the written file proves that
            // shutdown saves the book. Fields left unset come out as nothing between the
            // semicolons.
            AdBookForm->Book->AddContact(cy);
        }
        QCOMPARE(readFile(m_profile + "contacts.list"), QByteArray("Ann;ann@x;;;;;;\r\nBob;bob@y;;;;;;\r\nCy;cy@z;;;;;;\r\n"));
    }

    void shutdownKeepsAccountsAndBacksUp()
    {
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Work\r\npop3pass=\r\n");
        {
            TMainForm form;
            // Changes the account in memory only; the destructor at the end of the block writes
            // it.
            form.Mails[0].useqm = true;
        }
        // The backup equals the file found at start byte for byte, without useqm, so the previous
        // state can be restored.
        QCOMPARE(readFile(m_profile + "acc.backup.ini"), QByteArray("[Accounts]\r\ncnt=1\r\n[0]\r\nname=Work\r\npop3pass=\r\n"));
        const IniFile acc(m_profile + "acc.ini");
        QCOMPARE(acc.readString("0", "name"), QStringLiteral("Work"));
        QVERIFY(acc.readBool("0", "useqm", false));
    }

    // A profile copied from the original program (windows-1251, CR LF lines), and
    // UTF-8 files with one stray byte: every line reads right and is written back as UTF-8.
    void legacyProfileFiles_data()
    {
        QTest::addColumn<QByteArray>("accIni");
        QTest::addColumn<QByteArray>("contacts");
        QTest::addColumn<QStringList>("contactLines");
        const QByteArray cpName = "\xD0\xEE\xE1\xEE\xF2\xE0"; // "Робота"
        const QByteArray cpIvan = "\xB2\xE2\xE0\xED"; // "Іван"
        QTest::newRow("windows-1251 throughout")
            << "[Accounts]\r\ncnt=1\r\n[0]\r\nname=" + cpName + "\r\n"
            << cpIvan + ";ivan@example.org;;;;;;\r\n\xCE\xEB\xE5\xED\xE0;olena@example.org;;;;;;\r\n"
            << QStringList{"Іван;ivan@example.org;;;;;;", "Олена;olena@example.org;;;;;;"};
        // The 0xFF sits in a comment line and must not make the whole file count as windows-1251,
        // which would garble the UTF-8 name. The contacts mix both encodings, so the choice has to
        // be made line by line.
        QTest::newRow("UTF-8 with one stray byte")
            << QByteArray("; \xFF\r\n[Accounts]\r\ncnt=1\r\n[0]\r\nname=Робота\r\n")
            << cpIvan + ";ivan@example.org;;;;;;\r\nОлена;olena@example.org;;;;;;\r\n"
            << QStringList{"Іван;ivan@example.org;;;;;;", "Олена;olena@example.org;;;;;;"};
    }
    void legacyProfileFiles()
    {
        QFETCH(QByteArray, accIni);
        QFETCH(QByteArray, contacts);
        QFETCH(QStringList, contactLines);
        writeFile(m_profile + "acc.ini", accIni);
        writeFile(m_profile + "contacts.list", contacts);
        {
            TMainForm form;
            // No box means that the account was found and the file was not taken for a damaged
            // one.
            QCOMPARE(m_asked, QStringList());
            QCOMPARE(form.tvwAcc->topLevelItem(0)->child(0)->text(0), QStringLiteral("Робота"));
            QCOMPARE(form.ContactLines, contactLines);
        }
        QVERIFY(readFile(m_profile + "acc.ini").contains("name=Робота\r\n"));
        // The rows are already in name order, so the sorting at shutdown leaves them as they were
        // and the joined lines can be compared directly.
        QCOMPARE(QString::fromUtf8(readFile(m_profile + "contacts.list")), contactLines.join("\r\n") + "\r\n");
    }

    // A damaged account file is copied at start, before anything writes it, and the user is told.
    void brokenAccountFileIsKeptAndSaid()
    {
        // The negative count is the damage; the account section itself is intact.
        const QByteArray broken = "[Accounts]\r\ncnt=-1\r\n[0]\r\nname=Work\r\n";
        writeFile(m_profile + "acc.ini", broken);
        {
            TMainForm form;
            // Looked up while the form is alive, which shows that the copy is made at start and
            // not at shutdown. The end of its name varies, hence the pattern.
            const QStringList copies = QDir(m_profile).entryList({"acc.ini.broken-*"}, QDir::Files);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readFile(m_profile + copies[0]), broken);
            QVERIFY(!m_asked.isEmpty());
            // The message names the copy, so the user can find it.
            QVERIFY2(m_asked[0].contains(copies[0]), qPrintable(m_asked[0]));
        }
        // Shutdown must not add a second copy.
        QCOMPARE(QDir(m_profile).entryList({"acc.ini.broken-*"}, QDir::Files).size(), 1);
        QVERIFY(readFile(m_profile + "acc.backup.ini").contains("name=Work"));
    }

    // An account whose name is no folder name is listed with a warning and has no folders.
    void refusedAccountShowsWithAWarning()
    {
        // Joined to a directory, the second name would climb out of it, so it cannot serve as a
        // folder name.
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=2\r\n[0]\r\nname=Fine\r\n[1]\r\nname=../../x\r\n");
        TMainForm form;
        QCOMPARE(m_asked.size(), 1);
        QVERIFY2(m_asked[0].contains("../../x") && m_asked[0].contains("not used"), qPrintable(m_asked[0]));
        QTreeWidgetItem* root = form.tvwAcc->topLevelItem(0);
        QCOMPARE(root->childCount(), 2);
        // The valid account next to it keeps its four folders, so one refused name does not affect
        // the others.
        QCOMPARE(root->child(0)->childCount(), 4);
        QCOMPARE(root->child(1)->text(0), QStringLiteral("../../x"));
        QCOMPARE(root->child(1)->childCount(), 0);
        QVERIFY(!root->child(1)->toolTip(0).isEmpty());
        form.tvwAcc->setCurrentItem(root->child(1));
        QCOMPARE(form.SelectedAccountIndex(), 1);
        // The index is valid but there is no directory, so code that works on the selected folder
        // has to expect an empty path.
        QVERIFY(form.SelectedFolderDir().isEmpty());
        QVERIFY(!QFileInfo::exists(m_tmp->filePath("x")));
    }

    void aboutWindow_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("license");
        QTest::addColumn<QString>("site");
        QTest::newRow("English, licence beside the program") << "english.lng" << true << "Web site:";
        QTest::newRow("Ukrainian, no licence file") << "ukrainian.lng" << false << QString::fromUtf8("Сайт:");
    }
    void aboutWindow()
    {
        QFETCH(QString, lang);
        QFETCH(bool, license);
        QFETCH(QString, site);
        QTemporaryDir program;
        QDir(program.path()).mkpath("Lang");
        // A directory with just these files lets the row without a licence run while the build's
        // own directory stays untouched.
        QFile::copy(qEnvironmentVariable("MIRELO_BIN_DIR") + "/Lang/" + lang, program.filePath("Lang/" + lang));
        if (license) // the licence the build puts beside the program
            QVERIFY(QFile::copy(qEnvironmentVariable("MIRELO_BIN_DIR") + "/license.txt", program.filePath("license.txt")));
        SetProgramDir(program.path());
        SetLangFile(lang);
        // The strings have to be loaded before the window is constructed, because its labels are
        // read straight afterwards.
        ApplyLanguageStrings();
        TAboutForm about;
        // Restored ahead of the checks, since a failing one leaves the function early.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        QCOMPARE(about.lblVersion->text(), QStringLiteral(MIRELO_SHOWN_VERSION));
        // This system, as it names itself; never the original's platform list.
        QVERIFY(about.lblPlatform->text().contains(QSysInfo::prettyProductName()));
        QVERIFY(!about.lblPlatform->text().contains("Windows"));
        QCOMPARE(about.lblSite->text(), site);
        // One comparison covers both rows: the text must be there with the file and absent without
        // it.
        QCOMPARE(about.txtLicense->toPlainText().contains("Permission is hereby granted"), license);
        QCOMPARE(about.minimumSize(), about.maximumSize()); // a fixed dialog
        // Page 1 holds the information and page 0 the licence. The button names the page it leads
        // to, so its caption changes with every click.
        QCOMPARE(about.nb->currentIndex(), 1);
        QCOMPARE(about.Button2->text(), QStringLiteral("License"));
        about.Button2->click();
        QCOMPARE(about.nb->currentIndex(), 0);
        QCOMPARE(about.Button2->text(), QStringLiteral("Info"));
        about.Button2->click();
        QCOMPARE(about.nb->currentIndex(), 1);
        QCOMPARE(about.Button2->text(), QStringLiteral("License"));
    }

    // The chosen language reaches Qt's own buttons, the list's column captions show whole,
    // and the Message menu has no two entries of one name.
    void languageReachesQtAndFits_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("translated");
        QTest::newRow("English") << "english.lng" << false;
        QTest::newRow("Ukrainian") << "ukrainian.lng" << true;
    }
    void languageReachesQtAndFits()
    {
        QFETCH(QString, lang);
        QFETCH(bool, translated);
        guitest::writeWorkAccount(m_profile);
        writeFile(m_profile + "config", "[Options]\r\nLang=" + lang.toUtf8() + "\r\n");
        TMainForm form;
        // Created after the form, whose start-up loads the chosen language; the buttons take their
        // texts when they are made.
        QMessageBox box(QMessageBox::Question, "t", "t", QMessageBox::Yes | QMessageBox::No);
        // Compared with the row's flag, so English has to keep "&Yes" just as Ukrainian has to
        // replace it.
        QCOMPARE(box.button(QMessageBox::Yes)->text() != QStringLiteral("&Yes"), translated);
        // QPlatformTheme is the context under which Qt looks up the texts of its standard buttons.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel") != QStringLiteral("Cancel"), translated);
        QHeaderView* header = form.lvwMsg->header();
        for (int i = 0; i < header->count(); ++i) {
            const QString caption = form.lvwMsg->model()->headerData(i, Qt::Horizontal).toString();
            // The width must exceed that of the text, as a caption filling its section exactly
            // would leave no room for the margins.
            QVERIFY2(header->sectionSize(i) > header->fontMetrics().horizontalAdvance(caption), qPrintable(caption));
        }
        const QMenu* n47 = form.menuBar()->findChild<QMenu*>("N47");
        QVERIFY(n47->title() != form.actViewMsg->text());
        QVERIFY(!n47->title().isEmpty());
    }

    // A command whose feature is missing stays disabled, with a tip saying so,
    // whatever its own rule would allow.
    void notBuiltCommandsStayDisabled_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("always enabled by its rule") << "actNewBox";
        QTest::newRow("enabled with an account") << "actNewMsg";
    }
    void notBuiltCommandsStayDisabled()
    {
        QFETCH(QString, action);
        guitest::writeWorkAccount(m_profile);
        TMainForm form;
        form.show();
        // Selects an account, without which the rule for actNewMsg would keep it disabled anyway.
        form.tvwAcc->setCurrentItem(form.tvwAcc->topLevelItem(0)->child(0));
        QAction* a = form.findChild<QAction*>(action);
        QVERIFY(a);
        form.UpdateActions();
        // Shows that the rule allows the command here, so the disabled state below can only come
        // from MarkNotBuilt.
        QVERIFY(a->isEnabled());
        MarkNotBuilt(a);
        QVERIFY(!a->isEnabled());
        QTest::qWait(50); // idle: the update rules run
        // By now the rules have had a chance to run when idle and run once more directly; neither
        // may enable the action again.
        form.UpdateActions();
        QVERIFY(!a->isEnabled());
        QCOMPARE(a->toolTip(), sNotBuilt);
        // Marking one action must leave the tips of the others alone.
        QVERIFY(!form.actAbout->toolTip().isEmpty() && form.actAbout->toolTip() != sNotBuilt);
    }

    void htmlViewComesAfterTheWindow()
    {
        guitest::writeWorkAccount(m_profile);
        TMainForm form;
        QVERIFY(!form.wbMsg);
        // Connected before the window is shown, so that no early signal is missed.
        QSignalSpy ready(&form, &TMainForm::htmlViewReady);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.wbMsg);
        // wait() notices only signals that come after it is called, so one that has already
        // arrived is looked for in the count first.
        QVERIFY(ready.count() == 1 || ready.wait(20000));

        // The engine, loaded after start-up, really draws a page.
        QSignalSpy loaded(form.wbMsg->widget(), SIGNAL(loadFinished(bool)));
        // The page is drawn only while its widget is shown, so it has to be the current one in the
        // stack.
        form.bodyStack->setCurrentWidget(form.wbMsg->widget());
        form.wbMsg->setHtml(QStringLiteral("<html><body style='background:#ff0000'></body></html>"));
        QVERIFY(loaded.wait(20000));
        // Drawing can lag behind loadFinished, so the pixel is polled for up to ten seconds until
        // it has the page's #ff0000.
        QTRY_VERIFY_WITH_TIMEOUT(form.wbMsg->widget()->grab().toImage().pixelColor(20, 20) == QColor(255, 0, 0), 10000);
    }
};

// Written out instead of using a Qt Test macro, because PrepareHtmlEngine has to run before the
// application object exists.
int main(int argc, char** argv)
{
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    // The tests open and close many windows in one process, and closing the last visible one must
    // not end the application in between.
    QApplication::setQuitOnLastWindowClosed(false);
    TestMainForm t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_mainform.moc"
