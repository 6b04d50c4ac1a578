// The program as a desktop citizen: mailto: links and message files opened in
// real windows, and Quick Mail's desktop notification over a private D-Bus
// session with a notification service of the test's own.
#include "GuiTestUtil.h"
#include "TestUtil.h"
#include "receive/FakePop3Server.h"

#include "accounts/AccountStore.h"
#include "app/DesktopRequest.h"
#include "ui/Dialogs.h"
#include "app/MailtoUrl.h"
#include "app/TMainForm.h"
#include "editor/TEditMsgForm.h"
#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "receive/DesktopNotifier.h"
#include "receive/TPopForm.h"
#include "store/MessageStore.h"
#include "util/Paths.h"
#include "viewer/TViewMsgForm.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace mirelo;

namespace {

// Set by main() before the tests run, and left empty if the daemon gave no address. The
// application finds the same bus through the environment, while the fake service connects with
// this address.
QString g_busAddress;

// A notification service as a desktop runs it, reduced to what is asked of it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify() fills this by position, so the order of the members must match the braces there.
    struct Shown {
        QString appName;
        // The id of the notification to be replaced, or 0 for a new one.
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;
    // Holds the id given out last, not the next one: Notify() counts up first, so the first
    // notification gets 41. The test relies on this when it compares ids with nextId.
    uint nextId = 40;

public Q_SLOTS:
    // The parameter types form the D-Bus signature that callers must match, so the unnamed icon,
    // hints and timeout have to stay although nothing reads them.
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        shown.append({appName, replacesId, summary, body, actions});
        // A replacing call gets its own id back and leaves nextId alone. Only a new notification
        // uses up a number.
        return replacesId ? replacesId : ++nextId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    // Does nothing and records nothing. It is there so that a call to close a notification finds a
    // method.
    void CloseNotification(uint) {}
};

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Handed by pointer to the box answering helper in init(), so a test can check afterwards that
    // no message box came up.
    QStringList m_boxes;
    int m_profiles = 0;

    // Builds a profile on disk and opens the main window on it. The window takes no arguments, so
    // the options, folders, statistics and accounts must all be written before it is constructed.
    // The totals belong to the accounts by position; accounts beyond the end of that list get no
    // statistics.
    std::unique_ptr<TMainForm> mainWindow(const MailBoxList& mails, const QByteArray& options = {},
                                          const QList<int>& totals = {})
    {
        // The counter gives every call a fresh folder, so no test sees accounts or files of an
        // earlier one.
        const QString profile = m_dir.path() + QStringLiteral("/profile%1/").arg(++m_profiles);
        QDir().mkpath(profile);
        SetProfileDir(profile);
        // The options are raw lines placed under the section heading, so each must bring its own
        // line end.
        testutil::writeFile(profile + QStringLiteral("config"), "[Options]\r\n" + options);
        for (qsizetype i = 0; i < qsizetype(mails.size()); ++i) {
            CreateAccountFolders(profile, mails[size_t(i)].name);
            if (i < totals.size())
                WriteMailStats(AccountDir(profile, mails[size_t(i)].name), {totals[i], QDateTime()});
        }
        SaveAccounts(mails, profile);
        auto form = std::make_unique<TMainForm>();
        form->show();
        return form;
    }

    // Describes an account on this machine. Port 1 is a filler for tests that never fetch mail;
    // the Quick Mail test passes the port of its own server.
    static MailBox account(const QString& name, quint16 port = 1)
    {
        MailBox b;
        b.name = name;
        b.person = name;
        b.email = name.toLower() + QStringLiteral("@example.org");
        b.pop3server = QStringLiteral("127.0.0.1");
        b.pop3port = port;
        b.pop3user = QStringLiteral("ann");
        b.pop3pass = QStringLiteral("pw");
        b.pop3keeponsrv = true;
        return b;
    }

    // A snapshot of the paths below a folder, hidden files included. It is sorted because
    // QDirIterator promises no order, and two snapshots must compare equal when nothing changed.
    // Changed contents do not show here.
    static QStringList filesUnder(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A failure here makes QtTest skip all the tests, so none runs without the private bus.
        QVERIFY2(!g_busAddress.isEmpty(), "no private D-Bus session");
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        ResetMessageStrings();
    }

    // Runs before every test and every data row, so boxes recorded in one row do not count in the
    // next.
    void init()
    {
        m_boxes.clear();
        guitest::answerBoxes(&m_boxes, QMessageBox::No);
    }

