// Editors and dialogs on a real X display (Xvfb, xcb): closing, the HTML engine's
// waits and real clicks, which the offscreen platform does not show.
#include "GuiTestUtil.h"
#include "accounts/TAccountForm.h"
#include "addressbook/TContactDialog.h"
#include "app/TOptionsForm.h"
#include "editor/THTMLBgDialog.h"
#include "editor/THTMLLinkDialog.h"
#include "editor/THTMLTableDialog.h"
#include "store/TFolderPropsDialog.h"
#include "TestUtil.h"
#include "XDisplay.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/Recovery.h"
#include "editor/TEditMsgForm.h"
#include "html/EngineWait.h"
#include "html/HtmlEditor.h"
#include "html/HtmlLoader.h"
#include "lang/Lang.h"
#include "mime/MailMessage.h"
#include "store/FolderListModel.h"
#include "store/MessageStore.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mirelo;

class TestEditorXcb : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_profile;
    QStringList m_boxes;
    std::unique_ptr<TMainForm> m_form;

    // The editor a main window command opened.
    TEditMsgForm* opened(const std::function<void()>& command)
    {
        return guitest::openedChild<TEditMsgForm>(*m_form, command);
    }

    std::unique_ptr<QDialog> dialog(const QString& kind)
    {
        QWidget* parent = m_form.get();
        if (kind == u"link")
            return std::make_unique<THTMLLinkDialog>(parent);
        if (kind == u"table")
            return std::make_unique<THTMLTableDialog>(parent);
        if (kind == u"background")
            return std::make_unique<THTMLBgDialog>(parent);
        if (kind == u"options")
            return std::make_unique<TOptionsForm>(parent);
        if (kind == u"account")
            return std::make_unique<TAccountForm>(parent);
        if (kind == u"contact")
            return std::make_unique<TContactDialog>(parent);
        return std::make_unique<TFolderPropsDialog>(QStringLiteral("Work\\Inbox"), parent);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        m_profile = guitest::useProfile(m_tmp);
        guitest::writeWorkAccount(m_profile, "email=ann@example.org\r\nperson=Ann\r\n");
        // HTML is the format of new messages, as after Options - View - HTML.
        testutil::writeFile(m_profile + "config", "[Options]\r\nView_NewMsg=1\r\nNeed_Tray=0\r\n");
        const QString inbox = FolderDir(m_profile, QStringLiteral("Work"), QStringLiteral("Inbox"));
        QDir().mkpath(inbox);
        MailMessage received;
        received.parseWhole("From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: Plans\r\n"
                            "Message-ID: <plans-1@example.org>\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>The plan</p></body></html>\r\n");
        QVERIFY(StoreMessage(received, inbox, 200));
        guitest::answerBoxes(&m_boxes, QMessageBox::Yes);
        ResetMessageStrings();
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->tvwAcc->setCurrentItem(m_form->tvwAcc->topLevelItem(0)->child(0)->child(0));
        m_form->tvwAccClick();
        QCOMPARE(m_form->lvwMsgModel->rowCount(), 1);
        m_form->SelectRow(0);
        m_form->lvwMsgClick();
    }

    void cleanupTestCase() { m_form.reset(); }

    // File - Close by the mouse at once after opening, without typing: the
    // window goes, the program stays, no wait of the engine was asked for inside
    // another and no recovery file is left.
    void fileCloseRightAfterOpening_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("new HTML message") << 0;
        QTest::newRow("reply") << 1;
        QTest::newRow("edit as new") << 2;
        QTest::newRow("feedback") << 3;
        QTest::newRow("reply to all") << 4;
        QTest::newRow("forward") << 5;
        QTest::newRow("forward as attachment") << 6;
    }
    void fileCloseRightAfterOpening()
    {
        QFETCH(int, command);
        QAction* actions[] = {m_form->actNewMsg, m_form->actReply, m_form->actEditAsNew, m_form->actFeedback,
                              m_form->actReplyAll, m_form->actForward, m_form->actForwardAttached};
        const int refused = RefusedEngineWaits();
        m_form->UpdateActions();
        QVERIFY(actions[command]->isEnabled());
        QPointer<TEditMsgForm> e = opened([&] { actions[command]->trigger(); });
        QVERIFY(e);
        QVERIFY(e->wbHTML);
        QCOMPARE(e->FormatTag(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(e.data()));

        QMenu* file = e->findChild<QMenu*>(QStringLiteral("N1"));
        QVERIFY(file);
        QMenuBar* bar = e->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        QTRY_VERIFY(file->isVisible());
        // The focus moves on as a window manager moves it when a window closes: the
        // window system tells it while the close is under way.
        m_form->activateWindow();
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(e->actClose).center());

        // The engine's waits inside one another each ran out their 30 s before.
        QTRY_VERIFY_WITH_TIMEOUT(e.isNull(), 15000);
        QVERIFY(m_form->isVisible());
        QCOMPARE(RefusedEngineWaits(), refused);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        QVERIFY(QDir(RecoveryDir(m_profile)).entryList(QDir::Files).isEmpty());
        // What the idle update and the recovery timer had posted finds no window.
        QTest::qWait(500);
        QVERIFY(m_form->isVisible());
    }

    // The answer keys reach the main window through the window system's focus.
    void answerKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("subject");
        QTest::newRow("Ctrl+Shift+R") << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::ShiftModifier) << "Re: Plans";
        QTest::newRow("Ctrl+L") << int(Qt::Key_L) << int(Qt::ControlModifier) << "Fwd: Plans";
    }
    void answerKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, subject);
        m_form->UpdateActions();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QPointer<TEditMsgForm> e = opened([&] { QTest::keyClick(m_form.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers)); });
        QVERIFY(e);
        QCOMPARE(e->HeaderValue(seSubject), subject);
        QVERIFY(QTest::qWaitForWindowExposed(e.data()));
        e->close();
        QTRY_VERIFY_WITH_TIMEOUT(e.isNull(), 15000);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
    }

    // Every dialog ends with the one OK/Cancel row: OK before Cancel, and a real
    // click on either ends the dialog as it says.
    void okCancelRowsTakeRealClicks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<bool>("clickOk");
        for (const char* kind : {"link", "table", "background", "options", "account", "contact", "folder"}) {
            const bool bg = qstrcmp(kind, "background") == 0;
            const QString ok = bg ? "Button3" : "Button2";
            const QString cancel = bg ? "Button2" : "Button1";
            QTest::newRow(qPrintable(QString(kind) + " cancel")) << QString(kind) << ok << cancel << false;
            // The account form checks its fields before it closes: only its cancel is clicked.
            if (qstrcmp(kind, "account") != 0)
                QTest::newRow(qPrintable(QString(kind) + " ok")) << QString(kind) << ok << cancel << true;
        }
    }
    void okCancelRowsTakeRealClicks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(bool, clickOk);
        std::unique_ptr<QDialog> d = dialog(kind);
        auto* okButton = d->findChild<QPushButton*>(ok);
        auto* cancelButton = d->findChild<QPushButton*>(cancel);
        QVERIFY(okButton && cancelButton);
        QVERIFY(okButton->isDefault());
        QPushButton* target = clickOk ? okButton : cancelButton;
        bool clicked = false;
        QTimer::singleShot(0, d.get(), [&] {
            if (!QTest::qWaitForWindowExposed(d.get()))
                return;
            QVERIFY(target->isEnabled());
            const QPoint okAt = okButton->mapTo(d.get(), QPoint());
            const QPoint cancelAt = cancelButton->mapTo(d.get(), QPoint());
            QVERIFY(okAt.x() < cancelAt.x());
            QTest::mouseClick(target, Qt::LeftButton);
            clicked = true;
        });
        // Never left hanging when the click did not come through.
        QTimer::singleShot(15000, d.get(), [&] { d->done(-1); });
        const int result = d->exec();
        QVERIFY(clicked);
        QCOMPARE(result, clickOk ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
    }

    // The window system's close arriving while the window waits for the engine
    // comes after the wait, and a deletion asked for meanwhile waits too: the
    // code waiting still has its window when the wait ends.
    void closeAndDeleteInsideAWait_data()
    {
        QTest::addColumn<bool>("deleteLater");
        QTest::newRow("close") << false;
        QTest::newRow("deleteLater") << true;
    }
    void closeAndDeleteInsideAWait()
    {
        QFETCH(bool, deleteLater);
        QPointer<TEditMsgForm> e = opened([&] { m_form->actNewMsgExecute(); });
        QVERIFY(e && e->wbHTML);
        QVERIFY(QTest::qWaitForWindowExposed(e.data()));
        bool ranInside = false;
        QTimer::singleShot(0, e.data(), [&] {
            ranInside = EngineBusy();
            if (deleteLater)
                e->deleteLater();
            else
                e->close();
        });
        const QString source = e->wbHTML->source();
        QVERIFY(ranInside);
        QVERIFY(e);
        QVERIFY2(source.contains("<body", Qt::CaseInsensitive), qPrintable(source));
        QTRY_VERIFY_WITH_TIMEOUT(e.isNull(), 15000);
        QVERIFY(m_form->isVisible());
    }
};

int main(int argc, char** argv)
{
    testutil::XDisplay display;
    if (const int code = display.start())
        return code;
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestEditorXcb t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_editor_xcb.moc"
