// mirelo-cli search and index: the search index from the command line.
#include "cli/CliCommands.h"
#include "cli/CliProgress.h"
#include "search/SearchIndex.h"
#include "util/ProfileLock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <memory>

namespace mirelo::cli {

namespace {

// A catch-up shown as fetch shows its run; the bar only once there is work.
class IndexRun
{
public:
    // With always set, finish() prints the totals even when there was nothing to do; cmdIndex()
    // wants that, cmdSearch() does not.
    explicit IndexRun(bool always) : m_always(always) {}

    // The callbacks hold this object's address, so it must outlive the catch-up they are passed
    // to. Both callers keep it as a local variable around that call.
    search::IndexProgress progress()
    {
        search::IndexProgress p;
        p.step = [this](const QString& step) { bar()->step(step); };
        p.count = [this](int done, int total) {
            Progress* b = bar();
            b->setTotal(total);
            b->setDone(done);
        };
        return p;
    }

    // Reports the result; false when it failed.
    bool finish(const search::CatchUpResult& r)
    {
        // The bar's line is closed first, so that the note or the totals start on a line of their
        // own. r.error is not printed here: cmdIndex() fails with it, cmdSearch() only warns.
        if (m_bar)
            m_bar->endBar();
        if (!r.note.isEmpty())
            err() << "mirelo-cli: " << r.note << '\n';
        if (!r.ok)
            return false;
        if (m_always && !g_options.quiet)
            err() << QStringLiteral("search index: %1 messages indexed, %2 removed\n").arg(r.added).arg(r.removed);
        return true;
    }

private:
    // Made by the first callback, whichever it is. A catch-up that reports no step and no count
    // therefore prints no heading.
    Progress* bar()
    {
        if (!m_bar) {
            m_bar = std::make_unique<Progress>();
            m_bar->account(QStringLiteral("Search index"));
        }
        return m_bar.get();
    }

    bool m_always;
    std::unique_ptr<Progress> m_bar;
};

} // namespace

int cmdIndex(const QString& profile, const QStringList& args)
{
    if (args.size() > 1 || (args.size() == 1 && args[0] != u"--rebuild"))
        return usage(QStringLiteral("wrong arguments for \"index\""));
    const search::CatchUp mode = args.isEmpty() ? search::CatchUp::Full : search::CatchUp::Rebuild;
    IndexRun run(true);
    const search::CatchUpResult r = search::CatchUpIndex(profile, mode, run.progress());
    if (!run.finish(r))
        return failed(r.error);
    return ExitDone;
}

int cmdSearch(const QString& profile, const QStringList& args, ProfileLock& lock)
{
    // 0 stands for no limit given; the checks below refuse it as a typed value.
    int limit = 0;
    QStringList words;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--limit") {
            bool ok = false;
            // When "--limit" is the last argument, value() yields an empty string, toInt() fails
            // and the usage error follows.
            limit = args.value(i + 1).toInt(&ok);
            if (!ok || limit <= 0)
                return usage(QStringLiteral("--limit needs a number above 0"));
            // Steps over the number, so it does not become a query word: "a --limit 5 b" searches
            // for "a b".
            ++i;
        } else if (args[i].startsWith(QLatin1String("--limit="))) {
            bool ok = false;
            // 8 is the length of "--limit=", so "--limit=25" leaves "25".
            limit = args[i].mid(8).toInt(&ok);
            if (!ok || limit <= 0)
                return usage(QStringLiteral("--limit needs a number above 0"));
        } else {
            words.append(args[i]);
        }
    }
    const QString query = words.join(u' ').trimmed();
    if (query.isEmpty())
        return usage(QStringLiteral("search needs a query"));
    // With the index switched off, this search is made only for the error text it returns.
    if (!search::SearchIndexEnabled(profile))
        return failed(search::SearchMessages(profile, query).error);
    // With nobody else holding the profile the index is ours to bring in step;
    // else its holder keeps it (the window, or a run that indexes at its end).
    if (lock.isLocked() || lock.tryLock()) {
        // main() takes no lock for a search, so it is tried here without waiting. When another
        // process has it, the search goes on with the index as it stands.
        IndexRun run(false);
        const search::CatchUpResult r = search::CatchUpIndex(profile, search::CatchUp::Quick, run.progress());
        if (!run.finish(r))
            err() << "mirelo-cli: " << r.error << '\n';
        // Given back before the search itself, so other runs are held up only for the catch-up.
        lock.unlock();
    }
    const search::SearchResult found = search::SearchMessages(profile, query, limit);
    if (!found.error.isEmpty()) {
        err() << "mirelo-cli: " << found.error << '\n';
        err().flush();
        // A query that cannot be understood exits like wrong usage, so scripts can tell it from a
        // search that failed.
        return found.badQuery ? ExitUsage : ExitFailed;
    }
    if (g_options.json) {
        QJsonArray list;
        for (const search::SearchHit& h : found.hits) {
            QJsonObject o;
            o.insert(QStringLiteral("account"), h.account);
            o.insert(QStringLiteral("folder"), h.folder);
            o.insert(QStringLiteral("name"), h.name());
            o.insert(QStringLiteral("date"), h.row.date.isValid() ? h.row.date.toUTC().toString(Qt::ISODate) : QString());
            o.insert(QStringLiteral("from"), h.from);
            o.insert(QStringLiteral("subject"), h.row.texts[0]);
            o.insert(QStringLiteral("size"), h.row.size);
            // icon is a set of bits: 1 is unread and 2 is attachment, so 3 sets both.
            o.insert(QStringLiteral("attachment"), (h.row.icon & 2) != 0);
            o.insert(QStringLiteral("unread"), (h.row.icon & 1) != 0);
            list.append(o);
        }
        printJson(list);
        return ExitDone;
    }
    for (const search::SearchHit& h : found.hits) {
        const QString date = h.row.date.isValid() ? h.row.date.toUTC().toString(Qt::ISODate) : QString();
        // Tabs part the fields. oneLine() blanks tabs and line breaks inside a value, so a subject
        // cannot add a column or a row.
        out() << oneLine(h.account) << '\t' << h.folder << '\t' << oneLine(h.name()) << '\t' << date << '\t'
              << oneLine(h.from) << '\t' << oneLine(h.row.texts[0]) << '\n';
    }
    return ExitDone;
}

} // namespace mirelo::cli
