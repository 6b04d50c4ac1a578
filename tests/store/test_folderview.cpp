// The folder view and message commands on the real main window, offscreen.
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "ui/ViewStyleUi.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "viewer/TPreviewPane.h"
#include "store/FolderListModel.h"
#include "store/FolderListing.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "store/TFolderPropsDialog.h"
#include "store/TSourceForm.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

// Every test gets a fresh profile on disk and a new main window over it. The tests drive the
// window by calling its handlers directly, then compare the model, the files and the boxes shown.
// Settings such as mailstats.ini have to be written before openFolder(), which is when the window
// takes them up.
class TestFolderView : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Ends with a slash, as do inbox() and deleted(), so file names are appended directly.
    QString m_profile;
    // Texts of the message boxes shown, which init() has answered with Ok so that none blocks a
    // test. Tests that expect no trouble check that it is empty.
    QStringList m_errors;
    QStringList m_questions;
    // The reply to the next question, together with m_dontAsk for its box. The responder reads
    // both when a question comes, so a test may change them between two commands.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    bool m_dontAsk = false;
    std::unique_ptr<TMainForm> m_form;

    QString inbox() const { return m_profile + "Mail/Acc/Inbox/"; }
    QString deleted() const { return m_profile + "Mail/Acc/Deleted/"; }

    void message(const QString& dir, const QString& id, const QString& subject, const QString& date, int size, bool unread,
                 bool attach)
    {
        writeFile(dir + CleanFileName(id) + ".msg",
                  QStringLiteral("From: Sender <s@x.org>\r\nTo: ann@x.org\r\nSubject: %1\r\nDate: %2\r\nMessage-ID: %3\r\n"
                                 "Size: %4\r\nAttach: %5\r\nUnread: %6\r\n\r\n")
                      .arg(subject, date, id)
                      .arg(size)
                      .arg(attach ? 1 : 0)
                      .arg(unread ? 1 : 0)
                      .toUtf8());
        writeFile(dir + CleanFileName(id) + ".body.txt", subject.toUtf8() + "\r\n");
        if (attach)
            writeFile(dir + CleanFileName(id) + ".attach.a.txt", "a");
    }

    void openFolder(int folder) // 0 Inbox .. 3 Deleted
    {
        // The tree is root, account, folder; there is one account, so child(0) is Acc. Making the
        // node current is followed by a direct call of the click handler, which stands in for the
        // mouse.
        QTreeWidgetItem* node = m_form->tvwAcc->topLevelItem(0)->child(0)->child(folder);
        m_form->tvwAcc->setCurrentItem(node);
        m_form->tvwAccClick();
    }

    QStringList subjects() const
    {
        // Taken from the model in row order, so the result shows the sorting as well as the
        // content.
        QStringList out;
        for (const MessageRow& r : m_form->lvwMsgModel->rows())
            out << r.texts[0];
        return out;
    }

