// The editor window on the real main window, offscreen, driving the real engine.
#include "GuiTestUtil.h"
#include "LoopbackWebServer.h"
#include "TestUtil.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/EditorCore.h"
#include "editor/TEditMsgForm.h"
#include "editor/THTMLBgDialog.h"
#include "editor/THTMLLinkDialog.h"
#include "editor/THTMLFindBar.h"
#include "editor/THTMLTableDialog.h"
#include "editor/THTMLTableSmDialog.h"
#include "editor/ColorSwatch.h"
#include "html/EngineWait.h"
#include "html/HtmlEditor.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "viewer/TPreviewPane.h"
#include "viewer/TViewMsgForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// Gives the slice from "<body" up to, not including, the last "</body>". The opening tag stays in
// the result, so body attributes count in searches too. "<html><body>x</body></html>" gives
// "<body>x". If either mark is not found, the whole source comes back rather than an empty string.
QString bodyOf(const QString& source)
{
    const qsizetype start = source.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    const qsizetype end = source.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    return start < 0 || end < 0 ? source : source.mid(start, end - start);
}
} // namespace

// The cases share one main window and one profile, set up in initTestCase(). Each case opens its
// own editor through open() or openWith(), drives it by actions, keys and replaced callbacks
// (AskText, ExecDialog, ChooseOpenFile), and reads the result back from the page source. cleanup()
// closes the editors after each case, so a case can leave its window open.
class TestEditor : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Used as a plain prefix, as in m_profile + "config", so it has to end with a separator.
    QString m_profile;
    // Collects the texts of message boxes, through the pointer given to answerBoxes(). Most cases
    // that look at it expect it to be empty, so an unexpected box fails them with its text.
    QStringList m_boxes;
    // Parent of the editor windows. It lives until the test object is destroyed, which main()
    // places before the end of the application.
    std::unique_ptr<TMainForm> m_form;

    // Opens a new message the way a user does, by the main window's action, and returns its window
    // or null. The replaced AskText answers false, which stands for a cancelled prompt, so no
    // modal question can stop the run. A case that needs an answer sets its own AskText
    // afterwards.
    TEditMsgForm* open()
    {
        // Selects the first child of the first account. The tree needs to have both, as neither
        // pointer is checked here. The selection and UpdateActions() come before the trigger
        // because a disabled QAction ignores trigger().
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0));
        m_form->UpdateActions();
        {
            // These cases work on the HTML page: new messages open in HTML.
            IniFile config(m_profile + "config");
            // Written at each call and not once, because geometryMaximisedRule() replaces the
            // config file and later removes it. The value is put in the file before the action
            // opens the window.
            config.writeInteger("Options", "View_NewMsg", 1);
            config.updateFile();
        }
        // The action is triggered inside the lambda, so the helper can watch the main window's
        // children around the call. The result is tested for null before use.
        TEditMsgForm* e = guitest::openedChild<TEditMsgForm>(*m_form, [this] { m_form->actNewMsg->trigger(); });
        if (e)
            e->AskText = [](const QString&, const QString&, QString&) { return false; };
        return e;
    }

    // Loads markup into an editor and gives the surface the keyboard.
    TEditMsgForm* openWith(const QString& body)
    {
        // Returns early when there is no window or no HTML surface, so callers test both e and
        // e->wbHTML before going on. The markup is wrapped in html and body tags here; callers
        // pass the inner part.
        TEditMsgForm* e = open();
        if (!e || !e->wbHTML)
            return e;
        e->wbHTML->loadHtml(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));
        // setFocus() takes effect in an active window, so the window is activated first. Without
        // it the keys sent by the cases would not find the focus in the surface.
        QApplication::setActiveWindow(e);
        e->wbHTML->widget()->setFocus();
        return e;
    }

    // Sends one key click to the surface. The click is handed over asynchronously: when this
    // returns, the page may not have acted on it yet, so callers poll for the effect.
    static void key(TEditMsgForm* e, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A web view passes its input to an inner widget, named by focusProxy(). Keys sent to the
        // outer view would miss it; the view itself is the fallback when there is no proxy.
        QWidget* target = e->wbHTML->widget()->focusProxy() ? e->wbHTML->widget()->focusProxy() : e->wbHTML->widget();
        QTest::keyClick(target, k, mods);
    }

    // Puts the caret in the first cell and selects the table as a whole (Escape).
    static bool selectTable(TEditMsgForm* e, bool home = true)
    {
        // Ctrl+Home lands in the first cell when the table is the first thing in the body. With
        // home false the caret stays where it is, which tablePropertiesRoundTrip() uses just after
        // inserting a table.
        if (home)
            key(e, Qt::Key_Home, Qt::ControlModifier);
        key(e, Qt::Key_Escape);
        // Escape reaches the page some time after the key click, so the selection is asked for
        // every 50 ms for up to 10 seconds. The tag is read once more at the end, and false means
        // the table was not selected in time.
        QDeadlineTimer deadline(10000);
        while (e->wbHTML->selectedElementTag() != u"TABLE" && !deadline.hasExpired())
            QTest::qWait(50);
        return e->wbHTML->selectedElementTag() == u"TABLE";
    }

    // Asks the surface for its source anew at each call. A QString kept from it is a snapshot,
    // which is how cases compare the page before and after a command.
    static QString body(TEditMsgForm* e) { return bodyOf(e->wbHTML->source()); }

