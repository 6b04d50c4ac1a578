#pragma once
// Helpers for the receive tests. The servers come from the network tests; the
// Dovecot runs with DovecotServer::Users::Any, so each test case adds a fresh
// mailbox while it runs.
#include "net/NetTestUtil.h"

#include "accounts/AccountStore.h"
#include "accounts/MailBox.h"
#include "net/Pop3Client.h"
#include "receive/ReceiveRun.h"
#include "store/FolderListing.h"
#include "store/FolderSummary.h"
#include "store/MessageStore.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <unistd.h>

namespace receivetest {

using namespace nettest;

inline const QString kPassword = QStringLiteral("Rx-pass-9");

// The Dovecot under its own test authority, started once for a test case. A
// failure to start is kept in error and fails only the tests that need it
// (need()); start() is false when not even its folder could be made.
struct ReceiveServers {
    QTemporaryDir dir;
    TestPki pki;
    DovecotServer dovecot;
    QString error;

    bool start()
    {
        if (!dir.isValid())
            return false;
        QString e;
        if (!pki.create(dir.path(), &e))
            error = e;
        else if (!dovecot.start(dir.path(), pki, kPassword, DovecotServer::Users::Any, &e))
            error = QStringLiteral("Dovecot did not start: ") + e;
        return true;
    }
    void need() const
    {
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }
    // How many messages the server holds for this account; -1 when it cannot say.
    int serverCount(const mirelo::MailBox& box) const
    {
        mirelo::Pop3Client c;
        c.setSettings(mirelo::SetPop3Account(box, pki.caFile));
        int count = -1;
        if (!c.connectToServer() || !c.stat(&count))
            count = -1;
        c.disconnectFromServer();
        return count;
    }
};

// A message with a Date (invalid: none), a subject that names it, and a Message-ID.
inline QByteArray testMessage(const QString& subject, const QDateTime& date)
{
    QByteArray m = "From: Ann <ann@example.org>\nTo: Bob <bob@example.org>\nSubject: " + subject.toUtf8() + "\n";
    if (date.isValid())
        m += "Date: " + QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toUtf8()
            + " +0000\n";
    m += "Message-ID: <" + subject.toUtf8().replace(' ', '-') + "@example.org>\n\nBody of " + subject.toUtf8() + ".\n";
    return m;
}

// What a run told its observer, and a stop the test can press.
class RecordingObserver : public mirelo::ReceiveObserver
{
public:
    QStringList statuses;
    QStringList errors;
    int serverCount = -1;
    int shownNew = -1;
    int done = 0;
    bool wasFinished = false;
    bool stopped = false;

    std::function<void(const QString&)> onStatus; // called with each status, as it is shown

    void runStarted(const mirelo::MailBox&) override {}
    void status(const QString& text) override
    {
        statuses << text;
        if (onStatus)
            onStatus(text);
    }
    void serverCounts(int count, qint64) override { serverCount = count; }
    void newCount(int count) override { shownNew = count; }
    void processed(int n) override { done = n; }
    void currentMessage(const QString&, const QString&, qint64) override {}
    void bytesRead(qint64) override {}
    void stored(const QString&, const QString&) override {}
    void errorBox(const QString& text) override { errors << text; }
    void pause(int) override {}
    void finished() override { wasFinished = true; }
    bool stopRequested() const override { return stopped; }
};

// Subjects of the stored messages of a folder, sorted.
inline QStringList storedSubjects(const QString& folderDir)
{
    QStringList s;
    for (const mirelo::MessageRow& r : mirelo::ListFolder(folderDir))
        s << r.texts[0];
    s.sort();
    return s;
}

// Files of a folder that belong to no stored message (half-written ones).
inline QStringList strayFiles(const QString& folderDir)
{
    // The store's own word on each message's files, asked once per message.
    QSet<QString> owned;
    for (const QString& n : mirelo::MessageNames(folderDir))
        for (const QString& f : mirelo::MessageFiles(folderDir, n))
            owned.insert(f);
    QStringList stray;
    for (const QString& f : QDir(folderDir).entryList(QDir::Files | QDir::Hidden))
        if (!owned.contains(f) && f != QLatin1String(mirelo::kFolderSummaryFile)) // the listing's cache
            stray << f;
    return stray;
}

} // namespace receivetest
