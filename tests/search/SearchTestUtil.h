#pragma once
// A profile of accounts for the search tests, messages stored into it as the
// program stores them, and what a query finds, as "Account/Folder/name" lines.
#include "TestUtil.h"
#include "accounts/AccountStore.h"
#include "mime/MailMessage.h"
#include "search/SearchIndex.h"
#include "store/MessageStore.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace searchtest {

struct Profile {
    std::unique_ptr<QTemporaryDir> tmp = std::make_unique<QTemporaryDir>();
    QString dir = tmp->path() + '/';
    mirelo::MailBoxList mails;

    explicit Profile(const QStringList& accounts = {QStringLiteral("Acc")})
    {
        for (const QString& a : accounts)
            addAccount(a);
    }
    void addAccount(const QString& name)
    {
        mirelo::MailBox box;
        box.name = name;
        mails.push_back(box);
        QVERIFY(mirelo::CreateAccountFolders(dir, name));
        QVERIFY(mirelo::SaveAccounts(mails, dir));
    }
    QString folder(const QString& folderName, const QString& account = QStringLiteral("Acc")) const
    {
        return mirelo::FolderDir(dir, account, folderName);
    }
};

// A whole message; extra header lines (ending in "\n") go before the body.
inline QByteArray message(const QString& id, const QString& subject, const QString& body,
                          const QByteArray& extra = {})
{
    return "From: Sender Name <sender@example.com>\nTo: Reader <reader@example.org>\nSubject: " + subject.toUtf8()
           + "\nDate: Mon, 15 Jan 2024 10:00:00 +0000\nMessage-ID: <" + id.toUtf8() + ">\n" + extra
           + "Content-Type: text/plain; charset=utf-8\n\n" + body.toUtf8() + "\n";
}

// Stores it as the program does; the message name.
inline QString store(const QString& folderDir, const QByteArray& bytes, qint64 size = -1)
{
    mirelo::MailMessage m;
    m.parseWhole(bytes);
    QString name, error;
    if (!mirelo::StoreMessage(m, folderDir, size < 0 ? bytes.size() : size, &name, &error))
        qWarning("store failed: %s", qPrintable(error));
    return name;
}

inline QStringList found(const QString& profile, const QString& query)
{
    const mirelo::search::SearchResult r = mirelo::search::SearchMessages(profile, query);
    if (!r.error.isEmpty())
        return {QStringLiteral("error: ") + r.error};
    QStringList out;
    for (const mirelo::search::SearchHit& h : r.hits)
        out << h.account + u'/' + h.folder + u'/' + h.name();
    out.sort();
    return out;
}

} // namespace searchtest
