// Mirelo: the desktop program.
#include "app/Dialogs.h"
#include "app/SignalExit.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "util/Paths.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

using namespace mirelo;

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
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo!"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mirelo!"));
    QApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));
    // The tray icon or a hidden window keeps the program alive; Exit and the
    // main window's close box end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList args = app.arguments();
    QString error;
    const QString profile = ResolveProfileDir(args, &error);
    if (profile.isEmpty()) {
        std::fprintf(stderr, "mirelo: %s\n", qPrintable(error));
        return 1;
    }
    SetProfileDir(profile);
    ui::InstallCoreUiHandlers();

    auto* mainForm = new TMainForm;
    SignalExit signalExit;
    QObject::connect(&signalExit, &SignalExit::exitRequested, mainForm, &TMainForm::actExitExecute);

    // Benchmarks and tests: say when the window is on screen, and leave at once if asked.
    if (qEnvironmentVariableIsSet("MIRELO_REPORT_SHOWN") || qEnvironmentVariableIsSet("MIRELO_EXIT_WHEN_SHOWN")) {
        QObject::connect(mainForm, &TMainForm::windowShown, mainForm, [mainForm] {
            std::printf("shown\n");
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet("MIRELO_EXIT_WHEN_SHOWN"))
                mainForm->actExitExecute();
        });
    }
    mainForm->show();
    const int rc = app.exec();
    delete mainForm; // runs the shutdown
    return rc;
}