    // A mailto: link opens an editor of the selected account, or of the first.
    void mailtoOpensAnEditor_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        // The escapes are UTF-8 bytes: %C3%A9 is one letter. %0D%0A turns into a single line break
        // in the editor, and the two addresses are joined again with a comma and a blank.
        QTest::newRow("no account selected: the first")
            << "mailto:a@x.example,b@x.example?cc=c@x.example&subject=caf%C3%A9&body=line%201%0D%0Aline%202" << -1
            << "Work" << "a@x.example, b@x.example" << "c@x.example" << QString::fromUtf8("café") << "line 1\nline 2";
        // The recipient may also come as a "to" parameter, with nothing before the question mark.
        QTest::newRow("second account selected") << "mailto:?to=z@x.example" << 1 << "Home" << "z@x.example" << ""
                                                 << "" << "";
        QTest::newRow("markup in the text stays text") << "mailto:a@x.example?body=%3Cb%3Ebold%3C/b%3E" << -1
                                                       << "Work" << "a@x.example" << "" << "" << "<b>bold</b>";
    }
    void mailtoOpensAnEditor()
    {
        QFETCH(QString, url);
        QFETCH(int, selected);
        QFETCH(QString, caption);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        auto form = mainWindow({account(QStringLiteral("Work")), account(QStringLiteral("Home"))});
        // A value of -1 leaves the tree as the window set it up. Otherwise the accounts are the
        // children of the first top-level node, in the order they were saved.
        if (selected >= 0) {
            QTreeWidgetItem* node = form->tvwAcc->topLevelItem(0)->child(selected);
            form->tvwAcc->setCurrentItem(node);
            node->setSelected(true);
        }
        QString error;
        QVERIFY2(OpenStartRequest(*form, url, &error), qPrintable(error));
        // The editor is found as a child of the main window, and there must be exactly one.
        const QList<TEditMsgForm*> editors = form->findChildren<TEditMsgForm*>();
        QCOMPARE(editors.size(), 1);
        TEditMsgForm* e = editors[0];
        QVERIFY(e->isVisible());
        QCOMPARE(e->AccountIndex, selected >= 0 ? selected : 0);
        QVERIFY2(e->windowTitle().contains(caption), qPrintable(e->windowTitle()));
        QCOMPARE(e->HeaderValue(seTo), to);
        QCOMPARE(e->HeaderValue(seCC), cc);
        QCOMPARE(e->HeaderValue(seSubject), subject);
        QCOMPARE(e->txtPlain->toPlainText(), text);
        QVERIFY(m_boxes.isEmpty());
        e->close();
    }

    void mailtoWithoutAccountSaysSo()
    {
        // Without accounts there is nobody to write as. The request must fail with a text for the
        // user and leave no half-made editor behind.
        auto form = mainWindow({});
        QString error;
        QVERIFY(!OpenStartRequest(*form, QStringLiteral("mailto:a@x.example"), &error));
        QVERIFY(error.contains(QStringLiteral("account")));
        QVERIFY(form->findChildren<TEditMsgForm*>().isEmpty());
    }

    // A message file is shown in a view window; the profile gets nothing.
    void messageFileIsShownNotStored_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("with attachments") << testutil::fixture("attachments-same-name.eml");
        QTest::newRow("plain text, encoded words") << testutil::fixture("plain-utf8-encoded-subject.eml");
        QTest::newRow("HTML only") << testutil::fixture("html-only-windows1251.eml");
    }
    void messageFileIsShownNotStored()
    {
        QFETCH(QString, file);
        auto form = mainWindow({account(QStringLiteral("Work"))});
        const QString profile = GetProfileDir();
        // Taken once the window is open, so files that the program writes at its start do not
        // count as a change.
        const QStringList before = filesUnder(profile);
        MailMessage expected;
        // The expected values come from loading the same file directly, so the test needs no copy
        // of each fixture's headers.
        QVERIFY(expected.loadWhole(file));

        QString error;
        QVERIFY2(OpenStartRequest(*form, file, &error), qPrintable(error));
        const QList<TViewMsgForm*> views = form->findChildren<TViewMsgForm*>();
        QCOMPARE(views.size(), 1);
        TViewMsgForm* v = views[0];
        QVERIFY(v->isVisible());
        QCOMPARE(v->info_subject->text(), expected.subject().isEmpty() ? sNoSpec : expected.subject());
        QCOMPARE(v->info_from->text(), expected.from().address);
        QCOMPARE(v->lvwAttach->topLevelItemCount(), int(expected.attachments().size()));
        QCOMPARE(filesUnder(profile), before);

        // The message's files go with the window.
        const QString shown = v->lvwAttach->topLevelItemCount() ? v->lvwAttach->topLevelItem(0)->text(1) : QString();
        // The path of the first attachment was read above because the row is gone once the window
        // is. QPointer turns null when the window is destroyed, and QTRY_VERIFY keeps the event
        // loop running until then, as the deletion may be deferred.
        QPointer<TViewMsgForm> gone(v);
        v->close();
        QTRY_VERIFY(!gone);
        if (!shown.isEmpty())
            QVERIFY(!QFileInfo::exists(shown));
    }

    // A stored header file is shown where it lies, with its companions, and left as it was.
    void storedHeaderFileShownInPlace()
    {
        auto form = mainWindow({account(QStringLiteral("Work"))});
        const QString folder = m_dir.path() + QStringLiteral("/stored/");
        QDir().mkpath(folder);
        MailMessage m;
        QVERIFY(m.loadWhole(testutil::fixture("attachments-same-name.eml")));
        QString name, error;
        // StoreMessage gives back the base name it chose, and the header file is that name with
        // ".msg" added.
        QVERIFY2(StoreMessage(m, folder, 100, &name, &error), qPrintable(error));
        const QByteArray header = testutil::readFile(folder + name + ".msg");
        const QStringList files = filesUnder(folder);
        QVERIFY2(OpenStartRequest(*form, folder + name + ".msg", &error), qPrintable(error));
        TViewMsgForm* v = form->findChild<TViewMsgForm*>();
        QVERIFY(v);
        QCOMPARE(v->info_subject->text(), m.subject().isEmpty() ? sNoSpec : m.subject());
        QVERIFY(v->lvwAttach->topLevelItemCount() > 0);
        // The attachment paths must lie in the message's own folder, which shows that the window
        // works on the stored files and not on copies.
        QVERIFY(v->lvwAttach->topLevelItem(0)->text(1).startsWith(folder));
        v->close();
        // Unlike the files unpacked for a message opened from outside, these must still be there
        // after closing. The list covers only names, so the header's bytes are compared
        // separately.
        QCOMPARE(filesUnder(folder), files);
        QCOMPARE(testutil::readFile(folder + name + ".msg"), header);
    }

    void unreadableFileSaysWhich()
    {
        auto form = mainWindow({account(QStringLiteral("Work"))});
        QString error;
        const QString missing = m_dir.path() + QStringLiteral("/none.eml");
        QVERIFY(!OpenStartRequest(*form, missing, &error));
        // The whole path must be in the error, so the user can see which file was meant.
        QVERIFY2(error.contains(missing), qPrintable(error));
        QVERIFY(form->findChildren<TViewMsgForm*>().isEmpty());
    }

    // Quick Mail names the accounts with new mail in a desktop notification too,
    // by "QM_Notify": unset means "when a service is there".
    void quickMailNotification_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QByteArray>("option");
        QTest::addColumn<bool>("notified");
        QTest::newRow("unset, service there") << true << QByteArray() << true;
        QTest::newRow("on, service there") << true << QByteArray("QM_Notify=1\r\n") << true;
        QTest::newRow("off, service there") << true << QByteArray("QM_Notify=0\r\n") << false;
        // With the option unset, a missing service must lead to no notification and still leave
        // the popup in place.
        QTest::newRow("unset, no service") << false << QByteArray() << false;
    }
    void quickMailNotification()
    {
        QFETCH(bool, service);
        QFETCH(QByteArray, option);
        QFETCH(bool, notified);
        // A connection of its own makes the fake a separate client, so calls and signals really
        // cross the bus. Both ends live in this thread, and the fake can answer only while the
        // event loop runs.
        QDBusConnection bus = QDBusConnection::connectToBus(g_busAddress, QStringLiteral("fake-notifications"));
        QVERIFY(bus.isConnected());
        FakeNotifications fake;
        if (service) {
            // The object is registered before the name, so a caller that sees the service also
            // finds something behind it.
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }
        // Runs on every way out, including the early return and a failed check. The named
        // connection stays open after the row ends, so without this the service would still be
        // there for the row that expects none.
        auto cleanup = qScopeGuard([&] {
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        });

        receivetest::FakePop3Server pop;
        // Three messages against a saved total of one make two new ones for Work. Home has one
        // message and a total of one, so nothing is new there.
        for (int i = 0; i < 3; ++i)
            pop.add(QByteArray("u") + QByteArray::number(i), "Subject: s\r\n\r\nbody\r\n");
        receivetest::FakePop3Server quiet;
        quiet.add("q0", "Subject: s\r\n\r\nbody\r\n");
        MailBox work = account(QStringLiteral("Work"), pop.port());
        work.useqm = true;
        MailBox home = account(QStringLiteral("Home"), quiet.port());
        home.useqm = true;
        auto form = mainWindow({work, home}, "QM_Active=1\r\nQM_Interval=60\r\n" + option, {1, 1});
        // With the timer stopped, checks happen only where the test calls Timer1Timer() itself.
        form->Timer1->stop();
        // Puts the last check 120 seconds back, which makes the next one due under QM_Interval=60.
        form->QMLastCheck = QDateTime::currentDateTime().addSecs(-120);
        form->Timer1Timer();
        // Compared without waiting, so the check must be finished when Timer1Timer() returns.
        QCOMPARE(form->QuickMailPopups.size(), 1); // the popup stays as it was

        if (!notified) {
            // An absence can only be seen by waiting: 300 ms give a call sent by mistake the time
            // to arrive.
            QTest::qWait(300);
            QVERIFY(fake.shown.isEmpty());
            return;
        }
        QTRY_COMPARE(fake.shown.size(), 1);
        const FakeNotifications::Shown& n = fake.shown[0];
        QCOMPARE(n.appName, QStringLiteral("Mirelo!"));
        QCOMPARE(n.replaces, 0u);
        QCOMPARE(n.summary, QStringLiteral("Work"));
        // The number is 3 - 1 = 2. Only Work is named, as Home has nothing new.
        QCOMPARE(n.body, QStringLiteral("Work: ") + FormatMsg(ssQMNew, {qint64(2)}));
        // "default" is the action a desktop reports when the notification itself is clicked, so
        // the click tested below depends on it being offered.
        QVERIFY(n.actions.contains(QStringLiteral("default")));

        // The next check replaces it rather than adding another.
        QTRY_COMPARE(form->Notifier->shownId(), fake.nextId); // the id of the first is back
        form->QMLastCheck = QDateTime::currentDateTime().addSecs(-120);
        form->Timer1Timer();
        QTRY_COMPARE(fake.shown.size(), 2);
        // The first id is still in nextId, because a replacing call takes no new number.
        QCOMPARE(fake.shown[1].replaces, fake.nextId);

        // A click on it brings the hidden window back; a click on another program's does not.
        form->hide();
        // Plays the desktop's side of a click. The id must go out as a uint followed by the
        // action's name, since that is the signature of the signal.
        auto invoke = [&](uint id) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("ActionInvoked"));
            signal << id << QStringLiteral("default");
            QVERIFY(bus.send(signal));
        };
        // An id 100 higher was never given to this program. The window must still be hidden after
        // the wait before the real id is sent, or the second check would prove nothing.
        invoke(fake.nextId + 100);
        QTest::qWait(300);
        QVERIFY(!form->isVisible());
        invoke(fake.nextId);
        QTRY_VERIFY(form->isVisible());
    }
};

