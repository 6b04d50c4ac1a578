// Nothing typed is lost: a real editor process killed with SIGKILL leaves its
// message in the profile, and the next start offers it back in an editor.
#include "GuiTestUtil.h"
#include "TestUtil.h"

#include "accounts/AccountStore.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/Recovery.h"
#include "editor/TEditMsgForm.h"
#include "lang/Lang.h"
#include "util/Paths.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;

// One test plays both sides of a crash. A separate recovery_child process gets a fresh profile
// directory as its argument, reports on its standard output and is killed; this process then takes
// the same profile, starts a main window and asks it to offer what was left behind. The two share
// nothing but the files in that profile.
class TestRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR")); }

    void killedEditorIsOfferedBack()
    {
        QTemporaryDir dir;
        const QString profile = dir.path() + u'/';
        MailBox box;
        box.name = QStringLiteral("Box");
        box.email = QStringLiteral("box@example.org");
        QVERIFY(SaveAccounts({box}, profile));
        testutil::writeFile(profile + QStringLiteral("config"), "[Options]\r\nNeed_Tray=0\r\n");

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/recovery_child"), {profile});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QElapsedTimer t;
        t.start();
        // Reads in slices of 200 ms until a whole line is there, for at most 60 s; a child that
        // exits early ends the loop at once, and the comparison below then fails.
        while (!said.contains('\n') && t.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            said += child.readAllStandardOutput();
        }
        QCOMPARE(said.trimmed(), QByteArray("SAVED"));
        child.kill(); // SIGKILL: no shutdown code runs
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(QDir(RecoveryDir(profile)).entryList(QDir::Files).size(), 1);

        SetProfileDir(profile);
        QStringList asked;
        // Set before the offer is made, so that the question is answered with Yes and its text can
        // be checked in asked.
        guitest::answerBoxes(&asked, QMessageBox::Yes);
        TMainForm form;
        form.show();
        form.OfferRecoveredMessages();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.front().contains(QStringLiteral("Unsent thoughts")), qPrintable(asked.front()));
        TEditMsgForm* editor = nullptr;
        // The offer hands back no pointer, so the editor is looked up among the application's
        // top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TEditMsgForm*>(w))
                editor = e;
        QVERIFY(editor);
        QCOMPARE(editor->txtPlain->toPlainText(), QStringLiteral("Typed before the kill"));
        QCOMPARE(editor->HeaderValue(seSubject), QStringLiteral("Unsent thoughts"));
        QCOMPARE(editor->Account.name, QStringLiteral("Box"));

        // Closed on purpose (the question answered yes): its file goes.
        asked.clear();
        editor->close();
        QCOMPARE(asked.size(), 1);
        QTRY_COMPARE(QDir(RecoveryDir(profile)).entryList(QDir::Files).size(), 0);
        // The responder is reset while asked, whose address answerBoxes was given, still exists.
        ui::SetResponder({});
    }
};

QTEST_MAIN(TestRecovery)
#include "test_recovery.moc"
