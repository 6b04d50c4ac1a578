/*
 * Checks the translation between one line of the contacts list and a Contact, in both directions.
 * The read cases start from text: each line is parsed, its fields compared, and the contact
 * formatted and parsed once more. The lineBreakStaysOneLine cases start from fields in memory that
 * hold characters the line format cannot carry. The last case ties the named fields to their
 * columns. Every case builds its own Contact, so none depends on another having run.
 */
#include "addressbook/ContactLine.h"

#include <QtTest>

using namespace mirelo;

class TestContactLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("written");
        // Seven separators and no text is the written form of an empty contact, since each field
        // is followed by a ";".
        const QString seven = QStringLiteral(";;;;;;;");
        QTest::newRow("all seven fields")
            << "Ann Lee;ann@example.org;ann.example.org;1.2.1990;Kyiv;+380 44;friend;"
            << QStringList{"Ann Lee", "ann@example.org", "ann.example.org", "1.2.1990", "Kyiv", "+380 44", "friend"}
            << "Ann Lee;ann@example.org;ann.example.org;1.2.1990;Kyiv;+380 44;friend;";
        QTest::newRow("name and e-mail, five empty fields")
            << "Bob;bob@example.org;;;;;;"
            << QStringList{"Bob", "bob@example.org", "", "", "", "", ""} << "Bob;bob@example.org;;;;;;";
        // QStringList(7) holds seven null strings, which compare equal to empty ones.
        QTest::newRow("no separator: everything empty, text dropped")
            << "just a name" << QStringList(7) << seven;
        QTest::newRow("empty line") << "" << QStringList(7) << seven;
        QTest::newRow("name only") << "Carol;" << QStringList{"Carol", "", "", "", "", "", ""} << "Carol;;;;;;;";
        // "tail" has no ";" after it and so is not a field. The five missing fields are filled up
        // with empty ones.
        QTest::newRow("text after the last separator dropped")
            << "Dan;dan@example.org;tail" << QStringList{"Dan", "dan@example.org", "", "", "", "", ""}
            << "Dan;dan@example.org;;;;;;";
        // Eight separators give eight fields, one more than the format has. Writing keeps the
        // first seven, and the empty eighth is lost.
        QTest::newRow("separator in the name shifts the fields right")
            << "Eve; Jr;eve@example.org;;;;;;"
            << QStringList{"Eve", " Jr", "eve@example.org", "", "", "", "", ""} << "Eve; Jr;eve@example.org;;;;;";
        // The parsed contact has nine fields, so code that walks through the list must not assume
        // seven.
        QTest::newRow("pieces beyond the sixth kept, not written")
            << "F;1;2;3;4;5;6;7;8;" << QStringList{"F", "1", "2", "3", "4", "5", "6", "7", "8"}
            << "F;1;2;3;4;5;6;";
        // Neither parsing nor formatting trims, so these blanks survive a load and a save.
        QTest::newRow("blanks kept as typed")
            << "  G  ; g@example.org ;;;;;;"
            << QStringList{"  G  ", " g@example.org ", "", "", "", "", ""} << "  G  ; g@example.org ;;;;;;";
        QTest::newRow("Cyrillic") << QStringLiteral("Петро Іваненко;petro@example.org;;;Львів;;;")
                                  << QStringList{QStringLiteral("Петро Іваненко"), "petro@example.org", "", "",
                                                 QStringLiteral("Львів"), "", ""}
                                  << QStringLiteral("Петро Іваненко;petro@example.org;;;Львів;;;");
    }
    void read()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QFETCH(QString, written);
        const Contact c = ParseContactLine(line);
        QCOMPARE(c.fields, fields);
        QCOMPARE(FormatContactLine(c), written);
        // What is written reads back as the same seven fields.
        QCOMPARE(ParseContactLine(written).fields, fields.mid(0, Contact::kFieldCount));
    }

    void lineBreakStaysOneLine_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("written");
        // A line break written as it is would split the contact into two lines on the next load.
        QTest::newRow("LF in info") << QStringList{"H", "h@example.org", "", "", "", "", "a\nb"}
                                    << "H;h@example.org;;;;;a b;";
        QTest::newRow("CR LF in name") << QStringList{"I\r\nJ", "", "", "", "", "", ""} << "I  J;;;;;;;";
        // The list is set directly and holds a single entry. The formatter has to supply the six
        // missing fields and not index past the end.
        QTest::newRow("short list") << QStringList{"K"} << "K;;;;;;;";
        // A ";" typed into a field would move every later field one column on.
        QTest::newRow("semicolon in name") << QStringList{"Lee; Ann", "ann@example.org", "", "", "", "", ""}
                                           << "Lee, Ann;ann@example.org;;;;;;";
        // Both typed separators become commas, "a,b,", and the ";" after them is the one that
        // closes the field.
        QTest::newRow("semicolons in info") << QStringList{"M", "m@example.org", "", "", "", "", "a;b;"}
                                            << "M;m@example.org;;;;;a,b,;";
    }
    void lineBreakStaysOneLine()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, written);
        Contact c;
        c.fields = fields;
        QCOMPARE(FormatContactLine(c), written);
        QCOMPARE(ParseContactLine(written).fields.size(), Contact::kFieldCount); // every field in its own column
    }

    void namedFields()
    {
        // Every column holds a different word, so a name bound to the wrong column shows up at
        // once.
        Contact c = ParseContactLine(QStringLiteral("L;l@example.org;web;bd;home;phone;info;"));
        QCOMPARE(c.field(Contact::Name), QStringLiteral("L"));
        QCOMPARE(c.field(Contact::EMail), QStringLiteral("l@example.org"));
        QCOMPARE(c.field(Contact::Info), QStringLiteral("info"));
        // field() gives access to the stored string itself, so the assignment changes what is
        // formatted next: "phone" in the sixth column becomes "123".
        c.field(Contact::Phone) = QStringLiteral("123");
        QCOMPARE(FormatContactLine(c), QStringLiteral("L;l@example.org;web;bd;home;123;info;"));
    }
};

// No application object is created. Parsing and formatting are plain string work and need no event
// loop.
QTEST_APPLESS_MAIN(TestContactLine)
#include "test_contactline.moc"
