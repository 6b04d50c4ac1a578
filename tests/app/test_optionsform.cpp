// The options dialog on the real main window, offscreen, and the start-up entry.
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "app/Autostart.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "app/TOptionsForm.h"
#include "editor/ColorSwatch.h"
#include "lang/Lang.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// The CRLF ends, key order and spacing matter: options() compares acc.ini byte for byte with a
// copy of this text in which only Work's "useqm=1" has been turned into "useqm=0". Sections are
// named by account number, from 0 to cnt-1.
const QByteArray kAccounts = "[Accounts]\r\ncnt=3\r\n[0]\r\nname=Home\r\nuseqm=1\r\n[1]\r\nname=Work\r\nuseqm=1\r\n"
                             "[2]\r\nname=Club\r\nuseqm=1\r\n";

// Attributes follow family and size in a fixed order and are left out when off, so a bold,
// underlined font gives "Verdana,8,bold,underline". Expected strings in options_data() have to use
// the same order.
QString fontText(const QFont& f)
{
    return QStringLiteral("%1,%2%3%4%5%6")
        .arg(f.family())
        .arg(f.pointSize())
        .arg(f.bold() ? ",bold" : "")
        .arg(f.italic() ? ",italic" : "")
        .arg(f.underline() ? ",underline" : "")
        .arg(f.strikeOut() ? ",strike" : "");
}

// Nothing but the entry's own checker decides whether it is a valid desktop file.
void validateDesktopFile(const QString& path)
{
    // QSKIP returns from this helper only. The calling test is marked as skipped, but its code
    // runs on after the call.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (scripts/setup.sh --tests)");
    QProcess p;
    p.start(validator, {path});
    QVERIFY(p.waitForFinished(30000));
    const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
    // The output is searched as well as the exit code, so a reported error fails the test even
    // when the tool ends with 0. Both output streams are joined because the message may come on
    // either.
    QVERIFY2(p.exitCode() == 0 && !said.contains("error"), said.constData());
}
} // namespace

// Drives the options dialog through TMainForm's own action. A test writes acc.ini and usually
// config, makes the main form, and puts a lambda in ExecOptionsForm that plays the user and
// returns the dialog's result. Triggering actOptions runs that lambda, after which the test looks
// at the files, the form's fields and its widgets. The profile directory, the message box
// responder and the environment variables are shared by the whole run, so whatever a test leaves
// there is met by the tests after it.
class TestOptionsForm : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // File names are appended to this directly, so it has to end in a slash.
    QString m_profile;
    QString m_program;

