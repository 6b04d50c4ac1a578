// bench/message_open: a message with a huge body shown in the preview of the
// real main window (offscreen): the time from ShowMessage to its return, beside
// reading and showing the same body whole (what the preview did before bodies
// were cut); then "show all": the whole time, and the longest wait any posted
// event had meanwhile (how long the window could not answer).
// Usage: bench_message_open [MEGABYTES]
#include "BenchUtil.h"
#include "app/TMainForm.h"
#include "html/HtmlLoader.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"
#include "ui/Dialogs.h"
#include "util/Paths.h"
#include "util/TextCodec.h"
#include "viewer/BodyCutBar.h"
#include "viewer/MessageBody.h"
#include "viewer/TPreviewPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace mirelo;

namespace {
struct Figures {
    double openMs = 0;
    double wholeMs = 0;
    double restMs = 0;
    double longestWaitMs = 0;
    double medianWaitMs = 0;
};

Figures measure(TPreviewPane* pane, const QString& folder, const QString& name)
{
    Figures f;
    QElapsedTimer t;
    // The whole body read and shown at once, as before, painted.
    const QString path = folder + name + QStringLiteral(".body.txt");
    t.start();
    pane->txtMsg->setPlainText(SplitLines(ReadBodyFile(path, QString())).join(u'\n'));
    pane->txtMsg->viewport()->repaint();
    f.wholeMs = t.nsecsElapsed() / 1e6;
    pane->ClearPreview();
    QCoreApplication::processEvents();

    t.restart();
    pane->ShowMessage(folder, name);
    pane->txtMsg->viewport()->repaint();
    f.openMs = t.nsecsElapsed() / 1e6;

    // The rest, with a probe that notes how late each of its turns comes.
    QElapsedTimer gap;
    std::vector<double> waits;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        waits.push_back(gap.nsecsElapsed() / 1e6);
        f.longestWaitMs = qMax(f.longestWaitMs, waits.back());
        gap.restart();
    });
    t.restart();
    gap.start();
    probe.start();
    pane->cutBar->btnShowAll->click();
    while (pane->Body()->LoadingRest())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    probe.stop();
    f.medianWaitMs = bench::median(waits);
    f.restMs = t.nsecsElapsed() / 1e6;
    pane->ClearPreview();
    return f;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareHtmlEngine();
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    QTemporaryDir tmp;
    const QString profile = tmp.filePath(QStringLiteral("Profile/"));
    QDir().mkpath(profile);
    SetProfileDir(profile);
    bench::writeFile(profile + QStringLiteral("acc.ini"), "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Work\r\n");
    const QString inbox = FolderDir(profile, QStringLiteral("Work"), QStringLiteral("Inbox"));
    QDir().mkpath(inbox);
    const qsizetype size = qsizetype(megabytes) * 1024 * 1024;
    QByteArray lines;
    QByteArray line;
    lines.reserve(size + 100);
    line.reserve(size + 100);
    for (int i = 0; lines.size() < size; ++i)
        lines += "line " + QByteArray::number(i) + " \xd1\x80\xd1\x8f\xd0\xb4\xd0\xbe\xd0\xba quick brown fox\r\n";
    for (int i = 0; line.size() < size; ++i)
        line += QByteArray::number(i) + " \xd1\x97\xd0\xb6 ";
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("lines"), &lines}, std::pair{QStringLiteral("line"), &line}}) {
        bench::writeFile(inbox + name + QStringLiteral(".msg"), "From: a@example.org\r\nSubject: big\r\n\r\n");
        bench::writeFile(inbox + name + QStringLiteral(".body.txt"), *bytes);
    }
    lines.clear();
    line.clear();

    TMainForm form;
    form.show();
    std::printf("message_open: %d MB text body, offscreen\n", megabytes);
    for (const QString& name : {QStringLiteral("lines"), QStringLiteral("line")}) {
        const Figures f = measure(form.Preview, inbox, name);
        std::printf("  %-5s  open (first piece): %8.1f ms   whole at once (before): %9.1f ms   ratio %6.1fx\n",
                    qPrintable(name), f.openMs, f.wholeMs, f.wholeMs / qMax(f.openMs, 0.001));
        std::printf("         show all in pieces: %8.1f ms   wait of an event meanwhile: median %5.1f ms, longest %6.1f ms\n",
                    f.restMs, f.medianWaitMs, f.longestWaitMs);
    }
    return 0;
}
