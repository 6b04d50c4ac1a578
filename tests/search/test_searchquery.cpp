// What the queries people type find: words in any case (Cyrillic and Latin),
// stems, phrases, exclusions, OR, the fields, dates, sizes and flags; results
// newest first; a query that cannot be read is an error, not an empty result.
#include "SearchTestUtil.h"
#include "search/MessageText.h"
#include "search/SearchQuery.h"

#include <QtTest>

using namespace mirelo;
using namespace mirelo::search;
using namespace searchtest;

namespace {
// Asks one prepared mailbox a long list of queries, and checks two text steps on their own.
// initTestCase stores six messages in two accounts, marks one read and builds the index; the query
// tests after it only read that index, so a message added or changed there can move many expected
// lists. The tests of PrepareQueryText and HtmlToText touch no index and compare exact strings.
// Two messages get UTC Date headers counted back from the current time, for the rows on recent
// days, while the others keep fixed dates.
QByteArray dateLine(const QDateTime& d)
{
    return "Date: " + QLocale::c().toString(d.toUTC(), "ddd, dd MMM yyyy HH:mm:ss").toLatin1() + " +0000\n";
}
} // namespace

class TestSearchQuery : public QObject
{
    Q_OBJECT
    std::unique_ptr<Profile> m_p;

private Q_SLOTS:
    void initTestCase()
    {
        m_p = std::make_unique<Profile>(QStringList{"Acc", "Work"});
        const QString inbox = m_p->folder("Inbox");
        // A size of -1 records the real byte count; a size given is recorded in its place, which
        // lets a short message pass for a large one.
        auto put = [](const QString& folder, const QByteArray& bytes, qint64 size = -1) {
            QVERIFY(!store(folder, bytes, size).isEmpty());
        };
        // Name and subject are base64 encoded words, so the Cyrillic rows that look for them pass
        // only if the headers are decoded before they are indexed.
        put(inbox, "From: =?utf-8?B?0J7Qu9C10L3QsA==?= <olena@example.ua>\nTo: Reader <reader@example.org>\n"
                   "Subject: =?utf-8?B?0J/RgNC40LLRltGCINC3INCa0LjRlNCy0LA=?=\n"
                   "Date: Sun, 10 Mar 2024 09:00:00 +0000\nMessage-ID: <cyr>\n"
                   "Content-Type: text/plain; charset=utf-8\n\n"
                   + QStringLiteral("Зустріч завтра о десятій.\n").toUtf8());
        // Quarterly stands only in the subject and dogs only in the body, which the subject: and
        // body: rows rely on. The date stays the helper's 15 January 2024.
        put(inbox, message("eng", "Quarterly reports", "The running dogs were reporting on the budget meeting.",
                           "Cc: Carol <carol@example.net>\n")
                       .replace("Sender Name <sender@example.com>", "Alice Smith <alice@example.com>"));
        // Some of the words sought are broken up by a character reference or inline tags, while
        // color, secretword and hiddenword stand only in style, script and comment and must not be
        // found. The image part supplies the one attachment.
        put(inbox, "From: Dave <dave@example.com>\nTo: Reader <reader@example.org>\nSubject: Holiday\n"
                   "Date: Thu, 20 Jun 2024 10:00:00 +0000\nMessage-ID: <html>\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed; boundary=\"XX\"\n\n--XX\nContent-Type: text/html; charset=utf-8\n\n"
                   "<html><head><style>p{color:red}</style></head><body><p>Look at the <b>beach</b>&nbsp;pictures &amp; "
                   "sea&#x73;hells, <i>photo</i>graphs</p><script>secretword()</script><!-- hiddenword --></body></html>\n"
                   "--XX\nContent-Type: image/jpeg; name=\"sunset.jpg\"\n"
                   "Content-Disposition: attachment; filename=\"sunset.jpg\"\nContent-Transfer-Encoding: base64\n\n"
                   "AAAA\n--XX--\n");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // message() has already written its fixed Date line, so that one is cut out to leave only
        // the relative date. The recorded size is 2 << 20, or 2097152 bytes, though the message
        // itself is tiny.
        put(inbox, message("recent", "News", "fresh news", dateLine(now.addDays(-2))).replace("Date: Mon, 15 Jan 2024 10:00:00 +0000\n", ""),
            2 << 20);
        // Thirty days old: outside date:7d but inside date:6w, which is 42 days.
        put(inbox, message("older", "News", "fresh news", dateLine(now.addDays(-30))).replace("Date: Mon, 15 Jan 2024 10:00:00 +0000\n", ""));
        put(m_p->folder("Outbox", "Work"), message("work", "Plans", "budget for the next year")
                                              .replace("Sender Name <sender@example.com>", "Bob <bob@example.com>"));
        // One read.
        MailMessage m;
        QVERIFY(m.loadHeaders(m_p->folder("Outbox", "Work") + "work.msg"));
        m.setField("Unread", "0");
        QVERIFY(m.saveHeaders(m_p->folder("Outbox", "Work") + "work.msg"));
        const CatchUpResult r = CatchUpIndex(m_p->dir, CatchUp::Full);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, 6);
    }

    void queries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // message names
        const QStringList all{"cyr", "eng", "html", "older", "recent", "work"};
        QTest::newRow("cyrillic, lower case") << "привіт" << QStringList{"cyr"};
        QTest::newRow("cyrillic, upper case") << "ПРИВІТ" << QStringList{"cyr"};
        QTest::newRow("cyrillic, as written") << "Привіт" << QStringList{"cyr"};
        QTest::newRow("cyrillic body") << "зустріч" << QStringList{"cyr"};
        QTest::newRow("cyrillic prefix") << "зустр*" << QStringList{"cyr"};
        QTest::newRow("cyrillic subject word") << "києва" << QStringList{"cyr"};
        QTest::newRow("latin, upper case") << "QUARTERLY" << QStringList{"eng"};
        // The message has reports and reporting but not report itself, so only stemming can match.
        QTest::newRow("english stem") << "report" << QStringList{"eng"};
        QTest::newRow("english stem, plural") << "dog" << QStringList{"eng"};
        // Words are joined by AND: budget alone also finds work, and dogs takes it out.
        QTest::newRow("words all match") << "budget dogs" << QStringList{"eng"};
        QTest::newRow("either word") << "budget" << QStringList{"eng", "work"};
        QTest::newRow("phrase") << "\"budget meeting\"" << QStringList{"eng"};
        QTest::newRow("phrase in other order") << "\"meeting budget\"" << QStringList{};
        QTest::newRow("excluded word") << "budget -dogs" << QStringList{"work"};
        // With no wanted word the query starts from all mail: six messages less eng and work,
        // which have budget.
        QTest::newRow("excluded word alone") << "-budget" << QStringList{"cyr", "html", "older", "recent"};
        QTest::newRow("OR") << "dogs OR beach" << QStringList{"eng", "html"};
        QTest::newRow("from: name") << "from:alice" << QStringList{"eng"};
        QTest::newRow("from: address") << "from:alice@example.com" << QStringList{"eng"};
        QTest::newRow("from: cyrillic name") << "from:олена" << QStringList{"cyr"};
        QTest::newRow("to:") << "to:reader" << all;
        QTest::newRow("cc:") << "cc:carol" << QStringList{"eng"};
        QTest::newRow("subject:") << "subject:quarterly" << QStringList{"eng"};
        QTest::newRow("subject: not the body") << "subject:dogs" << QStringList{};
        QTest::newRow("body:") << "body:dogs" << QStringList{"eng"};
        QTest::newRow("body: not the subject") << "body:quarterly" << QStringList{};
        QTest::newRow("file:") << "file:sunset" << QStringList{"html"};
        QTest::newRow("file: whole name") << "file:sunset.jpg" << QStringList{"html"};
        QTest::newRow("account:") << "account:work" << QStringList{"work"};
        QTest::newRow("folder:") << "folder:outbox" << QStringList{"work"};
        QTest::newRow("date range") << "date:2024-01-01..2024-01-31" << QStringList{"eng", "work"};
        QTest::newRow("date open end") << "date:..2024-02" << QStringList{"eng", "work"};
        QTest::newRow("date month") << "date:2024-06" << QStringList{"html"};
        QTest::newRow("date day") << "date:2024-03-10" << QStringList{"cyr"};
        QTest::newRow("date year") << "date:2024" << QStringList{"cyr", "eng", "html", "work"};
        QTest::newRow("date last days") << "date:7d" << QStringList{"recent"};
        QTest::newRow("date last weeks") << "date:6w" << QStringList{"older", "recent"};
        QTest::newRow("has:attachment") << "has:attachment" << QStringList{"html"};
        QTest::newRow("is:read") << "is:read" << QStringList{"work"};
        QTest::newRow("is:unread") << "is:unread news" << QStringList{"older", "recent"};
        // 1M is 1048576 bytes, so the recorded 2097152 is over it and also inside the 1M..3M row.
        QTest::newRow("size over") << "size:>1M" << QStringList{"recent"};
        QTest::newRow("size under") << "size:<1M" << QStringList{"cyr", "eng", "html", "older", "work"};
        QTest::newRow("size range") << "size:1M..3M" << QStringList{"recent"};
        QTest::newRow("html text") << "beach pictures" << QStringList{"html"};
        QTest::newRow("html references") << "seashells" << QStringList{"html"};
        QTest::newRow("html inline tag inside a word") << "photographs" << QStringList{"html"};
        QTest::newRow("html script left out") << "secretword" << QStringList{};
        QTest::newRow("html comment left out") << "hiddenword" << QStringList{};
        QTest::newRow("html tag names left out") << "color" << QStringList{};
        QTest::newRow("combination") << "from:dave has:attachment date:2024 beach" << QStringList{"html"};
    }

    void queries()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const SearchResult r = SearchMessages(m_p->dir, query);
        // Checked before the names: a search that failed without hits would otherwise pass the
        // rows that expect none.
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QStringList names;
        for (const SearchHit& h : r.hits)
            names << h.name();
        names.sort();
        QCOMPARE(names, expected);
    }

    void newestFirstAndLimited()
    {
        SearchResult r = SearchMessages(m_p->dir, "news OR budget OR привіт");
        QStringList names;
        for (const SearchHit& h : r.hits)
            names << h.name();
        // By date: 2 days old, 30 days old, 10 March 2024, then eng and work, which share one
        // Date.
        QCOMPARE(names, (QStringList{"recent", "older", "cyr", "eng", "work"}));
        // The limit must apply after the ordering, so that the one hit kept is the newest.
        r = SearchMessages(m_p->dir, "news", 1);
        QCOMPARE(r.hits.size(), size_t(1));
        QCOMPARE(r.hits[0].name(), QStringLiteral("recent"));
        QCOMPARE(r.hits[0].account, QStringLiteral("Acc"));
        QCOMPARE(r.hits[0].folder, QStringLiteral("Inbox"));
        QCOMPARE(r.hits[0].row.texts[0], QStringLiteral("News"));
        QCOMPARE(r.hits[0].row.size, qint64(2 << 20));
        QCOMPARE(r.hits[0].row.icon & 1, 1);
    }

    void badQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("named"); // what the error names
        QTest::newRow("date not read") << "date:soon" << "date:soon";
        QTest::newRow("month 13") << "date:2024-13" << "date:2024-13";
        QTest::newRow("range end not read") << "date:2024..later" << "date:2024..later";
        QTest::newRow("size not read") << "size:>lots" << "size:>lots";
        QTest::newRow("size missing") << "mail size:" << "size:";
        // About 1.4e17 bytes. That would fit in 64 bits, but it is past the 1048576G that
        // prepared_data still accepts, so the error comes from a limit and not from an overflow.
        QTest::newRow("size past any disk") << "size:133333333333M" << "size:133333333333M";
        QTest::newRow("unknown flag") << "is:starred" << "is:starred";
        QTest::newRow("unknown has") << "has:pets" << "has:pets";
        QTest::newRow("range of nothing") << "1..5" << "1..5";
    }

    void badQueries()
    {
        QFETCH(QString, query);
        QFETCH(QString, named);
        const SearchResult r = SearchMessages(m_p->dir, query);
        QVERIFY(r.badQuery);
        QVERIFY(r.hits.empty());
        QVERIFY2(r.error.contains(named), qPrintable(r.error));
    }

    // Shows the text a typed query is turned into. The test fixes the clock at noon on 20 May
    // 2024, so 7d counts back to 13 May, 2W to 6 May, 1m to 20 April and 1y to 20 May 2023, each
    // with an open end.
    void prepared_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("days") << "date:7d" << "date:2024-05-13..";
        QTest::newRow("weeks") << "date:2W" << "date:2024-05-06..";
        QTest::newRow("months") << "date:1m" << "date:2024-04-20..";
        QTest::newRow("years") << "date:1y" << "date:2023-05-20..";
        // A single day, month or year becomes a range with the same text at both ends. The minus
        // stays and the field name goes to lower case.
        QTest::newRow("today") << "x -Date:today" << "x -date:2024-05-20..2024-05-20";
        QTest::newRow("year") << "date:2024" << "date:2024..2024";
        QTest::newRow("month in brackets") << "(date:2024-02 OR x)" << "(date:2024-02..2024-02 OR x)";
        QTest::newRow("range as typed") << "date:2024-01-01..2024-06-30" << "date:2024-01-01..2024-06-30";
        // Strict bounds become inclusive ones on whole bytes: more than 1048576 starts at 1048577,
        // and less than 100 ends at 99.
        QTest::newRow("more than") << "size:>1M" << "size:1048577..";
        QTest::newRow("at most") << "size:<=10k" << "size:..10240";
        QTest::newRow("less than") << "size:<100" << "size:..99";
        QTest::newRow("size range") << "size:1M..2M" << "size:1M..2M";
        // 1048576G is 2^20 times 2^30, so 2^50 bytes, and a size without a sign becomes a range
        // from that number to itself.
        QTest::newRow("largest size") << "size:1048576G" << "size:1125899906842624..1125899906842624";
        QTest::newRow("flag case") << "HAS:Attachments IS:UNREAD" << "has:attachment is:unread";
        // Quoted text passes untouched, though size:>1M outside quotes is rewritten.
        QTest::newRow("inside a phrase") << "\"size:>1M date:x\"" << "\"size:>1M date:x\"";
        // With nothing but exclusions each minus turns into NOT; one wanted word, as in the next
        // row, keeps the minus.
        QTest::newRow("excluded only") << "-a  -b" << "NOT a NOT b";
        QTest::newRow("excluded and not") << "a -b" << "a -b";
        QTest::newRow("other fields as typed") << "from:x to:y Привіт" << "from:x to:y Привіт";
    }

    void prepared()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QString error;
        const QDateTime now(QDate(2024, 5, 20), QTime(12, 0));
        QCOMPARE(PrepareQueryText(query, now, &error), expected);
        QVERIFY(error.isEmpty());
    }

    void htmlText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        // Each of the four block tags gives one space, so words on either side do not run
        // together; inline tags give nothing, which keeps word whole in the next row.
        QTest::newRow("tags") << "<p>a</p><div>b</div>" << " a  b ";
        QTest::newRow("inline") << "w<b>or</b>d" << "word";
        QTest::newRow("references") << "&lt;&amp;&#1082;&#x41;&bogus;" << "<&кA&bogus;";
        // Zero, a surrogate and a value past U+10FFFF are not turned into characters; the
        // references stay as typed.
        QTest::newRow("bad reference") << "&#0;&#xD800;&#99999999;" << "&#0;&#xD800;&#99999999;";
        QTest::newRow("less than") << "a < b" << "a < b";
        QTest::newRow("quoted >") << "<a title=\"x>y\">t</a>" << "t";
        // An unclosed tag, comment or script swallows the rest of the text. The comment and the
        // script leave a space, the b tag none.
        QTest::newRow("unclosed tag") << "text <b" << "text ";
        QTest::newRow("unclosed comment") << "a<!-- b" << "a ";
        QTest::newRow("unclosed script") << "a<script>b" << "a ";
        QTest::newRow("style") << "<STYLE>p{}</Style>x" << " x";
    }

    void htmlText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        // Spaces count here, so a change in how HtmlToText spaces words shows up even where no
        // query would notice.
        QCOMPARE(HtmlToText(html), text);
    }
};

QTEST_GUILESS_MAIN(TestSearchQuery)
#include "test_searchquery.moc"
