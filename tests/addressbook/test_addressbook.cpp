// The address book's rows, its file and its vCard files, without windows.
#include "TestUtil.h"
#include "addressbook/AddressBook.h"
#include "addressbook/VCard.h"
#include "util/TextCodec.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

namespace {
Contact contact(const QStringList& fields)
{
    Contact c;
    for (int i = 0; i < fields.size(); ++i) {
        if (i < Contact::kFieldCount)
            c.fields[i] = fields[i];
        else
            c.fields.append(fields[i]);
    }
    return c;
}

// Reads the names in row order, so comparing the result checks the sorting as well as the content.
QStringList names(const AddressBook& book)
{
    QStringList n;
    for (int i = 0; i < book.count(); ++i)
        n << book.contact(i).field(Contact::Name);
    return n;
}
} // namespace

class TestAddressBook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the cases. The default locale has to be set before a book sorts anything,
    // or the expected orders below would depend on the machine.
    void initTestCase()
    {
        // The order of names is the locale's; these cases are written for Ukrainian.
        QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    }

    // The file's lines become rows sorted by name; the rows written back are the file's lines.
    void rows_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("sortedNames");
        QTest::addColumn<QStringList>("written");
        // Each of the seven fields is closed by its own ";", so a name and an address are followed
        // by five more separators.
        QTest::newRow("name;mail;;;;;; round trip")
            << QStringList{"Bob;bob@example.org;;;;;;"} << QStringList{"Bob"} << QStringList{"Bob;bob@example.org;;;;;;"};
        // Eight separators give eight pieces, and " Jr" lands in the address column. Only the
        // first seven pieces are written, so the line comes back one ";" shorter.
        QTest::newRow("a ';' in a name splits it on reload")
            << QStringList{"Eve; Jr;eve@example.org;;;;;;"} << QStringList{"Eve"}
            << QStringList{"Eve; Jr;eve@example.org;;;;;"};
        // Text counts as a field only once a ";" closes it. The line still takes up a row, and
        // that row is written as seven empty fields.
        QTest::newRow("line without ';' gives an empty contact")
            << QStringList{"garbage without separators"} << QStringList{""} << QStringList{";;;;;;;"};
        // By code point, Є and І come before А and Latin comes before Cyrillic. This input
        // therefore gives a different order if the rows are compared as plain strings.
        QTest::newRow("Ukrainian order, not code order: Cyrillic first, Є after Е, І after И, case ignored")
            << QStringList{"Жанна;;;;;;;", "єва;;;;;;;", "Ірина;;;;;;;", "Ирина;;;;;;;", "Евеліна;;;;;;;", "zed;;;;;;;",
                           "Adam;;;;;;;", "Іван;;;;;;;"}
            << QStringList{"Евеліна", "єва", "Жанна", "Ирина", "Іван", "Ірина", "Adam", "zed"}
            << QStringList{"Евеліна;;;;;;;", "єва;;;;;;;", "Жанна;;;;;;;", "Ирина;;;;;;;", "Іван;;;;;;;", "Ірина;;;;;;;",
                           "Adam;;;;;;;", "zed;;;;;;;"};
        // Nine pieces are read, with indexes 0 to 8. Writing stops after index 6.
        QTest::newRow("pieces beyond the sixth field not written")
            << QStringList{"F;1;2;3;4;5;6;7;8;"} << QStringList{"F"} << QStringList{"F;1;2;3;4;5;6;"};
    }
    void rows()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, sortedNames);
        QFETCH(QStringList, written);
        AddressBook book;
        book.SetLines(lines);
        QCOMPARE(names(book), sortedNames);
        QCOMPARE(book.Lines(), written);
        // No line is dropped on loading, not even one that holds no contact.
        QCOMPARE(book.rowCount(), lines.size());
        // The model's first cell must agree with contact(0), because a view reads the rows through
        // data() and not through contact().
        QCOMPARE(book.data(book.index(0, 0)).toString(), sortedNames.first());
    }

    // New and changed contacts move to their sorted place.
    void editsKeepTheOrder()
    {
        AddressBook book;
        book.SetLines({"Borys;b@example.org;;;;;;", "Dmytro;d@example.org;;;;;;"});
        // AddContact returns the row where the contact ended up. Anna goes above Borys, and Costa
        // then fits between Borys and Dmytro, at row 2 of four.
        QCOMPARE(book.AddContact(contact({"Anna", "a@example.org"})), 0);
        QCOMPARE(book.AddContact(contact({"Costa", "c@example.org"})), 2);
        // A second contact of the same name goes below the first.
        const int first = book.AddContact(contact({AddressBook::NewContactName()}));
        QCOMPARE(book.AddContact(contact({AddressBook::NewContactName()})), first + 1);
        QCOMPARE(book.count(), 6);
        // The row is looked up again because the two contacts added last may have sorted above
        // Anna and moved her down.
        const int anna = int(names(book).indexOf("Anna"));
        // SetContact also returns the new row. Renamed to Zinovii, the contact moves to the end of
        // six rows, which is row 5, and the old row number no longer points to it.
        QCOMPARE(book.SetContact(anna, contact({"Zinovii", "z@example.org"})), 5);
        QCOMPARE(names(book).last(), QStringLiteral("Zinovii"));
        QVERIFY(!names(book).contains("Anna"));
        // Row 5 is the one SetContact just returned. Dmytro being last afterwards shows that
        // exactly this row went.
        book.RemoveContact(5);
        QCOMPARE(names(book).last(), QStringLiteral("Dmytro"));
    }

    void completion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("part of a name, other case") << "ETRO" << QStringList{"\"Петро Іваненко\" <petro@example.org>"};
        QTest::newRow("Cyrillic, other case") << "іВАН" << QStringList{"\"Петро Іваненко\" <petro@example.org>"};
        // Several matches are offered in the book's sorted order, Ann before Bob.
        QTest::newRow("part of an address")
            << "example.com" << QStringList{"\"Ann Lee\" <ann@example.com>", "\"Bob\" <bob@example.com>"};
        QTest::newRow("blanks around the text ignored") << "  lee " << QStringList{"\"Ann Lee\" <ann@example.com>"};
        QTest::newRow("contacts without an address never offered") << "NoMail" << QStringList{};
        QTest::newRow("no match across name and address") << "leeann" << QStringList{};
        // An empty text is contained in every string, so without a rule of its own it would offer
        // the whole book.
        QTest::newRow("nothing typed offers nothing") << "" << QStringList{};
    }
    void completion()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        AddressBook book;
        book.SetLines({"Ann Lee;ann@example.com;;;;;;", "Bob;bob@example.com;;;;;;",
                       QStringLiteral("Петро Іваненко;petro@example.org;;;;;;"), "NoMail Person;;;;;;;"});
        QCOMPARE(book.Complete(typed), offered);
    }

    void completionIsBounded()
    {
        AddressBook book;
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("Person %1;p%1@example.org;;;;;;").arg(i);
        book.SetLines(lines);
        QCOMPARE(book.Complete("person", 20).size(), 20);
    }

    // contacts.list: a legacy windows-1251 file reads right and is written back as
    // UTF-8; huge lines and binary garbage never stop the loading; the write is whole.
    void contactsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("contacts.list");
        const QByteArray legacy = QByteArray("\xCF\xE5\xF2\xF0\xEE \xB2\xE2\xE0\xED\xE5\xED\xEA\xEE;petro@example.org;;;\xCB\xFC\xE2\xB3\xE2;;;\r\n");
        // One name of 2 MiB, ended like any other line. The line after it must still be read as a
        // line of its own.
        const QByteArray huge = QByteArray(2 * 1024 * 1024, 'a') + ";huge@example.org;;;;;;\r\n";
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end. The ten bytes include both separators and the line end.
        const QByteArray garbage = QByteArray("\x00\x01\xFF\xFE;\x80\x81;\r\n", 10);
        writeFile(path, legacy + huge + garbage + "Ann;ann@example.org;;;;;;\r\n");

        AddressBook book;
        bool ok = false;
        book.SetLines(ReadContactsFile(path, &ok));
        QVERIFY(ok);
        // Four lines give four rows, so the binary line is kept as a contact too.
        QCOMPARE(book.count(), 4);
        const QStringList n = names(book);
        QVERIFY(n.contains(QStringLiteral("Петро Іваненко")));
        QVERIFY(n.contains(QStringLiteral("Ann")));
        // The huge line is found by its address, which shows that it was not cut off before its
        // second field.
        QVERIFY(book.Complete("huge").size() == 1);

        // Writes over the file just read, so the checks below see the old encoding replaced and
        // not a second file.
        QVERIFY(WriteContactsFile(path, book.Lines()));
        const QByteArray written = readFile(path);
        QVERIFY(IsValidUtf8(written));
        QVERIFY(written.contains(QStringLiteral("Петро Іваненко;petro@example.org;;;Львів;;;\r\n").toUtf8()));
        QVERIFY(written.endsWith("\r\n"));
        // Only the final file is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"contacts.list"});
    }

    void contactsFileWriteFailureIsReported()
    {
        QTemporaryDir dir;
        // The folder in between is never created, so the file cannot be opened for writing. The
        // error text has to name the file.
        const QString path = dir.filePath("missing folder/contacts.list");
        QString error;
        QVERIFY(!WriteContactsFile(path, {"Bob;;;;;;;"}, &error));
        QVERIFY2(error.contains("contacts.list"), qPrintable(error));
    }

    void vcardRoundTrip_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("3.0") << 3;
        QTest::newRow("4.0") << 4;
    }
    void vcardRoundTrip()
    {
        QFETCH(int, version);
        // The values are chosen to strain the writer: commas inside the address and the note, a
        // backslash that must be escaped, and a Greek name whose bytes do not fit on one line.
        const QList<Contact> contacts = {
            contact({QStringLiteral("Петро Іваненко"), "petro@example.org", "https://example.org/petro", "1.2.1990",
                     QStringLiteral("Львів, вул. Січових Стрільців 12"), "+380 44 123", QStringLiteral("друг, колега")}),
            contact({QStringLiteral("李小龍"), "lee@example.org", "", "", "", "", ""}),
            contact({QStringLiteral("Ελένη Παπαδοπούλου με ένα πολύ μακρύ όνομα που περνά τα εβδομήντα πέντε"),
                     "eleni@example.org", "", "", "", "", QStringLiteral("back\\slash")}),
        };
        const QByteArray data = WriteVCards(contacts, version);
        // Checks the folding too. A line folded between the two bytes of a Greek letter would
        // leave both halves invalid as UTF-8.
        QVERIFY(IsValidUtf8(data));
        // Splitting at LF leaves the CR on each piece, and size() counts bytes, not characters.
        // The longest line allowed is therefore 75 + 1 = 76.
        for (const QByteArray& line : data.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 and the CR
        QVERIFY(data.contains(version == 4 ? "VERSION:4.0" : "VERSION:3.0"));
        const QList<Contact> back = ReadVCards(data);
        QCOMPARE(back.size(), contacts.size());
        for (int i = 0; i < contacts.size(); ++i)
            QCOMPARE(back[i].fields, contacts[i].fields);
    }

    void vcardRead_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<QStringList>>("contacts");
        // Unfolding removes the line break and one blank. The second blank before "Lee" is part of
        // the text, which gives "Ann Lee". The second EMAIL does not replace the first.
        QTest::newRow("folded lines, group prefix, parameters, first of each kept")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  Lee\r\nitem1.EMAIL;TYPE=INTERNET,pref:ann@example.org\r\n"
                          "EMAIL:other@example.org\r\nTEL;TYPE=CELL:+1 555\r\nEND:VCARD\r\n")
            << QList<QStringList>{{"Ann Lee", "ann@example.org", "", "", "", "+1 555", ""}};
        // N holds family name, given name, further names, prefix and suffix. "Lee;Ann;;Dr.;" is
        // put together as prefix, given name, family name, and the empty parts leave no double
        // blanks. Bare LF line ends are accepted.
        QTest::newRow("no FN: the structured name, given name first")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nN:Lee;Ann;;Dr.;\nEND:VCARD\n")
            << QList<QStringList>{{"Dr. Ann Lee", "", "", "", "", "", ""}};
        // Empty address parts are left out before joining with ", ". In the note, the escaped line
        // break becomes a blank and the escaped ";" a comma, because either would break the
        // contact's line in the file. The "tel:" in front of the number is removed.
        QTest::newRow("address parts joined; line breaks and ';' made fit for the file")
            << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\nADR;TYPE=home:;;Main St 1;Kyiv;;01001;Ukraine\r\n"
                          "NOTE:first line\\nsecond\\; third\r\nTEL;VALUE=uri:tel:+380-44\r\nBDAY:19900102\r\nEND:VCARD\r\n")
            << QList<QStringList>{{"Bob", "", "", "19900102", "Main St 1, Kyiv, 01001, Ukraine", "+380-44", "first line second, third"}};
        QTest::newRow("several cards, text outside cards ignored")
            << QByteArray("junk\r\nBEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nEMAIL:x@y\r\nbegin:vcard\r\nfn:B\r\nurl:http://b\r\nend:vcard\r\n")
            << QList<QStringList>{{"A", "", "", "", "", "", ""}, {"B", "", "http://b", "", "", "", ""}};
        // These bytes are not valid UTF-8, so the card has to be read in the older encoding.
        QTest::newRow("windows-1251 card") << QByteArray("BEGIN:VCARD\r\nFN:\xCF\xE5\xF2\xF0\xEE\r\nEND:VCARD\r\n")
                                           << QList<QStringList>{{QStringLiteral("Петро"), "", "", "", "", "", ""}};
        QTest::newRow("a card never ended is dropped") << QByteArray("BEGIN:VCARD\r\nFN:A\r\n") << QList<QStringList>{};
    }
    void vcardRead()
    {
        QFETCH(QByteArray, data);
        QFETCH(QList<QStringList>, contacts);
        const QList<Contact> read = ReadVCards(data);
        // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps
        // contacts[i] within its range.
        QCOMPARE(read.size(), contacts.size());
        for (int i = 0; i < read.size(); ++i)
            QCOMPARE(read[i].fields, contacts[i]);
    }

    void importSkipsContactsAlreadyThere()
    {
        AddressBook book;
        book.SetLines({"Ann;ann@example.org;;;;;;"});
        const QList<Contact> cards = {contact({"Ann", "ann@example.org", "", "", "", "", ""}),
                                      contact({"Bob", "bob@example.org", "", "", "", "", ""}),
                                      contact({"Bob", "bob@example.org", "", "", "", "", ""})};
        // Ann is in the book already, and the second Bob repeats one added by the same call. Each
        // card must therefore be compared with those just added as well, and the count returned is
        // 1.
        QCOMPARE(book.AddNewContacts(cards), 1);
        // The extra parentheses keep the comma inside the braces from being taken as a separator
        // of macro arguments.
        QCOMPARE(names(book), (QStringList{"Ann", "Bob"}));
    }
};

QTEST_GUILESS_MAIN(TestAddressBook)
#include "test_addressbook.moc"
