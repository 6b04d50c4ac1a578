/*
 * Checks the text, size, colour, name and folder helpers and the whole-file writer through QtTest,
 * without a GUI. A slot whose name ends in _data fills a table, and QtTest then runs the slot of
 * the same stem once per row; that slot fetches the columns by name and compares. Tests that touch
 * the disk build their files in a QTemporaryDir of their own, so they do not depend on each other.
 * The sync test puts recordingSync in place of the real sync and talks to it through two
 * file-level variables, which have to be set before the write starts.
 */
#include "TestUtil.h"
#include "lang/Lang.h"
#include "util/CoreUi.h"
#include "util/Funcs.h"
#include "util/WholeFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using namespace mirelo;

namespace {
// What WriteWholeFile synced, in order ('f' a file, 'd' a folder), and which
// call (1-based) fails with EIO.
QByteArray g_synced;
// Zero means no failure: the recorder appends before it compares, so the length it looks at is at
// least 1.
int g_failAt = 0;
// Keeps the contract of fsync, 0 or -1 with errno set, but flushes nothing. The length of g_synced
// doubles as the call counter.
int recordingSync(int fd)
{
    struct stat st;
    // The kind is taken from the open descriptor, as no path is passed in. A failed fstat counts
    // as a file.
    g_synced += ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? 'd' : 'f';
    // The failing call is already in the record here, so g_failAt = 1 leaves "f" and not an empty
    // record.
    if (g_synced.size() == g_failAt) {
        errno = EIO;
        return -1;
    }
    return 0;
}
} // namespace

