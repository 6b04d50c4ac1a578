// bench/addressbook: the main window's start-up (with its hidden address book)
// with a contacts.list of N contacts against the same start-up with none, and
// the address rows' completion answer over those contacts.
// Usage: bench_addressbook [N]   aims: start-up +<= 100 ms, completion <= 10 ms
#include "addressbook/AddressBook.h"
#include "addressbook/TAdBookForm.h"
#include "ui/Dialogs.h"
#include "app/TMainForm.h"
#include "util/Paths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirelo;

namespace {
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// Needs at least one value; of 5 timings it returns the third smallest, of 21 the eleventh, so a
// few slow outliers don't shift it.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* const kGiven[] = {"Олена", "Петро", "Ann", "Bob", "Ірина", "Zoë", "Андрій", "Mária", "Юрій", "Chen"};
const char* const kFamily[] = {"Іваненко", "Lee", "Шевченко", "Smith", "Коваль", "Müller", "Бондар", "García"};

// Start-up to the end of the main window's creation (the book made and filled), in ms.
double startUp(const QString& profile)
{
    // The profile is set before the clock starts, as the window must be built against it.
    SetProfileDir(profile);
    QElapsedTimer t;
    t.start();
    auto* form = new TMainForm;
    const double ms = t.nsecsElapsed() / 1e6;
    if (!AdBookForm)
        std::fprintf(stderr, "no address book window\n");
    // The time is already taken, so tearing the window down isn't counted; the next call starts
    // from a new window.
    delete form;
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    // Answers message boxes with No, as nobody is there to click them.
    ui::SetResponder([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; });

    QTemporaryDir tmp;
    const QString empty = tmp.path() + "/empty/";
    const QString full = tmp.path() + "/full/";
    QByteArray lines;
    for (int i = 0; i < n; ++i) {
        // Given and family names repeat after 80 contacts, so the number keeps each name unique:
        // contact 25 is "Zoë Шевченко 25".
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(QString::fromUtf8(kGiven[i % 10]), QString::fromUtf8(kFamily[(i / 10) % 8]))
                                 .arg(i);
        // The first arg fills every %1, the second the domain, which cycles through 50: contacts
        // 25 and 75 both get example25.org.
        lines += (name + QStringLiteral(";user%1@example%2.org;https://example.org/%1;1.2.1990;Kyiv;+380 44 %1;note;\r\n")
                             .arg(i)
                             .arg(i % 50))
                     .toUtf8();
    }
    for (const QString& p : {empty, full}) {
        QDir().mkpath(p);
        writeFile(p + "acc.ini", "[Accounts]\r\ncnt=1\r\n[0]\r\nname=Acc\r\n");
    }
    // The contact file is the only difference between the two profiles.
    writeFile(full + "contacts.list", lines);

    startUp(empty); // warm-up: fonts, styles, plugins
    std::vector<double> none, many;
    // The two profiles take turns, so a drift in the machine's speed falls on both alike.
    for (int round = 0; round < 5; ++round) {
        none.push_back(startUp(empty));
        many.push_back(startUp(full));
    }
    const double base = median(none), withContacts = median(many);
    std::printf("start-up, median of 5: no contacts %.1f ms, %d contacts %.1f ms: +%.1f ms (%.2fx) [aim +<= 100 ms]\n",
                base, n, withContacts, withContacts - base, withContacts / base);

    QStringList fileLines;
    // Splitting at \n leaves a \r on each line, which chopped(1) drops, and an empty piece after
    // the last line, which is skipped.
    for (const QByteArray& l : lines.split('\n'))
        if (!l.isEmpty())
            fileLines << QString::fromUtf8(l.chopped(1));
    AddressBook book;
    QElapsedTimer t;
    t.start();
    book.SetLines(fileLines);
    book.BuildRows();
    std::printf("rows of %d contacts built and sorted (a second after start-up, or at first use): %.1f ms\n", n,
                t.nsecsElapsed() / 1e6);
    // Restarted so that the rows' time, which includes SetLines, stays out of the search text's
    // figure.
    t.restart();
    book.PrepareSearch();
    std::printf("search text of the completion built (right after the rows): %.1f ms\n", t.nsecsElapsed() / 1e6);
    {
        SetProfileDir(full);
        QStringList contactLines = fileLines;
        TAdBookForm form(contactLines);
        // The form is already constructed here; only showing it and handling the pending events is
        // timed.
        t.restart();
        form.show();
        QCoreApplication::processEvents();
        std::printf("first showing of the book with %d contacts: %.1f ms\n", n, t.nsecsElapsed() / 1e6);
    }

    // Mixes short and long input, Latin and Cyrillic, and a text meant to find nothing; user19999
    // is the last contact at the default N.
    const QStringList typed = {"a", "ol", QStringLiteral("ковал"), "example7", "user19999", "no such person"};
    double worst = 0;
    for (const QString& q : typed) {
        std::vector<double> times;
        int offered = 0;
        for (int r = 0; r < 21; ++r) {
            t.restart();
            offered = int(book.Complete(q, 20).size());
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        // Keeps the slowest of the per-query medians, not the slowest single call.
        worst = std::max(worst, median(times));
        std::printf("completion \"%s\": %.2f ms (%d offered)\n", qPrintable(q), median(times), offered);
    }
    std::printf("completion, slowest answer: %.2f ms [aim <= 10 ms], %.2fx the aim\n", worst, worst / 10.0);
    return 0;
}
