// mailto: addresses as a desktop hands them over, with the examples of RFC 6068.
#include "app/MailtoUrl.h"

#include <QtTest>

using namespace mirelo;

// Runs ParseMailtoUrl over a table of links and compares the recipients, subject and body it
// returns, then over strings it has to refuse with an error text. Each slot ending in _data fills
// the table for the slot it is named after, which Qt Test runs once per row. Every run starts with
// a new MailtoRequest, so rows do not affect each other and can be added in any order.
class TestMailto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("cc");
        QTest::addColumn<QStringList>("bcc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        // Stands for a field the link does not give; parse compares it too, so an address landing
        // in the wrong list fails the row.
        const QStringList none;
        // RFC 6068, section 6.1
        QTest::newRow("plain address") << "mailto:chris@example.com" << QStringList{"chris@example.com"} << none << none << "" << "";
        QTest::newRow("subject") << "mailto:infobot@example.com?subject=current-issue" << QStringList{"infobot@example.com"}
                                 << none << none << "current-issue" << "";
        QTest::newRow("body") << "mailto:infobot@example.com?body=send%20current-issue" << QStringList{"infobot@example.com"}
                              << none << none << "" << "send current-issue";
        // The escaped CR LF pair arrives in the body as a single "\n".
        QTest::newRow("body of two lines") << "mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index"
                                           << QStringList{"infobot@example.com"} << none << none << ""
                                           << "send current-issue\nsend index";
        // A field the request has no place for is dropped, and the link is still accepted.
        QTest::newRow("unused header field") << "mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E"
                                             << QStringList{"list@example.org"} << none << none << "" << "";
        QTest::newRow("cc and body") << "mailto:joe@example.com?cc=bob@example.com&body=hello" << QStringList{"joe@example.com"}
                                     << QStringList{"bob@example.com"} << none << "" << "hello";
        // The empty path before "?" must not add an empty recipient to the list.
        QTest::newRow("to field only") << "mailto:?to=joe@example.com&cc=bob@example.com&body=hello"
                                       << QStringList{"joe@example.com"} << QStringList{"bob@example.com"} << none << "" << "hello";
        // 6.2: escapes in addresses
        QTest::newRow("percent in address") << "mailto:gorby%25kremvax@example.com" << QStringList{"gorby%kremvax@example.com"}
                                            << none << none << "" << "";
        // The link has to be split at "?" before escapes are decoded; the other way round, %3F
        // would end the address at "unlikely".
        QTest::newRow("question mark in address") << "mailto:unlikely%3Faddress@example.com?blat=foop"
                                                  << QStringList{"unlikely?address@example.com"} << none << none << "" << "";
        QTest::newRow("ampersand in address") << "mailto:Mike%26family@example.org" << QStringList{"Mike&family@example.org"}
                                              << none << none << "" << "";
        QTest::newRow("quoted local part") << "mailto:%22not%40me%22@example.org" << QStringList{"\"not@me\"@example.org"}
                                           << none << none << "" << "";
        // %5C%5C stands for two backslashes, and both stay. The C++ literal doubles them once
        // more.
        QTest::newRow("backslashes") << "mailto:%22oh%5C%5Cno%22@example.org" << QStringList{"\"oh\\\\no\"@example.org"}
                                     << none << none << "" << "";
        // 6.3: non-ASCII
        QTest::newRow("UTF-8 subject") << "mailto:user@example.org?subject=caf%C3%A9" << QStringList{"user@example.org"} << none
                                       << none << QString::fromUtf8("café") << "";
        // Two layers are undone in turn: the percent escapes give "=?utf-8?Q?caf=C3=A9?=", and
        // decoding that encoded word gives "café".
        QTest::newRow("encoded-word subject, UTF-8") << "mailto:user@example.org?subject=%3D%3Futf-8%3FQ%3Fcaf%3DC3%3DA9%3F%3D"
                                                     << QStringList{"user@example.org"} << none << none
                                                     << QString::fromUtf8("café") << "";
        // The charset named in the word counts: E9 alone is "é" in ISO-8859-1 but not valid UTF-8.
        QTest::newRow("encoded-word subject, Latin-1")
            << "mailto:user@example.org?subject=%3D%3Fiso-8859-1%3FQ%3Fcaf%3DE9%3F%3D" << QStringList{"user@example.org"} << none
            << none << QString::fromUtf8("café") << "";
        QTest::newRow("UTF-8 subject and body") << "mailto:user@example.org?subject=caf%C3%A9&body=caf%C3%A9"
                                                << QStringList{"user@example.org"} << none << none << QString::fromUtf8("café")
                                                << QString::fromUtf8("café");
        // The domain is kept in Unicode and not turned into its ASCII form.
        QTest::newRow("UTF-8 domain") << "mailto:user@%E7%B4%8D%E8%B1%86.example.org?subject=Test&body=NATTO"
                                      << QStringList{QString::fromUtf8("user@納豆.example.org")} << none << none << "Test"
                                      << "NATTO";
        // Several addresses, and the ways a link gives them.
        QTest::newRow("two in the to field") << "mailto:?to=addr1@an.example,addr2@an.example"
                                             << QStringList{"addr1@an.example", "addr2@an.example"} << none << none << "" << "";
        // Addresses from the path come first, and those of the "to" field follow in the same list.
        QTest::newRow("path and to field") << "mailto:addr1@an.example?to=addr2@an.example"
                                           << QStringList{"addr1@an.example", "addr2@an.example"} << none << none << "" << "";
        // The comma separates addresses and the escaped space after it is trimmed. Field names
        // match in any case, as "BCC" and "Subject" show.
        QTest::newRow("two in the path, bcc") << "mailto:a@x.example,%20b@x.example?BCC=c@x.example&Subject=Hi%20there"
                                              << QStringList{"a@x.example", "b@x.example"} << none
                                              << QStringList{"c@x.example"} << "Hi there" << "";
        // What a link must not do.
        QTest::newRow("plus stays a plus") << "mailto:a+tag@x.example?subject=1+1" << QStringList{"a+tag@x.example"} << none
                                           << none << "1+1" << "";
        // CR and LF each become a space, which gives the two spaces after "Hi". The rest stays
        // subject text and the bcc list stays empty, whereas a body keeps its line breaks.
        QTest::newRow("line break in a subject") << "mailto:a@x.example?subject=Hi%0D%0ABcc:%20spy@evil.example"
                                                 << QStringList{"a@x.example"} << none << none << "Hi  Bcc: spy@evil.example"
                                                 << "";
        // The fragment is cut off, so it does not end up in the last field's value.
        QTest::newRow("fragment left out") << "mailto:a@x.example?subject=s#frag" << QStringList{"a@x.example"} << none << none
                                           << "s" << "";
        QTest::newRow("scheme in capitals") << "MAILTO:a@x.example" << QStringList{"a@x.example"} << none << none << "" << "";
    }
    void parse()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, to);
        QFETCH(QStringList, cc);
        QFETCH(QStringList, bcc);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        MailtoRequest r;
        QString error;
        QVERIFY2(ParseMailtoUrl(url, &r, &error), qPrintable(error));
        // The lists are compared in order, so the sequence of recipients counts as well.
        QCOMPARE(r.to, to);
        QCOMPARE(r.cc, cc);
        QCOMPARE(r.bcc, bcc);
        QCOMPARE(r.subject, subject);
        QCOMPARE(r.body, body);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("other scheme") << "http://example.org/";
        // "mailto:" inside a path is not enough; the scheme has to stand at the start.
        QTest::newRow("a file") << "/tmp/mailto:x";
        // 2 << 20 makes a body of 2097152 characters. The row shows that this size is refused, not
        // where the limit lies.
        QTest::newRow("too long") << "mailto:a@x.example?body=" + QString(2 << 20, u'x');
    }
    void refused()
    {
        QFETCH(QString, url);
        MailtoRequest r;
        QString error;
        QVERIFY(!ParseMailtoUrl(url, &r, &error));
        // A refusal must come with a text, so that a caller has something to show.
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMailto)
#include "test_mailto.moc"