class TestFuncs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizeToStr_data()
    {
        // Columns must exist before the first row, and each row must stream its values in this
        // order and with these types.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // German: comma decimals, full-stop thousands.
        const QString de = QStringLiteral("de_DE");
        QTest::newRow("zero") << de << qint64(0) << "0 Byte";
        // 1 / 1024 is about 0.001, which rounds to 0,0 and then loses its ",0". Only a count of 0
        // gives "Byte" in this table.
        QTest::newRow("one byte") << de << qint64(1) << "0 KB";
        QTest::newRow("half KB") << de << qint64(512) << "0,5 KB";
        QTest::newRow("one KB drops ,0") << de << qint64(1024) << "1 KB";
        // The unit follows from the byte count, not from the rounded figure: 1048575 / 1024 =
        // 1023.999 rounds to 1024 but stays in KB.
        QTest::newRow("just under 1 MB") << de << qint64(1048575) << "1.024 KB";
        QTest::newRow("exactly 1 MB") << de << qint64(1048576) << "1 MB";
        QTest::newRow("1.5 MB") << de << qint64(1572864) << "1,5 MB";
        // The product 9856614.4 is cut to 9856614 bytes, still close enough to 9.4 MB to show one
        // decimal.
        QTest::newRow("9.4 MB") << de << qint64(9.4 * 1048576) << "9,4 MB";
        // Here the text has no decimal left: 9.5 is shown as a whole number, and the tie goes to
        // the even 10.
        QTest::newRow("9.5 MB rounds to 10") << de << qint64(9.5 * 1048576) << "10 MB";
        QTest::newRow("10 MB") << de << qint64(10485760) << "10 MB";
        // This row and the next pin the tie rule together: 10.5 goes down to 10 and 11.5 up to 12.
        // Plain rounding up would give 11 here.
        QTest::newRow("10.5 MB halves to even") << de << qint64(10.5 * 1048576) << "10 MB";
        QTest::newRow("11.5 MB halves to even") << de << qint64(11.5 * 1048576) << "12 MB";
        // The largest value the qint32 parameter can take, one byte short of 2 GB.
        QTest::newRow("largest") << de << qint64(2147483647) << "2 GB";
        QTest::newRow("1.5 GB halves to even") << de << qint64(1610612736) << "2 GB"; // 1.5 GB -> 2
        // English: full-stop decimals keep their ".0".
        const QString en = QStringLiteral("en_US");
        QTest::newRow("en one KB keeps .0") << en << qint64(1024) << "1.0 KB";
        QTest::newRow("en thousands") << en << qint64(1048575) << "1,024.0 KB";
        QTest::newRow("en 1.5 MB") << en << qint64(1572864) << "1.5 MB";
    }
    void sizeToStr()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The column is 64 bits wide but the function takes 32, so a new row must not exceed
        // 2147483647.
        QCOMPARE(SizeToStr(static_cast<qint32>(bytes), QLocale(locale)), text);
    }

    void sizeStrToBytes_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("comma KB") << "de_DE" << "1,5 KB" << qint64(1536);
        QTest::newRow("byte") << "de_DE" << "0 Byte" << qint64(0);
        // In German the full stop groups thousands, so this is 1024 * 1024 bytes and not 1.024 *
        // 1024.
        QTest::newRow("thousands") << "de_DE" << "1.024 KB" << qint64(1048576);
        QTest::newRow("MB") << "en_US" << "1.5 MB" << qint64(1572864);
        // 2 * 1024^3 is one more than a qint32 can hold, so the result has to be 64 bits wide.
        QTest::newRow("GB") << "en_US" << "2 GB" << qint64(2147483648LL);
        // A blank is accepted as a thousands separator even though en_US itself uses a comma.
        QTest::newRow("blank thousands") << "en_US" << "1 024 KB" << qint64(1048576);
    }
    void sizeStrToBytes()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        QCOMPARE(SizeStrToBytes(text, QLocale(locale)), bytes);
    }

    void sizeOrderSurvivesRoundTrip()
    {
        // Sorting by size goes through the texts: larger counts must not sort lower.
        const QLocale de(QStringLiteral("de_DE"));
        // The list must stay in ascending order, as the loop compares each result with the one
        // before. The last two are 9 MB and 50 MB.
        const qint32 sizes[] = {0, 1, 700, 1024, 5000, 999999, 1048576, 1572864, 9 << 20, 50 << 20};
        qint64 last = -1;
        for (qint32 s : sizes) {
            // The text is rounded, so the bytes need not come back exactly: 1 becomes "0 KB" and
            // then 0, the same as for a count of 0. That is why equal neighbours pass.
            const qint64 b = SizeStrToBytes(SizeToStr(s, de), de);
            QVERIFY2(b >= last, qPrintable(SizeToStr(s, de)));
            last = b;
        }
    }

    void cleanFileName_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Unwanted characters are dropped, not replaced: without <, +, = and > the text closes up
        // to abc@host.
        QTest::newRow("message id") << "<a+b=c@host>" << "abc@host";
        QTest::newRow("slashes") << "x/y\\z" << "xyz";
        QTest::newRow("colon stays") << "<12:34@h>" << "12:34@h";
        QTest::newRow("nothing to do") << "plain" << "plain";
    }
    void cleanFileName()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(CleanFileName(in), out);
    }

    void replaceNoCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("result");
        QTest::newRow("ascii any case") << "Hi %MY.NAME%, %my.name%!" << "%my.name%" << "Ann" << true << "Hi Ann, Ann!";
        QTest::newRow("first only") << "a=b=c" << "=" << "=3D" << false << "a=3Db=c";
        QTest::newRow("all") << "a=b=c" << "=" << "=3D" << true << "a=3Db=3Dc";
        // The search goes on behind the inserted text. Otherwise the "=" of "=3D" would match
        // again and the replacing would not end.
        QTest::newRow("replacement not rescanned") << "==" << "=" << "=3D" << true << "=3D=3D";
        // Case is ignored for ASCII letters only, so the lower-case Cyrillic word stays.
        QTest::newRow("cyrillic same case") << "Тема тема" << "Тема" << "X" << true << "X тема";
        // The text is ab, NUL, ab. Everything from the NUL on is lost, so the result is two
        // characters long and the second "b" is not replaced but gone.
        QTest::newRow("ends at NUL") << QStringLiteral("ab") + QChar(0) + QStringLiteral("ab") << "b" << "c" << true << "ac";
        QTest::newRow("prefix removed") << "file:///tmp/x.png" << "FILE:///" << "" << true << "tmp/x.png";
    }
    void replaceNoCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(bool, all);
        QFETCH(QString, result);
        // The text is changed in place, so the comparison below reads the same variable.
        ReplaceNoCase(text, pattern, replacement, all);
        QCOMPARE(text, result);
    }

    void hexScramble()
    {
        QCOMPARE(HexScramble(QByteArray(), QByteArray("AZ")), QStringLiteral("415a"));
        // The key repeats: byte 5 is XORed with the first key character again.
        const QString s = HexScramble(QByteArray("abcd"), QByteArray("xxxxx"));
        // Two hexadecimal digits per byte: five bytes give ten digits.
        QCOMPARE(s.size(), 10);
        // Digits 8 and 9 belong to byte 5. With a key of four characters it meets "a" again, like
        // byte 1.
        QCOMPARE(s.mid(8, 2), s.mid(0, 2));
        // 0x78 ^ 0x61 = 0x19, so both pairs read "19". The width of 2 keeps a leading zero for
        // small results.
        QCOMPARE(s.mid(0, 2), QStringLiteral("%1").arg('x' ^ 'a', 2, 16, QLatin1Char('0')));
        // The round trip works on bytes, not characters: the Cyrillic word is 12 bytes in UTF-8
        // and becomes 24 digits.
        for (const QByteArray& text : {QByteArray(""), QByteArray("p"), QByteArray("secret password"), QByteArray("пароль")})
            QCOMPARE(HexUnscramble("M1r!", HexScramble(QByteArray("M1r!"), text)), text);
    }

    // In the first case 41 gives "A", zz gives a blank and the last 4 has no partner.
    void hexUnscrambleBadInput()
    {
        // A pair that is not hexadecimal reads as 32, an odd last digit is ignored.
        QCOMPARE(HexUnscramble(QByteArray(), QStringLiteral("41zz4")), QByteArray("A "));
        // A sign is not a digit, although many number parsers would read "+1" as 1; the pair
        // becomes one blank.
        QCOMPARE(HexUnscramble(QByteArray(), QStringLiteral("+1")), QByteArray(" "));
    }

    void parseNameAddress_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("name and address") << "Ann Lee (ann@x.org)" << "Ann Lee" << "ann@x.org";
        // Without parentheses both parts are empty; the text is not taken as the address.
        QTest::newRow("bare address") << "ann@x.org" << "" << "";
        QTest::newRow("first paren pair") << "A (a@x) (b@y)" << "A" << "a@x";
    }
    void parseNameAddress()
    {
        QFETCH(QString, in);
        QFETCH(QString, name);
        QFETCH(QString, address);
        const NameAddress r = ParseNameAddress(in);
        QCOMPARE(r.name, name);
        QCOMPARE(r.address, address);
    }

    void colours()
    {
        // The number holds red in its lowest byte, so 0x11 comes first in the text.
        QCOMPARE(ColorToHex(0x00332211), QStringLiteral("112233"));
        QCOMPARE(ColorToHex(0x00FFFFFF), QStringLiteral("FFFFFF"));
        // The way back swaps the bytes again and returns text with a leading $, not a number.
        QCOMPARE(HexToColor(QStringLiteral("#112233")), QStringLiteral("$00332211"));
        // A doubled ampersand goes completely instead of leaving one, so two blanks stay between
        // the words.
        QCOMPARE(StripAmpersands(QStringLiteral("&File && &Edit")), QStringLiteral("File  Edit"));
    }

    void windowsName_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("name");
        // The service text is trimmed before it is compared: " B " counts as "B".
        QTest::newRow("95 OSR2") << 0 << 4 << 0 << " B " << "95 OSR2";
        QTest::newRow("95") << 0 << 4 << 0 << "" << "95";
        QTest::newRow("98 SE") << 0 << 4 << 10 << "A" << "98 SE";
        QTest::newRow("98") << 0 << 4 << 10 << "" << "98";
        QTest::newRow("Me") << 0 << 4 << 90 << "" << "Me";
        QTest::newRow("NT 3.51") << 1 << 3 << 51 << "" << "NT 3.51";
        QTest::newRow("NT 4.0") << 1 << 4 << 0 << "" << "NT 4.0";
        QTest::newRow("2000") << 1 << 5 << 0 << "" << "2000";
        QTest::newRow("XP") << 1 << 5 << 1 << "" << "XP";
        QTest::newRow("later NT") << 1 << 10 << 0 << "" << "??";
    }
    void windowsName()
    {
        QFETCH(int, family);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, service);
        QFETCH(QString, name);
        // The family is needed besides the numbers: 4.0 is 95 in one and NT 4.0 in the other.
        QCOMPARE(WindowsNameFor(family == 0 ? WindowsFamily::Win9x : WindowsFamily::NT, major, minor, service), name);
        // The answer depends on the machine running the test, so only its presence is checked.
        QVERIFY(!GetWindowsName().isEmpty());
    }

    void folderNames()
    {
        ResetMessageStrings();
        QCOMPARE(SysFolderName(sDeleted), QStringLiteral("Deleted"));
        // A Ukrainian folder name leads to the English one too. A name that is not recognised
        // gives an empty text.
        QCOMPARE(SysFolderName(QStringLiteral("Вхідні")), QStringLiteral("Inbox"));
        QCOMPARE(SysFolderName(QStringLiteral("вхідні")), QString()); // case counts
        QCOMPARE(FolderDescription(sLater), sLaterDisc);
        QCOMPARE(ShownFolderName(QStringLiteral("Outbox")), sOutbox);
    }

    void deleteDirTree()
    {
        QTemporaryDir tmp;
        const QString acc = tmp.filePath("Mail/Acc");
        QDir().mkpath(acc + "/Inbox");
        QDir().mkpath(acc + "/Deleted");
        testutil::writeFile(acc + "/Inbox/m.msg", "x");
        testutil::writeFile(acc + "/mailstats.ini", "x");
        QDir().mkpath(tmp.filePath("outside"));
        testutil::writeFile(tmp.filePath("outside/keep.txt"), "x");
        // The link sits inside the tree but points outside it. It has to go itself, or its folder
        // could not be removed, while its target stays.
        QFile::link(tmp.filePath("outside"), acc + "/Inbox/link");
        DeleteDirTree(acc);
        QVERIFY(!QDir(acc).exists());
        QVERIFY(QFile::exists(tmp.filePath("outside/keep.txt"))); // a link is never followed

        // A subfolder with a full stop in its name is not entered, so both stay.
        QDir().mkpath(acc + "/Inbox");
        QDir().mkpath(acc + "/old.mail");
        testutil::writeFile(acc + "/old.mail/m.msg", "x");
        testutil::writeFile(acc + "/Inbox/m.msg", "x");
        DeleteDirTree(acc);
        QVERIFY(QFile::exists(acc + "/old.mail/m.msg"));
        // The folder that was skipped does not stop the rest from being deleted.
        QVERIFY(!QDir(acc + "/Inbox").exists());
        QVERIFY(QDir(acc).exists());
    }

    void folderSize()
    {
        QTemporaryDir tmp;
        testutil::writeFile(tmp.filePath("a"), QByteArray(100, 'a'));
        testutil::writeFile(tmp.filePath("b"), QByteArray(23, 'b'));
        QDir().mkpath(tmp.filePath("sub"));
        testutil::writeFile(tmp.filePath("sub/c"), QByteArray(1000, 'c'));
        // 100 + 23: the 1000 bytes in the subfolder are not counted.
        QCOMPARE(GetFolderSize(tmp.path()), 123);
        QCOMPARE(GetFolderSize(tmp.filePath("missing")), 0);
    }

    // A whole file is synced before it takes its name and its folder after;
    // each failure is reported, and a failed file sync leaves the old file.
    void wholeFileIsSynced_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<bool>("newInPlace");
        QTest::newRow("both syncs work") << 0 << true;
        QTest::newRow("the file's sync fails") << 1 << false;
        // The file has its new name by the time the folder is synced, so the write reports failure
        // although the new content is in place.
        QTest::newRow("the folder's sync fails") << 2 << true;
    }
    void wholeFileIsSynced()
    {
        QFETCH(int, failAt);
        QFETCH(bool, newInPlace);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("contacts.list");
        testutil::writeFile(path, "old");
        // The recorder counts calls by this length, so leftovers from the row before would shift
        // the failing call.
        g_synced.clear();
        g_failAt = failAt;
        SetWholeFileSyncForTests(&recordingSync);
        QString error;
        const bool ok = WriteWholeFile(path, QByteArray("new"), &error);
        // Taken out before the first check, because a failing QCOMPARE leaves the function at once
        // and later writes would still meet the recorder.
        SetWholeFileSyncForTests(nullptr);
        // A failed file sync ends the write before the folder is reached.
        QCOMPARE(g_synced, failAt == 1 ? QByteArray("f") : QByteArray("fd"));
        QCOMPARE(ok, failAt == 0);
        if (!ok)
            QVERIFY2(error.contains(path) && error.contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(error));
        QCOMPARE(testutil::readFile(path), newInPlace ? QByteArray("new") : QByteArray("old"));
        // No temporary file may remain, after a failure either. Hidden files are listed too, so
        // that one starting with a dot would show up.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"contacts.list"});
    }

    // What cannot be deleted is named; the rest goes.
    void deleteDirTreeSaysWhatStays()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("Work");
        QDir().mkpath(dir + "/Inbox");
        QDir().mkpath(dir + "/Later");
        testutil::writeFile(dir + "/Inbox/a.msg", "a");
        testutil::writeFile(dir + "/Later/b.msg", "b");
        QStringList kept;
        {
            // The file stays locked only as long as this object lives; the end of the block
            // releases it for the second attempt.
            testutil::Unremovable stuck(dir + "/Inbox/a.msg");
            // Without the lock the deletion would succeed and the test would say nothing, so it
            // fails with a clear message.
            if (!stuck.isSet())
                QFAIL("cannot make a file unremovable here");
            QVERIFY(!DeleteDirTree(dir, &kept));
        }
        // Only the file itself is named, although the folder around it has to stay as well.
        QCOMPARE(kept, QStringList{dir + "/Inbox/a.msg"});
        QVERIFY(!QFileInfo::exists(dir + "/Later"));
        QVERIFY(QFileInfo::exists(dir + "/Inbox/a.msg"));
        kept.clear();
        // A second call finishes a tree that was left half deleted.
        QVERIFY(DeleteDirTree(dir, &kept));
        QVERIFY(kept.isEmpty());
        QVERIFY(!QFileInfo::exists(dir));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file follows because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFuncs)
#include "test_funcs.moc"
