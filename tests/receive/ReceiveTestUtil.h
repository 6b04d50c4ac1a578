#pragma once
// Helpers for the receive tests. The servers come from the network tests; the
// Dovecot runs with DovecotServer::Users::Any, so each test case adds a fresh
// mailbox while it runs.
#include "net/NetTestUtil.h"

#include "accounts/AccountStore.h"
#include "accounts/MailBox.h"
#include "net/Pop3Client.h"
#include "receive/ReceiveRun.h"
#include "store/MessageStore.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSet>

#include <functional>
#include <unistd.h>

namespace receivetest {

using namespace nettest;

inline const QString kPassword = QStringLiteral("Rx-pass-9");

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
        if (!owned.contains(f))
            stray << f;
    return stray;
}

} // namespace receivetest
