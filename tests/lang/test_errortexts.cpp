// The core's own error sentences follow the language file; the reason the
// system gives stays as the system gives it.
#include "accounts/AccountStore.h"
#include "lang/Lang.h"
#include "mime/MailMessage.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "util/IniFile.h"
#include "util/Paths.h"
#include "util/TextCodec.h"
#include "util/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;

// Each row names a case and the sentence expected for it. failure() provokes that case through a
// core call, and the test compares the text it gets. The cases share one temporary folder, so
// their file names must not collide.
class TestErrorTexts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The error a real core call gives for `what`; *path is the file it names.
    QString failure(const QString& what, QString* path)
    {
        // A call that succeeds against expectation returns a marker in angle brackets. No expected
        // sentence starts with one, so the row fails and prints the marker.
        const QString dir = m_dir.path();
        // missing.txt is not created by any case, so the copy already fails on its source.
        if (what == u"read") {
            *path = dir + QStringLiteral("/missing.txt");
            QString error;
            if (CopyWholeFile(*path, dir + QStringLiteral("/copy.txt"), &error))
                return QStringLiteral("<copied>");
            return error;
        }
        // The file has a valid [Accounts] section with Cnt=0 and one stray section. The row's
        // sentence is compared in full, so a second problem joined on with "; " would fail it.
        if (what == u"accountFile") {
            const QString profile = dir + QStringLiteral("/profile/");
            *path = profile;
            QDir().mkpath(profile);
            QFile acc(AccountFilePath(profile));
            if (!acc.open(QIODevice::WriteOnly) || acc.write("[Accounts]\r\nCnt=0\r\n[Junk]\r\nx=1\r\n") < 0)
                return QStringLiteral("<not written>");
            // Closing flushes QFile's buffer; the check that follows opens the file by its path
            // and could otherwise find it empty.
            acc.close();
            return CheckAccountFile(profile).problems.join(QStringLiteral("; "));
        }
        // This case names no file, so *path stays empty and its sentence has no %1.
        if (what == u"accountField") {
            MailBox box;
            QString error;
            return SetAccountField(box, QStringLiteral("pop3port"), QStringLiteral("x"), &error) ? QStringLiteral("<set>")
                                                                                               : error;
        }
        if (what == u"messageHeaders") {
            *path = dir + QStringLiteral("/missing.msg");
            MailMessage message;
            QString error;
            return message.loadHeaders(*path, &error) ? QStringLiteral("<loaded>") : error;
        }
        // A plain file where a folder should be: no write under it, even as root.
        *path = dir + QStringLiteral("/plain/inside.txt");
        if (what == u"write") {
            QString error;
            return WriteLinesFile(*path, {QStringLiteral("x")}, &error) ? QStringLiteral("<written>") : error;
        }
        // The key's write gives the test no result; the failure is reported by updateFile(), which
        // has to create a file below a plain file.
        if (what == u"writeFile") {
            IniFile ini(*path);
            ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
            QString error;
            return ini.updateFile(&error) ? QStringLiteral("<written>") : error;
        }
        if (what == u"accountName") {
            MailBox box;
            box.name = QStringLiteral("a/b");
            QString error;
            return AccountFoldersUsable(box, &error) ? QStringLiteral("<usable>") : error;
        }
        if (what == u"smtpRefused") {
            // A port nothing listens on: the system refuses the connection.
            QTcpServer server;
            // With no port given, the system picks a free one, so the test does not depend on a
            // fixed number.
            if (!server.listen(QHostAddress::LocalHost))
                return QStringLiteral("<no port>");
            SmtpSettings settings;
            settings.host = QStringLiteral("127.0.0.1");
            // The port has to be read before close(), because a server that no longer listens
            // reports port 0.
            settings.port = server.serverPort();
            server.close();
            *path = settings.host + u':' + QString::number(settings.port);
            SmtpClient smtp;
            smtp.setSettings(settings);
            return smtp.connectToServer() ? QStringLiteral("<connected>") : smtp.lastError().text();
        }
        if (what == u"pop3Refused") {
            // A greeting that refuses: our sentence around the server's own words.
            QTcpServer server;
            if (!server.listen(QHostAddress::LocalHost))
                return QStringLiteral("<no port>");
            // The server lives in this thread, so the greeting is written while connectToServer()
            // is waiting and events are processed.
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
                server.nextPendingConnection()->write("-ERR not today\r\n");
            });
            // Here the server stays open during the connection, unlike in the SMTP case: the
            // refusal is to come from its greeting and not from the system.
            Pop3Settings settings;
            settings.host = QStringLiteral("127.0.0.1");
            settings.port = server.serverPort();
            *path = settings.host + u':' + QString::number(settings.port);
            Pop3Client pop3;
            pop3.setSettings(settings);
            return pop3.connectToServer() ? QStringLiteral("<connected>") : pop3.lastError().text();
        }
        if (what == u"pop3BadPort") {
            Pop3Settings settings;
            settings.host = QStringLiteral("127.0.0.1");
            // 70000 is above 65535, the highest TCP port. The row expects the bare sentence, with
            // no reason from the system after it.
            settings.port = 70000;
            *path = QStringLiteral("127.0.0.1:70000");
            Pop3Client pop3;
            pop3.setSettings(settings);
            return pop3.connectToServer() ? QStringLiteral("<connected>") : pop3.lastError().text();
        }
        return QStringLiteral("<unknown case %1>").arg(what);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The language files named in the rows are looked up from the program folder, so the
        // outcome depends on this variable.
        SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        // This empty file is the "plain" of the write cases: a path below it cannot be created,
        // because its parent is not a folder.
        QFile plain(m_dir.path() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    void cleanup()
    {
        // Runs after each row. Without the reset, the "built in" row would see the strings of the
        // English file read just before it and pass without testing the built-in ones.
        SetLangFile(QStringLiteral("english.lng"));
        ResetMessageStrings();
    }

    void errorFollowsTheLanguageFile_data()
    {
        QTest::addColumn<QString>("langFile");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected"); // %1 the path; the system's reason follows
        struct Row {
            const char* what;
            const char* english;
            const char* ukrainian;
        };
        // A sentence that ends in ": " is followed by the system's reason. The others are the
        // complete text, down to the last character.
        const Row rows[] = {
            {"read", "Cannot read \"%1\": ", "Не вдається прочитати \"%1\": "},
            {"messageHeaders", "Cannot read \"%1\": ", "Не вдається прочитати \"%1\": "},
            {"write", "Cannot write \"%1\": ", "Не вдається записати \"%1\": "},
            {"writeFile", "Cannot write the file \"%1\": ", "Не вдається записати файл \"%1\": "},
            {"accountName",
             "The account \"a/b\" is not used: The account name \"a/b\" holds a path separator (\"/\"). Rename it in "
             "its properties.",
             "Скринька \"a/b\" не використовується: Назва скриньки \"a/b\" містить роздільник шляху (\"/\"). "
             "Перейменуйте її у властивостях."},
            {"accountFile", "the section [Junk] is not an account", "розділ [Junk] не є скринькою"},
            {"accountField", "\"pop3port\" needs a whole number, not \"x\"",
             "\"pop3port\" потребує цілого числа, а не \"x\""},
            {"smtpRefused", "connect to %1: ", "під'єднання до %1: "},
            {"pop3Refused", "greeting on %1: the server refused it\nServer reply: -ERR not today",
             "привітання на %1: сервер відмовив\nВідповідь сервера: -ERR not today"},
            {"pop3BadPort", "connect to %1: the port number is not valid", "під'єднання до %1: номер порту недійсний"},
        };
        for (const Row& r : rows) {
            QTest::addRow("Ukrainian file, %s", r.what) << "ukrainian.lng" << r.what << QString::fromUtf8(r.ukrainian);
            QTest::addRow("English file, %s", r.what) << "english.lng" << r.what << QString::fromUtf8(r.english);
        }
        // Before any language file is read, as on the command line.
        QTest::addRow("built in, read") << "" << "read" << "Cannot read \"%1\": ";
    }
    void errorFollowsTheLanguageFile()
    {
        QFETCH(QString, langFile);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        // An empty name leaves the strings as they were built in; no file is chosen or read.
        if (!langFile.isEmpty()) {
            SetLangFile(langFile);
            ApplyLanguageStrings();
        }
        QString path;
        const QString error = failure(what, &path);
        // For "read", %1 becomes the full path of missing.txt. The check comes first because arg()
        // prints a warning when the text has no placeholder.
        const QString sentence = expected.contains(u"%1") ? expected.arg(path) : expected;
        QVERIFY2(error.startsWith(sentence), qPrintable(error));
        // The rest is the system's reason, left as it is.
        if (sentence.endsWith(u": ")) {
            // What follows the sentence must not be empty and must not begin another Ukrainian
            // sentence of ours. "Не " is how the Ukrainian "Cannot read" and "Cannot write" start.
            const QString reason = error.mid(sentence.size());
            QVERIFY2(!reason.isEmpty() && !reason.contains(u"Не "), qPrintable(error));
        } else {
            QCOMPARE(error, sentence);
        }
    }
};

// A core application without a display is enough: the cases use files and sockets, no windows.
QTEST_GUILESS_MAIN(TestErrorTexts)
#include "test_errortexts.moc"
