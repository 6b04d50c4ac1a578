// The folder listing: rows of the header files, their order, shown texts and date texts.
#include "StoreTestUtil.h"
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/FolderListing.h"
#include "store/MessageStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace storetest;
using testutil::fixture;
using testutil::readFile;
using testutil::writeFile;

// Writes small header files into the Inbox of a temporary profile and checks the rows ListFolder
// makes of them, along with the helpers ShownText, DateTimeText, ParseDateTimeText and SortRows. A
// row's texts are addressed by column number: 0 subject, 1 sender, 2 date, 3 size, 4 recipients, 5
// priority, 6 message id. Changing the column order therefore breaks the indexes used throughout.
// Several cases run the same input through a second route, such as a full parse or a direct
// ShownText call, so that the list and the rest of the program agree.
class TestFolderListing : public StoreFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every data row too, so the Inbox starts empty and the checks for exactly one row
    // hold.
    void init() { makeProfile(); }

    // Hostile header texts are cut in the rows; the header file keeps them whole.
    void longTextsAreCutInTheList()
    {
        // A 5 MiB subject and a To line of 20,001 addresses, about 140,000 characters, make two
        // different columns overlong in one file.
        const QByteArray subject(5 * 1024 * 1024, 's');
        writeFile(folder("Inbox") + "big.msg", "Message-ID: <big>\r\nSubject: " + subject + "\r\nTo: " +
                                                  QByteArray("a@b.c, ").repeated(20000) + "x@y.z\r\n\r\n");
        const auto rows = ListFolder(folder("Inbox"));
        QCOMPARE(rows.size(), size_t(1));
        // The one character beyond kMaxShownText leaves room for the mark that a cut adds.
        for (const QString& t : rows[0].texts)
            QVERIFY(t.size() <= kMaxShownText + 1);
        QVERIFY(rows[0].texts[0].startsWith("sss"));
        // The name is the file's stem, without ".msg".
        QCOMPARE(rows[0].name(), QStringLiteral("big"));
    }

    // The priority column counts 0 highest to 4 lowest; a message that names no
    // priority is normal.
    void listedPriority_data()
    {
        // X-Priority 1 to 5 maps to the shown value minus one, so 5 gives "4". A 0 is out of range
        // and falls back to normal "2", not to -1. The word forms use the inner steps: High gives
        // "1" and Low gives "3".
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QByteArray() << "2";
        QTest::newRow("X-Priority 1") << QByteArray("X-Priority: 1\r\n") << "0";
        QTest::newRow("X-Priority 3 (Normal)") << QByteArray("X-Priority: 3 (Normal)\r\n") << "2";
        QTest::newRow("X-Priority 5") << QByteArray("X-Priority: 5\r\n") << "4";
        QTest::newRow("X-Priority 0, not a priority") << QByteArray("X-Priority: 0\r\n") << "2";
        QTest::newRow("empty X-Priority") << QByteArray("X-Priority:\r\n") << "2";
        QTest::newRow("Importance high") << QByteArray("Importance: High\r\n") << "1";
        QTest::newRow("X-MSMail-Priority Low") << QByteArray("X-MSMail-Priority: Low\r\n") << "3";
    }
    void listedPriority()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, shown);
        writeFile(folder("Inbox") + "p.msg", "Message-ID: <p>\r\nSubject: s\r\n" + fields + "Unread: 1\r\n\r\n");
        const auto rows = ListFolder(folder("Inbox"));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].texts[5], shown);
        // The same fields go through a full parse, since the list and an opened message must show
        // the same priority.
        MailMessage whole;
        whole.parseWhole("From: a@example.org\r\n" + fields + "\r\nbody\r\n");
        QCOMPARE(QString::number(whole.priority()), shown);
    }

    // Bidirectional controls in the sender's texts are shown neutralised, as in
    // stored names: "\u202Efdp.exe" must not show as "exe.pdf".
    void shownTextsHoldNoDirectionControls_data()
    {
        // Direction controls vanish, while other control characters become one blank each, so "\n"
        // turns into a space and the length stays. The tab is kept. Joiners stay because Persian
        // spelling needs them.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right-to-left override") << QString::fromUtf8("Invoice \u202Efdp.exe") << "Invoice fdp.exe";
        QTest::newRow("embedding and pop") << QString::fromUtf8("a\u202Bb\u202Cc\u202Ad") << "abcd";
        QTest::newRow("isolates and marks") << QString::fromUtf8("\u2067x\u2069\u200F\u2066y\u2068\u061C") << "xy";
        QTest::newRow("controls are blanks") << QString("a\tb\nc\x7f\x01") << "a\tb c  ";
        QTest::newRow("joiners stay") << QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0645")
                                      << QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0645");
        QTest::newRow("Cyrillic stays") << QString::fromUtf8("Привіт") << QString::fromUtf8("Привіт");
    }
    void shownTextsHoldNoDirectionControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText(text), shown);
        // The cut counts characters before the controls are removed, then adds one mark. For
        // "embedding and pop", 7 characters become 4, so the result is 4 + (kMaxShownText - 7) +
        // 1, or kMaxShownText - 2.
        QCOMPARE(ShownText(text + QString(2 * kMaxShownText, u'x')).size(), shown.size() + (kMaxShownText - text.size()) + 1);
        if (text.contains(u'\t'))
            return; // a header line holds no such control once unfolded
        // As a base64 encoded word the header is plain ASCII, so the controls appear only after
        // decoding. Filtering the raw header line would miss them.
        const QByteArray raw = "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
        writeFile(folder("Inbox") + "bidi.msg", "Message-ID: <bidi>\r\nSubject: " + raw + "\r\nFrom: " + raw
                                                   + " <a@example.org>\r\nTo: " + raw + " <b@example.org>\r\n\r\n");
        const auto rows = ListFolder(folder("Inbox"));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].texts[0], shown);
        QVERIFY2(rows[0].texts[1].startsWith(shown.trimmed()), qPrintable(rows[0].texts[1]));
        // Looks at every column, not just the subject, and lets through only the two joiners
        // U+200C and U+200D among the format characters.
        for (const QString& t : rows[0].texts)
            for (QChar c : t)
                QVERIFY(c.category() != QChar::Other_Format || c.unicode() == 0x200C || c.unicode() == 0x200D);
    }

    void dateTextRoundTrip_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US, two-digit years") << "en_US";
        QTest::newRow("uk_UA") << "uk_UA";
        QTest::newRow("de_DE") << "de_DE";
        QTest::newRow("C") << "C";
    }
    // Text made for a locale must read back as the same moment in that locale. Where the year is
    // written as "31", it has to come back as 2031, not 1931.
    void dateTextRoundTrip()
    {
        QFETCH(QString, locale);
        const QLocale l(locale);
        // Day 9 and month 7 could each pass for the other, so a swap shows up. Hour 23 fails if an
        // AM/PM mark is lost, and the 5 seconds fail if the format leaves seconds out.
        const QDateTime when(QDate(2031, 7, 9), QTime(23, 4, 5));
        QCOMPARE(ParseDateTimeText(DateTimeText(when, l), l), when);
    }

    void listingAndSorting()
    {
        const QString d = folder("Inbox");
        writeFile(d + "a.msg", "From: Zed <z@x>\r\nTo: Ann <ann@x>, bob@y\r\nSubject: beta\r\nDate: Tue, 01 Dec 2026 10:00:00 +0000\r\n"
                               "Message-ID: <a>\r\nX-Priority: 5\r\nSize: 2048\r\nAttach: 1\r\nUnread: 1\r\n\r\n");
        writeFile(d + "b.msg", "From: Amy <amy@x>\r\nSubject: Alpha\r\nDate: Wed, 02 Dec 2026 10:00:00 +0000\r\n"
                               "Message-ID: <b>\r\nSize: 100\r\nAttach: 0\r\nUnread: 0\r\n\r\n");
        writeFile(d + "c.msg", "Subject: gamma\r\nMessage-ID: <c>\r\nSize: lots\r\n\r\n");   // not a number
        // Even a file without any header line gets a row, which is why four rows are expected. The
        // explicit length is needed because the data begins with a zero byte.
        writeFile(d + "e.msg", QByteArray("\x00\x01garbage without headers", 24));             // unparsable
        auto rows = ListFolder(d, QLocale(QLocale::English));
        QCOMPARE(rows.size(), size_t(4));
        // Finds a row by message id, so these checks do not depend on the order ListFolder
        // returns. The id must exist, as the search result is dereferenced directly.
        const auto row = [&](const QString& id) {
            return *std::find_if(rows.begin(), rows.end(), [&](const MessageRow& r) { return r.texts[6] == id; });
        };
        QCOMPARE(row("<a>").texts[1], QStringLiteral("Zed (z@x)"));
        // 2048 / 1024 gives 2.0 KB. The size "lots" of message c counts as 0 and is shown as "0
        // Byte".
        QCOMPARE(row("<a>").texts[3], QStringLiteral("2.0 KB"));
        QCOMPARE(row("<a>").texts[4], QStringLiteral("Ann <ann@x>, bob@y"));
        QCOMPARE(row("<a>").texts[5], QStringLiteral("4"));
        // Attach and Unread both set give icon 3; message b has both at 0 and gets icon 0.
        QCOMPARE(row("<a>").icon, 3);
        QCOMPARE(row("<b>").icon, 0);
        QCOMPARE(row("<b>").texts[5], QStringLiteral("2"));
        QCOMPARE(row("<c>").texts[3], QStringLiteral("0 Byte"));

        SortRows(rows, 0, true, QLocale(QLocale::English));
        QCOMPARE(rows[1].texts[0], QStringLiteral("Alpha")); // case-insensitive; the empty subject first
        QCOMPARE(rows[3].texts[0], QStringLiteral("gamma"));
        // Column 2 descending puts the newest first: 2 December, then 1 December. The two messages
        // without a date come after them.
        SortRows(rows, 2, false, QLocale(QLocale::English));
        QCOMPARE(rows[0].texts[6], QStringLiteral("<b>"));
        QCOMPARE(rows[1].texts[6], QStringLiteral("<a>"));
        // Ascending by size, the 2048 bytes of message a end up last, after the 100 of b.
        SortRows(rows, 3, true, QLocale(QLocale::English));
        QCOMPARE(rows[3].texts[6], QStringLiteral("<a>"));
    }
};

QTEST_GUILESS_MAIN(TestFolderListing)
#include "test_folderlisting.moc"
