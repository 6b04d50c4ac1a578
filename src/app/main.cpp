// Mirelo: the desktop program.
#include "Version.h"
#include "app/DesktopRequest.h"
#include "ui/Dialogs.h"
#include "app/Screenshots.h"
#include "app/SignalExit.h"
#include "app/StartRequest.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "util/Paths.h"
#include "util/Privacy.h"
#include "search/BackgroundIndex.h"
#include "util/ProfileLock.h"
#include "util/Shutdown.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

using namespace mirelo;

namespace {

// Asks the window that holds the profile to come to the front and to take this
// start's requests; true when it answered.
bool raiseRunningWindow(const QString& profile, const QStringList& requests)
{
    const QString name = ProfileLock::serverName(profile);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(EncodeStartMessage(requests));
    socket.flush();
    return socket.waitForReadyRead(5000) && socket.readAll().startsWith("ok");
}

// Does what a start asked for; a request that cannot be done is said in a box.
void openStartRequests(TMainForm* mainForm, const QStringList& requests, bool reportShown)
{
    for (const QString& r : requests) {
        QString error;
        const bool done = OpenStartRequest(*mainForm, r, &error);
        if (reportShown) {
            std::printf("%s %s\n", done ? "opened" : "not opened", qPrintable(r));
            std::fflush(stdout);
        }
        if (!done)
            ui::ErrorBox(mainForm, error);
    }
}

// Closes every modal dialog, nested ones too: their exec() returns as if cancelled.
void closeModalDialogs()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal())
            continue;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The HTML engine's sandbox cannot run as root and would end the process.
    // The viewer runs no script of a message, so going without it is bearable.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fprintf(stderr, "mirelo: running as root; the HTML view runs without its sandbox\n");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            std::printf("mirelo %s\n", MIRELO_VERSION);
            return 0;
        }
    }
    MakeFilesPrivate();
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo!"));
    // No display name: the window system would append it to every title ("Mirelo! Mail Client — Mirelo!").
    QApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));
    // The tray icon or a hidden window keeps the program alive; Exit and the
    // main window's close box end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList args = app.arguments();
    const QStringList requests = StartRequests(args);
    QString error;
    const QString profile = ResolveProfileDir(args, &error);
    if (profile.isEmpty()) {
        std::fprintf(stderr, "mirelo: %s\n", qPrintable(error));
        return 1;
    }
    SetProfileDir(profile);
    ui::InstallCoreUiHandlers();
    // Said once: the next start finds it private.
    const QString privacyNote = TightenProfileDir(profile);
    if (!privacyNote.isEmpty())
        std::fprintf(stderr, "mirelo: %s\n", qPrintable(privacyNote));

    // One owner of the profile: a second window brings the first to the front, and
    // a command-line run that writes is given a moment to finish.
    ProfileLock lock(profile);
    const QDeadlineTimer lockWait(10000);
    while (!lock.tryLock()) {
        if (!lock.errorString().isEmpty() && lock.holderPid() == 0) {
            std::fprintf(stderr, "mirelo: %s\n", qPrintable(lock.errorString()));
            ui::ErrorBox(nullptr, lock.errorString());
            return 1;
        }
        if (raiseRunningWindow(profile, requests)) {
            std::fprintf(stderr, "mirelo: the profile \"%s\" is open in a running window (%s); brought it to the front\n",
                         qPrintable(profile), qPrintable(lock.holderText()));
            return 0;
        }
        if (lockWait.hasExpired()) {
            const QString text = QStringLiteral("The profile \"%1\" is in use by %2.").arg(profile, lock.holderText());
            std::fprintf(stderr, "mirelo: %s\n", qPrintable(text));
            ui::ErrorBox(nullptr, text);
            return 1;
        }
        QThread::msleep(200);
    }
    // The search index follows the folders on a thread of its own (a catch-up now, then each change).
    const search::BackgroundIndex searchIndex(profile);

    // SIGTERM / SIGINT end the program through its shutdown, whatever is open:
    // also while start-up still asks its first question.
    const bool reportShown = qEnvironmentVariableIsSet("MIRELO_REPORT_SHOWN") || qEnvironmentVariableIsSet("MIRELO_EXIT_WHEN_SHOWN");
    SignalExit signalExit;
    TMainForm* mainForm = nullptr;
    bool exitRequested = false;
    QTimer closeDialogs; // dialogs that open while the handlers unwind are closed too
    closeDialogs.setInterval(50);
    QObject::connect(&closeDialogs, &QTimer::timeout, &closeModalDialogs);
    QObject::connect(&signalExit, &SignalExit::exitRequested, [&] {
        exitRequested = true;
        RequestShutdown();
        closeModalDialogs();
        closeDialogs.start();
        if (mainForm)
            mainForm->actExitExecute();
    });

    // Tests: say when a dialog is up.
    struct DialogReporter : QObject {
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->isWidgetType() && qobject_cast<QDialog*>(o)) {
                std::printf("dialog\n");
                std::fflush(stdout);
            }
            return false;
        }
    } dialogReporter;
    if (reportShown)
        app.installEventFilter(&dialogReporter);

    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    const QString serverName = ProfileLock::serverName(profile);
    if (serverName.isEmpty()) {
        std::fprintf(stderr, "mirelo: a second start cannot reach this window: no private directory for its socket "
                             "($XDG_RUNTIME_DIR is not set or not private, and none could be made in the temporary directory)\n");
    } else {
        QLocalServer::removeServer(serverName); // we hold the lock: any old socket is stale
        if (!server.listen(serverName))
            std::fprintf(stderr, "mirelo: a second start cannot reach this window: %s\n", qPrintable(server.errorString()));
    }
    QStringList pendingRequests = requests; // done once the window is up
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, &mainForm, &pendingRequests, reportShown] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            auto* buffer = new QByteArray;
            QObject::connect(s, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, buffer, &mainForm, &pendingRequests, reportShown] {
                *buffer += s->readAll();
                QStringList requests;
                bool tooLong = false;
                if (!DecodeStartMessage(*buffer, &requests, &tooLong)) {
                    if (tooLong)
                        s->abort();
                    return;
                }
                if (!buffer->startsWith("raise\n")) {
                    s->abort();
                    return;
                }
                buffer->clear();
                // Still starting (the first question may be up): it shows itself when done.
                if (mainForm) {
                    mainForm->show();
                    mainForm->setWindowState(mainForm->windowState() & ~Qt::WindowMinimized);
                    mainForm->raise();
                    mainForm->activateWindow();
                }
                s->write("ok\n");
                s->flush();
                if (reportShown) {
                    std::printf("raised\n");
                    std::fflush(stdout);
                }
                // After the answer: a request may open a window or a box.
                if (mainForm)
                    QTimer::singleShot(0, mainForm, [requests, &mainForm, reportShown] {
                        openStartRequests(mainForm, requests, reportShown);
                    });
                else
                    pendingRequests += requests;
            });
        }
    });

    mainForm = new TMainForm;
    if (exitRequested) {
        delete mainForm; // runs the shutdown
        return 0;
    }

    // Benchmarks and tests: say when the window is on screen, and leave at once if asked.
    if (reportShown) {
        QObject::connect(mainForm, &TMainForm::windowShown, mainForm, [mainForm] {
            std::printf("shown\n");
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet("MIRELO_EXIT_WHEN_SHOWN"))
                mainForm->actExitExecute();
        });
    }
    // Messages of editors a crash or a kill ended are offered once the window is up.
    QObject::connect(mainForm, &TMainForm::windowShown, mainForm, [mainForm] {
        QTimer::singleShot(0, mainForm, [mainForm] { mainForm->OfferRecoveredMessages(); });
    }, Qt::SingleShotConnection);
    if (!privacyNote.isEmpty())
        QObject::connect(mainForm, &TMainForm::windowShown, mainForm, [mainForm, privacyNote] {
            mainForm->statusBar()->showMessage(privacyNote, 15000);
        }, Qt::SingleShotConnection);
    mainForm->show();
    if (!pendingRequests.isEmpty())
        QTimer::singleShot(0, mainForm, [&pendingRequests, mainForm, reportShown] {
            openStartRequests(mainForm, pendingRequests, reportShown);
            pendingRequests.clear();
        });
    // bench/screens.sh: a picture of each window, then exit.
    if (const QString shots = qEnvironmentVariable("MIRELO_SCREENSHOTS"); !shots.isEmpty())
        StartScreenshots(mainForm, shots, qEnvironmentVariable("MIRELO_SCREENSHOTS_PREFIX", QStringLiteral("mirelo")));
    const int rc = app.exec();
    server.close();
    delete mainForm; // runs the shutdown
    return rc;
}