private Q_SLOTS:
    // Qt Test runs this once, before the first case. The program directory, the profile, the
    // account and the box answers are in place before the main window is built, so its constructor
    // already finds them.
    void initTestCase()
    {
        // MIRELO_BIN_DIR has to be set in the environment; an unset variable gives an empty string
        // here.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        m_profile = guitest::useProfile(m_tmp);
        guitest::writeWorkAccount(m_profile);
        // Boxes are answered with OK from here on, so a close question lets the window close
        // instead of blocking the run.
        guitest::answerBoxes(&m_boxes, QMessageBox::Ok);
        ResetMessageStrings();
        m_form = std::make_unique<TMainForm>();
        m_form->show();
    }

    // Qt Test runs this after each case and after each data row, also when one has failed, so a
    // half-finished case does not hand its windows to the next.
    void cleanup()
    {
        for (TEditMsgForm* e : m_form->findChildren<TEditMsgForm*>()) {
            // Set before close(), unlike in geometryMaximisedRule(), which closes its windows
            // without it and then reads the PosMsg values that closing wrote.
            e->KeepGeometry = true;
            e->close();
        }
        // Deletions asked for by deleteLater() wait for an event loop. They are sent at once here,
        // and the check below then waits until no editor is left under the main window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(m_form->findChildren<TEditMsgForm*>().isEmpty());
        // Comes after the closing, because closing a changed message can itself add a question to
        // the list.
        m_boxes.clear();
        // No timer, posted call or close asked the engine while a wait for it ran:
        // such a wait could only end by its timeout.
        QCOMPARE(RefusedEngineWaits(), 0);
    }

    // Three traces would give a violation away: the page title, a text added to the document, and
    // a connection to the local server. The remote addresses point at that server, so a fetch
    // would be counted without leaving the machine.
    void pageScriptAndRemoteContentNeverRun()
    {
        testutil::LoopbackWebServer listener;
        TEditMsgForm* e = open();
        QVERIFY(e && e->wbHTML);
        const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(listener.port());
        // arg() fills each of the three %1 places with the server's address. The script joins
        // 'SCRIPT' and '-RAN' at run time, so the joined word cannot be found in the source unless
        // the script ran.
        QVERIFY(e->wbHTML->loadHtml(
            QStringLiteral("<html><head><title>Original</title><link rel=\"stylesheet\" href=\"%1s.css\"></head><body>"
                           "<img src=\"%1a.png\" onerror=\"document.title='onerror ran'\">"
                           "<img src=\"%1b.png\">"
                           "<script>document.title = 'script ran'; document.body.appendChild(document.createTextNode('SCRIPT' + '-RAN'));</script>"
                           "<p>MARK</p></body></html>")
                .arg(remote)));
        // The load ends after the page's pictures and style sheets were asked for
        // and its script would have run: nothing is left to wait for.
        const QString source = e->wbHTML->source();
        // The mark shows that the page did load. Without it the negative checks below would also
        // pass on an empty document.
        QVERIFY(source.contains("MARK"));
        QVERIFY(!source.contains("SCRIPT-RAN"));
        // Both the onerror handler and the script would overwrite the title, so the old one still
        // standing covers the two at once.
        QCOMPARE(e->wbHTML->widget()->property("title").toString(), QStringLiteral("Original"));
        QCOMPARE(listener.connections, 0);
        // The document is in design mode and our own calls work on it.
        QVERIFY(e->wbHTML->execCommand("selectall"));
        // Reading the selection back shows that the command had an effect and did not just return
        // true. The connection count is then taken again, as these calls must not cause a fetch
        // either.
        QVERIFY(e->wbHTML->selectionText().contains("MARK"));
        QCOMPARE(listener.connections, 0);
    }

    // Fixes the starting state of a new message: first account, HTML page and format, the order of
    // the header rows, and tooltips that repeat the caption without its & mnemonic.
    void actNewMsgOpensAnEmptyEditor()
    {
        TEditMsgForm* e = open();
        QVERIFY(e);
        QCOMPARE(e->AccountIndex, 0);
        QVERIFY(e->windowTitle().contains("Work"));
        // Page 1 is the HTML surface and page 0 the text box. Format tags count differently: 0 is
        // text, 1 is HTML, 2 is text and HTML.
        QCOMPARE(e->ShownPage(), 1);
        QCOMPARE(e->FormatTag(), 1);
        QCOMPARE(e->HeaderKeys(), QStringList({seSubject, seTo, seCC, seBCC, seFrom, seReply, seOrg}));
        QVERIFY(e->actSendNow->isEnabled());
        QCOMPARE(e->actSendNow->toolTip(), e->actSendNow->text().remove('&'));
        // Three is the size of text without a font size in HTML; sizeBoxFollowsTheCaret() relies
        // on the same value.
        QCOMPARE(e->cboSize->value(), 3);
        QCOMPARE(e->actBold->toolTip(), e->actBold->text().remove('&'));
    }

    // A row starts in one format and switches to another. Tags 1 and 2 both show page 1, so
    // switching between them must leave the page as it is, while a switch from or to tag 0
    // converts the content.
    void formatSwitch_data()
    {
        QTest::addColumn<int>("startTag"); // the format first switched to
        QTest::addColumn<QString>("text");  // typed into the text box (text start) or the page body
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expect"); // in the text box (page 0) or the page body (page 1)
        // Has two uses. In a row starting as text it tells whether the text box still holds its
        // text after the switch. In a row starting as HTML, true makes formatSwitch() put "old"
        // into the text box first.
        QTest::addColumn<bool>("textKept");
        QTest::newRow("HTML to text keeps only the text") << 1 << "<b>bold</b> and <a href=\"x\">link</a><table><tr><td>cell</td></tr></table>" << 0 << 0 << "bold and link\ncell" << true;
        // Markup characters in typed text are escaped and each line ends in a break, so <B> shows
        // as three characters and not as bold. The text box is emptied here, while the next row,
        // going to text and HTML, keeps it.
        QTest::newRow("text with <B> to HTML shows it as typed") << 0 << "one <B>two</B> & <x\nthree" << 1 << 1
                                                                << "one &lt;B&gt;two&lt;/B&gt; &amp; &lt;x<br>three<br>" << false;
        QTest::newRow("text to text and HTML keeps the text") << 0 << "plain" << 2 << 1 << "plain<br>" << true;
        QTest::newRow("HTML to text and HTML moves the mark only") << 1 << "<i>kept</i>" << 2 << 1 << "<i>kept</i>" << false;
        QTest::newRow("text and HTML to HTML moves the mark only") << 2 << "<i>kept</i>" << 1 << 1 << "<i>kept</i>" << false;
    }

    // Puts the window in the start format, fills the visible side, switches, and then checks the
    // menu mark, the tag, the page and the content.
    void formatSwitch()
    {
        QFETCH(int, startTag);
        QFETCH(QString, text);
        QFETCH(int, tag);
        QFETCH(int, page);
        QFETCH(QString, expect);
        QFETCH(bool, textKept);
        TEditMsgForm* e = open();
        QVERIFY(e && e->wbHTML);
        // Indexed by format tag, so the order matters. The same slot serves the three actions and
        // is told which one by its argument.
        QAction* actions[] = {e->actFormatText, e->actFormatHTML, e->actFormatTxtHTML};
        if (startTag == 0) {
            e->actFormatTextExecute(e->actFormatText);
            e->txtPlain->setPlainText(text);
        } else {
            e->actFormatTextExecute(actions[startTag]);
            e->wbHTML->loadHtml("<html><body>" + text + "</body></html>");
            // Stale text in the box. The comparison with the expected text further down then fails
            // unless the switch replaced it with the page's text.
            if (textKept)
                e->txtPlain->setPlainText("old");
        }
        e->actFormatTextExecute(actions[tag]);
        QVERIFY(actions[tag]->isChecked());
        QCOMPARE(e->FormatTag(), tag);
        QCOMPARE(e->ShownPage(), page);
        if (page == 0) {
            // Trimmed, because line ends around the converted text are not part of what is tested.
            QCOMPARE(e->txtPlain->toPlainText().trimmed(), expect);
        } else {
            QVERIFY2(body(e).contains(expect, Qt::CaseInsensitive), qPrintable(body(e)));
            // The text box is looked at here for rows that began as text. The other rows that end
            // on page 1 never filled it.
            if (startTag == 0)
                QCOMPARE(e->txtPlain->toPlainText().isEmpty(), !textKept);
        }
    }

    // The numbers in the action names run against the header values: in these rows they add up to
    // six, so actPri5 gives "X-Priority: 1" and actPri1 gives "X-Priority: 5". With no action
    // chosen the header says 3.
    void priorityGivesXPriority_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("never chosen") << QString() << QByteArray("X-Priority: 3");
        QTest::newRow("Неважливе") << "actPri1" << QByteArray("X-Priority: 5");
        QTest::newRow("Дуже важливе!") << "actPri5" << QByteArray("X-Priority: 1");
        QTest::newRow("Важливе") << "actPri4" << QByteArray("X-Priority: 2");
    }

    void priorityGivesXPriority()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, header);
        TEditMsgForm* e = open();
        if (!action.isEmpty())
            e->findChild<QAction*>(action)->trigger();
        // The header is read from the window's own TmpMsg, so choosing the action must already
        // have written it; nothing is sent or saved here.
        QVERIFY2(e->TmpMsg.headersBytes().contains(header), e->TmpMsg.headersBytes().constData());
        // Takes the last digit of the expected header, '5' - '0' = 5 for "X-Priority: 5". The tag
        // thus follows the header value and not the number in the action's name.
        QCOMPARE(e->PriorityTag(), int(header.back() - '0'));
    }

    // A window closed while maximised stores Maxi=1 and leaves the stored normal size and position
    // alone. A window closed in its normal state stores Maxi=0 and its new size. The case goes
    // through both in turn, across two windows.
    void geometryMaximisedRule()
    {
        // Replaces the whole file, so other sections are gone until open() adds its own option
        // again. It has to come before open(), as the window takes its size from here.
        writeFile(m_profile + "config", "[PosMsg]\r\nTop=40\r\nLeft=50\r\nWidth=600\r\nHeight=450\r\n");
        TEditMsgForm* e = open();
        QCOMPARE(e->size(), QSize(600, 450));
        e->showMaximized();
        QTRY_VERIFY(e->isMaximized());
        e->close();
        // Lets the closed window be deleted now, before the file is read and before the second
        // window opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        {
            const IniFile config(m_profile + "config");
            QCOMPARE(config.readString("PosMsg", "Maxi"), QStringLiteral("1"));
            // Still 600, the value written at the start, and not the width of the maximised
            // window.
            QCOMPARE(config.readInteger("PosMsg", "Width", 0), 600);
            QCOMPARE(config.readInteger("PosMsg", "Top", 0), 40);
        }
        e = open();
        QTRY_VERIFY(e->isMaximized());
        e->showNormal();
        // This second window has not had a normal size on screen before, so 600 by 450 can come to
        // it through the config file.
        QTRY_COMPARE(e->size(), QSize(600, 450));
        e->resize(500, 400);
        e->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A new reader, since the one above was bound to its block and had read the file as it was
        // after the first close.
        const IniFile config(m_profile + "config");
        QCOMPARE(config.readString("PosMsg", "Maxi"), QStringLiteral("0"));
        QCOMPARE(config.readInteger("PosMsg", "Width", 0), 500);
        QCOMPARE(config.readInteger("PosMsg", "Height", 0), 400);
        // Takes the stored size away again, so that the cases after this one do not open at 500 by
        // 400.
        QFile::remove(m_profile + "config");
    }

    // Two windows must keep their header values apart, and the global pointers must follow the
    // active window and let go of a closed one.
    void twoEditorsAndActiveEditor()
    {
        TEditMsgForm* a = open();
        TEditMsgForm* b = open();
        QApplication::setActiveWindow(a);
        // Activation arrives through the event loop, so the pointer is polled rather than compared
        // at once.
        QTRY_COMPARE(ActiveEditor.data(), a);
        QApplication::setActiveWindow(b);
        QTRY_COMPARE(ActiveEditor.data(), b);
        a->SetHeaderValue(seTo, "a@example.org");
        QCOMPARE(b->HeaderValue(seTo), QString());
        // Set by hand, so that the pointer names b at the moment b is closed, without a message
        // being sent.
        EditorSending = b;
        b->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The closed window is named nowhere; the one left may have taken the focus meanwhile.
        QVERIFY(ActiveEditor.isNull() || ActiveEditor.data() == a);
        QVERIFY(EditorSending.isNull());
        QCOMPARE(a->HeaderValue(seTo), QStringLiteral("a@example.org"));
    }

    // The close question and the picture filter follow the language file.
    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("langFile");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("filter");
        QTest::newRow("English") << "english.lng"
                                 << "The message has changes that were not sent or saved. Close it and lose them?"
                                 << "Pictures (*.png *.jpg *.jpeg *.gif *.bmp);;All files (*)";
        QTest::newRow("Ukrainian") << "ukrainian.lng"
                                   << QString::fromUtf8("Лист має зміни, які не відправлено і не збережено. Закрити його і втратити їх?")
                                   << QString::fromUtf8("Зображення (*.png *.jpg *.jpeg *.gif *.bmp);;Всі файли (*)");
    }
    // Triggers the picture command and then closes a changed message, catching the two texts on
    // the way. The language is applied before the window is opened.
    void textsFollowTheLanguage()
    {
        QFETCH(QString, langFile);
        QFETCH(QString, question);
        QFETCH(QString, filter);
        SetLangFile(langFile);
        ApplyLanguageStrings();
        TEditMsgForm* e = openWith("<p>word</p>");
        QVERIFY(e && e->wbHTML);
        QString seen;
        // Notes the filter and returns an empty name, which stands for a cancelled file choice, so
        // no picture goes into the page.
        e->ChooseOpenFile = [&seen](const QString&, const QString& f) {
            seen = f;
            return QString();
        };
        e->actInsertImage->trigger();
        // A changed subject makes the message differ from what was saved, which is what brings up
        // the question at close.
        e->SetHeaderValue(seSubject, "changed");
        QPointer<TEditMsgForm> window(e);
        e->KeepGeometry = true;
        e->close();
        // The language is put back before the comparisons: a failing QCOMPARE returns from the
        // function at once and would leave the later cases with this row's language.
        SetLangFile(QStringLiteral("english.lng"));
        ResetMessageStrings();
        QCOMPARE(seen, filter);
        // Compares the entire list, so a second box, or none, fails as well as a wrong text.
        QCOMPARE(m_boxes, QStringList{question});
        m_boxes.clear();
    }

    // A window deleted outright while its surface waits for the engine: the
    // surface's call ends without touching what went with the window.
    void surfaceGoneDuringAWait()
    {
        TEditMsgForm* e = openWith("<p>word</p>");
        QVERIFY(e && e->wbHTML);
        // Copied out first, as e is deleted during the call. After the call neither e nor surface
        // is touched; the QPointer tells whether the window is gone.
        HtmlEditor* surface = e->wbHTML;
        QPointer<TEditMsgForm> window(e);
        // A zero timer fires when an event loop next runs. The first loop to run here is the one
        // inside execCommand(), which puts the deletion in the middle of its wait.
        QTimer::singleShot(0, this, [e] { delete e; });
        // False is the required answer for a call whose surface went away. If the call had not
        // waited, the window would still exist and the next check would fail.
        QVERIFY(!surface->execCommand("selectall"));
        QVERIFY(!window);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
    }

    // The names are added as b, a, c, so a list in order of adding would differ from the sorted
    // one. Deleting must then need the keyboard focus in the list, and not just a current item.
    void attachmentsSortedAndDeletedWithFocusOnly()
    {
        TEditMsgForm* e = open();
        const QString dir = m_tmp.filePath("att/");
        QDir().mkpath(dir);
        for (const char* name : {"b.txt", "a.pdf", "c.png"}) {
            writeFile(dir + name, "x");
            // The callback is set anew for each name and holds copies of the directory and name,
            // so it stays valid after the loop step.
            e->ChooseOpenFile = [dir, name](const QString&, const QString&) { return dir + name; };
            e->actAddAttach->trigger();
        }
        QCOMPARE(e->lvwAttach->topLevelItem(0)->text(0), QStringLiteral("a.pdf"));
        QCOMPARE(e->AttachmentPaths(), QStringList({dir + "a.pdf", dir + "b.txt", dir + "c.png"}));
        QVERIFY(!e->lvwAttach->topLevelItem(0)->icon(0).isNull());
        // Item 1 is b.txt after sorting. It remains current through both attempts, so the focus is
        // the difference between them.
        e->lvwAttach->setCurrentItem(e->lvwAttach->topLevelItem(1));
        e->txtPlain->setFocus();
        e->actDelAttach->trigger(); // the list has no focus: nothing
        QCOMPARE(e->lvwAttach->topLevelItemCount(), 3);
        // The list can get the focus once its window is active, and the Delete key is sent after
        // that focus has arrived.
        QApplication::setActiveWindow(e);
        e->lvwAttach->setFocus();
        QTRY_VERIFY(e->lvwAttach->hasFocus());
        QTest::keyClick(e->lvwAttach, Qt::Key_Delete);
        QCOMPARE(e->AttachmentPaths(), QStringList({dir + "a.pdf", dir + "c.png"}));
    }

    // The dialog is accepted untouched, so the markup shows its default values: two rows of two
    // cells, border 1, cell width 70.
    void newTableDefaults()
    {
        TEditMsgForm* e = openWith("<p>x</p>");
        QVERIFY(e && e->wbHTML);
        e->ExecDialog = [](QDialog&) { return int(QDialog::Accepted); };
        e->actInsertTable->trigger();
        const QString b = body(e);
        QVERIFY2(b.contains("<table id=\"\" cellpadding=\"0\" cellspacing=\"0\" border=\"1\" bordercolor=\"000000\">"), qPrintable(b));
        QCOMPARE(b.count("<tr>"), 2);
        // Each of the four cells holds a line break, which gives an empty cell its height.
        QCOMPARE(b.count("<td valign=\"Top\" width=\"70\"><br></td>"), 4);
        // Cancelled: nothing changes.
        e->ExecDialog = [](QDialog&) { return int(QDialog::Rejected); };
        e->actInsertTable->trigger();
        QCOMPARE(body(e), b);
    }

    // Inserts a table 80 percent wide, reopens it in the properties dialog, and checks that the
    // values come back from the markup before changing one of them.
    void tablePropertiesRoundTrip()
    {
        TEditMsgForm* e = openWith("<p>x</p>");
        QVERIFY(e && e->wbHTML);
        e->ExecDialog = [](QDialog& d) {
            // A cast to a reference throws when the dialog is of another class, so this also
            // checks that the action opened the right one.
            auto& t = dynamic_cast<THTMLTableDialog&>(d);
            t.setWidthKind(TableWidth::Percent);
            t.se5->setValue(80);
            return int(QDialog::Accepted);
        };
        e->actInsertTable->trigger();
        QVERIFY(body(e).contains("width=\"80%\""));
        QVERIFY(selectTable(e, false)); // Escape with the caret right after the new table
        bool seen = false;
        // Set anew before the second command, because properties are shown by a different dialog
        // class than insertion. What the dialog showed on opening is kept in seen, as the checks
        // belong outside the callback.
        e->ExecDialog = [&seen](QDialog& d) {
            auto& t = dynamic_cast<THTMLTableSmDialog&>(d);
            seen = t.widthKind() == TableWidth::Percent && t.se5->value() == 80 && t.seBorder->value() == 1
                   && t.sBorderColor->colorNumber() == 0;
            t.setWidthKind(TableWidth::Auto); // keeps the width
            t.seBorder->setValue(3);
            return int(QDialog::Accepted);
        };
        e->actTableProps->trigger();
        QVERIFY(seen);
        const QString b = body(e);
        QVERIFY2(b.contains("width=\"80%\"") && b.contains("border=\"3\""), qPrintable(b));
    }

    // The table starts with 3 by 3 cells, so removing a row or column leaves 9 - 3 = 6 and adding
    // one gives 9 + 3 = 12. Cell texts name row and column, so R1B missing while R1A stays points
    // at the column.
    void tableRows_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer"); // empty: cancelled
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("cells");
        QTest::newRow("delete row 1 of 3") << "actTableDelString" << "1" << QStringList{"R2A", "R3A"} << QStringList{"R1A"} << 9 - 3;
        QTest::newRow("delete row cancelled") << "actTableDelString" << QString() << QStringList{"R1A", "R2A", "R3A"} << QStringList{} << 9;
        QTest::newRow("delete column 2") << "actTableDelCols" << "2" << QStringList{"R1A", "R3C"} << QStringList{"R1B", "R2B", "R3B"} << 6;
        QTest::newRow("delete column cancelled") << "actTableDelCols" << QString() << QStringList{"R1B"} << QStringList{} << 9;
        // The answer is empty here, which makes the prompt callback return false, and yet a row
        // must appear: adding does not depend on an answer.
        QTest::newRow("add row to a 3-cell table") << "actTableAddString" << QString() << QStringList{"R3C"} << QStringList{} << 12;
        QTest::newRow("add column to a 3-row table") << "actTableAddCols" << QString() << QStringList{"R3C"} << QStringList{} << 12;
    }

    // Runs one table command on the selected table, looked up by its object name, and checks the
    // remaining texts and the cell count.
    void tableRows()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(int, cells);
        TEditMsgForm* e = openWith("<table border=\"1\"><tbody>"
                                   "<tr><td>R1A</td><td>R1B</td><td>R1C</td></tr>"
                                   "<tr><td>R2A</td><td>R2B</td><td>R2C</td></tr>"
                                   "<tr><td>R3A</td><td>R3B</td><td>R3C</td></tr></tbody></table>");
        QVERIFY(e && e->wbHTML);
        QVERIFY(selectTable(e)); // Escape in the first cell
        QString prompt;
        // Keeps the prompt and answers for the user; an empty answer counts as Cancel. For
        // deleting, the prompt must name the range 1-3, taken from the table's three rows or
        // columns.
        e->AskText = [&](const QString&, const QString& p, QString& text) {
            prompt = p;
            text = answer;
            return !answer.isEmpty();
        };
        e->findChild<QAction*>(command)->trigger();
        const QString b = body(e);
        for (const QString& s : present)
            QVERIFY2(b.contains(s), qPrintable(b));
        for (const QString& s : absent)
            QVERIFY2(!b.contains(s), qPrintable(b));
        // Counts opening tags without the closing bracket, so cells with and without a width
        // attribute are counted alike.
        QCOMPARE(int(b.count("<td")), cells);
        // New cells hold a line break: an empty one is a bar with no room to click into.
        if (command == "actTableAddString")
            QVERIFY2(b.contains("R3C</td></tr><tr><td width=\"70\"><br></td><td width=\"70\"><br></td><td width=\"70\"><br></td></tr>"),
                     qPrintable(b));
        else if (command == "actTableAddCols")
            QCOMPARE(b.count("</td><td width=\"70\"><br></td></tr>"), 3);
        else
            QCOMPARE(prompt, QStringLiteral("Номер (1-3)"));
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
    }

    // Covers the captions per language and what reaches the page. An address is written with & as
    // &amp;, and blanks around it are dropped. The last two rows must leave the page as it was.
    void linkDialog_data()
    {
        QTest::addColumn<QString>("langFile"); // empty: none, the English defaults
        QTest::addColumn<QString>("address");  // typed; empty: cleared
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("captions"); // title, OK, cancel
        QTest::addColumn<QString>("expect");       // in the body; empty: the body is unchanged
        QTest::newRow("no language file, OK") << QString() << "http://example.org/a?b=1&c=2" << true
                                              << QStringList{"Insert Link", "OK", "Cancel"}
                                            << "<a href=\"http://example.org/a?b=1&amp;c=2\">word</a>";
        QTest::newRow("English file, OK") << "english.lng" << "  mailto:ann@example.org " << true
                                          << QStringList{"Insert Link", "OK", "Cancel"}
                                          << "<a href=\"mailto:ann@example.org\">word</a>";
        QTest::newRow("Ukrainian file, cancelled") << "ukrainian.lng" << "http://example.org/" << false
                                                   << QStringList{"Гіпер-посилання", "OK", "Відміна"} << QString();
        // Blanks alone count as no address. The row asks to accept, but with OK switched off the
        // callback in linkDialog() has to cancel.
        QTest::newRow("no address: OK is off") << "ukrainian.lng" << "   " << true
                                               << QStringList{"Гіпер-посилання", "OK", "Відміна"} << QString();
    }

    void linkDialog()
    {
        QFETCH(QString, langFile);
        QFETCH(QString, address);
        QFETCH(bool, accept);
        QFETCH(QStringList, captions);
        QFETCH(QString, expect);
        SetLangFile(langFile);
        TEditMsgForm* e = openWith("<p>word rest</p>");
        QVERIFY(e && e->wbHTML);
        // Ctrl+Home and then Ctrl+Shift+Right select the first word. Both keys are asynchronous,
        // so the selection is awaited before the page is copied to before and the dialog is
        // opened.
        key(e, Qt::Key_Home, Qt::ControlModifier);
        key(e, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(e->wbHTML->selectionText().trimmed(), QStringLiteral("word"), 10000);
        const QString before = body(e);
        QStringList seen;
        bool okEnabled = false;
        bool startsWithScheme = false;
        // Stands in for the user: reads the captions, replaces the address by typing, and presses
        // OK if it can be pressed.
        e->ExecDialog = [&](QDialog& d) {
            auto& link = dynamic_cast<THTMLLinkDialog&>(d);
            const QList<QPushButton*> buttons = link.findChildren<QPushButton*>();
            // Looks a caption up by object name. An unknown name gives an empty string, which then
            // fails the comparison of captions.
            auto button = [&](const char* name) {
                for (QPushButton* b : buttons)
                    if (b->objectName() == QLatin1String(name))
                        return b->text();
                return QString();
            };
            seen = QStringList{link.windowTitle(), button("Button2"), button("Button1")};
            startsWithScheme = link.edURL->text() == u"http://";
            QTest::keyClick(link.edURL, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(link.edURL, address);
            okEnabled = link.btnOK->isEnabled();
            // Accepting with OK disabled is something a user could not do, so that case returns
            // Rejected.
            return int(accept && okEnabled ? QDialog::Accepted : QDialog::Rejected);
        };
        e->actInsertLink->trigger();
        // Reset before the checks, since the first failing one leaves the function.
        SetLangFile(QString());
        QCOMPARE(seen, captions);
        QVERIFY(startsWithScheme);
        QCOMPARE(okEnabled, !address.trimmed().isEmpty());
        const QString b = body(e);
        if (expect.isEmpty())
            QCOMPARE(b, before);
        else
            QVERIFY2(b.contains(expect), qPrintable(b));
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
    }

    // The window's shortcuts while the surface has the keyboard: each acts once.
    void shortcutsActOnce_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("stub"); // the action's handler is left out: the routing is tested, not the command
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << "actPaste" << false;
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier) << "actCut" << false;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << "actCopy" << false;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << "actSelectAll" << false;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "actUndo" << false;
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier) << "actFind" << false;
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << "actPrint" << false;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << "actSaveAs" << true;
        QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier) << "actSendNow" << true;
        QTest::newRow("Alt+L") << int(Qt::Key_L) << int(Qt::AltModifier) << "actSendLater" << true;
    }

    // Sets up the text and the caret, presses the shortcut in the surface, and measures two
    // things: what happened to the page or clipboard, and how often the window's action fired.
    void shortcutsActOnce()
    {
        QFETCH(int, keyCode);
        QFETCH(int, mods);
        QFETCH(QString, action);
        QFETCH(bool, stub);
        const auto k = Qt::Key(keyCode);
        TEditMsgForm* e = openWith("<p>one two</p>");
        QVERIFY(e && e->wbHTML);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A marker with two uses: pasting must put it into the page once, and copying or cutting
        // must replace it with "two".
        clipboard->setText(QStringLiteral("CLIP"));
        QAction* a = e->findChild<QAction*>(action);
        QVERIFY(a);
        if (stub) {
            // Removes the action's handlers before the counter is connected; in the other order
            // the counter would go too. The action is then enabled, as a disabled one does not
            // answer its shortcut.
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            a->setEnabled(true);
        }
        int counted = 0;
        connect(a, &QAction::triggered, this, [&counted] { ++counted; });
        int dialogs = 0;
        // Counts the dialogs and cancels them, so Ctrl+P gets as far as its dialog and prints
        // nothing.
        e->ExecDialog = [&dialogs](QDialog&) {
            ++dialogs;
            return int(QDialog::Rejected);
        };
        // The caret after "two", or "two" selected. Not before select-all: the key reaches
        // the engine on another channel than the command and may come after it.
        if (k != Qt::Key_A)
            key(e, Qt::Key_End, Qt::ControlModifier);
        // Ctrl+Shift+Left from the end takes in "two". The wait keeps the copy or cut from running
        // ahead of the selection.
        if (k == Qt::Key_X || k == Qt::Key_C) {
            key(e, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE_WITH_TIMEOUT(e->wbHTML->selectionText(), QStringLiteral("two"), 10000);
        }
        if (k == Qt::Key_Z) {
            // Two steps to undo: a word typed, then everything made bold.
            QTest::keyClicks(e->wbHTML->widget()->focusProxy(), QStringLiteral(" three"));
            // Each step is awaited before the next, so that typing and bold enter the undo history
            // as two steps and in this order.
            QTRY_VERIFY_WITH_TIMEOUT(body(e).contains("three"), 10000);
            key(e, Qt::Key_A, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(e->wbHTML->selectionText().contains("three"), 10000);
            QVERIFY(e->wbHTML->execCommand("bold"));
            QVERIFY(body(e).contains("<b>", Qt::CaseInsensitive));
        }
        key(e, k, Qt::KeyboardModifiers(mods));
        // A key typed after the command reaches the page after whatever the command's
        // key did there: once it shows, a second paste or cut would show too.
        const auto typeAfter = [e] {
            // The letter q does not occur in the text or the pasted marker, so finding it means
            // this key has arrived. A failed wait is recorded but returns from the lambda alone.
            QTest::keyClick(e->wbHTML->widget()->focusProxy(), Qt::Key_Q);
            QTRY_VERIFY_WITH_TIMEOUT(body(e).contains("q"), 10000);
        };
        switch (k) {
        case Qt::Key_V:
            QTRY_COMPARE_WITH_TIMEOUT(body(e).count("CLIP"), 1, 5000);
            typeAfter();
            QCOMPARE(body(e).count("CLIP"), 1);
            break;
        case Qt::Key_X:
            QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("two"), 5000);
            typeAfter();
            QVERIFY2(!body(e).contains("two") && body(e).contains("one"), qPrintable(body(e)));
            break;
        case Qt::Key_C:
            QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("two"), 5000);
            QVERIFY(body(e).contains("one two"));
            break;
        case Qt::Key_A:
            QTRY_COMPARE_WITH_TIMEOUT(e->wbHTML->selectionText().trimmed(), QStringLiteral("one two"), 5000);
            break;
        case Qt::Key_Z:
            // Once: the bold goes, the typed word stays.
            QTRY_VERIFY_WITH_TIMEOUT(!body(e).contains("<b>", Qt::CaseInsensitive), 5000);
            // Had the undo run twice, the typed word would have gone together with the bold.
            QVERIFY2(body(e).contains("three"), qPrintable(body(e)));
            break;
        case Qt::Key_F:
            QVERIFY(e->findBar->isVisible());
            break;
        case Qt::Key_P:
            QCOMPARE(dialogs, 1);
            break;
        default:
            break;
        }
        // The window's command, or the surface's own editing key: never both, never twice.
        QCOMPARE(counted, k == Qt::Key_F || k == Qt::Key_P || stub ? 1 : counted);
        // For find, print and the stubbed commands the count must be exactly one. For the editing
        // keys zero is fine too, since the surface may handle the key itself; the checks on the
        // page above catch a doubled effect there.
        QVERIFY(counted <= 1);
        if (k != Qt::Key_P)
            QCOMPARE(dialogs, 0);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
    }

    // A picture or a table reached by the mouse or the keyboard is the element
    // selection the picture and table commands act on.
    void elementSelection_data()
    {
        // A data address keeps the picture inside the markup, so it shows without a file or a
        // server. The fixed 60 by 40 size lets the click points below be chosen in advance.
        const QString picture = QStringLiteral(
            "<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\" width=\"60\" height=\"40\">");
        const QString table = QStringLiteral(
            "<table border=\"8\" cellspacing=\"8\"><tbody><tr><td>R1A</td><td>R1B</td></tr></tbody></table><p>after</p>");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QPoint>("click"); // (-1, -1): by keyboard
        QTest::addColumn<QString>("tag");  // the element selected; empty: a text selection
        QTest::newRow("picture clicked") << "<p>" + picture + " text</p>" << QPoint(30, 20) << "IMG";
        QTest::newRow("picture by Shift+Right") << "<p>a" + picture + "b</p>" << QPoint(-1, -1) << "IMG";
        // The frame is 8 wide and the page has no margin, so (3, 3) lies on the frame and not in a
        // cell.
        QTest::newRow("table frame clicked") << table << QPoint(3, 3) << "TABLE";
        QTest::newRow("table by Escape in a cell") << table << QPoint(-1, -1) << "TABLE";
        // The picture is 60 wide, so x = 100 is to its right, on the words.
        QTest::newRow("text clicked") << "<p>" + picture + " text words</p>" << QPoint(100, 30) << QString();
    }

    // Selects by click or keys, checks what kind of selection results, and then runs a command
    // that acts on the selected element.
    void elementSelection()
    {
        QFETCH(QString, markup);
        QFETCH(QPoint, click);
        QFETCH(QString, tag);
        TEditMsgForm* e = open();
        QVERIFY(e && e->wbHTML);
        // The zero margin ties the click points of the data rows to places in the content.
        QVERIFY(e->wbHTML->loadHtml("<html><body style=\"margin:0\">" + markup + "</body></html>"));
        QApplication::setActiveWindow(e);
        e->wbHTML->widget()->setFocus();
        QWidget* surface = e->wbHTML->widget()->focusProxy();
        QVERIFY(surface);
        // A negative x marks the keyboard rows. For the picture, one Right moves past the "a" and
        // Shift+Right then spans just the picture.
        if (click.x() >= 0) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, click);
        } else {
            key(e, Qt::Key_Home, Qt::ControlModifier);
            if (tag == u"IMG") {
                key(e, Qt::Key_Right);
                key(e, Qt::Key_Right, Qt::ShiftModifier);
            } else {
                key(e, Qt::Key_Escape);
            }
        }
        if (tag.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(e->wbHTML->selectionKind(), HtmlEditor::Selection::Text, 10000);
            QTRY_COMPARE(PostedEngineCalls(), 0); // what the click posted comes before the next question
            // Asked a second time after the posted calls are done, so a late reaction to the click
            // cannot turn the text selection into an element selection unnoticed.
            QCOMPARE(e->wbHTML->selectionKind(), HtmlEditor::Selection::Text);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(e->wbHTML->selectedElementTag(), tag, 10000);
        QCOMPARE(e->wbHTML->selectionKind(), HtmlEditor::Selection::Element);
        if (tag == u"IMG") {
            const QString path = m_tmp.filePath("chosen.png");
            writeFile(path, QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII="));
            e->ChooseOpenFile = [path](const QString&, const QString&) { return path; };
            e->actInsertImage->trigger();
            const QString b = body(e);
            QVERIFY2(b.contains(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), qPrintable(b));
            QVERIFY2(!b.contains("data:image/gif"), qPrintable(b));
            // One picture, with the old data gone, means the chosen file replaced the selected
            // picture instead of being added beside it.
            QCOMPARE(b.count("<img"), 1);
        } else {
            e->actTableAddString->trigger();
            const QString b = body(e);
            // The table had one row of two cells, so adding a row gives two rows and two new
            // cells.
            QVERIFY2(b.count("<tr") == 2 && b.count("<td width=\"70\"><br></td>") == 2, qPrintable(b));
        }
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
    }

    // No HTML surface of the program opens the engine's menu (back, reload, page source).
    void noBrowserContextMenu_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::newRow("editor") << "editor";
        QTest::newRow("preview") << "preview";
        QTest::newRow("view window") << "view";
    }

    // Brings one of the three surfaces up with the same words, right-clicks it, and reads the menu
    // that opens.
    void noBrowserContextMenu()
    {
        QFETCH(QString, surface);
        std::unique_ptr<TViewMsgForm> viewWindow;
        QWidget* view = nullptr;
        QWidget* window = nullptr;
        // The preview's document may not exist yet when the case starts, so it gets up to 30
        // seconds to appear.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Preview->wbMsg, 30000);
        const QString page = QStringLiteral("<html><body><p>Some words to click on</p></body></html>");
        if (surface == u"editor") {
            TEditMsgForm* e = openWith("<p>Some words to click on</p>");
            QVERIFY(e && e->wbHTML);
            view = e->wbHTML->widget();
            window = e;
        } else {
            HtmlDocument* doc = nullptr;
            if (surface == u"preview") {
                doc = m_form->Preview->wbMsg;
                window = m_form.get();
            } else {
                viewWindow = std::make_unique<TViewMsgForm>(m_form.get());
                viewWindow->show();
                doc = viewWindow->wbMsg;
                window = viewWindow.get();
            }
            QVERIFY(doc);
            bool loaded = false;
            // The callback refers to the local variable loaded, so it is taken off again once the
            // page is in, before that variable goes out of scope.
            doc->setLoadFinished([&loaded](bool) { loaded = true; });
            doc->setHtml(page);
            QTRY_VERIFY_WITH_TIMEOUT(loaded, 10000);
            doc->setLoadFinished(nullptr);
            view = doc->widget();
        }
        // The class is tested by name, which works without its header.
        QVERIFY(view && view->inherits("QWebEngineView"));
        QApplication::setActiveWindow(window);
        view->setFocus();
        // The right click goes to the inner widget that takes the view's input, as in key().
        QWidget* target = view->focusProxy() ? view->focusProxy() : view;
        // Whatever menu opens is read and closed (a modal one too).
        QStringList shown;
        QList<QAction*> shownActions;
        QTimer watch;
        // A menu run modally keeps the mouse click from returning, but timers still fire in its
        // loop. The timer therefore reads and closes the menu from inside, every 20 ms, and must
        // be started before the click.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator()) {
                        shown << a->text();
                        // The pointers are later compared by identity and not dereferenced, so it
                        // does not matter whether the menu still exists.
                        shownActions << a;
                    }
                menu->close();
            }
        });
        watch.start(20);
        QTest::mouseClick(target, Qt::RightButton, {}, QPoint(20, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
        watch.stop();
        for (const QString& text : shown)
            QVERIFY2(!text.contains("Back") && !text.contains("Reload") && !text.contains("source", Qt::CaseInsensitive),
                     qPrintable(shown.join(", ")));
        if (auto* e = qobject_cast<TEditMsgForm*>(window))
            QVERIFY(shownActions.contains(e->actPaste)); // the editor's own menu
        else
            QCOMPARE(shown, QStringList({"Copy", "Select all"})); // copying only
    }

    // Centring replaces the selected bold word by its plain text inside a center element, so the
    // bold is gone, while the text outside the selection stays.
    void centringABoldWord()
    {
        TEditMsgForm* e = openWith("<p><b>word</b> rest</p>");
        QVERIFY(e && e->wbHTML);
        key(e, Qt::Key_Home, Qt::ControlModifier);
        key(e, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(e->wbHTML->selectionText(), QStringLiteral("word"), 10000);
        e->actAlignCenter->trigger();
        const QString b = body(e);
        QVERIFY2(b.contains("<center>word</center>"), qPrintable(b));
        QVERIFY2(!b.contains("<b>word"), qPrintable(b));
        QVERIFY(b.contains("rest"));
    }

    // Starts inside the size 5 text, then moves to the unmarked text, for which the box must go
    // back to 3.
    void sizeBoxFollowsTheCaret()
    {
        TEditMsgForm* e = openWith("<p><font size=\"5\">big</font> small</p>");
        QVERIFY(e && e->wbHTML);
        key(e, Qt::Key_Home, Qt::ControlModifier);
        key(e, Qt::Key_Right);
        e->actBoldUpdate();
        // The comma expression runs actBoldUpdate() again at every poll. The caret moves
        // asynchronously, and a value read after a single update could still describe its old
        // place.
        QTRY_COMPARE_WITH_TIMEOUT((e->actBoldUpdate(), e->cboSize->value()), 5, 10000);
        key(e, Qt::Key_End);
        QTRY_COMPARE_WITH_TIMEOUT((e->actBoldUpdate(), e->cboSize->value()), 3, 10000);
        QVERIFY(!e->cboFont->currentText().isEmpty());
    }

    // First accepts the dialog on a plain page, where it must offer black as a colour, and then on
    // a page that has both a picture and a colour.
    void backgroundDialog()
    {
        TEditMsgForm* e = openWith("<p>x</p>");
        QVERIFY(e && e->wbHTML);
        bool black = false;
        e->ExecDialog = [&black](QDialog& d) {
            auto& bg = dynamic_cast<THTMLBgDialog&>(d);
            black = bg.rbColor->isChecked() && bg.sBgColor->colorNumber() == 0;
            return int(QDialog::Accepted);
        };
        e->actBk->trigger();
        QVERIFY(black);
        QCOMPARE(e->wbHTML->bodyAttribute("bgcolor"), QStringLiteral("000000"));
        // A page with a background picture: "Колір:" is chosen, OK removes the picture.
        e->wbHTML->setBodyAttribute("background", "pic.png");
        e->wbHTML->setBodyAttribute("bgcolor", "#ff0000");
        int colour = -1;
        e->ExecDialog = [&colour](QDialog& d) {
            auto& bg = dynamic_cast<THTMLBgDialog&>(d);
            // Keeps apart three outcomes: -1 if the dialog did not open, -2 if it opened in the
            // wrong state, otherwise the colour it showed.
            colour = bg.rbColor->isChecked() && bg.edImage->text() == "pic.png" ? bg.sBgColor->colorNumber() : -2;
            return int(QDialog::Accepted);
        };
        e->actBk->trigger();
        // The number holds red in its lowest byte, the reverse of the page's notation: "#ff0000"
        // is read as 0x0000FF and written back as "FF0000", without the # sign.
        QCOMPARE(colour, 0x0000FF);
        QCOMPARE(e->wbHTML->bodyAttribute("background"), QString());
        QCOMPARE(e->wbHTML->bodyAttribute("bgcolor"), QStringLiteral("FF0000"));
    }
};

// The engine is prepared before the QApplication exists, as Qt WebEngine needs its setup done by
// then. The test object is declared after the application and so is destroyed first, taking the
// main window with it while widgets can still be destroyed properly.
int main(int argc, char** argv)
{
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    // The cases close windows all the time; closing the last visible one must not ask the
    // application to quit in the middle of a run.
    QApplication::setQuitOnLastWindowClosed(false);
    TestEditor t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_editor.moc"
