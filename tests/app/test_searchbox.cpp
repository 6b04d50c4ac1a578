// The main window's search box on the real window (offscreen): found messages
// listed with their account and folder, the message commands acting on the
// found row's own folder, a query it cannot read said as such, and the way back
// to a folder (Esc, "Show in folder", a click in the tree).
#include "GuiTestUtil.h"
#include "XDisplay.h"
#include "search/SearchTestUtil.h"
#include "app/TMainForm.h"
#include "store/FolderListModel.h"
#include "ui/MainShell.h"
#include "util/Funcs.h"
#include "viewer/TPreviewPane.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

using namespace mirelo;
using namespace searchtest;

class TestSearchBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<Profile> m_profile;
    QStringList m_asked;

    // The rows the list shows, as "Account/Folder/name" (found rows) or names.
    static QStringList listed(const TMainForm& form)
    {
        QStringList out;
        const FolderListModel& model = *form.lvwMsgModel;
        for (int i = 0; i < model.rowCount(); ++i) {
            const RowPlace* place = model.place(i);
            out << (place ? place->account + u'/' + place->folder + u'/' : QString()) + model.row(i).name();
        }
        return out;
    }
    static void search(TMainForm& form, const QString& text)
    {
        form.edtSearch->setText(text);
        QTest::keyClick(form.edtSearch, Qt::Key_Return);
    }
    void selectFolder(TMainForm& form, int account, const QString& folder)
    {
        QTreeWidgetItem* node = form.tvwAcc->topLevelItem(0)->child(account);
        for (int i = 0; i < node->childCount(); ++i) {
            if (SysFolderName(node->child(i)->text(0)) == folder) {
                form.tvwAcc->setCurrentItem(node->child(i));
                form.tvwAccClick();
                return;
            }
        }
        QFAIL("no such folder node");
    }

private Q_SLOTS:
    void initTestCase() { SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR")); }

    void init()
    {
        m_profile = std::make_unique<Profile>(QStringList{"Home", "Work"});
        SetProfileDir(m_profile->dir);
        store(m_profile->folder("Inbox", "Home"), message("r1@example.com", "Quarterly report", "the numbers inside"));
        store(m_profile->folder("Outbox", "Work"), message("r2@example.com", "Звіт за квартал", "цифри всередині"));
        store(m_profile->folder("Inbox", "Work"), message("o1@example.com", "Other", "nothing to see"));
        QVERIFY(search::CatchUpIndex(m_profile->dir, search::CatchUp::Full).ok);
        search::InstallIndexUpkeep(m_profile->dir);
        m_asked.clear();
        guitest::answerBoxes(&m_asked, QMessageBox::Yes);
    }
    void cleanup()
    {
        search::RemoveIndexUpkeep();
        m_profile.reset();
    }

    // Typed words list what they find in every account and folder, with the
    // two place columns; the selected found row stands for the selected folder.
    void foundRowsListedWithTheirPlace()
    {
        TMainForm form;
        form.show();
        selectFolder(form, 1, "Inbox");
        QCOMPARE(listed(form), QStringList{"o1@example.com"});

        form.edtSearch->setText("report"); // as typed: shown once typing pauses
        QTRY_COMPARE(listed(form), QStringList{"Home/Inbox/r1@example.com"});
        QCOMPARE(form.lvwMsgModel->columnCount(), 9);
        QCOMPARE(form.lvwMsgModel->index(0, 7).data().toString(), QStringLiteral("Home"));
        QCOMPARE(form.lvwMsgModel->index(0, 8).data().toString(), ShownFolderName("Inbox"));
        QCOMPARE(form.Preview->ShownMessageName(), QStringLiteral("r1@example.com"));
        MainShell& shell = form;
        QCOMPARE(shell.SelectedAccountIndex(), 0);
        QCOMPARE(shell.SelectedFolderDir(), m_profile->folder("Inbox", "Home"));
        QVERIFY(form.actShowInFolder->isEnabled());

        search(form, "ЗВІТ"); // Cyrillic, another case
        QCOMPARE(listed(form), QStringList{"Work/Outbox/r2@example.com"});
        QCOMPARE(shell.SelectedFolderName(), QStringLiteral("Outbox"));
        QVERIFY(!form.actRestore->isEnabled());

        // A query it cannot read is said, not shown as nothing found.
        search(form, "date:someday");
        QCOMPARE(listed(form), QStringList{});
        QVERIFY2(form.sbPanels[0]->text().contains("someday"), qPrintable(form.sbPanels[0]->text()));

        // Esc in the box: the folder again.
        search(form, "report");
        QCOMPARE(listed(form).size(), 1);
        QTest::keyClick(form.edtSearch, Qt::Key_Escape);
        QVERIFY(!form.lvwMsgModel->showsPlaces());
        QCOMPARE(form.edtSearch->text(), QString());
        QCOMPARE(listed(form), QStringList{"o1@example.com"});

        // A click in the tree ends a search too, and lists the folder clicked
        // (not that folder's name in the found row's account).
        search(form, "report");
        QCOMPARE(listed(form), QStringList{"Home/Inbox/r1@example.com"});
        selectFolder(form, 1, "Inbox");
        QVERIFY(!form.lvwMsgModel->showsPlaces());
        QCOMPARE(form.edtSearch->text(), QString());
        QCOMPARE(listed(form), QStringList{"o1@example.com"});
    }

    // Delete acts on the found row's own folder, the search is listed again and
    // shows where the message went, and "Show in folder" lists that folder with
    // the message selected.
    void commandsActOnTheFoundRow()
    {
        TMainForm form;
        form.show();
        selectFolder(form, 1, "Inbox"); // another account's folder is the one selected in the tree
        search(form, "report");
        QCOMPARE(listed(form), QStringList{"Home/Inbox/r1@example.com"});
        form.actDeleteMsg->trigger();
        QVERIFY(QFile::exists(m_profile->folder("Deleted", "Home") + "r1@example.com.msg"));
        QVERIFY(!QFile::exists(m_profile->folder("Inbox", "Home") + "r1@example.com.msg"));
        QVERIFY(QFile::exists(m_profile->folder("Inbox", "Work") + "o1@example.com.msg"));
        QCOMPARE(listed(form), QStringList{"Home/Deleted/r1@example.com"});
        QVERIFY(form.actRestore->isEnabled());
        form.actShowInFolder->trigger();
        QVERIFY(!form.lvwMsgModel->showsPlaces());
        QCOMPARE(SysFolderName(form.tvwAcc->currentItem()->text(0)), QStringLiteral("Deleted"));
        QCOMPARE(form.tvwAcc->currentItem()->parent()->text(0), QStringLiteral("Home"));
        QCOMPARE(form.lvwMsgModel->row(static_cast<MainShell&>(form).SelectedRow()).name(), QStringLiteral("r1@example.com"));
    }

    // Ctrl+Shift+F reaches the box from the list.
    void keyReachesTheBox()
    {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // With no window manager an early request can go unanswered: asked again until it holds.
        QTRY_VERIFY_WITH_TIMEOUT((form.activateWindow(), form.isActiveWindow()), 10000);
        form.lvwMsg->setFocus();
        QTest::keyClick(form.lvwMsg, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(form.edtSearch->hasFocus());
    }
};

#ifdef SEARCHBOX_ON_X
int main(int argc, char** argv)
{
    testutil::XDisplay display;
    if (const int code = display.start())
        return code;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestSearchBox t;
    return QTest::qExec(&t, argc, argv);
}
#else
QTEST_MAIN(TestSearchBox)
#endif
#include "test_searchbox.moc"
