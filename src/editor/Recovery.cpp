/*
 * Keeps unsaved messages on disk as one JSON file per editor, in a folder of the profile, and
 * reads them back. A caller gets a path from NewRecoveryFile, writes to it with WriteRecovery and
 * deletes it with RemoveRecovery when the copy is no longer wanted. ReadRecoveries collects what
 * is left and does not delete anything itself. The writer and the reader share their key names
 * only by spelling, so a key must be changed in both.
 */
#include "editor/Recovery.h"

#include "util/WholeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace mirelo {

namespace {
const QString kSuffix = QStringLiteral(".recover");
}

QString RecoveryDir(const QString& profileDir)
{
    // Joined without a separator, so profileDir must end in "/": "p/" gives "p/Recovery/".
    return profileDir + QStringLiteral("Recovery/");
}

QString NewRecoveryFile(const QString& profileDir)
{
    // The counter separates names made within the same millisecond, the process id those of two
    // running programs. Only a name is made here; no file is created.
    static std::atomic<int> counter{0};
    return RecoveryDir(profileDir)
        + QStringLiteral("editor-%1-%2-%3")
              .arg(QDateTime::currentMSecsSinceEpoch())
              .arg(QCoreApplication::applicationPid())
              .arg(++counter)
        + kSuffix;
}

bool WriteRecovery(const QString& file, const QString& account, const ComposeFields& f, QString* error)
{
    QJsonArray rows;
    for (const ComposeRow& r : f.attachments)
        rows.append(QJsonObject{{QStringLiteral("caption"), r.caption}, {QStringLiteral("path"), r.path}});
    const QJsonObject o{
        {QStringLiteral("account"), account},     {QStringLiteral("subject"), f.subject},
        {QStringLiteral("to"), f.to},             {QStringLiteral("cc"), f.cc},
        {QStringLiteral("bcc"), f.bcc},           {QStringLiteral("from"), f.from},
        {QStringLiteral("reply"), f.reply},       {QStringLiteral("org"), f.org},
        {QStringLiteral("format"), f.format},     {QStringLiteral("priority"), f.priority},
        {QStringLiteral("attachments"), rows},    {QStringLiteral("plainText"), f.plainText},
        {QStringLiteral("pageSource"), f.pageSource}, {QStringLiteral("inReplyTo"), f.inReplyTo},
        {QStringLiteral("references"), f.references}};
    // The folder may not exist yet. The result is not tested, because without the folder the write
    // below fails and reports it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return WriteWholeFile(file, QJsonDocument(o).toJson(QJsonDocument::Compact), error);
}

QList<RecoveredMessage> ReadRecoveries(const QString& profileDir, QStringList* unreadable)
{
    QList<RecoveredMessage> out;
    const QDir dir(RecoveryDir(profileDir));
    // Sorting by time puts the newest first; reversed, the oldest message comes first. The suffix
    // filter passes over other files in the folder.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        QFile f(info.filePath());
        QJsonParseError parseError;
        // A file that cannot be opened gives an empty document, so it meets the same test below as
        // damaged JSON.
        const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &parseError)
                                                               : QJsonDocument();
        if (!doc.isObject()) {
            if (unreadable)
                *unreadable << info.filePath();
            continue;
        }
        const QJsonObject o = doc.object();
        // A missing key reads as an empty string, so a file lacking some fields still loads.
        RecoveredMessage m;
        m.file = info.filePath();
        m.account = o.value(QStringLiteral("account")).toString();
        ComposeFields& c = m.fields;
        c.subject = o.value(QStringLiteral("subject")).toString();
        c.to = o.value(QStringLiteral("to")).toString();
        c.cc = o.value(QStringLiteral("cc")).toString();
        c.bcc = o.value(QStringLiteral("bcc")).toString();
        c.from = o.value(QStringLiteral("from")).toString();
        c.reply = o.value(QStringLiteral("reply")).toString();
        c.org = o.value(QStringLiteral("org")).toString();
        // Held within the three EditorFormat values: a missing format becomes 1 (HTML), and 7
        // becomes 2.
        c.format = qBound(0, o.value(QStringLiteral("format")).toInt(1), 2);
        // A missing priority becomes 3, and others are held within 1 to 5.
        c.priority = qBound(1, o.value(QStringLiteral("priority")).toInt(3), 5);
        // The braces fill a row by position, caption before path. Without the key the array is
        // empty and no rows are added.
        for (const QJsonValue& v : o.value(QStringLiteral("attachments")).toArray())
            c.attachments.append({v.toObject().value(QStringLiteral("caption")).toString(),
                                  v.toObject().value(QStringLiteral("path")).toString()});
        c.plainText = o.value(QStringLiteral("plainText")).toString();
        c.pageSource = o.value(QStringLiteral("pageSource")).toString();
        c.inReplyTo = o.value(QStringLiteral("inReplyTo")).toString();
        c.references = o.value(QStringLiteral("references")).toString();
        out << m;
    }
    return out;
}

void RemoveRecovery(const QString& file)
{
    // An empty name stands for no recovery file. A file already gone is no error, as the result of
    // remove is ignored.
    if (!file.isEmpty())
        QFile::remove(file);
}

} // namespace mirelo
