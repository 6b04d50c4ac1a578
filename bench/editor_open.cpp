// bench/editor_open: the main window's "new message" command timed until the
// editor's surface is editable (its page loaded, design mode on) and painted,
// for the first editor of the process (cold) and the next ones (warm), beside
// the main window's own start-up (construction to first paint) in the same run.
// Offscreen, the real main window and the real engine module.
// Editors are opened seconds apart, as a user opens them (the program prepares
// the next surface in between); the same done back to back is shown too.
// Usage: bench_editor_open [WARM_RUNS] [--at-once]
//   --at-once: the first editor is asked for as soon as the main window is
//   painted, before the engine it starts in the background is ready.
#include "BenchUtil.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "editor/TEditMsgForm.h"
#include "html/HtmlEditor.h"
#include "html/HtmlLoader.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirelo;
using bench::median;
using bench::writeFile;

namespace {

// Waits for the first paint of `widget` from now on; false after `ms`.
bool waitForPaint(QWidget* widget, int ms)
{
    struct Watch : QObject {
        QEventLoop loop;
        bool painted = false;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && !painted) {
                painted = true;
                // After the paint has been done, not before it.
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
            return QObject::eventFilter(o, e);
        }
    } watch;
    widget->installEventFilter(&watch);
    QTimer::singleShot(ms, &watch.loop, &QEventLoop::quit);
    watch.loop.exec();
    widget->removeEventFilter(&watch);
    return watch.painted;
}

// One editor opened by the command; the milliseconds until its surface is
// editable and painted, or a negative number when it never was.
double openEditor(TMainForm& form, TEditMsgForm** opened)
{
    const QList<TEditMsgForm*> before = form.findChildren<TEditMsgForm*>();
    QElapsedTimer t;
    t.start();
    form.actNewMsg->trigger();
    TEditMsgForm* editor = nullptr;
    for (TEditMsgForm* e : form.findChildren<TEditMsgForm*>())
        if (!before.contains(e))
            editor = e;
    *opened = editor;
    if (!editor || !editor->wbHTML)
        return -1;
    // Editable: the command returns once the page has loaded and design mode is on.
    QWidget* surface = editor->wbHTML->widget()->focusProxy();
    if (!surface || !waitForPaint(surface, 5000))
        return -1;
    return t.nsecsElapsed() / 1e6;
}

void closeEditor(TEditMsgForm* editor)
{
    editor->KeepGeometry = true;
    editor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Lets the program be idle for a while, as between a user's commands.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int kPauseMs = 3000;
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int warmRuns = 10;
    bool atOnce = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--at-once")
            atOnce = true;
        else
            warmRuns = std::max(1, QByteArray(argv[i]).toInt());
    }
    QTemporaryDir tmp;
    const QString profile = tmp.path() + "/";
    writeFile(profile + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Work\r\n");
    // New messages open as HTML: the surface is what is timed.
    writeFile(profile + "config", "[Options]\r\nView_NewMsg=1\r\n");
    SetProfileDir(profile);
    SetProgramDir(QCoreApplication::applicationDirPath() + "/../bin"); // Lang/ and the HTML module
    ui::SetResponder([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });

    // The main window: construction to its first paint.
    QElapsedTimer t;
    t.start();
    TMainForm form;
    QEventLoop shown;
    QObject::connect(&form, &TMainForm::windowShown, &shown, &QEventLoop::quit);
    form.show();
    shown.exec();
    const double mainMs = t.nsecsElapsed() / 1e6;

    if (!atOnce) {
        // The engine the main window starts once it is painted, and a pause: a
        // user's first click comes later than that.
        QEventLoop ready;
        QObject::connect(&form, &TMainForm::htmlViewReady, &ready, &QEventLoop::quit);
        QTimer::singleShot(30000, &ready, &QEventLoop::quit);
        ready.exec();
        idle(kPauseMs);
    }
    form.tvwAcc->setCurrentItem(form.tvwAcc->topLevelItem(0)->child(0));
    form.UpdateActions();

    TEditMsgForm* editor = nullptr;
    const double cold = openEditor(form, &editor);
    if (cold < 0) {
        std::fprintf(stderr, "the first editor's surface was not painted\n");
        return 1;
    }
    closeEditor(editor);
    std::vector<double> warm, backToBack;
    const auto openSeveral = [&form](int count, int pauseMs, std::vector<double>& times) {
        for (int i = 0; i < count; ++i) {
            if (pauseMs > 0)
                idle(pauseMs);
            TEditMsgForm* next = nullptr;
            const double ms = openEditor(form, &next);
            if (ms < 0)
                return false;
            times.push_back(ms);
            closeEditor(next);
        }
        return true;
    };
    if (!openSeveral(warmRuns, kPauseMs, warm) || !openSeveral(3, 0, backToBack)) {
        std::fprintf(stderr, "a next editor's surface was not painted\n");
        return 1;
    }
    const double w = median(warm);
    std::printf("main window, construction to first paint : %.0f ms\n", mainMs);
    std::printf("first editor%s : %.0f ms  (aim: <= main window, %.2fx)\n",
                atOnce ? " (engine not yet ready)" : ", engine ready     ", cold, cold / mainMs);
    std::printf("next editors, %ds apart, median of %-3d     : %.0f ms  (aim: <= 150 ms)\n", kPauseMs / 1000, warmRuns, w);
    std::printf("next editors, back to back, median of 3  : %.0f ms\n", median(backToBack));
    std::printf("editor_open: cold %.0f ms, warm %.0f ms, main window %.0f ms\n", cold, w, mainMs);
    return 0;
}
