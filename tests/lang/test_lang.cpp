/*
 * Checks how texts get from a language file to the program: the message strings, which are globals
 * replaced by ApplyLanguageStrings(), and the window texts, which ReadWindowTexts() returns as a
 * list. Most tests write a small file into a temporary program folder, apply or read it, and
 * compare single values. The strings and the list of shown errors outlive a test, so init() resets
 * both before each one. The last test leaves that folder aside and compares the built-in tables
 * with the two shipped files.
 */
#include "TestUtil.h"
#include "lang/Lang.h"
#include "lang/LangTables.h"
#include "lang/MsgFormat.h"
#include "util/CoreUi.h"
#include "util/IniFile.h"
#include "util/Paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using testutil::writeFile;

namespace {
QString valueFor(const std::vector<lang::LangText>& texts, const char* control, int index = 0)
{
    for (const auto& t : texts)
        if (qstrcmp(t.entry->control, control) == 0 && t.entry->index == index)
            return t.value;
    return QStringLiteral("<none>");
}

// Collects the placeholders in the order they stand, with index, width and precision: "%s: %d
// contact(s) read, %d added" gives %s, %d, %d. Comparing two such lists therefore also catches a
// changed order.
QStringList placeholders(const QString& s)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("%[0-9]*:?-?[0-9]*(?:\\.[0-9]+)?[sdux]"));
    for (auto it = re.globalMatch(s); it.hasNext();)
        out << it.next().captured();
    return out;
}
} // namespace

class TestLang : public QObject
{
    Q_OBJECT
    QTemporaryDir m_program;
    // Filled by the error handler set in initTestCase(), in place of showing a message.
    QStringList m_errors;

