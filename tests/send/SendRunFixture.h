#pragma once
// The send-run tests' fixture: the aiosmtpd servers started once, a fresh
// profile for each case, and what the cases read back from the folders.
#include "SendTestUtil.h"

#include "lang/Lang.h"
#include "net/SmtpSettings.h"
#include "send/SendRun.h"
#include "store/MessageStore.h"
#include "util/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace sendtest {

inline QStringList jsonStrings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray())
        out << e.toString();
    return out;
}

// The DATA lines of a stored message as the client must send them.
inline QStringList dataLines(const QString& folderDir, const QString& name)
{
    mirelo::MailMessage m;
    mirelo::AssembleStoredMessage(m, folderDir, name, mirelo::AssemblyPurpose::SendFromLater);
    mirelo::RemoveStoredOnlyFields(m);
    QByteArray bytes = m.toBytes();
    bytes.replace("\r\n", "\n");
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    QStringList lines;
    for (const QByteArray& l : bytes.split('\n'))
        lines << QStringLiteral("C: ") + QString::fromUtf8(l.startsWith('.') ? '.' + l : l);
    return lines;
}

// The refusal note in a stored message's header, as the list reads it; empty: none.
inline QString refusalNote(const QString& folderDir, const QString& name)
{
    mirelo::MailMessage m;
    if (!m.loadHeaders(folderDir + name + QStringLiteral(".msg")))
        return QStringLiteral("<unreadable>");
    return m.field(QLatin1String(mirelo::kRefusedField));
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Dates a queued message's header file as written seconds ago.
inline void writtenAgo(const QString& folderDir, const QString& name, int seconds)
{
    QFile f(folderDir + name + QStringLiteral(".msg"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// File name -> contents of every file in a folder.
inline QMap<QString, QByteArray> folderContents(const QString& folderDir)
{
    QMap<QString, QByteArray> out;
    for (const QString& f : QDir(folderDir).entryList(QDir::Files))
        out[f] = nettest::readAll(folderDir + f);
    return out;
}

// The files of one message with their name part taken off, and their contents.
inline QMap<QString, QByteArray> messageContents(const QString& folderDir, const QString& name)
{
    QMap<QString, QByteArray> out;
    for (const QString& f : mirelo::MessageFiles(folderDir, name))
        out[f.mid(name.size())] = nettest::readAll(folderDir + f);
    return out;
}

// The test classes derive from this: initTestCase() calls startServers(),
// cleanupTestCase() stopServers(), init() freshProfile().
class SendRunFixture : public QObject
{
protected:
    SendServers m_smtp;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_profile;

    QString folder(const QString& account, const QString& name) const { return mirelo::FolderDir(m_profile, account, name); }
    QStringList names(const QString& account, const QString& name) const { return mirelo::MessageNames(folder(account, name)); }
    mirelo::SmtpSettings settings(const mirelo::MailBox& box) const { return mirelo::SetSmtpAccount(box, m_smtp.pki.caFile); }
    // CAFile in config, as the windows and the command line read it.
    void writeCaFile() const { testutil::writeCaConfig(m_profile, m_smtp.pki.caFile); }

    void startServers()
    {
        mirelo::SetProgramDir(qEnvironmentVariable("MIRELO_BIN_DIR"));
        mirelo::ApplyLanguageStrings(); // the English texts
        QVERIFY(m_smtp.start());
    }
    void stopServers() { m_smtp.servers.stop(); }

    void freshProfile()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + '/';
        m_smtp.servers.clear();
    }
};

} // namespace sendtest
