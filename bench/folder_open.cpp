// bench/folder_open: opens a folder of N messages in the real main window
// (offscreen) and times the click until every row is listed, the first message
// is shown and the list has painted its rows for the first time, beside the core
// listing of the same folder in the same run; each with the folder's summary
// in place and with it removed before the click (rebuilt from the header
// files). Then the sort of the listed rows by each column, in the core and by
// a click on the list's header.
// Usage: bench_folder_open [N]
#include "BenchUtil.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "store/FolderListModel.h"
#include "store/FolderListing.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"
#include "util/Paths.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QTreeView>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <cstdio>

using namespace mirelo;
using bench::median;
using bench::writeFile;

namespace {
// Ends the clock once the list's first paint of the listed rows is done (a
// paint while the rows are still being read does not count): the paint is run
// here, then the time taken.
class FirstPaint : public QObject
{
public:
    QElapsedTimer* clock = nullptr;
    std::function<bool()> rowsListed;
    double at = -1;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || !clock || at >= 0 || !rowsListed())
            return false;
        o->removeEventFilter(this);
        o->event(e);
        o->installEventFilter(this);
        at = clock->nsecsElapsed() / 1e9;
        return true;
    }
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir tmp;
    const QString profile = tmp.path() + "/";
    const QString inbox = profile + "Mail/Acc/Inbox/";
    QDir().mkpath(inbox);
    writeFile(profile + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Acc\r\n");
    writeFile(profile + "Mail/Acc/mailstats.ini", "[Sorts]\r\nInbox=2\r\n"); // opens sorted by date
    for (int i = 0; i < n; ++i) {
        const QByteArray id = "msg" + QByteArray::number(i) + "@example.org";
        writeFile(inbox + id + ".msg",
                  "From: Sender " + QByteArray::number(i % 97) + " <s" + QByteArray::number(i % 97) + "@example.org>\r\n"
                  "To: Ann Lee <ann@example.org>\r\nSubject: =?UTF-8?B?" + QStringLiteral("Звіт %1").arg(i).toUtf8().toBase64()
                  + "?=\r\nDate: Tue, " + QByteArray::number(1 + i % 28) + " Dec 2026 10:" + QByteArray::number(10 + i % 50)
                  + ":00 +0200\r\nMessage-ID: <" + id + ">\r\nX-Priority: 3\r\nSize: " + QByteArray::number(1000 + i)
                  + "\r\nAttach: 0\r\nUnread: 1\r\n\r\n");
        writeFile(inbox + id + ".body.txt", "Body\r\n");
    }
    SetProfileDir(profile);
    SetProgramDir(QCoreApplication::applicationDirPath() + "/../bin"); // Lang/ and the HTML module
    ui::SetResponder([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });

    TMainForm form;
    form.show();
    QTreeWidgetItem* inboxNode = form.tvwAcc->topLevelItem(0)->child(0)->child(0);
    FirstPaint firstPaint;
    firstPaint.rowsListed = [&form, n] { return form.lvwMsgModel->rowCount() == n; };
    form.lvwMsg->viewport()->installEventFilter(&firstPaint);
    std::vector<double> window, core, windowRebuilt, coreRebuilt;
    const QString summary = inbox + QLatin1String(kFolderSummaryFile);
    for (int run = 0; run < 8; ++run) {
        const bool rebuild = run % 2 == 1;
        if (rebuild)
            QFile::remove(summary);
        QElapsedTimer t;
        t.start();
        const auto rows = ListFolder(inbox);
        auto sorted = rows;
        SortRows(sorted, 2, true);
        const double c = t.nsecsElapsed() / 1e9;

        form.tvwAcc->setCurrentItem(form.tvwAcc->topLevelItem(0));
        form.tvwAccClick();
        QCoreApplication::processEvents();
        form.tvwAcc->setCurrentItem(inboxNode);
        if (rebuild)
            QFile::remove(summary);
        firstPaint.at = -1;
        firstPaint.clock = &t;
        t.restart();
        form.tvwAccClick();
        const QDeadlineTimer deadline(60000);
        while (firstPaint.at < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        firstPaint.clock = nullptr;
        if (firstPaint.at < 0) {
            std::fprintf(stderr, "the list was not painted within 60 s\n");
            return 1;
        }
        const double w = firstPaint.at;
        if (form.lvwMsgModel->rowCount() != n || form.SelectedRow() != 0 || static_cast<int>(rows.size()) != n) {
            std::fprintf(stderr, "listed %d of %d rows\n", form.lvwMsgModel->rowCount(), n);
            return 1;
        }
        if (run > 1) { // the first two runs warm the file cache
            (rebuild ? coreRebuilt : core).push_back(c);
            (rebuild ? windowRebuilt : window).push_back(w);
        }
    }
    const double c = median(core), w = median(window);
    const double cr = median(coreRebuilt), wr = median(windowRebuilt);
    std::printf("messages                          : %d\n", n);
    std::printf("core listing and sort             : %.3f s (median of %zu)\n", c, core.size());
    std::printf("window, click to painted          : %.3f s (median of %zu)\n", w, window.size());
    std::printf("window / core                     : %.2fx  (aim: within 1.5x)\n", w / c);
    std::printf("summary removed: core             : %.3f s (median of %zu)\n", cr, coreRebuilt.size());
    std::printf("summary removed: window           : %.3f s (median of %zu)\n", wr, windowRebuilt.size());

    // Sorting: the core's SortRows on a copy of the rows, and the list's header click.
    const std::vector<MessageRow> listed = ListFolder(inbox);
    static const char* const columns[] = {"subject", "sender", "date", "size", "recipients", "priority", "Message-ID"};
    double worst = 0;
    for (int column = 0; column < 7; ++column) {
        std::vector<double> coreSort, clickSort;
        for (int run = 0; run < 3; ++run) {
            auto rows = listed;
            QElapsedTimer t;
            t.start();
            SortRows(rows, column, run % 2 == 0);
            coreSort.push_back(t.nsecsElapsed() / 1e9);
            t.restart();
            form.lvwMsgColumnClick(column);
            QCoreApplication::processEvents();
            clickSort.push_back(t.nsecsElapsed() / 1e9);
        }
        worst = std::max({worst, median(coreSort), median(clickSort)});
        std::printf("sort by %-10s core %.3f s, header click %.3f s\n", columns[column], median(coreSort), median(clickSort));
    }
    std::printf("slowest sort                      : %.3f s  (aim: 0.150 s)\n", worst);
    return 0;
}