private Q_SLOTS:
    void initTestCase() { SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR")); }

    void init()
    {
        // The profile must be complete and the box responders in place before the window is made,
        // since it works on these files and an unanswered box would stop the run.
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + '/';
        SetProfileDir(m_profile);
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            QDir().mkpath(m_profile + "Mail/Acc/" + f);
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Acc\r\n");
        // The three differ so that each sort gives an order of its own: by subject Alpha, beta,
        // gamma; by date beta, gamma, Alpha; by size Alpha (100), beta (300), gamma (2000000).
        // They also cover three icons: beta 3, Alpha 0, gamma 1.
        message(inbox(), "<b@x>", "beta", "Tue, 01 Dec 2026 10:00:00 +0000", 300, true, true);
        message(inbox(), "<a@x>", "Alpha", "Thu, 03 Dec 2026 10:00:00 +0000", 100, false, false);
        message(inbox(), "<c@x>", "gamma", "Wed, 02 Dec 2026 10:00:00 +0000", 2000000, true, false);
        m_errors.clear();
        guitest::answerBoxes(&m_errors, QMessageBox::Ok);
        m_questions.clear();
        // The question before deleting for good: yes, box left unchecked.
        ui::SetCheckResponder([this](const QString& text, QMessageBox::StandardButtons, bool& checked) {
            m_questions << text;
            checked = m_dontAsk;
            return m_answer;
        });
        m_answer = QMessageBox::Yes;
        m_dontAsk = false;
        m_form = std::make_unique<TMainForm>();
        m_form->show();
    }
    void cleanup()
    {
        // The window goes while its profile directory still exists; the next init() replaces that
        // directory. The responder holds a pointer to this object and is taken out with it.
        m_form.reset();
        ui::SetCheckResponder({});
    }

    void opensSortedByTheStoredSetting_data()
    {
        QTest::addColumn<QByteArray>("stats");
        QTest::addColumn<QStringList>("order");
        // The number under Sorts is the column: 0 subject, 2 date, 3 size. ASSort at 0 turns the
        // direction round; without it the order is ascending.
        QTest::newRow("by date, ascending") << QByteArray("[Sorts]\r\nInbox=2\r\n") << QStringList{"beta", "gamma", "Alpha"};
        QTest::newRow("by subject, descending") << QByteArray("[Sorts]\r\nInbox=0\r\n[ASSort]\r\nInbox=0\r\n")
                                                << QStringList{"gamma", "beta", "Alpha"};
        // Compared as text, 2000000 would come before 300 and put gamma in the middle, so this row
        // also shows that sizes are compared as numbers.
        QTest::newRow("by size") << QByteArray("[Sorts]\r\nInbox=3\r\n") << QStringList{"Alpha", "beta", "gamma"};
    }
    void opensSortedByTheStoredSetting()
    {
        QFETCH(QByteArray, stats);
        QFETCH(QStringList, order);
        writeFile(m_profile + "Mail/Acc/mailstats.ini", stats);
        openFolder(0);
        QCOMPARE(subjects(), order);
        QCOMPARE(m_form->SelectedRow(), 0); // the first row is shown
        QCOMPARE(m_form->sbPanels[0]->text(), QStringLiteral("Accounts\\Acc\\Inbox"));
        QCOMPARE(m_form->sbPanels[1]->text(), QStringLiteral("Messages in folder: 3"));
    }

    void headerClicksFlipTheDirection()
    {
        openFolder(0); // no stored sort: ascending
        // The signal is emitted by hand in place of a mouse click. The direction flips even when
        // the clicked column was not the sorted one before, so the first click gives descending
        // order.
        m_form->lvwMsg->header()->sectionClicked(0);
        QCOMPARE(subjects(), QStringList({"gamma", "beta", "Alpha"})); // the flip comes first
        m_form->lvwMsg->header()->sectionClicked(0);
        QCOMPARE(subjects(), QStringList({"Alpha", "beta", "gamma"}));
        // Nothing stored: the folder opens in its stored order next time.
        QVERIFY(!QFile::exists(m_profile + "Mail/Acc/mailstats.ini"));
    }

    void rootAndAccountClearTheList()
    {
        openFolder(0);
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0));
        m_form->tvwAccClick();
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 0);
        QCOMPARE(m_form->sbPanels[0]->text(), QStringLiteral("Accounts\\"));
        QCOMPARE(m_form->sbPanels[1]->text(), QStringLiteral("Messages in folder: 3")); // kept
    }

    void readMarker()
    {
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=2\r\n"); // beta (unread, attach) first
        openFolder(0);
        // The icon number is 1 for unread plus 2 for an attachment, and beta has both. Opening the
        // folder shows its first row, which starts the timer.
        QCOMPARE(m_form->lvwMsgModel->row(0).icon, 3);
        QVERIFY(m_form->NonNewTimer->isActive());
        QCOMPARE(m_form->NonNewTimer->interval(), 3000);
        // Another message chosen first: beta stays unread.
        m_form->SelectRow(1);
        m_form->lvwMsgClick();
        // The limit has to exceed the timer's 3000 ms. When the timer ends, the message shown
        // last, gamma, is marked, and beta has kept its state although its display started the
        // timer first.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->NonNewTimer->isActive(), 5000);
        QVERIFY(readFile(inbox() + "b@x.msg").contains("Unread: 1"));
        QCOMPARE(m_form->lvwMsgModel->row(0).icon, 3);
        QCOMPARE(m_form->lvwMsgModel->row(1).icon, 0); // gamma: 1 -> 0
        QVERIFY(readFile(inbox() + "c@x.msg").contains("Unread: 0"));
        // Shown long enough: 3 becomes 2, only the "Unread" line changes.
        const QByteArray before = readFile(inbox() + "b@x.msg");
        m_form->SelectRow(0);
        m_form->lvwMsgClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->NonNewTimer->isActive(), 5000);
        QCOMPARE(m_form->lvwMsgModel->row(0).icon, 2);
        // The whole file is compared, so a rewrite that changed the order, the line ends or any
        // other field would fail here.
        QByteArray expected = before;
        expected.replace("Unread: 1", "Unread: 0");
        QCOMPARE(readFile(inbox() + "b@x.msg"), expected);
        // A read message does not start the timer.
        m_form->lvwMsgClick();
        QVERIFY(!m_form->NonNewTimer->isActive());
    }

    // The mark goes to the message whose display started the timer, whatever
    // row the keyboard selected meanwhile without showing it.
    void readMarkerMarksTheShownMessage_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected"); // the header file of the row selected when the timer fires
        // With the rows beta, gamma, Alpha, both End and Page Down land on the last row, since
        // three rows fit on one page. A key of 0 means that the text is typed instead, and "g"
        // finds gamma.
        QTest::newRow("End") << int(Qt::Key_End) << QString() << "a@x.msg";
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << QString() << "a@x.msg";
        QTest::newRow("type-ahead") << 0 << "g" << "c@x.msg";
    }
    void readMarkerMarksTheShownMessage()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=2\r\n"); // beta, gamma, Alpha
        // Set before the folder is opened, because opening starts the timer. The keys then have to
        // arrive within 50 ms for the test to say anything, and the check of isActive() comes just
        // before them.
        m_form->NonNewTimer->setInterval(50);
        openFolder(0);
        QVERIFY(m_form->NonNewTimer->isActive());
        const QByteArray other = readFile(inbox() + selected);
        m_form->lvwMsg->setFocus();
        if (key)
            QTest::keyClick(m_form->lvwMsg, Qt::Key(key));
        else
            QTest::keyClicks(m_form->lvwMsg, text);
        QCOMPARE(m_form->lvwMsgModel->row(m_form->SelectedRow()).fileName, selected);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->NonNewTimer->isActive(), 3000);
        // The selected file must be byte for byte as before. The type-ahead row is the sharp one:
        // gamma is unread, so a mark on the wrong message would change it, while Alpha is read
        // already.
        QCOMPARE(readFile(inbox() + selected), other);
        QVERIFY(readFile(inbox() + "b@x.msg").contains("Unread: 0"));
        QCOMPARE(m_form->lvwMsgModel->row(0).icon, 2);
        // Still three header files, so the marker did not create one under a mixed-up name.
        QCOMPARE(MessageNames(inbox()).size(), 3);
    }

    // The window's changes keep the folders' summaries in step: after the read
    // marker, a delete and a restore, opening reads no header file and shows the files' rows.
    void windowChangesKeepTheSummariesInStep()
    {
        auto expectInStep = [](const QString& dir) {
            FolderScan scan(dir);
            // finish() has to run before the scan can tell about its summary and its reads. The
            // rows are compared by index, so both listings must come in the same order; the size
            // check before the loop keeps files[i] in range.
            const std::vector<MessageRow> rows = scan.finish();
            QVERIFY2(scan.summaryUsed() && scan.summaryInStep(), qPrintable(dir));
            QCOMPARE(scan.headerFilesRead(), 0);
            const std::vector<MessageRow> files = ListMessages(dir, MessageNames(dir));
            QCOMPARE(rows.size(), files.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                QCOMPARE(rows[i].fileName, files[i].fileName);
                QCOMPARE(rows[i].icon, files[i].icon);
                QCOMPARE(rows[i].texts[0], files[i].texts[0]);
            }
        };
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=2\r\n"); // beta (unread) first
        m_form->NonNewTimer->setInterval(50);
        openFolder(3); // Deleted gets its summary
        openFolder(0);
        QCOMPARE(m_form->lvwMsgModel->row(0).fileName, QStringLiteral("b@x.msg"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->NonNewTimer->isActive(), 3000);
        QVERIFY(readFile(inbox() + "b@x.msg").contains("Unread: 0"));
        expectInStep(inbox());

        // The row deleted here has just been rewritten by the read marker, so the summary of Inbox
        // is updated twice in a row, and that of Deleted gets a row it did not have.
        m_form->SelectRow(0);
        m_form->actDeleteMsgExecute();
        QVERIFY(QFile::exists(deleted() + "b@x.msg"));
        expectInStep(inbox());
        expectInStep(deleted());

        openFolder(3);
        m_form->SelectRow(0);
        m_form->actRestoreExecute();
        QVERIFY(QFile::exists(inbox() + "b@x.msg"));
        expectInStep(inbox());
        expectInStep(deleted());
        QVERIFY(m_errors.isEmpty());
    }

    void deleteRestorePurgeAndTheSelectionThatFollows()
    {
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\n[Sorts]\r\nDeleted=0\r\n");
        openFolder(0); // Alpha, beta, gamma
        m_form->SelectRow(1);
        m_form->actDeleteMsgExecute(); // beta goes
        QCOMPARE(subjects(), QStringList({"Alpha", "gamma"}));
        // Row 1 was removed and row 1 is selected again, now gamma. After the next delete no row 1
        // is left, so the selection falls back to row 0.
        QCOMPARE(m_form->SelectedRow(), 1); // the row that followed it
        QVERIFY(QFile::exists(deleted() + "b@x.msg") && QFile::exists(deleted() + "b@x.attach.a.txt"));
        // The note written beside the deleted message records where it came from. Restoring
        // depends on it, and it goes away with the restore: two notes before, one after.
        QCOMPARE(IniFile(deleted() + "b@x.info_restore").readString("Previous", "Folder"), QStringLiteral("Inbox"));
        m_form->actDeleteMsgExecute(); // the last row: the new last row is selected
        QCOMPARE(m_form->SelectedRow(), 0);
        QCOMPARE(subjects(), QStringList({"Alpha"}));

        openFolder(3);
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 2);
        m_form->UpdateActions();
        QVERIFY(m_form->actRestore->isEnabled());
        m_form->SelectRow(0);
        // Which of the two deleted messages stands first is not assumed; its subject is read
        // before the restore, because the row is gone afterwards.
        const QString restored = m_form->lvwMsgModel->row(0).texts[0];
        m_form->actRestoreExecute();
        QVERIFY(QFile::exists(inbox() + CleanFileName(restored == "beta" ? "<b@x>" : "<c@x>") + ".msg"));
        QCOMPARE(QDir(deleted()).entryList({"*.info_restore"}).size(), 1);
        m_form->SelectRow(0);
        m_form->actDeleteMsgExecute(); // inside Deleted: gone for good, note too
        // The question is answered with yes by the responder. QDir::isEmpty() passes over hidden
        // files, so this checks the visible ones: header, body, attachment and note.
        QVERIFY(QDir(deleted()).isEmpty());
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 0);
        QVERIFY(m_errors.isEmpty());
    }

    // A message of that name deleted before: this one goes to Deleted under a
    // free name, and restored into a folder holding its name, likewise; the two
    // never share a file.
    void aNameTakenInTheTargetGivesAFreeOne()
    {
        // Deleted already holds a different message whose files have the name that Alpha's would
        // take. Its body has a text of its own, so an overwrite would show.
        writeFile(deleted() + "a@x.msg", "Message-ID: <a@x>\r\nSubject: deleted before\r\n\r\n");
        writeFile(deleted() + "a@x.body.txt", "the earlier body");
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\n");
        openFolder(0);
        m_form->SelectRow(0); // Alpha, <a@x>
        const QStringList inboxFiles = MessageFiles(inbox(), "a@x");
        QVERIFY(inboxFiles.size() > 1);
        m_form->actDeleteMsgExecute();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QVERIFY(MessageFiles(inbox(), "a@x").isEmpty());
        QStringList earlier = MessageFiles(deleted(), "a@x");
        earlier.sort();
        QCOMPARE(earlier, QStringList({"a@x.body.txt", "a@x.msg"}));
        QCOMPARE(readFile(deleted() + "a@x.body.txt"), QByteArray("the earlier body"));
        // Alpha has a header and a body file, so three files are expected under the new name:
        // those two and the restore note. All of them have to carry the same suffix, or the
        // message would fall apart.
        QCOMPARE(MessageFiles(deleted(), "a@x_2").size(), inboxFiles.size() + 1); // and its note
        QCOMPARE(IniFile(deleted() + "a@x_2.info_restore").readString("Previous", "Folder"), QStringLiteral("Inbox"));

        // Back to an Inbox that holds the name again.
        writeFile(inbox() + "a@x_2.msg", "Message-ID: <a@x>\r\n\r\n");
        openFolder(3);
        // Deleted now has two rows, both with the same Message-ID, so the row is found by its file
        // name and not by its position.
        for (int i = 0; i < m_form->lvwMsgModel->rowCount(); ++i)
            if (m_form->lvwMsgModel->row(i).name() == u"a@x_2")
                m_form->SelectRow(i);
        m_form->actRestoreExecute();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QVERIFY(MessageFiles(deleted(), "a@x_2").isEmpty());
        QCOMPARE(MessageFiles(inbox(), "a@x_2"), QStringList{"a@x_2.msg"});
        // The name in Deleted is kept as the base and gets a further suffix, rather than going
        // back to a@x, which is free. The count equals the original one because the note is not
        // carried along.
        QCOMPARE(MessageFiles(inbox(), "a@x_2_2").size(), inboxFiles.size());
    }

    void prefixNamedMessagesAreNotTouched()
    {
        // The cleaned name a@x is the beginning of a@x2, so collecting files by a bare prefix
        // would take this message along. It has an attachment so that all three kinds of file are
        // at stake.
        message(inbox(), "<a@x2>", "longer name", "Tue, 01 Dec 2026 10:00:00 +0000", 1, false, true);
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\n");
        openFolder(0);
        m_form->SelectRow(0); // Alpha, <a@x>
        m_form->actDeleteMsgExecute();
        QVERIFY(QFile::exists(inbox() + "a@x2.msg") && QFile::exists(inbox() + "a@x2.body.txt")
                && QFile::exists(inbox() + "a@x2.attach.a.txt"));
        QVERIFY(!QFile::exists(deleted() + "a@x2.msg"));
    }

    void saveAsNaming_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension: .msg appended") << "out" << "out.msg";
        QTest::newRow(".eml as given") << "out.eml" << "out.eml";
        QTest::newRow(".msg as given") << "x.msg" << "x.msg";
    }
    void saveAsNaming()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        openFolder(0);
        // Replaces the file dialog, which would otherwise wait for a user. The handler returns the
        // bare choice, and the command itself has to add the extension: "out" becomes out.msg.
        m_form->ChooseSaveMessageFile = [&](const QString&) { return m_tmp->filePath(chosen); };
        m_form->actSaveAsMsgExecute();
        const QByteArray data = readFile(m_tmp->filePath(written));
        QVERIFY(data.contains("Message-ID: "));
        // Unread and Size belong to the program's own storage and must not leave with an exported
        // message.
        QVERIFY(!data.contains("Unread:") && !data.contains("Size:"));
        // The directory does not exist, so this write must fail. Exactly one error is expected,
        // which also shows that the first save reported none.
        m_form->ChooseSaveMessageFile = [&](const QString&) { return m_tmp->filePath("no-dir/x.eml"); };
        m_form->actSaveAsMsgExecute();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains("no-dir/x.eml"));
    }

    void sourceWindow()
    {
        openFolder(0);
        m_form->actViewSrcCodeExecute();
        auto* source = m_form->findChild<TSourceForm*>();
        QVERIFY(source);
        QVERIFY(source->windowTitle().startsWith("View internal code - [\""));
        const QTextDocument* doc = source->txtServer->document();
        // find() gives a null cursor when the text is missing, and its block is then invalid,
        // which the next check catches. The first fragment must be the field name alone, so only
        // the name is coloured and not its value.
        const QTextBlock subject = doc->find("Subject: ").block();
        QVERIFY(subject.isValid());
        QCOMPARE(subject.begin().fragment().text(), QStringLiteral("Subject: "));
        QCOMPARE(subject.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 128));
        // The body ends with a line break, so the last block of the document is empty; the one
        // before it is the last line of text.
        const QTextBlock body = doc->lastBlock().previous();
        QVERIFY(body.begin().fragment().charFormat().foreground().color() != QColor(0, 0, 128));
        QVERIFY(source->lblCut->isHidden()); // shown whole
        // Centred on the screen, in the system's fixed-pitch font, closed by Esc.
        QVERIFY(QTest::qWaitForWindowExposed(source));
        const QPoint centre = source->screen()->availableGeometry().center();
        // Two pixels of slack, since halving odd widths and heights rounds.
        QVERIFY2((source->frameGeometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(source->frameGeometry().center().x()).arg(source->frameGeometry().center().y())));
        // The family chosen is one the font database calls fixed pitch, whatever the machine has.
        const QFont chosen = FixedPitchFont();
        QCOMPARE(source->txtServer->font().family(), chosen.family());
        QVERIFY2(QFontDatabase::isFixedPitch(QFontInfo(source->txtServer->font()).family()),
                 qPrintable(QFontInfo(source->txtServer->font()).family()));
        QVERIFY(!source->txtServer->font().bold());
        // QPointer turns null when the window is destroyed. The window must be active before it
        // gets the key, and the check waits because the destruction may come only with a later
        // event.
        QPointer<TSourceForm> guard(source);
        source->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(source));
        QTest::keyClick(source, Qt::Key_Escape);
        QTRY_VERIFY(!guard); // closing destroys it
    }

    // A huge message shows in the source window by its start, with a note; the
    // whole of it is never made.
    void sourceWindowOfAHugeMessage()
    {
        message(inbox(), "<huge@x>", "huge", "Fri, 04 Dec 2026 10:00:00 +0000", 100, false, false);
        QByteArray body;
        for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
            body += "line " + QByteArray::number(i) + "\r\n";
        writeFile(inbox() + CleanFileName("<huge@x>") + ".body.txt", body);
        openFolder(0);
        // The row is looked up by subject, because no sort is stored here and the test does not
        // rely on the default column.
        const int row = subjects().indexOf("huge");
        QVERIFY(row >= 0);
        m_form->SelectRow(row);
        m_form->actViewSrcCodeExecute();
        auto* source = m_form->findChild<TSourceForm*>();
        QVERIFY(source);
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!source->lblCut->isHidden());
        const QString text = source->txtServer->toPlainText();
        // The body is over 3 MiB, so a window that showed all of it would exceed the limit by its
        // body alone. Characters are compared with a limit in bytes, which works since the text is
        // plain ASCII.
        QVERIFY(text.size() <= kShownSourceBytes);
        // Only the part before the first placeholder can be compared; what follows is filled in
        // when the note is made.
        QVERIFY(source->lblCut->text().startsWith(sSourceCut.left(sSourceCut.indexOf(u'%'))));
        QVERIFY(text.startsWith("From: Sender <s@x.org>"));
        QVERIFY(text.contains("\nline 0\nline 1\n"));
        // It ends on a whole line of the body.
        const QString last = source->txtServer->document()->lastBlock().text();
        QVERIFY2(QRegularExpression(QStringLiteral("^line \\d+$")).match(last).hasMatch(), qPrintable(last));
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
    }

    void folderPropertiesChangeTheNextOpening()
    {
        openFolder(0);
        const QStringList before = subjects();
        bool fixedSize = false;
        // The command below blocks in the dialog's own event loop, so the answers are scheduled
        // beforehand and run once that loop turns. Without accept() the command would not return.
        QTimer::singleShot(0, this, [&fixedSize] {
            auto* d = qobject_cast<TFolderPropsDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), QStringLiteral("Folder: \"Acc\\Inbox\""));
            // Copied into an outer variable and checked after the dialog has closed, so that a
            // failed check cannot leave the lambda early and the dialog open.
            fixedSize = d->minimumSize() == d->maximumSize();
            QCOMPARE(d->cboSortType->currentIndex(), 0);
            QVERIFY(d->rbAB->isChecked());
            // The list of the dialog is one ahead of the columns: index 0 stands when nothing is
            // stored, and index 1 is written as column 0, as the check of ReadFolderSort() below
            // shows.
            d->cboSortType->setCurrentIndex(1); // subject
            d->rbBA->setChecked(true);
            d->accept();
        });
        m_form->actFolderPropsExecute();
        QVERIFY(fixedSize); // a fixed dialog
        QCOMPARE(subjects(), before); // not re-sorted now
        const FolderSort s = ReadFolderSort(m_profile + "Mail/Acc/", "Inbox");
        QCOMPARE(s.column, 0);
        QVERIFY(!s.ascending);
        openFolder(0);
        QCOMPARE(subjects(), QStringList({"gamma", "beta", "Alpha"}));
    }

    // Each read state of each kind of folder has a picture of its own, and unread rows are bold.
    void readStateIconsAndBold_data()
    {
        QTest::addColumn<int>("folder");
        QTest::newRow("Inbox: envelopes") << 0;
        QTest::newRow("Outbox: sent") << 1;
        QTest::newRow("Later: queued") << 2;
        QTest::newRow("Deleted: envelopes") << 3;
    }
    void readStateIconsAndBold()
    {
        QFETCH(int, folder);
        const QString dirs[4] = {inbox(), m_profile + "Mail/Acc/Outbox/", m_profile + "Mail/Acc/Later/", deleted()};
        const QString dir = dirs[folder];
        // Inbox gets the same four messages as the folder under test, so its pictures can serve as
        // the reference. For folder 0 both directories are the same, and the files are simply
        // written twice.
        for (const QString& d : {inbox(), dir})
            for (int i = 0; i < 4; ++i) // icon i: unread = i odd, attachment = i >= 2
                message(d, QStringLiteral("<s%1@x>").arg(i), QStringLiteral("state %1").arg(i),
                        "Tue, 01 Dec 2026 10:00:00 +0000", 10, i % 2 == 1, i >= 2);
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\nOutbox=0\r\nLater=0\r\nDeleted=0\r\n");
        const auto images = [this] {
            QMap<QString, QImage> out;
            for (int row = 0; row < m_form->lvwMsgModel->rowCount(); ++row) {
                const QModelIndex index = m_form->lvwMsgModel->index(row, 0);
                // Keyed by the subject from column 0 and reduced to a 16 by 16 image, since icons
                // cannot be compared with each other but images can.
                out[index.data().toString()] = index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
            }
            return out;
        };
        openFolder(0);
        const QMap<QString, QImage> received = images();
        openFolder(folder);
        // Stopped so that no unread row turns to read while the pictures are compared.
        m_form->NonNewTimer->stop();
        const QMap<QString, QImage> shown = images();
        for (int i = 0; i < 4; ++i) {
            const QString subject = QStringLiteral("state %1").arg(i);
            int row = 0;
            // The loop has no upper bound: it relies on the four messages having been listed.
            while (m_form->lvwMsgModel->row(row).texts[0] != subject)
                ++row;
            QCOMPARE(m_form->lvwMsgModel->row(row).icon, i);
            for (int column = 0; column < 7; ++column) {
                const QFont font = m_form->lvwMsgModel->index(row, column).data(Qt::FontRole).value<QFont>();
                QVERIFY2(font.bold() == (i % 2 == 1), qPrintable(subject));
            }
            QVERIFY(!shown[subject].isNull());
            for (int j = 0; j < i; ++j)
                QVERIFY2(shown[subject] != shown[QStringLiteral("state %1").arg(j)], qPrintable(subject));
            // Outbox and Later have their own set of pictures, so the same read state must look
            // different from Inbox. Deleted uses the envelopes too and is left out.
            if (folder == 1 || folder == 2)
                QVERIFY2(shown[subject] != received[subject], qPrintable(subject));
        }
    }

    // A queued message the server refused shows why in its tooltip and a mark of
    // its own; the others of the folder show neither.
    void refusedMessagesShowWhy()
    {
        const QString later = m_profile + "Mail/Acc/Later/";
        // Each of the four icon states is made twice, once to be refused and once to wait, so
        // every refused message has a twin that differs only in the refusal. That gives the eight
        // rows checked below.
        for (int i = 0; i < 4; ++i) // icon i: unread = i odd, attachment = i >= 2
            for (const char* kind : {"refused", "waiting"})
                message(later, QStringLiteral("<%1%2@x>").arg(kind).arg(i), QStringLiteral("%1 %2").arg(kind).arg(i),
                        "Tue, 01 Dec 2026 10:00:00 +0000", 10, i % 2 == 1, i >= 2);
        const QString reason = QStringLiteral("RCPT TO: 550 5.1.1 <bob@example.org>: no such user");
        for (int i = 0; i < 4; ++i) {
            QString error;
            QVERIFY2(NoteRefusal(later, CleanFileName(QStringLiteral("<refused%1@x>").arg(i)), reason, &error),
                     qPrintable(error));
        }
        openFolder(2);
        m_form->NonNewTimer->stop();
        const FolderListModel* model = m_form->lvwMsgModel;
        QCOMPARE(model->rowCount(), 8);
        QMap<QString, QImage> images;
        for (int row = 0; row < model->rowCount(); ++row)
            images[model->row(row).texts[0]] =
                model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString subject = model->row(row).texts[0];
            const bool refused = subject.startsWith(u"refused");
            for (int column = 0; column < 7; ++column) {
                const QString tip = model->index(row, column).data(Qt::ToolTipRole).toString();
                // Compared both ways and in each of the seven columns: the reason must appear on a
                // refused row and must not on a waiting one.
                QVERIFY2(tip.contains(reason) == refused, qPrintable(subject + ": " + tip));
            }
            QVERIFY(!images[subject].isNull());
            // Swaps the kind and keeps the number, so "refused 2" is compared with "waiting 2". A
            // difference in the picture can then come only from the refusal.
            const QString twin = QString(subject).replace(refused ? "refused" : "waiting", refused ? "waiting" : "refused");
            QVERIFY2(images[subject] != images[twin], qPrintable(subject)); // the same read state, marked apart
        }
        // Each refused read state still looks its own.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < i; ++j)
                QVERIFY(images[QStringLiteral("refused %1").arg(i)] != images[QStringLiteral("refused %1").arg(j)]);
    }

    // A re-listing after a removal keeps the order the user clicked, and selects and
    // shows the row that took the removed one's place.
    void clickedSortSurvivesDeleteAndRestore_data()
    {
        QTest::addColumn<int>("folder");
        QTest::newRow("delete from Inbox") << 0;
        QTest::newRow("delete for good in Deleted") << 3;
        // The minus sign marks the restore; qAbs() gives the folder to open, and the sign picks
        // the command.
        QTest::newRow("restore from Deleted") << -3;
    }
    void clickedSortSurvivesDeleteAndRestore()
    {
        QFETCH(int, folder);
        if (folder != 0) {
            message(deleted(), "<d1@x>", "Alpha", "Thu, 03 Dec 2026 10:00:00 +0000", 100, false, false);
            message(deleted(), "<d2@x>", "beta", "Tue, 01 Dec 2026 10:00:00 +0000", 300, false, false);
            message(deleted(), "<d3@x>", "gamma", "Wed, 02 Dec 2026 10:00:00 +0000", 2000000, false, false);
        }
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\nDeleted=0\r\n"); // stored: by subject
        openFolder(qAbs(folder));
        QCOMPARE(subjects(), QStringList({"Alpha", "beta", "gamma"}));
        // Stored is by subject ascending, clicked is by size descending. The two orders are exact
        // opposites here, so a re-listing that fell back to the stored one would give Alpha before
        // beta.
        m_form->lvwMsg->header()->sectionClicked(3); // by size, descending
        QCOMPARE(subjects(), QStringList({"gamma", "beta", "Alpha"}));
        m_form->SelectRow(0);
        m_form->lvwMsgClick();
        if (folder < 0)
            m_form->actRestoreExecute();
        else
            m_form->actDeleteMsgExecute();
        QCOMPARE(subjects(), QStringList({"beta", "Alpha"}));
        QCOMPARE(m_form->SelectedRow(), 0);
        // Selecting the row is not enough: the preview must have moved on too and not still show
        // the removed message.
        QCOMPARE(m_form->Preview->ShownMessageName(), m_form->lvwMsgModel->row(0).name());
        // Another folder opens in its stored order again.
        openFolder(qAbs(folder) == 0 ? 3 : 0);
        openFolder(qAbs(folder));
        QCOMPARE(subjects().first(), QStringLiteral("Alpha"));
        QVERIFY(m_errors.isEmpty());
    }

    // Deleting inside Deleted asks first, by command and by the Delete key; "do not ask
    // again" is kept in config.
    void deletingForGoodAsks_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("dontAsk");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("purged");
        QTest::addColumn<bool>("asksNextTime");
        QTest::newRow("no keeps the message") << QByteArray() << int(QMessageBox::No) << false << false << true << false << true;
        QTest::newRow("no by the Delete key") << QByteArray() << int(QMessageBox::No) << false << true << true << false << true;
        QTest::newRow("yes deletes, asks again") << QByteArray() << int(QMessageBox::Yes) << false << false << true << true << true;
        QTest::newRow("no with the box checked stores nothing")
            << QByteArray() << int(QMessageBox::No) << true << false << true << false << true;
        QTest::newRow("yes, do not ask again") << QByteArray() << int(QMessageBox::Yes) << true << true << true << true << false;
        // The answer is set to no but must not be asked for, so the message is deleted regardless.
        // The window was made in init(), before this config is written, so the option has to be
        // read later than that.
        QTest::newRow("told before not to ask") << QByteArray("[Options]\r\nAsk_Purge=0\r\n") << int(QMessageBox::No) << false
                                                << false << false << true << false;
    }
    void deletingForGoodAsks()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, answer);
        QFETCH(bool, dontAsk);
        QFETCH(bool, byKey);
        QFETCH(bool, asked);
        QFETCH(bool, purged);
        QFETCH(bool, asksNextTime);
        message(deleted(), "<d1@x>", "one", "Thu, 03 Dec 2026 10:00:00 +0000", 100, false, true);
        message(deleted(), "<d2@x>", "two", "Thu, 03 Dec 2026 10:00:00 +0000", 100, false, false);
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nDeleted=0\r\n");
        if (!config.isEmpty())
            writeFile(m_profile + "config", config);
        m_answer = QMessageBox::StandardButton(answer);
        m_dontAsk = dontAsk;
        // Opening selects the first row, which by subject is "one", so both ways of deleting act
        // on d1@x. It has an attachment to show that all its files go or stay together.
        openFolder(3);
        if (byKey) {
            m_form->lvwMsg->setFocus();
            QTest::keyClick(m_form->lvwMsg, Qt::Key_Delete);
        } else {
            m_form->actDeleteMsgExecute();
        }
        QCOMPARE(m_questions.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(m_questions[0], sPurgeAsk);
        QCOMPARE(QFile::exists(deleted() + "d1@x.msg"), !purged);
        QCOMPARE(QFile::exists(deleted() + "d1@x.attach.a.txt"), !purged);
        QCOMPARE(m_form->lvwMsgModel->rowCount(), purged ? 1 : 2);

        m_questions.clear();
        // The second round answers no with the box unchecked, so it changes no setting and shows
        // only whether the question comes. It is the same window, so a stored choice must take
        // effect without a restart.
        m_answer = QMessageBox::No;
        m_dontAsk = false;
        m_form->SelectRow(0);
        m_form->actDeleteMsgExecute();
        QCOMPARE(m_questions.size(), asksNextTime ? 1 : 0);
        QVERIFY(m_errors.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // A main() of its own is needed because this call has to come before the QApplication, which
    // the ready-made test macros would create first.
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    // The tests close the last window again and again; without this, such a closing could ask the
    // application to quit while later tests still need the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    TestFolderView t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_folderview.moc"
