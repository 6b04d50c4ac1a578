// The texts of this program's own features follow the language file like the rest:
// each shows in the shipped file's language, and in English without a file.
#include "accounts/TAccountForm.h"
#include "addressbook/TAdBookForm.h"
#include "editor/THTMLLinkDialog.h"
#include "lang/Lang.h"
#include "util/Paths.h"
#include "viewer/RemoteContentBar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;

// Each row selects a language file, lets shownText() build the place anew and compares the one
// text found there. Places are written as "kind:name", with an item number added for the account
// window.
class TestOwnTexts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_profile;

    // The text the user sees at `where` after a start with the current language file.
    static QString shownText(const QString& where)
    {
        if (where.startsWith(u"remoteBar:")) {
            // The main window builds its preview, bar and all, before start-up reads the strings.
            RemoteContentBar bar;
            // The strings change after the bar was built, so texts set in its constructor alone
            // would be stale. They must be current once the bar is shown.
            ApplyLanguageStrings();
            bar.show();
            return where.endsWith(u"label") ? bar.lblRemote->text() : bar.btnLoadRemote->text();
        }
        ApplyLanguageStrings(); // what start-up does before any other window
        if (where.startsWith(u"adBook:")) {
            QStringList lines{QStringLiteral("Ann;ann@example.org;;;;;;")};
            TAdBookForm book(lines);
            // Everything after the first colon: the name of an action, or noEditor for the case
            // below.
            const QString name = where.section(u':', 1);
            if (name == u"noEditor") {
                // An editor's pick whose editor is gone by the time a contact is chosen.
                book.StartPick(QStringLiteral("To:"), nullptr);
                // A contact has to be selected before the paste, so that the lost editor is what
                // stops it and the status bar says so.
                book.SelectRow(0);
                book.actPasteInFieldExecute();
                return book.statusBar()->currentMessage();
            }
            // Found by object name, so renaming the action makes the row fail with "<no ...>".
            QAction* a = book.findChild<QAction*>(name);
            return a ? a->text() : QStringLiteral("<no %1>").arg(name);
        }
        if (where == u"linkDialog:Label1") {
            THTMLLinkDialog d;
            auto* l = d.findChild<QLabel*>(QStringLiteral("Label1"));
            return l ? l->text() : QStringLiteral("<no label>");
        }
        if (where.startsWith(u"account:")) {
            TAccountForm d;
            // "account:pop:1" gives item 1, the second entry of the box.
            const int item = where.section(u':', 2).toInt();
            const QString pop = d.cboPOPSSLMode->itemText(item);
            const QString smtp = d.cboSMTPSSLMode->itemText(item);
            // The POP3 rows return their own box. The SMTP rows return a text only if both boxes
            // agree on that item, so a difference shows up as the marker.
            return where.section(u':', 1) == u"pop" ? pop : smtp == pop ? smtp : QStringLiteral("<POP3 and SMTP differ>");
        }
        if (where.startsWith(u"string:")) {
            // A status text shown only once an editor that asked for a contact is gone.
            int count = 0;
            const MessageStringInfo* strings = ExtraStringTable(&count);
            // Looks the string up by its key and reads it through the table's pointer, so the
            // value is the one just applied. Placeholders such as %s and %d are still unfilled, as
            // the rows expect.
            for (int i = 0; i < count; ++i)
                if (where.section(u':', 1) == QLatin1String(strings[i].key))
                    return *strings[i].value;
            return QStringLiteral("<no string %1>").arg(where);
        }
        return QStringLiteral("<unknown place %1>").arg(where);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        // The windows built here get a temporary profile, not the user's own. The path is given
        // with its closing slash.
        SetProfileDir(m_profile.path() + u'/');
    }
    void cleanup()
    {
        // The reset matters most for the remote bar, which is built before the strings are
        // applied: it must start from the built-in texts, not from the language of the row before.
        SetLangFile(QStringLiteral("english.lng"));
        ResetMessageStrings();
    }

    void textFollowsTheLanguageFile_data()
    {
        QTest::addColumn<QString>("langFile");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected");
        struct Row {
            const char* where;
            const char* english;
            const char* ukrainian;
        };
        // One entry serves three starts: with the Ukrainian file, with the English file and with
        // none.
        const Row rows[] = {
            {"remoteBar:label", "Remote content was blocked", "Віддалений вміст заблоковано"},
            {"remoteBar:button", "Load remote content", "Завантажити віддалений вміст"},
            {"adBook:actImportVCard", "Import vCard...", "Імпорт з vCard..."},
            {"adBook:actExportVCard", "Export vCard...", "Експорт у vCard..."},
            {"adBook:noEditor", "No message editor is open; nothing was inserted.",
             "Немає відкритого редактора листа; нічого не вставлено."},
            {"string:sPickEditorClosed", "The message editor that asked for a contact was closed; nothing will be inserted.",
             "Редактор листа, що запитував контакт, закрито; нічого не буде вставлено."},
            {"string:sVCardRead", "%s: %d contact(s) read, %d added", "%s: прочитано контактів: %d, додано: %d"},
            {"string:sVCardWritten", "%s: %d contact(s) written", "%s: записано контактів: %d"},
            {"string:sCloseWhileSending", "The message is being sent; the window can be closed once the sending has ended.",
             "Лист відправляється; вікно можна закрити, коли відправлення завершиться."},
            {"string:sAllFilesFilter", "All files (*)", "Всі файли (*)"},
            {"linkDialog:Label1", "URL:", "Адреса:"},
            {"account:pop:0", "TLS from the start of the connection", "TLS від початку з'єднання"},
            {"account:pop:1", "STARTTLS (TLS once connected)", "STARTTLS (TLS після встановлення з'єднання)"},
            {"account:smtp:0", "TLS from the start of the connection", "TLS від початку з'єднання"},
            {"account:smtp:1", "STARTTLS (TLS once connected)", "STARTTLS (TLS після встановлення з'єднання)"},
        };
        for (const Row& r : rows) {
            QTest::addRow("Ukrainian file, %s", r.where) << "ukrainian.lng" << r.where << QString::fromUtf8(r.ukrainian);
            QTest::addRow("English file, %s", r.where) << "english.lng" << r.where << QString::fromUtf8(r.english);
            // none.lng stands for a file that does not exist; the expected text is the same as
            // with the English file.
            QTest::addRow("no file, %s", r.where) << "none.lng" << r.where << QString::fromUtf8(r.english);
        }
    }
    void textFollowsTheLanguageFile()
    {
        QFETCH(QString, langFile);
        QFETCH(QString, where);
        QFETCH(QString, expected);
        // This just selects the file. shownText() applies it, because the right moment differs:
        // after building the remote bar, but before building the other windows.
        SetLangFile(langFile);
        QCOMPARE(shownText(where), expected);
    }
};

// Real windows are created here, so the test needs a full widget application.
QTEST_MAIN(TestOwnTexts)
#include "test_owntexts.moc"