// A private session bus for the whole run, started before the application
// object so that every connection of the process uses it.
int main(int argc, char** argv)
{
    // With --fork the command ends as soon as the daemon runs, so pclose() does not wait for the
    // daemon's whole life. The daemon is then no child of this process and can be stopped only by
    // the pid it prints.
    FILE* daemon = ::popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    long pid = 0;
    // The address is read first and the pid from the next line. A missing dbus-daemon shows up as
    // no output, not as a failed popen(), because popen() starts a shell.
    if (daemon && std::fgets(line, sizeof line, daemon)) {
        g_busAddress = QString::fromUtf8(line).trimmed();
        char pidLine[64] = {};
        if (std::fgets(pidLine, sizeof pidLine, daemon))
            pid = std::strtol(pidLine, nullptr, 10);
    }
    if (daemon)
        ::pclose(daemon);
    // Must come before QApplication, as Qt reads the variable when it first connects to the
    // session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", g_busAddress.toUtf8());
    int rc;
    {
        // The inner block destroys the test object and then the application before the daemon is
        // stopped, so neither loses its bus while still alive.
        QApplication app(argc, argv);
        TestDesktop test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // A pid of 0 means none was read. Passing it on would signal the whole process group, this
    // test included.
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    return rc;
}

#include "test_desktop.moc"
