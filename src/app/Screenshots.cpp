/*
 * Drives the main form through a fixed chain of steps, taking a picture after each. Every step
 * ends by setting a timer for the next, because the event loop must run in between for the windows
 * to draw. The steps share one Run, which holds the form, the target names and the list of files
 * written. The last step shows two modal dialogs, prints the list and exits the program.
 */
#include "app/Screenshots.h"

#include "app/TMainForm.h"
#include "store/FolderListModel.h"
#include "store/TSourceForm.h"
#include "viewer/TViewMsgForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>

namespace mirelo {

namespace {
constexpr int kSettle = 2500; // ms for a window (and the HTML engine) to draw

// Each waiting step holds a shared pointer to this, so it lives until the last of them is done,
// long after StartScreenshots has returned. The form is only pointed to, not owned.
struct Run {
    TMainForm* form;
    QString dir;
    QString prefix;
    QStringList written;

    // A null widget is skipped silently, while a failed grab or save is reported on stderr and
    // left out of `written`. With prefix "en" and name "main" the file is en-main.png.
    void shoot(QWidget* w, const QString& name)
    {
        if (!w)
            return;
        // The grab copies what the screen shows at the window's place, so a window covering this
        // one would end up in the picture.
        w->raise();
        const QString path = QDir(dir).filePath(prefix + u'-' + name + QStringLiteral(".png"));
        const QPixmap shot = w->screen()->grabWindow(w->winId());
        if (!shot.isNull() && shot.save(path))
            written << path;
        else
            std::fprintf(stderr, "screens: no picture of %s\n", qPrintable(name));
    }

    // Selects the first row whose stored files hold (or lack) an HTML body.
    bool selectRow(bool html)
    {
        const QString folder = form->SelectedFolderDir();
        for (int i = 0; i < form->lvwMsgModel->rowCount(); ++i) {
            // A message counts as HTML when a file with its row name plus ".body.htm" exists: row
            // name "12" looks for "12.body.htm".
            const bool hasHtml = QFileInfo::exists(folder + form->lvwMsgModel->row(i).name() + QStringLiteral(".body.htm"));
            if (hasHtml == html) {
                // Selecting the row is not enough; the click handler is called as well, as if the
                // user had clicked it.
                form->SelectRow(i);
                form->lvwMsgClick();
                return true;
            }
        }
        // Callers ignore this result: with no fitting row the selection stays as it was and the
        // picture is taken all the same.
        return false;
    }
};

void after(int ms, std::function<void()> step)
{
    // With qApp as the context, the step runs on the application's thread and is dropped if the
    // application object is gone.
    QTimer::singleShot(ms, qApp, std::move(step));
}

// Opens a modal dialog through `action`, photographs it once drawn, closes it.
void shootModal(const std::shared_ptr<Run>& run, QAction* action, const QString& name)
{
    // The timer has to be set before the trigger, since a modal dialog holds trigger() until it
    // closes. The timer fires inside the dialog's own event loop, and closing it there lets
    // trigger() return.
    after(kSettle, [run, name] {
        QWidget* dialog = QApplication::activeModalWidget();
        run->shoot(dialog, name);
        if (dialog)
            dialog->close();
    });
    action->trigger();
}
} // namespace

void StartScreenshots(TMainForm* form, const QString& dir, const QString& prefix)
{
    QDir().mkpath(dir);
    auto run = std::make_shared<Run>(Run{form, dir, prefix, {}});
    auto start = [run] {
        TMainForm* f = run->form;
        QTreeWidgetItem* root = f->tvwAcc->topLevelItem(0);
        // The tree is root, then accounts, then folders. Without an account that has a folder, the
        // current selection is kept.
        if (root && root->childCount() > 0 && root->child(0)->childCount() > 0) {
            f->tvwAcc->setCurrentItem(root->child(0)->child(0)); // the first account's Inbox
            f->tvwAccClick();
        }
        // The plain text message comes first, for the main picture; the HTML one is selected only
        // after that picture is taken.
        run->selectRow(false);
        after(kSettle, [run] {
            TMainForm* f = run->form;
            run->shoot(f, QStringLiteral("main"));
            run->selectRow(true);
            after(kSettle, [run] {
                TMainForm* f = run->form;
                run->shoot(f, QStringLiteral("html"));
                f->actViewMsg->trigger();
                after(kSettle, [run] {
                    TMainForm* f = run->form;
                    // The view window is looked up among the form's children, as the action
                    // returns no pointer to it. Hidden ones are passed over.
                    for (TViewMsgForm* v : f->findChildren<TViewMsgForm*>())
                        if (v->isVisible()) {
                            run->shoot(v, QStringLiteral("view"));
                            v->close();
                        }
                    f->actViewSrcCode->trigger();
                    after(kSettle, [run] {
                        TMainForm* f = run->form;
                        for (TSourceForm* s : f->findChildren<TSourceForm*>()) {
                            run->shoot(s, QStringLiteral("source"));
                            s->close();
                        }
                        // The first call returns only when its dialog is closed, so the two
                        // dialogs never overlap and the list printed below is complete.
                        shootModal(run, f->actBoxProperties, QStringLiteral("account"));
                        shootModal(run, f->actAbout, QStringLiteral("about"));
                        for (const QString& p : std::as_const(run->written))
                            std::printf("%s\n", qPrintable(p));
                        // Standard output is buffered when it goes to a pipe or file, so the paths
                        // are pushed out before the exit begins.
                        std::fflush(stdout);
                        f->actExitExecute();
                    });
                });
            });
        });
    };
    // The HTML engine comes after the window's first paint; start once it is there.
    if (form->wbMsg)
        after(kSettle, start);
    else
        QObject::connect(form, &TMainForm::htmlViewReady, qApp, [start] { after(kSettle, start); }, Qt::SingleShotConnection);
}

} // namespace mirelo
