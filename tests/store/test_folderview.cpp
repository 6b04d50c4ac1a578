// The folder view and message commands on the real main window, offscreen.
#include "TestUtil.h"
#include "app/Dialogs.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "store/FolderListModel.h"
#include "store/MessageStore.h"
#include "store/TFolderPropsDialog.h"
#include "store/TSourceForm.h"
#include "util/Funcs.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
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

class TestFolderView : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_profile;
    QStringList m_errors;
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
        QTreeWidgetItem* node = m_form->tvwAcc->topLevelItem(0)->child(0)->child(folder);
        m_form->tvwAcc->setCurrentItem(node);
        m_form->tvwAccClick();
    }

    QStringList subjects() const
    {
        QStringList out;
        for (const MessageRow& r : m_form->lvwMsgModel->rows())
            out << r.texts[0];
        return out;
    }

private Q_SLOTS:
    void initTestCase() { SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR")); }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + '/';
        SetProfileDir(m_profile);
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            QDir().mkpath(m_profile + "Mail/Acc/" + f);
        writeFile(m_profile + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Acc\r\n");
        message(inbox(), "<b@x>", "beta", "Tue, 01 Dec 2026 10:00:00 +0000", 300, true, true);
        message(inbox(), "<a@x>", "Alpha", "Thu, 03 Dec 2026 10:00:00 +0000", 100, false, false);
        message(inbox(), "<c@x>", "gamma", "Wed, 02 Dec 2026 10:00:00 +0000", 2000000, true, false);
        m_errors.clear();
        ui::SetResponder([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            m_errors << text;
            return QMessageBox::Ok;
        });
        m_form = std::make_unique<TMainForm>();
        m_form->show();
    }
    void cleanup() { m_form.reset(); }

    void opensSortedByTheStoredSetting_data()
    {
        QTest::addColumn<QByteArray>("stats");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("by date, ascending") << QByteArray("[Sorts]\r\nInbox=2\r\n") << QStringList{"beta", "gamma", "Alpha"};
        QTest::newRow("by subject, descending") << QByteArray("[Sorts]\r\nInbox=0\r\n[ASSort]\r\nInbox=0\r\n")
                                                << QStringList{"gamma", "beta", "Alpha"};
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
        QCOMPARE(m_form->lvwMsgModel->row(0).icon, 3);
        QVERIFY(m_form->NonNewTimer->isActive());
        QCOMPARE(m_form->NonNewTimer->interval(), 3000);
        // Another message chosen first: beta stays unread.
        m_form->SelectRow(1);
        m_form->lvwMsgClick();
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
        QCOMPARE(readFile(inbox() + selected), other);
        QVERIFY(readFile(inbox() + "b@x.msg").contains("Unread: 0"));
        QCOMPARE(m_form->lvwMsgModel->row(0).icon, 2);
        QCOMPARE(MessageNames(inbox()).size(), 3);
    }

    void deleteRestorePurgeAndTheSelectionThatFollows()
    {
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\n[Sorts]\r\nDeleted=0\r\n");
        openFolder(0); // Alpha, beta, gamma
        m_form->SelectRow(1);
        m_form->actDeleteMsgExecute(); // beta goes
        QCOMPARE(subjects(), QStringList({"Alpha", "gamma"}));
        QCOMPARE(m_form->SelectedRow(), 1); // the row that followed it
        QVERIFY(QFile::exists(deleted() + "b@x.msg") && QFile::exists(deleted() + "b@x.attach.a.txt"));
        QCOMPARE(IniFile(deleted() + "b@x.info_restore").readString("Previous", "Folder"), QStringLiteral("Inbox"));
        m_form->actDeleteMsgExecute(); // the last row: the new last row is selected
        QCOMPARE(m_form->SelectedRow(), 0);
        QCOMPARE(subjects(), QStringList({"Alpha"}));

        openFolder(3);
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 2);
        m_form->UpdateActions();
        QVERIFY(m_form->actRestore->isEnabled());
        m_form->SelectRow(0);
        const QString restored = m_form->lvwMsgModel->row(0).texts[0];
        m_form->actRestoreExecute();
        QVERIFY(QFile::exists(inbox() + CleanFileName(restored == "beta" ? "<b@x>" : "<c@x>") + ".msg"));
        QCOMPARE(QDir(deleted()).entryList({"*.info_restore"}).size(), 1);
        m_form->SelectRow(0);
        m_form->actDeleteMsgExecute(); // inside Deleted: gone for good, note too
        QVERIFY(QDir(deleted()).isEmpty());
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 0);
        QVERIFY(m_errors.isEmpty());
    }

    void aCollisionTellsTheUser()
    {
        writeFile(deleted() + "a@x.msg", "Message-ID: <a@x>\r\n\r\n");
        writeFile(m_profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=0\r\n");
        openFolder(0);
        m_form->SelectRow(0); // Alpha
        m_form->actDeleteMsgExecute();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains("a@x.msg"));
        QVERIFY(QFile::exists(inbox() + "a@x.msg")); // kept where it was
    }

    void prefixNamedMessagesAreNotTouched()
    {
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
        m_form->ChooseSaveMessageFile = [&](const QString&) { return m_tmp->filePath(chosen); };
        m_form->actSaveAsMsgExecute();
        const QByteArray data = readFile(m_tmp->filePath(written));
        QVERIFY(data.contains("Message-ID: "));
        QVERIFY(!data.contains("Unread:") && !data.contains("Size:"));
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
        const QTextBlock subject = doc->find("Subject: ").block();
        QVERIFY(subject.isValid());
        QCOMPARE(subject.begin().fragment().text(), QStringLiteral("Subject: "));
        QCOMPARE(subject.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 128));
        const QTextBlock body = doc->lastBlock().previous();
        QVERIFY(body.begin().fragment().charFormat().foreground().color() != QColor(0, 0, 128));
    }

    void folderPropertiesChangeTheNextOpening()
    {
        openFolder(0);
        const QStringList before = subjects();
        QTimer::singleShot(0, this, [] {
            auto* d = qobject_cast<TFolderPropsDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), QStringLiteral("Folder: \"Acc\\Inbox\""));
            QCOMPARE(d->cboSortType->currentIndex(), 0);
            QVERIFY(d->rbAB->isChecked());
            d->cboSortType->setCurrentIndex(1); // subject
            d->rbBA->setChecked(true);
            d->accept();
        });
        m_form->actFolderPropsExecute();
        QCOMPARE(subjects(), before); // not re-sorted now
        const FolderSort s = ReadFolderSort(m_profile + "Mail/Acc/", "Inbox");
        QCOMPARE(s.column, 0);
        QVERIFY(!s.ascending);
        openFolder(0);
        QCOMPARE(subjects(), QStringList({"gamma", "beta", "Alpha"}));
    }
};

int main(int argc, char** argv)
{
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestFolderView t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_folderview.moc"