private Q_SLOTS:
    // Runs once before the tests. The program directory, profile and XDG_CONFIG_HOME all lie under
    // m_tmp, which keeps the user's own settings and autostart directory out of the run.
    void initTestCase()
    {
        // A program directory whose language files differ from "config" in letter case.
        m_program = m_tmp.filePath("bin/");
        QDir().mkpath(m_program + "Lang");
        writeFile(m_program + "Lang/English.lng", "[OptionsForm]\r\n");
        writeFile(m_program + "Lang/Ukrainian.LNG", "[OptionsForm]\r\n");
        // A directory whose name ends like a language file. The "items=" expectation lists only
        // the two real files, so it must not show up in the combo box.
        QDir().mkpath(m_program + "Lang/folder.lng");
        SetProgramDir(m_program);
        m_profile = guitest::useProfile(m_tmp);
        // Answers message boxes with No, so that none waits for a user who is not there.
        ui::SetResponder([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; });
        // The blank in the directory name is deliberate: the autostart entry must also be written
        // and removed under such a path.
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath("xdg config").toUtf8());
    }

    // action: what the user does in the dialog ("cancel", "ok", "taskbar",
    // "uncheck:N", "bold+underline:tree"). expect: "config:KEY=V" ([Options]),
    // "acc:SECTION/KEY=V", "mem:NAME=V", "font:tree|list|text=TEXT", "color:...=N", "lang=ITEM",
    // "items=A|B" (the language list).
    void options_data()
    {
        // An empty config means that no config file exists at all, which is how the defaults are
        // tested.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expect");
        QTest::newRow("no config: white, black 8-point Verdana, Quick Mail off at 120 s, plain text")
            << QByteArray() << "cancel"
            << QStringList{"font:tree=Verdana,8", "font:list=Verdana,8", "font:text=Verdana,8", "color:tree=16777215",
                           "color:text=16777215", "fontcolor:list=0", "mem:QMActive=0", "mem:QMInterval=120",
                           "mem:NewMsgFormat=0", "config:QM_Active=<none>", "items=English.lng|Ukrainian.LNG",
                           "lang=English.lng"};
        // The file takes the new pair while the running form keeps the old one: NeedTray stays 1
        // and NeedTask stays 0 after OK.
        QTest::newRow("task bar choice writes Need_Tray=0, Need_Task=1, nothing else changes now")
            << QByteArray() << "taskbar"
            << QStringList{"config:Need_Tray=0", "config:Need_Task=1", "mem:NeedTray=1", "mem:NeedTask=0"};
        QTest::newRow("unchecking an account writes only its own section")
            << QByteArray() << "uncheck:1"
            << QStringList{"acc:0/useqm=1", "acc:1/useqm=0", "acc:2/useqm=1", "accfile=only section 1"};
        QTest::newRow("OK with nothing changed still resets the last check")
            << QByteArray("[Options]\r\nQM_Active=1\r\nQM_Interval=300\r\nView_NewMsg=2\r\n") << "ok"
            << QStringList{"mem:QMActive=1", "mem:QMInterval=300", "mem:NewMsgFormat=2", "config:QM_Interval=300",
                           "config:View_NewMsg=2", "config:Lang=English.lng", "mem:lastCheckReset=1"};
        QTest::newRow("a language file in other letter case is still selected")
            << QByteArray("[Options]\r\nLang=ukrainian.lng\r\n") << "ok"
            << QStringList{"lang=Ukrainian.LNG", "config:Lang=Ukrainian.LNG"};
        QTest::newRow("no matching language file: nothing selected, Lang kept")
            << QByteArray("[Options]\r\nLang=klingon.lng\r\n") << "ok"
            << QStringList{"lang=<none>", "config:Lang=klingon.lng"};
        // The colours in the config have red in the low byte: 255 is pure red and 65280 (255 *
        // 256) pure green. They must survive a change that touches only the font.
        QTest::newRow("bold and underline written and read back, applied at once")
            << QByteArray("[Options]\r\nView_List_Color=255\r\nView_List_Font_Color=65280\r\n") << "bold+underline:list"
            << QStringList{"config:View_List_Font_Bold=1", "config:View_List_Font_Underline=1",
                           "config:View_List_Font_Italic=0", "config:View_List_Font_Strike=0", "config:View_List_Color=255",
                           "config:View_List_Font_Color=65280", "config:View_Tree_Font_Bold=0",
                           "font:list=Verdana,8,bold,underline", "font:tree=Verdana,8", "color:list=255"};
        // Verdana is not installed here: the dialog shows the family it stands in
        // with; OK on it changes nothing the user did not change.
        QTest::newRow("font dialog OK on an untouched font keeps its family")
            << QByteArray() << "font-ok:list"
            << QStringList{"config:View_List_Font_Name=Verdana", "font:list=Verdana,8", "config:View_Tree_Font_Name=Verdana"};
        // #102030 has red 16, green 32 and blue 48, so the number is 16 + 32 * 256 + 48 * 65536 =
        // 3153936.
        QTest::newRow("colours written as BGR numbers")
            << QByteArray() << "color:text=#102030"
            << QStringList{"config:View_Text_Color=3153936", "color:text=3153936", "config:View_Tree_Color=16777215"};
    }
    void options()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, action);
        QFETCH(QStringList, expect);
        // The profile is shared by all rows, so the config of the row before must go. Both files
        // are in place before the main form is made.
        QFile::remove(m_profile + "config");
        if (!config.isEmpty())
            writeFile(m_profile + "config", config);
        writeFile(m_profile + "acc.ini", kAccounts);
        auto main = std::make_unique<TMainForm>();
        // A day back, so that a reset to the present can be told from a value left alone.
        main->QMLastCheck = QDateTime::currentDateTime().addDays(-1);
        QString shownLang = "<none>";
        QStringList shownItems;
        // Stands in for running the dialog: the controls are worked directly and the returned int
        // is taken as the dialog's result. Each return is cast to int because the lambda's return
        // type is deduced and must be the same everywhere.
        main->ExecOptionsForm = [&](TOptionsForm& f) {
            shownLang = f.cboLang->currentIndex() < 0 ? QStringLiteral("<none>") : f.cboLang->currentText();
            for (int i = 0; i < f.cboLang->count(); ++i)
                shownItems << f.cboLang->itemText(i);
            if (action == u"cancel")
                return int(QDialog::Rejected);
            if (action == u"taskbar")
                f.setRgMainIndex(1);
            // The number after "uncheck:" is the row in the list, so "uncheck:1" clears the
            // account Work.
            if (action.startsWith(u"uncheck:"))
                f.lstAva->item(action.mid(8).toInt())->setCheckState(Qt::Unchecked);
            if (action == u"bold+underline:list") {
                f.ChooseFont = [](QFont& font) {
                    font.setBold(true);
                    font.setUnderline(true);
                    return true;
                };
                f.btnList->click();
            }
            if (action == u"font-ok:list") {
                // The click blocks in the font dialog's own event loop, so the timer has to be
                // running before it. It fires every 20 ms until the dialog is the active modal
                // widget and can be accepted.
                f.ChooseFont = nullptr; // the real dialog, accepted as it opens
                QTimer accept;
                connect(&accept, &QTimer::timeout, [] {
                    if (auto* d = qobject_cast<QFontDialog*>(QApplication::activeModalWidget()))
                        d->accept();
                });
                accept.start(20);
                f.btnList->click();
            }
            if (action.startsWith(u"color:text=")) {
                const QColor chosen(action.mid(11));
                // Replaces the colour dialog; returning true means a colour was picked. The mouse
                // click below calls it.
                f.sMsg->ChooseColor = [&](QColor& c) {
                    c = chosen;
                    return true;
                };
                QTest::mouseClick(f.sMsg, Qt::LeftButton);
            }
            // "ok" matches no branch above and gets here with the controls untouched.
            return int(QDialog::Accepted);
        };
        // One second of slack for the comparison with QMLastCheck.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        main->actOptions->trigger();

        const IniFile written(m_profile + "config");
        const IniFile accounts(m_profile + "acc.ini");
        // Any name other than "tree" and "list" gives the message text widget, so a misspelt name
        // in an expectation would silently test that one.
        auto widgetOf = [&](const QString& name) -> QWidget* {
            return name == u"tree" ? static_cast<QWidget*>(main->tvwAcc) : name == u"list" ? static_cast<QWidget*>(main->lvwMsg)
                                                                                         : main->txtMsg;
        };
        // An expectation is split at its first "=": the left side picks what to read, and
        // everything to the right is the wanted text, further "=" signs included.
        for (const QString& e : expect) {
            const QString where = e.section(u'=', 0, 0);
            const QString want = e.section(u'=', 1);
            QString got;
            if (where.startsWith(u"config:")) {
                got = written.valueExists("Options", where.mid(7)) ? written.readString("Options", where.mid(7))
                                                                    : QStringLiteral("<none>");
            } else if (where.startsWith(u"acc:")) {
                // "acc:1/useqm" is read as section "1", key "useqm".
                got = accounts.readString(where.mid(4).section(u'/', 0, 0), where.section(u'/', 1));
            } else if (where == u"accfile") {
                // Compares the whole file, so a rewrite of any other section or a changed line end
                // shows. On a match the wanted text itself is returned, which makes the common
                // check below pass.
                QByteArray expected = kAccounts;
                expected.replace("name=Work\r\nuseqm=1", "name=Work\r\nuseqm=0");
                got = readFile(m_profile + "acc.ini") == expected ? want : QStringLiteral("other bytes");
            } else if (where.startsWith(u"font:")) {
                got = fontText(widgetOf(where.mid(5))->font());
            } else if (where.startsWith(u"color:")) {
                const QColor c = widgetOf(where.mid(6))->palette().color(QPalette::Base);
                // Shifts bind tighter than "|", so this is red + green * 256 + blue * 65536; white
                // gives 16777215.
                got = QString::number(c.red() | c.green() << 8 | c.blue() << 16);
            } else if (where.startsWith(u"fontcolor:")) {
                const QColor c = widgetOf(where.mid(10))->palette().color(QPalette::Text);
                got = QString::number(c.red() | c.green() << 8 | c.blue() << 16);
            } else if (where == u"lang") {
                got = shownLang;
            } else if (where == u"items") {
                got = shownItems.join(u'|');
            } else if (where == u"mem:QMActive") {
                got = QString::number(main->QMActive);
            } else if (where == u"mem:QMInterval") {
                got = QString::number(main->QMInterval);
            } else if (where == u"mem:NewMsgFormat") {
                got = QString::number(main->NewMsgFormat);
            } else if (where == u"mem:NeedTray") {
                got = QString::number(main->NeedTray);
            } else if (where == u"mem:NeedTask") {
                got = QString::number(main->NeedTask);
            } else if (where == u"mem:lastCheckReset") {
                got = QString::number(main->QMLastCheck >= before);
            } else {
                // A misspelt keyword fails the row instead of going unchecked.
                QFAIL(qPrintable("unknown expectation " + e));
            }
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: got \"%2\"").arg(e, got)));
        }
        // Checked for every row: accepting the dialog resets the last check even if nothing was
        // changed, and cancelling leaves it alone.
        if (action != u"cancel")
            QVERIFY(main->QMLastCheck >= before);
        else
            QVERIFY(main->QMLastCheck < before);
        // Destroyed here because its hook refers to locals declared after it, which would
        // otherwise go first.
        main.reset();
    }

    // The two buttons act at once, whatever closes the dialog.
    void startWithTheDesktop()
    {
        writeFile(m_profile + "acc.ini", kAccounts);
        TMainForm main;
        const QString entry = AutostartEntryPath();
        QVERIFY(entry.startsWith(m_tmp.filePath("xdg config/autostart/")));
        QFile::remove(entry);
        main.ExecOptionsForm = [&](TOptionsForm& f) {
            f.Button5->click();
            // QVERIFY leaves by a plain "return;", which does not fit a lambda returning int,
            // hence the inner lambdas. A failure inside is recorded, but the outer lambda goes on.
            [&] {
                QVERIFY(QFile::exists(entry));
                validateDesktopFile(entry);
            }();
            const QString text = QString::fromUtf8(readFile(entry));
            [&] {
                QVERIFY2(text.contains("--profile"), qPrintable(text));
                QVERIFY(text.contains(QDir::cleanPath(m_profile)));
            }();
            f.Button6->click();
            [&] { QVERIFY(!QFile::exists(entry)); }();
            // The entry is made again before the dialog is rejected, so the check after the
            // trigger proves that cancelling does not undo the button.
            f.Button5->click();
            return int(QDialog::Rejected);
        };
        main.actOptions->trigger();
        QVERIFY(QFile::exists(entry));
        QVERIFY(RemoveAutostartEntry());
        QVERIFY(!QFile::exists(entry));
        QVERIFY(RemoveAutostartEntry()); // nothing there is no failure
    }

    // Paths with blanks, quotes, "%", "$" and backslashes still make a valid
    // entry whose Exec line quotes them.
    void autostartEntryQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("exec");
        // The profile's trailing slash is dropped in the Exec line.
        QTest::newRow("plain") << "/opt/mirelo/mirelo" << "/home/u/Profile/" << "Exec=/opt/mirelo/mirelo --profile /home/u/Profile\n";
        QTest::newRow("blank and percent") << "/opt/my apps/mirelo" << "/home/u/100% mail/"
                                           << "Exec=\"/opt/my apps/mirelo\" --profile \"/home/u/100%% mail\"\n";
        QTest::newRow("quote, dollar, backslash")
            << "/opt/a\"b/mirelo" << "/home/u/$x\\y"
            << "Exec=\"/opt/a\\\\\"b/mirelo\" --profile \"/home/u/\\\\$x\\\\\\\\y\"\n";
    }
    void autostartEntryQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, profile);
        QFETCH(QString, exec);
        const QString text = AutostartEntryText(program, profile);
        QVERIFY2(text.contains(exec), qPrintable(text));
        const QString file = m_tmp.filePath("check.desktop");
        writeFile(file, text.toUtf8());
        validateDesktopFile(file);
    }

    void autostartEntryRefusesControlCharacters()
    {
        // A line break would split the Exec line, so the text comes back empty, and writing fails
        // with an error that names the entry's file.
        QVERIFY(AutostartEntryText("/opt/mirelo", "/home/u/a\nb").isEmpty());
        QString error;
        QVERIFY(!WriteAutostartEntry("/opt/mirelo", "/home/u/a\nb", &error));
        QVERIFY(error.contains("mirelo.desktop"));
    }

    // Without a keyring daemon the choice fails as a whole: said so, passwords stay in acc.ini.
    void keyringChoiceWithoutDaemon()
    {
        // Names a socket that does not exist, so no session bus can be reached. The setting stays
        // for the tests that run later in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_tmp.filePath("no-bus-here")).toUtf8());
        const QByteArray accounts = "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Home\r\npop3pass=\x01\x02\r\n";
        writeFile(m_profile + "acc.ini", accounts);
        writeFile(m_profile + "config", "");
        QStringList boxes;
        guitest::answerBoxes(&boxes, QMessageBox::Ok);
        auto main = std::make_unique<TMainForm>();
        bool shown = false;
        main->ExecOptionsForm = [&](TOptionsForm& f) {
            auto* keyring = f.findChild<QCheckBox*>("chkKeyring");
            [&] {
                QVERIFY(keyring);
                QCOMPARE(keyring->parentWidget(), f.pageMain);
                QVERIFY(!keyring->isChecked());
            }();
            // A failed QVERIFY above does not leave this lambda, so the pointer is tested again
            // before use.
            if (keyring)
                keyring->setChecked(true);
            shown = true;
            return int(QDialog::Accepted);
        };
        main->actOptions->trigger();
        main.reset();
        // The recorder was given the address of the local list, so the responder from
        // initTestCase() is put back before that list goes. The form is destroyed first, so that
        // boxes it shows on its way out are counted too.
        ui::SetResponder([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; });
        QVERIFY(shown);
        QVERIFY2(boxes.size() == 1 && boxes[0].contains("keyring"), qPrintable(boxes.join('\n')));
        QVERIFY(!IniFile(m_profile + "config").readBool("Options", "Keyring", false));
        // Qt treats a null and an empty string as equal, so this demands a password that is not
        // empty.
        QVERIFY(IniFile(m_profile + "acc.ini").readString("0", "pop3pass", "") != QString());
    }

    // "Do not ask again" on the purge question is taken back in the options.
    void purgeQuestionChoice_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("shownChecked");
        QTest::addColumn<bool>("check");
        QTest::newRow("turned off before, asked again") << QByteArray("[Options]\r\nAsk_Purge=0\r\n") << false << true;
        QTest::newRow("asked by default, turned off") << QByteArray() << true << false;
    }
    void purgeQuestionChoice()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, shownChecked);
        QFETCH(bool, check);
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Home\r\n");
        writeFile(m_profile + "config", config);
        auto main = std::make_unique<TMainForm>();
        bool shown = false;
        main->ExecOptionsForm = [&](TOptionsForm& f) {
            auto* box = f.findChild<QCheckBox*>("chkAskPurge");
            // Without the check box, shown stays false and the test fails after the trigger
            // instead of crashing here.
            if (!box)
                return int(QDialog::Rejected);
            shown = box->parentWidget() == f.pageMain && box->isChecked() == shownChecked;
            box->setChecked(check);
            return int(QDialog::Accepted);
        };
        main->actOptions->trigger();
        main.reset();
        QVERIFY(shown);
        // The default is the opposite of the wanted value, so a key that was never written fails
        // the test.
        QCOMPARE(IniFile(m_profile + "config").readBool("Options", "Ask_Purge", !check), check);
    }

    // Needs no main form: it checks that a control added from outside becomes a child of the first
    // page, and that the Quick Mail interval is held to 1 to 32000.
    void extraControlsGoOnTheGeneralPage()
    {
        TOptionsForm form;
        auto* box = new QCheckBox("extra");
        form.AddToMainPage(box);
        QCOMPARE(box->parentWidget(), form.pageMain);
        QCOMPARE(form.PageControl1->currentIndex(), 0);
        QCOMPARE(form.seQMSec->minimum(), 1);
        QCOMPARE(form.seQMSec->maximum(), 32000);
    }
};

// Makes the QApplication that the widgets need and runs the slots in the order they are declared.
QTEST_MAIN(TestOptionsForm)
#include "test_optionsform.moc"
