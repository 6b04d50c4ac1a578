#pragma once
// A profile of its own for each store test case: account "Acc" with the
// folders the store works in, and what the cases read back from its files.
#include "TestUtil.h"
#include "mime/MailMessage.h"
#include "store/MessageStore.h"

#include <QDir>
#include <QMap>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace storetest {

inline QString textOf(const QString& path)
{
    return QString::fromUtf8(testutil::readFile(path));
}

using Attachments = QMap<QString, QByteArray>;

inline Attachments attachmentsOf(const mirelo::MailMessage& m)
{
    Attachments out;
    for (const mirelo::Attachment& a : m.attachments())
        if (QByteArray bytes; !out.contains(a.fileName) && mirelo::AttachmentBytes(a, &bytes))
            out.insert(a.fileName, bytes);
    return out;
}

inline QString bodyOfType(const mirelo::MailMessage& m, const QString& type)
{
    QString last;
    for (const mirelo::TextPart& t : m.textParts())
        if (t.mimeType == type)
            last = t.text;
    if (m.textParts().isEmpty() && m.contentType() == type)
        last = m.body();
    return last;
}

inline QString normalized(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

// The test classes derive from this; their init() calls makeProfile().
class StoreFixture : public QObject
{
protected:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_profile;

    QString folder(const QString& name) const { return mirelo::FolderDir(m_profile, "Acc", name); }

    void makeProfile()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_profile = m_tmp->path() + '/';
        for (const char* f : {"Inbox", "Outbox", "Later", "Deleted"})
            QDir().mkpath(folder(f));
    }
};

} // namespace storetest