    // Rewrites the same file each time and selects it. The message strings keep their old values
    // until ApplyLanguageStrings() is called; window texts are read from the file directly.
    void useLangFile(const QByteArray& bytes)
    {
        writeFile(m_program.filePath("Lang/test.lng"), bytes);
        SetLangFile(QStringLiteral("test.lng"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDir(m_program.path()).mkpath("Lang");
        SetProgramDir(m_program.path());
        SetCoreUiHandlers({[this](const QString& t) { m_errors << t; }, {}});
    }
    void init()
    {
        ResetMessageStrings();
        m_errors.clear();
    }

    void builtInTextsBeforeStartUp()
    {
        // The built-in strings are mixed: this one is Ukrainian, the next English. They differ
        // from what a start without a file gives.
        QCOMPARE(sInbox, QStringLiteral("Вхідні"));
        QCOMPARE(sCrNew, QStringLiteral("Do you want to create new account?"));
    }

    void missingFileGivesEnglish()
    {
        SetLangFile(QStringLiteral("none.lng"));
        ApplyLanguageStrings();
        // Applying a file that does not exist still changes the strings: sInbox goes from its
        // built-in "Вхідні" to "Inbox".
        QCOMPARE(QStringList({sInbox, sOutbox, sLater, sDeleted, sAcc}),
                 QStringList({"Inbox", "Outbox", "Later", "Deleted", "Accounts"}));
        QCOMPARE(QStringList({seSubject, seTo, seCC, seBCC, seFrom, seReply, seOrg}),
                 QStringList({"Subject:", "To:", "CC:", "BCC:", "From:", "Reply:", "Organization:"}));
        // The blanks at the end belong to these texts and must survive.
        QCOMPARE(ssQMfc, QStringLiteral("QuickMail, next check after  "));
        QCOMPARE(sTotalRecs, QStringLiteral("Total items: "));
        QCOMPARE(sSending, QStringLiteral("Sending - "));
        const auto texts = lang::ReadWindowTexts(QStringLiteral("TMainForm"));
        QCOMPARE(valueFor(texts, "actRecieveAll"), QStringLiteral("Receive all"));
    }

    void valueRules()
    {
        // Longer than kLangValueMax, so that the value is cut to exactly that length.
        const QByteArray longValue(3000, 'x');
        // "[const]" and "SINBOX" are written in another case than the table's names, and must be
        // found all the same.
        useLangFile("[const]\r\n"
                    "SINBOX=\r\n"                              // empty, not the default
                    "sOutbox=  \"  Sent  \"  \r\n"             // quotes keep blanks
                    "sLater='Queue'\r\n"
                    "sDeleted=" + longValue + "\r\n");
        ApplyLanguageStrings();
        QCOMPARE(sInbox, QString());
        // The blanks outside the quotes go, then the quotes; the two blanks on each side inside
        // them stay.
        QCOMPARE(sOutbox, QStringLiteral("  Sent  "));
        QCOMPARE(sLater, QStringLiteral("Queue"));
        QCOMPARE(sDeleted.size(), kLangValueMax);
        QCOMPARE(sAcc, QStringLiteral("Accounts")); // absent: English
    }

    void windows1251File()
    {
        // [Const] sInbox=Вхідні, [MainForm] Mail=Пошта, in windows-1251
        useLangFile("[Const]\r\nsInbox=\xC2\xF5\xB3\xE4\xED\xB3\r\n[MainForm]\r\nMail=\xCF\xEE\xF8\xF2\xE0\r\n");
        // The bytes are not valid UTF-8: C2 opens a two-byte character, but F5 cannot continue it.
        ApplyLanguageStrings();
        QCOMPARE(sInbox, QStringLiteral("Вхідні"));
        QCOMPARE(valueFor(lang::ReadWindowTexts(QStringLiteral("TMainForm")), "N1"), QStringLiteral("Пошта"));
    }

    void sharedKeysComeFromTheirOwnSections()
    {
        // One key can feed several controls, in several windows. Column_0 is read from [MainForm]
        // even for the folder window, so the value in [FolderPropsDialog] must have no effect.
        useLangFile("[MainForm]\r\nColumn_0=Topic\r\nHelp=Aid\r\n"
                    "[FolderPropsDialog]\r\nColumn_0=ignored\r\n"
                    "[_Shared]\r\nbOK=Fine\r\n"
                    "[AccountForm]\r\nlUseSSL=TLS\r\n");
        const auto folder = lang::ReadWindowTexts(QStringLiteral("TFolderPropsDialog"));
        QCOMPARE(valueFor(folder, "cboSortType", 1), QStringLiteral("Topic"));
        // The file has no key for this entry, so it falls back by itself; a translated neighbour
        // does not matter.
        QCOMPARE(valueFor(folder, "cboSortType", 2), QStringLiteral("Sender")); // its own default
        QCOMPARE(valueFor(folder, "Button2"), QStringLiteral("Fine"));
        const auto headers = lang::ReadWindowTexts(QStringLiteral("THeadersForm"));
        QCOMPARE(valueFor(headers, "lvwNewMsg", 0), QStringLiteral("Topic"));
        QCOMPARE(valueFor(headers, "lvwDownMsg", 0), QStringLiteral("Topic"));
        const auto main = lang::ReadWindowTexts(QStringLiteral("TMainForm"));
        QCOMPARE(valueFor(main, "N5"), QStringLiteral("Aid"));
        QCOMPARE(valueFor(main, "actHelp"), QStringLiteral("Aid"));
        const auto account = lang::ReadWindowTexts(QStringLiteral("TAccountForm"));
        QCOMPARE(valueFor(account, "chkPOPUseSSL"), QStringLiteral("TLS"));
        QCOMPARE(valueFor(account, "chkSMTPUseSSL"), QStringLiteral("TLS"));
        // The send window takes two keys of the receive window's section.
        const auto send = lang::ReadWindowTexts(QStringLiteral("TSendForm"));
        // The file brings neither key, so these are English defaults.
        QCOMPARE(valueFor(send, "Label2"), QStringLiteral("Downloading:"));
        QCOMPARE(valueFor(send, "Button1"), QStringLiteral("Stop All"));
    }

    void windowSectionsWithoutConst()
    {
        useLangFile("[MainForm]\r\nExit=Quit\r\n");
        ApplyLanguageStrings();
        // With no [Const] section the message strings become English, while the window's own
        // section is still used.
        QCOMPARE(sAlreadyConn, QStringLiteral("Already connected!"));
        QCOMPARE(valueFor(lang::ReadWindowTexts(QStringLiteral("TMainForm")), "actExit"), QStringLiteral("Quit"));
    }

    void fileIsReadAnewEachCall()
    {
        useLangFile("[GetForm]\r\nCapt=First\r\n");
        QCOMPARE(lang::ReadWindowTexts(QStringLiteral("TGetForm")).front().value, QStringLiteral("First"));
        // The file name stays the same and just the contents change, so a text kept from the first
        // read would show here.
        useLangFile("[GetForm]\r\nCapt=Second\r\n");
        QCOMPARE(lang::ReadWindowTexts(QStringLiteral("TGetForm")).front().value, QStringLiteral("Second"));
        // A window with no texts in the table gives an empty list.
        QVERIFY(lang::ReadWindowTexts(QStringLiteral("TAboutForm")).empty());
    }

    void formatting_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("ok");
        // Arguments: "Ann", 7
        QTest::newRow("both") << "(From: %s) %d" << "(From: Ann) 7" << true;
        QTest::newRow("placeholder left out") << "Nothing" << "Nothing" << true;
        QTest::newRow("percent sign") << "100%% %s" << "100% Ann" << true;
        // An index before the colon picks the argument, counted from 0: %1:d is 7 and %0:s is
        // "Ann".
        QTest::newRow("index") << "%1:d/%0:s" << "7/Ann" << true;
        // Width 5 pads "Ann" with two blanks on the left; the minus sign in %-4d puts the three
        // blanks after the 7.
        QTest::newRow("width") << "[%5s|%-4d]" << "[  Ann|7   ]" << true;
        QTest::newRow("precision pads numbers") << "%1:.3d" << "007" << true;
        QTest::newRow("wrong kind") << "%d" << "%d" << false;
        // The third placeholder has no argument. The whole format comes back as it was, without
        // the first two filled in.
        QTest::newRow("beyond the arguments") << "%s %d %s" << "%s %d %s" << false;
        QTest::newRow("unknown type") << "%q" << "%q" << false;
        QTest::newRow("trailing percent") << "50%" << "50%" << false;
    }
    void formatting()
    {
        QFETCH(QString, format);
        QFETCH(QString, result);
        QFETCH(bool, ok);
        // Starts as true, so a bad format has to set it to false.
        bool good = true;
        QCOMPARE(FormatMsg(format, {QStringLiteral("Ann"), qint64(7)}, &good), result);
        QCOMPARE(good, ok);
        QCOMPARE(m_errors.size(), ok ? 0 : 1); // a bad format is shown, never crashes
    }

    void tablesMatchTheShippedFiles()
    {
        // Every key a window reads, and every message string, is in both shipped files,
        // and the Ukrainian texts fill the same placeholders as the English ones.
        const QString src = qEnvironmentVariable("MIRELO_SOURCE_DIR");
        if (src.isEmpty())
            QSKIP("MIRELO_SOURCE_DIR not set");
        const IniFile en(src + "/Lang/english.lng");
        const IniFile uk(src + "/Lang/ukrainian.lng");
        // A set, because entries of different windows can share a section and key, which must
        // count once.
        QSet<QString> keys;
        for (const lang::LangEntry& e : lang::LangEntries()) {
            const QString s = QString::fromLatin1(e.section), k = QString::fromLatin1(e.key);
            if (!e.extra)
                keys.insert(s + '/' + k);
            // The English file must hold the very text the table falls back to, so a start with
            // the file and one without look alike.
            QCOMPARE(en.readString(s, k, "<missing>"), QString::fromUtf8(e.englishDefault));
            QVERIFY2(uk.valueExists(s, k), qPrintable(s + '/' + k));
            QCOMPARE(placeholders(uk.readString(s, k)), placeholders(QString::fromUtf8(e.englishDefault)));
        }
        int count = 0;
        const MessageStringInfo* strings = MessageStringTable(&count);
        QSet<QString> ukFolders;
        int extraCount = 0;
        const MessageStringInfo* extra = ExtraStringTable(&extraCount);
        // Both tables are checked alike from here on, but count, used in the total below, covers
        // the first one alone.
        QList<MessageStringInfo> all(strings, strings + count);
        all.append(QList<MessageStringInfo>(extra, extra + extraCount));
        for (const MessageStringInfo& info : all) {
            const QString k = QString::fromLatin1(info.key);
            const QString english = QString::fromUtf8(info.english);
            QCOMPARE(en.readString("Const", k, "<missing>"), english);
            const QString ukText = uk.readString("Const", k, "<missing>");
            QCOMPARE(placeholders(ukText), placeholders(english));
            // The built-in text where it is Ukrainian; where it is the English one, a translation
            // (only the address field names read the same in both).
            if (qstrcmp(info.builtin, info.english) != 0)
                QCOMPARE(ukText, QString::fromUtf8(info.builtin));
            else if (k != u"seCC" && k != u"seBCC")
                QVERIFY2(ukText != english && ukText != u"<missing>", qPrintable(k));
        }
        for (const char* k : {"sInbox", "sOutbox", "sLater", "sDeleted"})
            ukFolders.insert(uk.readString("Const", k));
        // Two folders with the same shown name would leave fewer than four entries in the set.
        QCOMPARE(ukFolders.size(), 4); // shown folder names map back to stored ones
        // Message strings plus distinct window keys, with the extra ones of both kinds left out.
        // Adding or removing an entry not marked as extra changes this number.
        QCOMPARE(count + keys.size(), 306);
    }
};

QTEST_GUILESS_MAIN(TestLang)
#include "test_lang.moc"
