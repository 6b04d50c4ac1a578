/*
 * Checks how IniFile parses, changes and writes back ini files, using real files in one temporary
 * folder that lives as long as the test object. Reading tests write raw bytes, open them with an
 * IniFile and compare what it returns. Most writing tests change an IniFile inside an inner block,
 * call updateFile and then open the file afresh, so the result comes from the disk and not from
 * memory. As the folder is shared by all tests and rows, each test keeps to its own file name and
 * rewrites or clears a file that an earlier row left behind.
 */
#include "TestUtil.h"
#include "util/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::readFile;
using testutil::writeFile;

class TestIniFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Builds a path inside the shared folder; it creates nothing.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void readRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // All rows read this one file, so it mixes CR LF with LF line ends and repeats both a key
        // and a section name. A line added here can change the result of other rows.
        const QByteArray f = "[Main]\r\n"
                             "Plain=value\r\n"
                             "  Spaced  =   padded value   \r\n"
                             "Dq=\"  keep blanks  \"\r\n"
                             "Sq='single'\r\n"
                             "Mixed=\"one'\r\n"
                             "Lone=\"\r\n"
                             "Empty=\r\n"
                             "Eq=a=b=c\r\n"
                             "Dup=first\r\n"
                             "Dup=second\r\n"
                             "; comment=not a key\r\n"
                             "[ Other ]\n"
                             "plain=other section\n"
                             "[main]\n"
                             "Late=second section of the same name\n";
        QTest::newRow("plain") << f << "Main" << "Plain" << "value";
        QTest::newRow("names ignore case") << f << "MAIN" << "plain" << "value";
        QTest::newRow("blanks trimmed") << f << "Main" << "Spaced" << "padded value";
        // One matching pair of quotes is removed after the outer blanks, so the blanks inside it
        // survive.
        QTest::newRow("double quotes keep blanks") << f << "Main" << "Dq" << "  keep blanks  ";
        QTest::newRow("single quotes") << f << "Main" << "Sq" << "single";
        QTest::newRow("unmatched quotes stay") << f << "Main" << "Mixed" << "\"one'";
        // A lone quote is the first and the last character at once, so a pair needs at least two
        // characters.
        QTest::newRow("one quote stays") << f << "Main" << "Lone" << "\"";
        // The default stands for a missing key only; a key with nothing after its "=" is present.
        QTest::newRow("empty is empty, not default") << f << "Main" << "Empty" << "";
        QTest::newRow("value after first =") << f << "Main" << "Eq" << "a=b=c";
        QTest::newRow("first duplicate wins") << f << "Main" << "Dup" << "first";
        // Asks for the very name the comment line would have if it were split at its "=".
        QTest::newRow("comment is no key") << f << "Main" << "; comment" << "<default>";
        QTest::newRow("section name trimmed, LF lines") << f << "other" << "PLAIN" << "other section";
        // The later [main] has the same name when case is ignored, but the lookup ends at the
        // first one, so its keys are not found.
        QTest::newRow("only first section of a name") << f << "Main" << "Late" << "<default>";
        QTest::newRow("missing key") << f << "Main" << "Nope" << "<default>";
        QTest::newRow("missing section") << f << "None" << "Plain" << "<default>";
    }
    void readRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(path("r.ini"), file);
        const IniFile ini(path("r.ini"));
        // The default is a text that no line of the file holds, so a missing key cannot be
        // mistaken for a value.
        QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    }

    void integersAndBooleans_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        // defaults: 7 and true
        QTest::newRow("decimal") << QByteArray("42") << 42 << true;
        // Any number other than 0 counts as true, negative ones included.
        QTest::newRow("negative") << QByteArray("-3") << -3 << true;
        QTest::newRow("zero is false") << QByteArray("0") << 0 << false;
        QTest::newRow("any non-zero is true") << QByteArray("2") << 2 << true;
        QTest::newRow("blanks around") << QByteArray("  5 ") << 5 << true;
        // The word is not understood as a boolean: true comes from the default, just as 7 does.
        QTest::newRow("not a number: default") << QByteArray("yes") << 7 << true;
        // The whole text must be a decimal number. Reading only the leading digits would give 0
        // and false.
        QTest::newRow("hex is not decimal") << QByteArray("0x10") << 7 << true;
        QTest::newRow("empty: default") << QByteArray("") << 7 << true;
    }
    void integersAndBooleans()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        writeFile(path("n.ini"), "[S]\r\nk=" + value + "\r\n");
        const IniFile ini(path("n.ini"));
        QCOMPARE(ini.readInteger("S", "k", 7), asInt);
        QCOMPARE(ini.readBool("S", "k", true), asBool);
    }

    void missingFileReadsDefaults()
    {
        // Opening a missing file is no error; only existed() tells it from an empty one.
        const IniFile ini(path("does-not-exist.ini"));
        QVERIFY(!ini.existed());
        QCOMPARE(ini.readString("A", "b", "d"), QStringLiteral("d"));
        QCOMPARE(ini.readInteger("A", "b", 110), 110);
        QCOMPARE(ini.readBool("A", "b", true), true);
    }

    void updateKeepsOtherLinesAndOrder()
    {
        // Covers what an update must leave alone: comments, a blank line between sections and keys
        // that are not written.
        writeFile(path("u.ini"), "; settings\r\n[One]\r\nA=1\r\n\r\n; about two\r\n[Two]\r\nB = old\r\nC=3\r\n");
        {
            IniFile ini(path("u.ini"));
            ini.writeString("two", "b", "new");      // in place, other case
            ini.writeInteger("One", "Added", 5);    // end of its section, before the blank line
            ini.writeBool("Three", "Flag", true);   // new section at the end
            QVERIFY(ini.updateFile());
        }
        // Only the changed line is written anew, so "B = old" loses the blanks around its "="
        // while its neighbours keep their bytes. A new section gets a blank line before it, and
        // true is stored as 1.
        QCOMPARE(readFile(path("u.ini")),
                 QByteArray("; settings\r\n[One]\r\nA=1\r\nAdded=5\r\n\r\n; about two\r\n[Two]\r\nB=new\r\nC=3\r\n"
                            "\r\n[Three]\r\nFlag=1\r\n"));
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        // Reading trims blanks, so this value has to be protected when written; stored bare it
        // would come back as "padded".
        QTest::newRow("blanks at the ends") << QStringLiteral("  padded ");
        // Reading removes one pair of quotes, so a value that has its own needs another pair
        // around it.
        QTest::newRow("quoted text") << QStringLiteral("\"quoted\"");
        QTest::newRow("single quoted") << QStringLiteral("'x'");
        QTest::newRow("cyrillic") << QStringLiteral("Мої скриньки");
        QTest::newRow("equals sign") << QStringLiteral("a=b");
        // The key must still be written: without its line the reader would return the default.
        QTest::newRow("empty") << QString();
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, value);
        {
            IniFile ini(path("v.ini"));
            // The file still holds the value of the row before, so the content is dropped first.
            ini.clear();
            ini.writeString("S", "k", value);
            QVERIFY(ini.updateFile());
        }
        const IniFile ini(path("v.ini"));
        QCOMPARE(ini.readString("S", "k", "<default>"), value);
    }

    void lineBreakCannotInjectKeys()
    {
        {
            IniFile ini(path("inj.ini"));
            ini.clear();
            // Written as it stands, this value would take three lines, the second opening a
            // section [1] and the third giving it a key.
            ini.writeString("0", "name", "evil\r\n[1]\r\npop3server=attacker");
            QVERIFY(ini.updateFile());
        }
        const IniFile ini(path("inj.ini"));
        QVERIFY(!ini.sectionExists("1"));
        // Section 0 is still the only one, so the line breaks did not reach the file as line ends.
        QCOMPARE(ini.sections(), QStringList{"0"});
    }

    // Each line is UTF-8 when it is valid UTF-8, else windows-1251.
    void encodingIsDecidedPerLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // "Вхідні" in windows-1251 and in UTF-8.
        const QByteArray cp = "\xC2\xF5\xB3\xE4\xED\xB3";
        // The same six letters take 6 bytes in windows-1251 and 12 in UTF-8. This literal relies
        // on the source file being UTF-8.
        const QByteArray utf = "Вхідні";
        QTest::newRow("windows-1251 file, CR LF") << "[S]\r\nk=" + cp + "\r\n" << "k" << "Вхідні";
        // The mark has to be skipped, or the first line would not start with "[" and the section
        // would be missed.
        QTest::newRow("UTF-8 with byte order mark") << "\xEF\xBB\xBF[S]\r\nk=" + utf + "\r\n" << "k" << "Вхідні";
        // 0xFF cannot occur in UTF-8. If the whole file were judged at once, this comment would
        // turn the value of k into wrong letters.
        QTest::newRow("one stray byte in a comment") << "; \xFF\r\n[S]\r\nk=" + utf + "\r\n" << "k" << "Вхідні";
        QTest::newRow("stray byte on another key") << "[S]\r\nj=a\xFF\r\nk=" + utf + "\r\n" << "k" << "Вхідні";
        QTest::newRow("the stray line itself") << "[S]\r\nj=" + cp + "\r\nk=" + utf + "\r\n" << "j" << "Вхідні";
        // 0xD0 opens a two-byte UTF-8 sequence, but the line ends there. The line is therefore
        // read as windows-1251, where this byte is a Cyrillic letter of its own.
        QTest::newRow("UTF-8 line cut short") << QByteArray("[S]\r\nk=\xD0\r\n") << "k" << "Р";
        // A bare CR must end a line as well, or both encodings would land on one line.
        QTest::newRow("mixed, bare CR lines") << "[S]\rj=" + cp + "\rk=" + utf + "\r" << "k" << "Вхідні";
    }
    void encodingIsDecidedPerLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(path("enc.ini"), file);
        const IniFile ini(path("enc.ini"));
        // No default is given: a missing key cannot pass, since no row expects an empty text.
        QCOMPARE(ini.readString("S", key), expected);
    }

    void linesNotUnderstood_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("sections, keys, comments, blanks")
            << QByteArray("; c\r\n# c\r\n\r\n[S]\r\nk=v\r\n  \r\n") << QList<int>{};
        QTest::newRow("text without =") << QByteArray("[S]\r\njust text\r\nk=v\r\n") << QList<int>{2};
        QTest::newRow("open bracket, no key") << QByteArray("[S\r\n=v\r\nk=v\r\n") << QList<int>{1, 2};
        // The length of 6 counts the four odd bytes and the CR LF.
        QTest::newRow("binary") << QByteArray("\x01\x02\x03\xFF\r\n", 6) << QList<int>{1};
    }
    void linesNotUnderstood()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, lines);
        writeFile(path("bad.ini"), file);
        const IniFile ini(path("bad.ini"));
        QCOMPARE(ini.unreadableLines(), lines);
        // Lines that make no sense do not turn the file as a whole into an unreadable one.
        QVERIFY(ini.existed() && !ini.unreadable());
    }

    // Every value a file holds, written under the same names to a new file,
    // reads back from it unchanged.
    void valuesCopiedReadBack_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("section with NUL bytes, byte order mark before a key")
            << QStringLiteral("ini-nul-section-bom-before-key.ini");
    }
    void valuesCopiedReadBack()
    {
        QFETCH(QString, fixture);
        const IniFile ini(testutil::fixture(fixture));
        QVERIFY(ini.existed());
        struct Value {
            QString section, key, value;
        };
        QList<Value> values;
        {
            IniFile copy(path("copy.ini"));
            copy.clear();
            for (const QString& section : ini.sections())
                for (const QString& key : ini.keys(section)) {
                    // The value is kept as first read, so the last loop compares the copy with the
                    // source and not with itself.
                    values.append({section, key, ini.readString(section, key)});
                    copy.writeString(section, key, values.back().value);
                }
            // The copy is saved before the block ends, and the file is then opened again by a new
            // object.
            QVERIFY(copy.updateFile());
        }
        // With an empty list the loop below would compare nothing and the test would pass.
        QVERIFY(!values.isEmpty());
        const IniFile back(path("copy.ini"));
        for (const Value& v : values)
            QCOMPARE(back.readString(v.section, v.key, "<missing>"), v.value);
    }

    // A name is either written so that it reads back as itself, or refused
    // without touching the file; never written as another name.
    void namesReadBackOrAreRefused_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("writable");
        QTest::newRow("byte order mark before the key") << "S" << QStringLiteral("\uFEFFKey") << true;
        // Outer blanks are no part of a key name when a file is read, so the value is found
        // whether or not they are written.
        QTest::newRow("blanks around the key") << "S" << "  Key\t" << true;
        // The length is needed because a NUL would end the text early. 7 also takes in the NUL
        // that closes the literal, so the name has three of them.
        QTest::newRow("NUL bytes in the section") << QString::fromUtf8("In\0\0nt", 7) << "k" << true;
        QTest::newRow("byte order mark before the section") << QStringLiteral("\uFEFFNew") << "k" << true;
        // The line would be "Other=x=v", which is split at the first "=" and would read as the key
        // Other.
        QTest::newRow("equals sign in the key") << "S" << "Other=x" << false;
        QTest::newRow("key opening a section") << "S" << "[T]" << false;
        // The line would read back as a comment and the value would be lost.
        QTest::newRow("key starting a comment") << "S" << ";k" << false;
        QTest::newRow("bracket in the section") << "S]x" << "k" << false;
        QTest::newRow("line break in the key") << "S" << "a\r\nOther" << false;
        QTest::newRow("line break in the section") << "T\n[S" << "k" << false;
        // Half of a surrogate pair has no UTF-8 form, so it could not come back as itself.
        QTest::newRow("lone surrogate in the key") << "S" << QString(QChar(0xD800)) << false;
        // After trimming nothing is left of this name.
        QTest::newRow("empty key") << "S" << " " << false;
    }
    void namesReadBackOrAreRefused()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, writable);
        const QByteArray before = "[S]\r\nOther=keep\r\n";
        writeFile(path("names.ini"), before);
        // One warning for each of the two writes below. QtTest fails the row if an announced
        // message does not come, so a refusal must not be silent.
        if (!writable)
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be written"));
        {
            IniFile ini(path("names.ini"));
            ini.writeString(section, key, "v");
            ini.writeString(section, key, "w"); // the same line again, not a second one
            // A refused name does not make the update fail; there is just nothing new to save.
            QVERIFY(ini.updateFile());
        }
        const IniFile back(path("names.ini"));
        QCOMPARE(back.readString("S", "Other"), QStringLiteral("keep"));
        if (writable) {
            QCOMPARE(back.readString(section, key, "<missing>"), QStringLiteral("w"));
            // Section S already holds Other, so one new key makes 2; a new section has 1. If the
            // second write had added a line, the count would be one higher.
            QCOMPARE(back.keys(section).size(), section == "S" ? 2 : 1);
        } else {
            // Compared byte by byte: a refused name must not leave even an empty section behind.
            QCOMPARE(readFile(path("names.ini")), before);
        }
    }

    void manySectionsStayIndexedThroughWrites()
    {
        IniFile ini(path("many.ini"));
        // No file exists yet; the 300 sections are built in memory by writing alone.
        for (int i = 0; i < 300; ++i)
            ini.writeString(QString::number(i), "name", QStringLiteral("n%1").arg(i));
        ini.writeString("0", "later", "x"); // shifts every later section
        // Moves the later sections the other way, so the index must follow both changes before the
        // reads below.
        ini.eraseSection("5");
        // Read before saving, so this checks the index in memory and not a fresh parse.
        QCOMPARE(ini.readString("299", "name"), QStringLiteral("n299"));
        QCOMPARE(ini.readString("6", "name"), QStringLiteral("n6"));
        QVERIFY(!ini.sectionExists("5"));
        // Keys come back in the order of their lines, and a new one goes to the end of its
        // section.
        QCOMPARE(ini.keys("0"), QStringList({"name", "later"}));
        QVERIFY(ini.updateFile());
        const IniFile back(path("many.ini"));
        // 300 written less the one erased.
        QCOMPARE(back.allSections().size(), 299);
        QCOMPARE(back.readString("150", "name"), QStringLiteral("n150"));
    }

    void failedWriteNamesTheFile()
    {
        // The folder does not exist and saving does not create it, so the write is bound to fail.
        const QString p = m_dir.filePath("no-such-dir/x.ini");
        IniFile ini(p);
        ini.writeString("S", "k", "new");
        QString error;
        QVERIFY(!ini.updateFile(&error));
        // The message must contain the full path, so that the user can tell which file was not
        // saved.
        QVERIFY2(error.contains(p), qPrintable(error));
        QVERIFY(ini.isDirty()); // nothing was lost: a later write can still succeed
    }

    void ownerOnlyFiles()
    {
        IniFile ini(path("secret.ini"));
        // Set before the update, so that it is in force when the file is created.
        ini.setOwnerOnly(true);
        ini.writeString("0", "pop3pass", "00");
        QVERIFY(ini.updateFile());
        // The rights are taken from the file on disk; neither the group nor others may read it.
        const auto perms = QFileInfo(path("secret.ini")).permissions();
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }
};

// Each private slot runs as a test of its own, except those ending in _data, which only supply
// rows.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
