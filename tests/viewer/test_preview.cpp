// The preview pane and the view window on the real main window, offscreen,
// with small stored messages written as files.
#include "GuiTestUtil.h"
#include "LoopbackWebServer.h"
#include "TestUtil.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "html/HtmlDocument.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/BodyFileReader.h"
#include "store/FolderListModel.h"
#include "store/MessageStore.h"
#include "util/Funcs.h"
#include "util/Paths.h"
#include "viewer/BodyCutBar.h"
#include "viewer/MessageBody.h"
#include "viewer/RemoteContentBar.h"
#include "viewer/TPreviewPane.h"
#include "viewer/TViewMsgForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
// The text colour expected of header names in the server headers view; advancedHeadersColouring
// compares it character by character.
const QColor kNameColor(79, 97, 128);

// A square of one colour as PNG bytes. PNG loses nothing, so a pixel read back from the rendered
// page can be compared with the colour exactly.
QByteArray png(const QColor& color, int size = 40)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Column 0 holds the shown name, in list order. Column 1, which the tests read separately, holds
// the full path of the file.
QStringList captions(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}
} // namespace

// All tests share one main window and one Inbox directory, and files written by one test stay for
// the next unless it removes them. New tests should therefore use message names of their own, and
// put back window sizes, language and tab pages they change.
class TestPreview : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_profile;
    // Names are appended directly to this path, so it has to end in a slash.
    QString m_inbox;
    // Collects the texts of message boxes, which are answered automatically. An empty list is how
    // a test shows that no box came up.
    QStringList m_errors;
    std::unique_ptr<TMainForm> m_form;
    // Belongs to m_form; it is set in initTestCase and must not be used once cleanupTestCase has
    // destroyed the form.
    TPreviewPane* m_pane = nullptr;

    QString base(const QString& name) const { return m_inbox + name; }

    // Writes the header file alone; the body and attachments are separate files beside it. Extra
    // must consist of whole lines ending in CR LF. It goes in before "Unread: 1", which stays the
    // last header line, as advancedHeadersColouring expects.
    void header(const QString& name, const QByteArray& extra = {})
    {
        writeFile(base(name) + ".msg", "From: Ann Smith <ann@example.org>\r\nTo: Bob <bob@example.org>, cy@example.org\r\n"
                                       "Subject: About " + name.toUtf8() + "\r\nMessage-ID: <" + name.toUtf8() + ">\r\n"
                                       + extra + "Unread: 1\r\n\r\n");
    }

    // The HTML view may not exist yet, so its pointer is tested before its widget is compared with
    // the page on top of the stack.
    bool htmlShown() const { return m_pane->wbMsg && m_pane->bodyStack->currentWidget() == m_pane->wbMsg->widget(); }

    // Shows a message and waits until the HTML view holds its page.
    void show(const QString& name, const QString& marker = QString())
    {
        // Goes straight to the pane and selects no row, so commands that depend on the selected
        // row need selectRow instead. The page loads asynchronously, hence the polling for the
        // marker; without a marker nothing is waited for. A timeout fails the test but returns
        // from this helper alone.
        m_pane->ShowMessage(m_inbox, name);
        if (!marker.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(GetDocumentSource(m_pane->wbMsg).contains(marker), 20000);
    }

    // Lists the Inbox in the real folder view, as a click on its node does.
    void openInbox()
    {
        // Setting the current item from code sends no click signal, so the click handler is called
        // by hand after it.
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        m_form->tvwAccClick();
        // The read marker would write the pane's headers to the row's file while
        // later steps show other messages directly.
        m_form->NonNewTimer->stop();
    }

    // Selects the message's row in the real folder view and shows it from there.
    void selectRow(const QString& name)
    {
        // Finds the row by its file name in texts[6], so no test depends on the sort order. As
        // with SelectRow alone no click is sent, the handler is called too. QFAIL marks the test
        // failed but leaves this helper alone: the caller goes on.
        for (int i = 0; i < m_form->lvwMsgModel->rowCount(); ++i)
            if (CleanFileName(m_form->lvwMsgModel->row(i).texts[6]) == name) {
                m_form->SelectRow(i);
                m_form->lvwMsgClick();
                m_form->NonNewTimer->stop();
                return;
            }
        QFAIL(qPrintable("no row for " + name));
    }

    // Grabs the widget anew at each call, so it can be polled until the page has been painted.
    QColor pixel(QWidget* w, int x, int y) const { return w->grab().toImage().pixelColor(x, y); }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        m_profile = guitest::useProfile(m_tmp);
        guitest::writeWorkAccount(m_profile);
        m_inbox = FolderDir(m_profile, "Work", "Inbox");
        QDir().mkpath(m_inbox);
        // Installed before the main window is built, so a box that comes up during its start is
        // answered as well and cannot block the run.
        guitest::answerBoxes(&m_errors, QMessageBox::Ok);
        ResetMessageStrings();

        header("plain");
        writeFile(base("plain") + ".body.txt", "Hello\r\nWorld\r\n");
        header("html");
        // The page declares windows-1251 while its bytes are UTF-8. Following the declaration
        // would garble the Cyrillic word that showsBodies waits for.
        writeFile(base("html") + ".body.htm",
                  "<html><head><meta charset=\"windows-1251\"></head><body><p>HTML-ONLY \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd1\x96\xd1\x82</p></body></html>\r\n");
        header("both");
        writeFile(base("both") + ".body.htm", "<html><body><p>BOTH-HTML</p></body></html>\r\n");
        writeFile(base("both") + ".body.txt", "both as text\r\n");
        header("empty");
        // "nohead" gets a body but no header file; "empty" above is the reverse, a header file
        // without a body.
        writeFile(base("nohead") + ".body.txt", "orphan body\r\n");
        // Attachments, one of them named like a header file, and a message whose name
        // begins with this one's.
        header("att");
        writeFile(base("att") + ".body.txt", "see attached\r\n");
        writeFile(base("att") + ".attach.b.txt", "bbbbb");
        writeFile(base("att") + ".attach.x.msg", "not a header");
        writeFile(base("att") + ".attach.a.png", png(Qt::green));
        // A directory whose name fits the attachment pattern; the list expected in
        // attachmentsOfThisMessageOnly leaves it out.
        QDir().mkpath(base("att") + ".attach.dir");
        header("attmore");
        writeFile(base("attmore") + ".attach.other.txt", "other");
        // The name comes out as "att.attach", with no dot after "attach", so it must not count as
        // an attachment of "att".
        writeFile(base("att.") + "attach", "not an attachment either");

        m_form = std::make_unique<TMainForm>();
        m_pane = m_form->Preview;
        QVERIFY(m_pane);
        // The spy is connected before the window is shown, so a signal sent while waiting for
        // exposure is counted. The later check accepts either that one or a signal arriving within
        // 30 seconds.
        QSignalSpy ready(m_form.get(), &TMainForm::htmlViewReady);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(ready.count() == 1 || ready.wait(30000));
        QVERIFY(m_form->wbMsg);
        // The form and the pane must hold the same view: tests reach it through either name.
        QCOMPARE(m_form->wbMsg, m_pane->wbMsg);
    }

    void cleanupTestCase()
    {
        // Destroyed here, while the application object and the temporary profile still exist.
        // m_pane is dangling from this point on.
        m_form.reset();
    }

    // Runs before each test function and each data row. The two hooks are lambdas that capture
    // locals of the test that set them by reference, so leaving one in place would let the next
    // test write into variables that are gone.
    void init()
    {
        m_errors.clear();
        m_pane->ChooseSavePath = nullptr;
        m_pane->OpenFile = nullptr;
    }

    void controlsLieInTheMainWindow()
    {
        // The main window's names point into the pane, and its language section reaches them.
        QCOMPARE(m_form->pcMsg, m_pane->pcMsg);
        QCOMPARE(m_form->txtMsg, m_pane->txtMsg);
        QCOMPARE(m_form->lvwAttach, m_pane->lvwAttach);
        QCOMPARE(m_form->txtServer, m_pane->txtServer);
        // The labels are looked up by object name from the main window, which succeeds just if
        // they are its descendants and kept their names inside the pane.
        QCOMPARE(m_form->findChild<QLabel*>("Label14")->text(), QStringLiteral("Format:"));
        QCOMPARE(m_form->findChild<QLabel*>("Label6")->text(), QStringLiteral("Server headers:"));
        QCOMPARE(m_form->btnOpenAttach->text(), QStringLiteral("Open attach"));
        QCOMPARE(m_form->pcMsg->tabText(2), QStringLiteral("Advanced Headers"));
    }

    void showsBodies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("both");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("marker"); // what the HTML page holds
        QTest::newRow("plain") << "plain" << "Text" << false << false << "Hello\nWorld" << "";
        // Shown as UTF-8 whatever the page's own charset declaration says.
        QTest::newRow("html") << "html" << "HTML" << true << false << "" << QString::fromUtf8("HTML-ONLY Привіт");
        QTest::newRow("both") << "both" << "HTML/Text" << true << true << "both as text" << "BOTH-HTML";
        QTest::newRow("empty") << "empty" << "--/--" << false << false << "<Empty message>" << "";
    }

    // Each row first shows its message directly in the pane, then goes through the folder view,
    // because the view commands depend on a selected row.
    void showsBodies()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(bool, html);
        QFETCH(bool, both);
        QFETCH(QString, text);
        QFETCH(QString, marker);
        show(name, marker);
        QCOMPARE(m_pane->FormatText(), format);
        QCOMPARE(m_pane->info_frm->text(), format);
        QCOMPARE(htmlShown(), html);
        // Together with the check above this says that exactly one of the two views is on top,
        // never some third page.
        QCOMPARE(m_pane->bodyStack->currentWidget() == m_pane->txtMsg, !html);
        QCOMPARE(m_pane->BothBodies(), both);
        // "Hello\r\nWorld\r\n" must come out as "Hello\nWorld": line ends become single newlines
        // and the last one is dropped. For the HTML-only message the text view has to be empty, so
        // nothing of an earlier row lingers in it.
        QCOMPARE(m_pane->txtMsg->toPlainText(), text);
        QCOMPARE(m_pane->info_subject->text(), "About " + name);
        QCOMPARE(m_pane->ScrollBox1->frameShape(), html ? QFrame::Box : QFrame::StyledPanel);
        QVERIFY(m_errors.isEmpty());

        // The view commands follow BothBodies for a selected row.
        openInbox();
        // The row is selected before UpdateActions, which is called directly so that the enabled
        // states are current at the checks.
        selectRow(name);
        m_form->UpdateActions();
        QCOMPARE(m_form->actAsHTML->isEnabled(), both);
        QCOMPARE(m_form->actAsText->isEnabled(), both);
        if (both) {
            // Switching to text and back works on the message already shown; the second switch
            // must bring the HTML view up again.
            m_form->actAsText->trigger();
            QCOMPARE(m_pane->bodyStack->currentWidget(), m_pane->txtMsg);
            QCOMPARE(m_pane->txtMsg->toPlainText(), QStringLiteral("both as text"));
            m_form->actAsHTML->trigger();
            QVERIFY(htmlShown());
        }
    }

    // A message whose header file cannot be read leaves nothing of the one shown
    // before in the pane: a reply or the read mark would take it for this one's.
    void unreadableMessageLeavesNothingOfThePrevious()
    {
        // Fills the pane first. Without an attachment listed here, the later check for an empty
        // list would prove nothing.
        show("att");
        QVERIFY(m_pane->lvwAttach->topLevelItemCount() > 0);
        const QString broken = base("broken") + ".msg";
        // A directory under the header file's name: it exists, but opening it as a file to read
        // fails for root as well, where removing permissions would not help.
        QVERIFY(QDir().mkpath(broken)); // a header no one can read, root included
        show("broken");
        // Removed straight after showing, before any check can return early, so later listings of
        // the Inbox do not meet it.
        QDir().rmdir(broken);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(!m_pane->txtMsg->toPlainText().contains("see attached"));
        QCOMPARE(m_pane->lvwAttach->topLevelItemCount(), 0);
        QVERIFY(m_pane->info_subject->text() != "About att");
        QVERIFY(m_pane->MailMsg().subject().isEmpty());
        // With an empty name, code that asks which message is shown cannot act on "att" by
        // mistake.
        QVERIFY(m_pane->ShownMessageName().isEmpty());
    }

    // Body files of a profile from the older program are in the message's own charset.
    void legacyBodyFiles_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // Neither body is valid UTF-8, so reading it as UTF-8 would spoil the text. The first row
        // names its charset in the header file; the second names none and still has to come out
        // right.
        QTest::newRow("koi8-r, CR LF") << QByteArray("Content-Type: text/plain; charset=koi8-r\r\n")
                                       << QByteArray("\xf4\xc5\xcd\xc1\r\n\xcc\xc9\xd3\xd4\xc1\r\n")
                                       << QStringLiteral("Тема\nлиста");
        QTest::newRow("windows-1251, nothing declared")
            << QByteArray() << QByteArray("\xcf\xf0\xe8\xe2\xb3\xf2\r\n") << QStringLiteral("Привіт");
    }
    void legacyBodyFiles()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // Gives each row a file of its own: the tag "koi8-r, CR LF" becomes "legacy-koi8-rCRLF".
        const QString name = QStringLiteral("legacy-%1").arg(QTest::currentDataTag()).remove(u' ').remove(u',');
        header(name, contentType);
        writeFile(base(name) + ".body.txt", body);
        show(name);
        QCOMPARE(m_pane->txtMsg->toPlainText(), text);
    }

    // The box of a body file that cannot be read speaks the language file's words.
    void unreadableBodyBoxFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("langFile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << "english.lng" << "Cannot read \"%1\".";
        QTest::newRow("Ukrainian") << "ukrainian.lng" << QString::fromUtf8("Не вдається прочитати \"%1\".");
    }
    void unreadableBodyBoxFollowsTheLanguage()
    {
        QFETCH(QString, langFile);
        QFETCH(QString, expected);
        const QString body = base("unreadable") + ".body.txt";
        // The second row finds the file from the first. Writing it again would fail, since by then
        // its permissions are all cleared.
        if (!QFileInfo::exists(body)) {
            header("unreadable");
            writeFile(body, "hidden\r\n");
            QVERIFY(QFile::setPermissions(body, QFileDevice::Permissions()));
        }
        // Tries the read itself instead of asking for the user id, so the test is skipped wherever
        // cleared permissions do not stop reading.
        QFile probe(body);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("file permissions do not stop this user from reading (root)");
        // The strings have to be applied before the message is shown, as the box takes its words
        // at that moment. English is put back before the comparison, because a failure there
        // returns at once and would leave the other language to later tests.
        SetLangFile(langFile);
        ApplyLanguageStrings();
        show("unreadable");
        SetLangFile(QStringLiteral("english.lng"));
        ResetMessageStrings();
        // Comparing the whole list demands exactly one box, whose text is the template with the
        // path of the body file in place of %1.
        QCOMPARE(m_errors, QStringList{expected.arg(body)});
    }

    void headerFields()
    {
        // The header gives the time in UTC and the pane shows local time, so the expected text is
        // converted too and the test holds in any time zone.
        const QDateTime noon(QDate(2025, 6, 3), QTime(12, 5, 6), Qt::UTC);
        header("fields", "Date: Tue, 3 Jun 2025 12:05:06 +0000\r\nReply-To: Desk <desk@example.org>\r\n"
                         "Cc: Cid <cid@example.org>\r\nBcc: hidden@example.org\r\nOrganization: Example Ltd\r\n"
                         "User-Agent: Agent/2\r\nX-Mailer: Mailer/1\r\n");
        show("fields");
        QCOMPARE(m_pane->info_subject->text(), QStringLiteral("About fields"));
        // The sender is shown as the bare address, unlike the recipients below, which keep their
        // names.
        QCOMPARE(m_pane->info_from->text(), QStringLiteral("ann@example.org"));
        QCOMPARE(m_pane->info_to->text(), QStringLiteral("Bob <bob@example.org>, cy@example.org"));
        QCOMPARE(m_pane->info_date->text(), DateTimeText(noon.toLocalTime()));
        QCOMPARE(m_pane->info_reply->text(), QStringLiteral("Desk <desk@example.org>"));
        QCOMPARE(m_pane->info_cc->text(), QStringLiteral("Cid <cid@example.org>"));
        QCOMPARE(m_pane->info_bcc->text(), QStringLiteral("hidden@example.org"));
        QCOMPARE(m_pane->info_org->text(), QStringLiteral("Example Ltd"));
        QCOMPARE(m_pane->info_mailer->text(), QStringLiteral("Mailer/1"));
        QCOMPARE(m_pane->MailMsg().field("Unread"), QStringLiteral("1"));

        // Local midnight: the date alone.
        const QDateTime midnight(QDate(2025, 6, 3), QTime(0, 0), Qt::LocalTime);
        // The offset in minutes, so that the header names midnight in the zone of this machine:
        // 330 becomes "+0530" and -210 becomes "-0330". The sign is chosen apart from the digits,
        // because -30 / 60 is 0 in C++ and would lose it.
        const int offset = midnight.offsetFromUtc() / 60;
        const QString zone = QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', qAbs(offset) / 60, qAbs(offset) % 60);
        header("midnight", "Date: Tue, 3 Jun 2025 00:00:00 " + zone.toLatin1() + "\r\n");
        show("midnight");
        QCOMPARE(m_pane->info_date->text(), QLocale().toString(QDate(2025, 6, 3), QLocale::ShortFormat));
    }

    void missingValuesShowNoSpec()
    {
        // Without a header file every field is "(Non specified)"; the body still shows.
        show("nohead");
        // info_frm is left out since it tells which bodies exist, not what a header says: here it
        // reads "Text".
        for (QLabel* l : m_pane->ValueLabels())
            if (l != m_pane->info_frm)
                QCOMPARE(l->text(), sNoSpec);
        QCOMPARE(m_pane->FormatText(), QStringLiteral("Text"));
        QCOMPARE(m_pane->txtMsg->toPlainText(), QStringLiteral("orphan body"));
        QVERIFY(m_pane->MailMsg().rawHeaders().isEmpty());
        // A header file without a date or mailer.
        show("plain");
        // "plain" has a header file, but no Date or Cc in it, so a single missing field gives the
        // same words as a missing file.
        QCOMPARE(m_pane->info_date->text(), sNoSpec);
        QCOMPARE(m_pane->info_cc->text(), sNoSpec);
    }

    void mailerRule_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both") << QByteArray("User-Agent: UA/1\r\nX-Mailer: XM/2\r\n") << "XM/2";
        QTest::newRow("user agent only") << QByteArray("User-Agent: UA/1\r\n") << "UA/1";
        // X-Mailer wins when it has a value; present but empty, it counts as missing and
        // User-Agent is shown. This row puts the empty X-Mailer first, so taking the first line
        // found would fail.
        QTest::newRow("empty x-mailer") << QByteArray("X-Mailer: \r\nUser-Agent: UA/1\r\n") << "UA/1";
        QTest::newRow("neither") << QByteArray() << "(Non specified)";
    }

    void mailerRule()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, shown);
        // The same file is overwritten for each row, so the pane has to read it again although the
        // message name has not changed.
        header("mailer", lines);
        show("mailer");
        QCOMPARE(m_pane->info_mailer->text(), shown);
    }

    void attachmentsOfThisMessageOnly()
    {
        show("att");
        // The files were written in the order b, x, a, so the list must be sorted. "x.msg" belongs
        // in it despite its extension, while the directory, "att.attach" and the attachment of
        // "attmore" do not.
        QCOMPARE(captions(m_pane->lvwAttach), QStringList({"a.png", "b.txt", "x.msg"}));
        QCOMPARE(m_pane->lvwAttach->topLevelItem(2)->text(1), base("att") + ".attach.x.msg");
        QVERIFY(!m_pane->lvwAttach->topLevelItem(0)->icon(0).isNull());
        show("attmore");
        QCOMPARE(captions(m_pane->lvwAttach), QStringList({"other.txt"}));
        show("plain");
        QCOMPARE(m_pane->lvwAttach->topLevelItemCount(), 0);
    }

    void attachmentInfo()
    {
        show("att");
        m_pane->lvwAttach->clearSelection();
        QCOMPARE(m_pane->lblAttName->text(), QStringLiteral("Nothing"));
        QCOMPARE(m_pane->lblAttSize->text(), QStringLiteral("Nothing"));
        m_pane->lvwAttach->topLevelItem(1)->setSelected(true);
        QCOMPARE(m_pane->lblAttName->text(), QStringLiteral("File: b.txt"));
        // Five is the length of "bbbbb", the content written for this file.
        QCOMPARE(m_pane->lblAttSize->text(), "Size: " + SizeToStr(5));
        // Several selected: the first in list order.
        m_pane->lvwAttach->topLevelItem(0)->setSelected(true);
        // The item selected last happens to be first in the list; b.txt is still selected, yet the
        // label moves to a.png.
        QCOMPARE(m_pane->lblAttName->text(), QStringLiteral("File: a.png"));
    }

    void saveAndOpenAttachments()
    {
        show("att");
        const QString target = m_tmp.filePath("saved-b.txt");
        // The old contents are longer than the attachment, so a save that overwrote without
        // cutting the file would leave a tail and fail the comparison.
        writeFile(target, "old contents that are longer");
        QStringList proposed;
        // Stands in for the save dialog: it receives the proposed name, and an empty path means
        // the user cancelled. Cancelling one file must not undo the saving of another.
        m_pane->ChooseSavePath = [&](const QString& name) {
            proposed << name;
            return name == u"b.txt" ? target : QString(); // the second is cancelled
        };
        m_pane->lvwAttach->clearSelection();
        // Selected from the bottom up on purpose: the names are still expected in list order, not
        // in the order of selection.
        m_pane->lvwAttach->topLevelItem(2)->setSelected(true);
        m_pane->lvwAttach->topLevelItem(1)->setSelected(true);
        m_form->btnSaveAttach->click();
        QCOMPARE(proposed, QStringList({"b.txt", "x.msg"}));
        QCOMPARE(readFile(target), QByteArray("bbbbb"));
        // The attachment itself must remain in the message, so saving copies and does not move.
        QCOMPARE(readFile(base("att") + ".attach.b.txt"), QByteArray("bbbbb"));

        QStringList opened;
        m_pane->OpenFile = [&](const QString& path) { opened << path; };
        m_form->btnOpenAttach->click();
        // Opening hands over the stored files themselves, by full path, in list order.
        QCOMPARE(opened, QStringList({base("att") + ".attach.b.txt", base("att") + ".attach.x.msg"}));
        // Nothing selected: nothing happens.
        m_pane->lvwAttach->clearSelection();
        proposed.clear();
        opened.clear();
        m_form->btnSaveAttach->click();
        m_form->btnOpenAttach->click();
        QVERIFY(proposed.isEmpty() && opened.isEmpty());
    }

    // The file chosen is replaced only by a whole copy: a copy that fails leaves it.
    void savingNeverRemovesTheChosenFileFirst()
    {
        show("att");
        const QString target = m_tmp.filePath("keep-me.txt");
        writeFile(target, "the user's own file");
        m_pane->ChooseSavePath = [&](const QString&) { return target; };
        m_pane->lvwAttach->clearSelection();
        m_pane->lvwAttach->topLevelItem(1)->setSelected(true);
        // The list keeps the entry, so the save starts and then finds no source. The file stays
        // gone: later tests that show "att" rely on its other attachments.
        QFile::remove(m_pane->lvwAttach->topLevelItem(1)->text(1)); // gone since it was listed
        m_errors.clear();
        m_form->btnSaveAttach->click();
        QCOMPARE(readFile(target), QByteArray("the user's own file"));
        // Hidden files are listed too, so a temporary copy left beside the target shows up under
        // either kind of name.
        QCOMPARE(QDir(m_tmp.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
        // The failure is said, naming the attachment's file.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(u".attach.b.txt"), qPrintable(m_errors.first()));
    }

    void advancedHeadersColouring()
    {
        // Covers the awkward lines: a continuation starting with a tab, one starting with spaces
        // that contains a colon, and a field with no space after its colon.
        header("folded", "X-Long: first part\r\n\tsecond part\r\n  third: part\r\nKeywords:x\r\n");
        show("folded");
        QTextDocument* doc = m_pane->txtServer->document();
        QStringList lines;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QString t = b.text();
            lines << t;
            const bool headerLine = !t.isEmpty() && t[0] != u' ' && t[0] != u'\t' && t.contains(u':');
            // Counts the coloured characters: the name, the colon and one more. "From: Ann" has
            // its colon at 4, so 6 characters are coloured, the space included. In "Keywords:x"
            // the colon is at 8 and all 10 are coloured, so the x is too. The cap is for a line
            // that ends at its colon.
            const int named = headerLine ? int(qMin(t.indexOf(u':') + 2, t.size())) : 0;
            // A fragment is a run of text in one format. Its position counts from the start of the
            // document, so the block's position is subtracted before comparing with an index into
            // the line.
            for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                const bool coloured = f.charFormat().foreground().color() == kNameColor;
                for (int i = f.position() - b.position(); i < f.position() - b.position() + f.length(); ++i)
                    QVERIFY2(coloured == (i < named), qPrintable(QStringLiteral("%1 at %2").arg(t).arg(i)));
            }
        }
        QCOMPARE(lines.first(), QStringLiteral("From: Ann Smith <ann@example.org>"));
        QVERIFY(lines.contains(QStringLiteral("\tsecond part")));
        QVERIFY(lines.contains(QStringLiteral("Keywords:x")));
        QCOMPARE(lines.last(), QStringLiteral("Unread: 1"));
        // Colouring must not leave text selected in the view.
        QVERIFY(!m_pane->txtServer->textCursor().hasSelection());
    }

    void clearPreview()
    {
        show("att");
        m_pane->ClearPreview();
        // A cleared pane uses other words than a message with missing fields, and info_frm, the
        // exception in missingValuesShowNoSpec, gets them as well.
        for (QLabel* l : m_pane->ValueLabels())
            QCOMPARE(l->text(), QStringLiteral("---/---"));
        QCOMPARE(m_pane->bodyStack->currentWidget(), m_pane->txtMsg);
        QCOMPARE(m_pane->txtMsg->toPlainText(), QStringLiteral("No selected message!"));
        QCOMPARE(m_pane->lvwAttach->topLevelItemCount(), 0);
        QCOMPARE(m_pane->ScrollBox1->frameShape(), QFrame::Box);
        QVERIFY(m_pane->txtServer->toPlainText().isEmpty());
        QVERIFY(m_pane->remoteBar->isHidden());
        // The main window's ClearPreview leaves a shown selected row alone.
        openInbox();
        // The form's ClearPreview, unlike the pane's own, looks at the selection first. With a row
        // selected and shown it does nothing.
        selectRow("plain");
        m_form->ClearPreview();
        QCOMPARE(m_pane->info_subject->text(), QStringLiteral("About plain"));
    }

    void viewWindowCopiesThePane_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("attachments");
        QTest::newRow("both bodies") << "both" << true << false;
        QTest::newRow("text") << "att" << false << true;
        // The window differs from the pane here: for a message without a body the pane shows its
        // text view, but the view window has the HTML view on top.
        QTest::newRow("empty") << "empty" << true << false;
    }

    void viewWindowCopiesThePane()
    {
        QFETCH(QString, name);
        QFETCH(bool, html);
        QFETCH(bool, attachments);
        openInbox();
        selectRow(name);
        // Closed view windows are hidden and remain children of the form, so the new one is found
        // by comparing the lists before and after the command.
        const QList<TViewMsgForm*> before = m_form->findChildren<TViewMsgForm*>();
        m_form->UpdateActions();
        QVERIFY(m_form->actViewMsg->isEnabled());
        m_form->actViewMsg->trigger();
        const QList<TViewMsgForm*> after = m_form->findChildren<TViewMsgForm*>();
        QCOMPARE(after.size(), before.size() + 1);
        TViewMsgForm* view = nullptr;
        for (TViewMsgForm* v : after)
            if (!before.contains(v))
                view = v;
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));

        QCOMPARE(view->windowTitle(), QStringLiteral("Viewing Message"));
        QCOMPARE(view->findChild<QLabel*>("Label1")->text(), QStringLiteral("Subject:"));
        QVERIFY(view->isWindow() && view->isMaximized());
        // The window is a child of the form, which by itself would normally make it transient for
        // the main window.
        QVERIFY(!view->windowHandle()->transientParent()); // its own taskbar button
        const QList<QLabel*> mine = view->ValueLabels();
        const QList<QLabel*> theirs = m_pane->ValueLabels();
        for (qsizetype i = 0; i < mine.size(); ++i)
            QCOMPARE(mine[i]->text(), theirs[i]->text());
        QCOMPARE(view->txtMsg->toPlainText(), m_pane->txtMsg->toPlainText());
        QCOMPARE(captions(view->lvwAttach), captions(m_pane->lvwAttach));
        QCOMPARE(view->lvwAttach->isVisible(), attachments); // no empty pane
        for (int i = 0; i < view->lvwAttach->topLevelItemCount(); ++i)
            QCOMPARE(view->lvwAttach->topLevelItem(i)->text(1), m_pane->lvwAttach->topLevelItem(i)->text(1));
        QVERIFY(view->wbMsg);
        QCOMPARE(view->bodyStack->currentWidget() == view->wbMsg->widget(), html);
        // Just the message "both" has a page to wait for; "empty" has the HTML view on top but no
        // marker in it.
        if (name == u"both")
            QTRY_VERIFY_WITH_TIMEOUT(GetDocumentSource(view->wbMsg).contains("BOTH-HTML"), 20000);

        // It keeps what it showed when the pane moves on; closing only hides it.
        const QString subject = view->info_subject->text();
        // The pane moves to another message while the window is open. The window must hold copies,
        // or its subject would change along.
        show("plain");
        QCOMPARE(view->info_subject->text(), subject);
        view->close();
        QVERIFY(!view->isVisible());
        QVERIFY(m_form->findChildren<TViewMsgForm*>().contains(view));
    }

    void remoteContentAndScriptsBlocked()
    {
        testutil::LoopbackWebServer server;
        const QString outside = m_tmp.filePath("outside.png"); // a local file that is not the message's
        writeFile(outside, png(Qt::red));
        // arg() replaces the lowest number left: first %1 by the outside file, then %2 by the
        // port. The last call takes two strings and fills %3 and %4 together, putting "%3" back
        // for the first. So one marker survives, and page.arg(name) below fills it in for each
        // message.
        const QString page = QStringLiteral(
                                 "<html><head><title>Original</title></head><body style=\"margin:0\">"
                                 "<img src=\"cid:pic.png\" width=\"40\" height=\"40\" style=\"float:left\">"
                                 "<img src=\"%1\" width=\"40\" height=\"40\" style=\"float:left\">"
                                 "<img src=\"%3.attach.pic.png\" width=\"40\" height=\"40\" style=\"float:left\">"
                                 "<img src=\"%4%3.attach.pic.png\" width=\"40\" height=\"40\" style=\"float:left\">"
                                 "<img src=\"http://127.0.0.1:%2/%3.png\" width=\"10\" height=\"10\">"
                                 "<script>document.title = 'script ran';"
                                 "var p = document.createElement('p'); p.textContent = 'SCRIPT' + '-RAN';"
                                 "document.body.appendChild(p);</script><p>MARK-%3</p></body></html>\r\n")
                                 .arg(QUrl::fromLocalFile(outside).toString())
                                 .arg(server.port())
                                 .arg(QStringLiteral("%3"), QUrl::fromLocalFile(m_inbox).toString());
        // Both messages have the same page under different names, so permission given to the first
        // can be told apart from permission given to the second.
        for (const QString name : {"remote", "remote2"}) {
            header(name);
            writeFile(base(name) + ".body.htm", page.arg(name).toUtf8());
            writeFile(base(name) + ".attach.pic.png", png(Qt::green));
        }
        QWidget* view = m_pane->wbMsg->widget();

        show("remote", "MARK-remote");
        // Blocked, reported, never asked of the server.
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->RemoteContentBlocked(), 20000);
        QVERIFY(m_pane->remoteBar->isVisible());
        QCOMPARE(m_pane->remoteBar->lblRemote->text(), sRemoteBlocked);
        // Counts connections and not just requests, so even a connection opened in advance would
        // be noticed.
        QCOMPARE(server.connections, 0);
        // The message's own files are shown (as cid:, by a relative name and as a
        // file address); another local file is not.
        QTRY_COMPARE_WITH_TIMEOUT(pixel(view, 20, 20), QColor(Qt::green), 20000);
        // The four images float left, each 40 pixels wide, so x = 20, 60, 100 and 140 hit their
        // middles. 20 is the cid: image, 60 the outside file, 100 the relative name and 140 the
        // file address.
        QTRY_COMPARE_WITH_TIMEOUT(pixel(view, 100, 20), QColor(Qt::green), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(pixel(view, 140, 20), QColor(Qt::green), 20000);
        // Checked after the neighbours have turned green: on a page not painted yet, the absence
        // of red would mean nothing.
        QVERIFY(pixel(view, 60, 20) != QColor(Qt::red));
        // No script ran.
        QCOMPARE(view->property("title").toString(), QStringLiteral("Original"));
        // The script joins 'SCRIPT' and '-RAN' when it runs, so its own source text does not
        // contain the marker and cannot cause a false alarm.
        QVERIFY(!GetDocumentSource(m_pane->wbMsg).contains("SCRIPT-RAN"));
        QCOMPARE(server.connections, 0);

        // The user asks: this message loads its remote content.
        QTest::mouseClick(m_pane->remoteBar->btnLoadRemote, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.requests.contains(QStringLiteral("GET /remote.png HTTP/1.1")), 20000);
        QVERIFY(m_pane->RemoteContentAllowed());
        QVERIFY(m_pane->remoteBar->isHidden());
        // Loading the remote content renders the page again, so the title is polled. The
        // permission covers images, not scripts, and the title must still be the page's own.
        QTRY_COMPARE_WITH_TIMEOUT(view->property("title").toString(), QStringLiteral("Original"), 20000);
        QVERIFY(!GetDocumentSource(m_pane->wbMsg).contains("SCRIPT-RAN"));
        // Showing the same message again (a click on its row) keeps what was allowed.
        show("remote", "MARK-remote");
        // The permission belongs to the message and not to one act of showing it.
        QVERIFY(m_pane->RemoteContentAllowed());

        // Another message is blocked again.
        show("remote2", "MARK-remote2");
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->RemoteContentBlocked(), 20000);
        QVERIFY(m_pane->remoteBar->isVisible());
        QVERIFY(!m_pane->RemoteContentAllowed());
        // Searches for the longer name, since the request for /remote.png is legitimate and stays
        // in the list.
        for (const QString& r : std::as_const(server.requests))
            QVERIFY2(!r.contains("remote2"), qPrintable(r));
        QVERIFY(pixel(view, 60, 20) != QColor(Qt::red));
    }

    // Each shown message starts with its header area at the top, whatever the last one scrolled to.
    void headerAreaStartsAtTheTop_data()
    {
        QTest::addColumn<QString>("next"); // empty: the pane is cleared
        QTest::newRow("next message") << "att";
        QTest::newRow("same message again") << "plain";
        QTest::newRow("cleared") << QString();
    }
    void headerAreaStartsAtTheTop()
    {
        QFETCH(QString, next);
        openInbox();
        // Leaves the header area so little height that its contents do not fit; otherwise the
        // scroll bar would have no range and the test nothing to reset.
        m_form->splitPreview->setSizes({40, 300});
        selectRow("plain");
        QScrollBar* bar = m_pane->ScrollBox1->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        if (next.isEmpty()) {
            // The selection has to go first, because the form's ClearPreview leaves a shown
            // selected row alone.
            m_form->lvwMsg->selectionModel()->clearSelection();
            m_form->ClearPreview();
        } else {
            selectRow(next);
        }
        QCOMPARE(bar->value(), bar->minimum());
        // Gives the pane its height back for the tests that follow in the same window.
        m_form->splitPreview->setSizes({82, 300});
    }

    // A long attachment name is cut in the label; the list keeps its room.
    void longAttachmentNameLeavesTheListItsRoom()
    {
        // 184 characters in one word without a space, so the label cannot wrap it and would ask
        // for its full width.
        const QString longName = QString(180, u'n') + ".pdf";
        header("long");
        writeFile(base("long") + ".body.txt", "long name\r\n");
        writeFile(base("long") + ".attach." + longName, "x");
        openInbox();
        selectRow("long");
        // The attachment page is brought to the front, as widths are settled by layouts on visible
        // pages.
        m_pane->pcMsg->setCurrentIndex(1);
        m_pane->lvwAttach->topLevelItem(0)->setSelected(true);
        QCOMPARE(m_pane->lblAttName->text(), "File: " + longName); // the whole name stays readable
        QTRY_VERIFY(m_pane->lvwAttach->isVisible());
        QWidget* page = m_pane->lvwAttach->parentWidget();
        QTest::qWait(200); // the layouts take the new text in
        // Compared with the page's own width and not a fixed number, so the font and the window
        // size do not matter.
        QVERIFY2(m_pane->lvwAttach->width() > page->width() / 2,
                 qPrintable(QStringLiteral("list %1 of %2").arg(m_pane->lvwAttach->width()).arg(page->width())));
        QVERIFY(m_pane->lblAttName->width() < page->width() / 2);
        m_pane->pcMsg->setCurrentIndex(0);
        // The files are removed so that later listings of the Inbox are not affected by the long
        // name.
        QFile::remove(base("long") + ".msg");
        QFile::remove(base("long") + ".body.txt");
        QFile::remove(base("long") + ".attach." + longName);
    }

    // Esc and the close keys close the view window.
    // A header of megabytes: what the row's selection shows (fields, server
    // headers, the row, the view window) is cut before it is laid out.
    void hugeHeaderTextsAreCutWhereShown()
    {
        const QByteArray huge(2 * 1024 * 1024, 'w');
        writeFile(base("huge") + ".msg", "From: " + huge + " <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + huge
                                           + "\r\nX-Mailer: " + huge + "\r\nMessage-ID: <huge>\r\n\r\n");
        writeFile(base("huge") + ".body.txt", "small body\r\n");
        openInbox();
        selectRow("huge");
        // Cutting concerns display alone: the parsed message still holds all 2097152 characters.
        QCOMPARE(m_pane->MailMsg().subject().size(), huge.size()); // the message itself keeps it whole
        // One character beyond kMaxShownText is allowed in each shown text.
        const auto bounded = [](const QString& s) { return s.size() <= kMaxShownText + 1; };
        for (QLabel* l : m_pane->ValueLabels())
            QVERIFY2(bounded(l->text()), qPrintable(l->objectName()));
        QVERIFY(m_pane->info_subject->text().startsWith("www"));
        int longest = 0;
        // The server headers are bounded line by line, not as a whole, since a single enormous
        // line is what makes layout slow.
        for (QTextBlock b = m_pane->txtServer->document()->begin(); b.isValid(); b = b.next())
            longest = qMax(longest, int(b.text().size()));
        QVERIFY2(longest <= kMaxShownText + 1, qPrintable(QString::number(longest)));
        QVERIFY(m_pane->txtServer->toPlainText().contains("Subject: www"));
        const int row = m_form->SelectedRow();
        for (int c = 0; c < m_form->lvwMsgModel->columnCount(); ++c) {
            // The tooltip is checked along with the cell text, because it is laid out separately
            // when the mouse rests on a row.
            const QModelIndex i = m_form->lvwMsgModel->index(row, c);
            QVERIFY(bounded(i.data(Qt::DisplayRole).toString()) && bounded(i.data(Qt::ToolTipRole).toString()));
        }
        m_form->UpdateActions();
        const QList<TViewMsgForm*> before = m_form->findChildren<TViewMsgForm*>();
        m_form->actViewMsg->trigger();
        for (TViewMsgForm* v : m_form->findChildren<TViewMsgForm*>()) {
            if (before.contains(v))
                continue;
            // The window title is included, as are the labels: the view window fills its own
            // widgets and must not get round the limit.
            QVERIFY(bounded(v->windowTitle()));
            for (QLabel* l : v->ValueLabels())
                QVERIFY(bounded(l->text()));
            v->close();
        }
    }

    // A right-to-left override from the sender, in a field or in the name of a
    // file kept by an older version, reorders nothing that is shown.
    void directionControlsShownNeutralised()
    {
        // U+202E makes the text after it display from right to left, so this name would look as if
        // it ended in "exe.pdf".
        const QString rlo = QString::fromUtf8("Invoice \u202Efdp.exe");
        // The encoded word hides the character in plain ASCII, so the decoded value has to be
        // treated. X-Mailer carries the raw bytes instead, which covers the other route.
        const QByteArray word = "=?UTF-8?B?" + rlo.toUtf8().toBase64() + "?=";
        writeFile(base("bidi") + ".msg", "From: " + word + " <ann@example.org>\r\nTo: " + word + " <bob@example.org>\r\n"
                                         "Subject: " + word + "\r\nX-Mailer: " + rlo.toUtf8() + "\r\nMessage-ID: <bidi>\r\n\r\n");
        writeFile(base("bidi") + ".body.txt", "text\r\n");
        writeFile(base("bidi") + ".attach." + rlo + ".txt", "file");
        openInbox();
        selectRow("bidi");
        // Just the control character is taken out; the remaining letters keep their order, and the
        // real ending becomes visible.
        QCOMPARE(m_pane->info_subject->text(), QStringLiteral("Invoice fdp.exe"));
        QCOMPARE(captions(m_pane->lvwAttach), QStringList{"Invoice fdp.exe.txt"});
        // Gathers the texts from the server headers, the labels and the list row, so one loop can
        // check all these places.
        QStringList shown{m_pane->txtServer->toPlainText(), m_pane->lblAttName->text()};
        for (QLabel* l : m_pane->ValueLabels())
            shown << l->text();
        const int row = m_form->SelectedRow();
        for (int c = 0; c < m_form->lvwMsgModel->columnCount(); ++c)
            shown << m_form->lvwMsgModel->index(row, c).data().toString();
        for (const QString& s : shown)
            QVERIFY2(!s.contains(QChar(0x202E)), qPrintable(s));
        QVERIFY(m_pane->txtServer->toPlainText().contains("X-Mailer: Invoice fdp.exe"));
    }

    void viewWindowCloseKeys_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
    }
    void viewWindowCloseKeys()
    {
        QFETCH(QKeySequence, key);
        openInbox();
        selectRow("plain");
        m_form->actViewMsg->trigger();
        TViewMsgForm* view = nullptr;
        // View windows of earlier tests are closed but still children of the form, so the visible
        // one is taken.
        for (TViewMsgForm* v : m_form->findChildren<TViewMsgForm*>())
            if (v->isVisible())
                view = v;
        QVERIFY(view);
        view->activateWindow();
        // Shortcuts go to the active window; without this wait the keys might reach the main
        // window.
        QVERIFY(QTest::qWaitForWindowActive(view));
        QTest::keySequence(view, key);
        QVERIFY(!view->isVisible());
    }

    // A 200 MB attachment is listed, copied to the view window and saved without
    // ever being held in memory: the peak resident size grows far less than the file.
    void bigAttachmentNeverReadWhole()
    {
        header("bigatt");
        writeFile(base("bigatt") + ".body.txt", "see the scan\r\n");
        const QString attachment = base("bigatt") + ".attach.scan.bin";
        const qint64 size = 200LL * 1024 * 1024;
        {
            QFile f(attachment);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Extends the file without writing data, then puts four bytes at its very end. The
            // size is exact and the tail shows later whether the copy reached the end.
            QVERIFY(f.resize(size - 4)); // sparse: the test itself holds none of it
            QVERIFY(f.seek(size - 4) && f.write("tail") == 4);
        }
        // Reads one figure in kB from the process status: for "VmRSS:   1234 kB" the part after
        // the colon is trimmed and its first word gives 1234. A missing field gives -1, which the
        // check on the starting values rejects.
        const auto statusKb = [](const QByteArray& field) {
            for (const QByteArray& line : readFile(QStringLiteral("/proc/self/status")).split('\n'))
                if (line.startsWith(field + ':'))
                    return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
            return -1LL;
        };
        // Writing 5 here makes Linux reset the peak resident size to the current one. Without it,
        // the peak of an earlier test would hide or imitate growth in this one.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            QSKIP("the peak resident size cannot be reset here");
        reset.close();
        // Taken after the reset and before the message is listed, so the growth measured covers
        // listing, viewing and saving.
        const qint64 before = statusKb("VmRSS");
        QVERIFY(before > 0 && statusKb("VmHWM") > 0);

        openInbox();
        selectRow("bigatt");
        QCOMPARE(captions(m_pane->lvwAttach), QStringList({"scan.bin"}));
        m_pane->lvwAttach->topLevelItem(0)->setSelected(true);
        QCOMPARE(m_pane->lblAttSize->text(), "Size: " + SizeToStr(size));
        m_form->UpdateActions();
        const QList<TViewMsgForm*> views = m_form->findChildren<TViewMsgForm*>();
        m_form->actViewMsg->trigger();
        for (TViewMsgForm* v : m_form->findChildren<TViewMsgForm*>())
            if (!views.contains(v)) {
                QCOMPARE(captions(v->lvwAttach), QStringList({"scan.bin"}));
                v->close();
            }
        const QString target = m_tmp.filePath("saved-scan.bin");
        m_pane->ChooseSavePath = [&](const QString&) { return target; };
        m_form->btnSaveAttach->click();
        // Read before the test opens the saved file itself, so its own work is not counted.
        const qint64 peak = statusKb("VmHWM");
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(QFileInfo(target).size(), size);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly) && saved.seek(size - 4));
        QCOMPARE(saved.read(4), QByteArray("tail"));
        saved.close();
        QFile::remove(target);
        QFile::remove(attachment);
        // The limit is 102400 KB, or 100 MB: half the file, so holding it whole even once goes
        // over. Both big files are already deleted, so a failure here leaves none behind.
        QVERIFY2(peak - before < 100 * 1024, qPrintable(QStringLiteral("%1 KB more at the peak").arg(peak - before)));
    }

    // A body too big to show at once opens with its first piece and a note; the
    // rest comes on request in pieces, the window answering between them.
    void hugeTextBodyShowsItsStartThenTheRest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("50 MB of lines") << "hugelines" << 50 << false;
        QTest::newRow("one line of 8 MB") << "hugeline" << 8 << true;
    }
    void hugeTextBodyShowsItsStartThenTheRest()
    {
        QFETCH(QString, name);
        QFETCH(int, megabytes);
        QFETCH(bool, oneLine);
        // Numbered units, so a piece lost, doubled or out of order shows; Cyrillic
        // letters, so a piece cut inside a character shows.
        QByteArray bytes;
        bytes.reserve(megabytes * 1024 * 1024 + 100);
        // The loop stops after the first unit that reaches the size, so the text may exceed it by
        // part of a unit; the 100 spare bytes in the reserve cover that.
        for (int i = 0; bytes.size() < megabytes * 1024 * 1024; ++i)
            bytes += QByteArray::number(i) + (oneLine ? " \xd1\x97\xd0\xb6 " : " \xd0\xa0\xd1\x8f\xd0\xb4\xd0\xbe\xd0\xba quick brown fox\r\n");
        header(name);
        writeFile(base(name) + ".body.txt", bytes);
        // Brings the written bytes to the form the text view gives back: single newlines, and none
        // at the end.
        QString whole = QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (whole.endsWith(u'\n'))
            whole.chop(1);
        // The view breaks an overlong line into shorter ones for display. Those newlines are not
        // in the message, so for the one-line row they are removed before comparing.
        const auto unbroken = [oneLine](QString shown) { return oneLine ? shown.remove(u'\n') : shown; };

        openInbox();
        selectRow(name);
        // A reference to the pane's own record, not a copy, so what it says is read here, before
        // the rest is loaded.
        const BodyCut& cut = m_pane->Body()->TextCut();
        const QString first = m_pane->txtMsg->toPlainText();
        QVERIFY(first.size() <= kBodyFirstPiece);
        QVERIFY(!first.isEmpty());
        // Catches a piece cut inside a two-byte letter: its last character would then differ from
        // the original.
        QVERIFY(whole.startsWith(unbroken(first)));
        QVERIFY(cut.active());
        QCOMPARE(cut.totalBytes, bytes.size());
        QVERIFY(m_pane->cutBar->isVisible());
        // The note names the full size and the size shown, both counted in bytes of the file and
        // not in characters.
        QCOMPARE(m_pane->cutBar->lblCut->text(),
                 FormatMsg(sBodyCut, {LargeSizeToStr(bytes.size()), LargeSizeToStr(cut.shownBytes)}));
        // No shown line is long enough to hold the window while it is laid out.
        for (QTextBlock b = m_pane->txtMsg->document()->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() <= kLongestShownLine + 1);
        // A reply or a new message made from it takes the whole text, not the piece shown.
        QCOMPARE(unbroken(m_pane->BodyText()), whole);

        // The view window opened meanwhile shows the same piece, with its own offer.
        m_form->UpdateActions();
        // Opens a view window and returns the one that was not there before. The cast on the last
        // line gives both returns the same type, which the lambda needs.
        const auto openView = [this] {
            const QList<TViewMsgForm*> before = m_form->findChildren<TViewMsgForm*>();
            m_form->actViewMsg->trigger();
            for (TViewMsgForm* v : m_form->findChildren<TViewMsgForm*>())
                if (!before.contains(v))
                    return v;
            return static_cast<TViewMsgForm*>(nullptr);
        };
        TViewMsgForm* view = openView();
        QVERIFY(view);
        QCOMPARE(view->txtMsg->toPlainText(), first);
        QVERIFY(view->cutBar->isVisible());

        // The click returns at once; a timer armed after it runs while the rest still loads.
        QTest::mouseClick(m_pane->cutBar->btnShowAll, Qt::LeftButton);
        QVERIFY(m_pane->Body()->LoadingRest());
        // The button is off during the loading, so a second click cannot start it again.
        QVERIFY(!m_pane->cutBar->btnShowAll->isEnabled());
        bool answeredWhileLoading = false;
        // A timer of zero runs when the event loop next gets control. If the rest were added in
        // one go, the loading would be over by then and the flag would stay false.
        QTimer::singleShot(0, this, [&] { answeredWhileLoading = m_pane->Body()->LoadingRest(); });
        QCOMPARE(m_pane->txtMsg->toPlainText(), first);
        QTRY_VERIFY_WITH_TIMEOUT(!m_pane->Body()->LoadingRest(), 240000);
        QVERIFY(answeredWhileLoading);
        QVERIFY(!m_pane->cutBar->isVisible());
        QVERIFY(!m_pane->Body()->TextCut().active());
        // Equality with the whole text proves that the pieces were joined in order, with none
        // missing or repeated.
        QCOMPARE(unbroken(m_pane->txtMsg->toPlainText()), whole);
        QVERIFY(m_errors.isEmpty());

        // The view window, opened again, starts from the piece again rather than copying it all.
        view->close();
        // The pane holds the full text by now, but a new window must still open with the first
        // piece and its own note.
        view = openView();
        QVERIFY(view);
        QCOMPARE(view->txtMsg->toPlainText(), first);
        QVERIFY(view->cutBar->isVisible());
        view->close();
        // Another message leaves no note behind.
        show("plain");
        QVERIFY(!m_pane->cutBar->isVisible());
        QCOMPARE(m_pane->txtMsg->toPlainText(), QStringLiteral("Hello\nWorld"));
        // Up to 50 MB, removed so that later Inbox listings do not meet it.
        QFile::remove(base(name) + ".body.txt");
    }

    // Selecting another message while the rest loads stops it: nothing of the big one is added to the next.
    void anotherMessageStopsTheLoading()
    {
        QByteArray bytes;
        // Six megabytes are well beyond the first piece, so the button is there and the loading is
        // still under way when the next message comes.
        for (int i = 0; bytes.size() < 6 * 1024 * 1024; ++i)
            bytes += "line " + QByteArray::number(i) + "\r\n";
        header("bigstop");
        writeFile(base("bigstop") + ".body.txt", bytes);
        show("bigstop");
        QTest::mouseClick(m_pane->cutBar->btnShowAll, Qt::LeftButton);
        QVERIFY(m_pane->Body()->LoadingRest());
        show("plain");
        // Checked without returning to the event loop: showing another message has to stop the
        // loading at once.
        QVERIFY(!m_pane->Body()->LoadingRest());
        // Gives a step that was already queued the chance to arrive; if it were not dropped, its
        // text would be appended to "plain".
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(m_pane->txtMsg->toPlainText(), QStringLiteral("Hello\nWorld"));
        QVERIFY(!m_pane->cutBar->isVisible());
    }

    // A huge page shows its first piece in the engine with the note; the whole page on request.
    void hugeHtmlBodyShowsItsStartThenTheWholePage()
    {
        QByteArray bytes = "<html><body>\r\n";
        for (int i = 0; bytes.size() < 4 * 1024 * 1024; ++i)
            bytes += "<p>para " + QByteArray::number(i) + " \xd0\xb0\xd0\xb1\xd0\xb2</p>\r\n";
        // Stands at the very end, so finding it means the whole page is there, and missing it
        // means the page was cut.
        bytes += "<p>LAST-PARAGRAPH</p></body></html>\r\n";
        header("hugehtml");
        writeFile(base("hugehtml") + ".body.htm", bytes);
        // The space after the number matters: "para 1" alone would also match "para 10" or "para
        // 100".
        show("hugehtml", "para 1 ");
        QVERIFY(htmlShown());
        QVERIFY(m_pane->cutBar->isVisible());
        QVERIFY(m_pane->Body()->PageCut().active());
        QVERIFY(!GetDocumentSource(m_pane->wbMsg).contains("LAST-PARAGRAPH"));
        // What is made of the page takes it whole.
        QVERIFY(m_pane->HtmlPage().html.contains("LAST-PARAGRAPH"));
        QTest::mouseClick(m_pane->cutBar->btnShowAll, Qt::LeftButton);
        // The note goes as soon as the button is clicked, while the page itself arrives later and
        // is waited for below.
        QVERIFY(!m_pane->cutBar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(GetDocumentSource(m_pane->wbMsg).contains("LAST-PARAGRAPH"), 60000);
        QVERIFY(m_errors.isEmpty());
        QFile::remove(base("hugehtml") + ".body.htm");
    }
};

// Written out instead of using a QtTest main macro, because a step has to come before the
// application object is made.
int main(int argc, char** argv)
{
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    // The tests close windows while event loops are running; closing the last visible one must not
    // ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared after the application, so it is destroyed before it, and with it any widgets it
    // might still own.
    TestPreview t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_preview.moc"
