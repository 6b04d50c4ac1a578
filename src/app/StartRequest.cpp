/*
 * Collects the requests from a command line and packs them into a text message, which the decoding
 * side reads back from a growing buffer.
 */
#include "app/StartRequest.h"

#include "app/MailtoUrl.h"
#include "util/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace mirelo {

namespace {
constexpr qsizetype kMaxStartMessage = 4 << 20;
}

QStringList StartRequests(const QStringList& arguments)
{
    QStringList out;
    const QStringList args = StripProfileArgument(arguments);
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.isEmpty() || a.startsWith(u'-'))
            continue;
        if (IsMailtoUrl(a)) {
            out.append(a);
        } else if (a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            // A file manager may hand over a file URL.
            out.append(QUrl(a).toLocalFile());
        } else {
            out.append(QFileInfo(a).absoluteFilePath());
        }
    }
    return out;
}

QByteArray EncodeStartMessage(const QStringList& requests)
{
    QByteArray m = "raise\n";
    // Base64 contains no line breaks, so even a file name with a newline stays on one line. The
    // request "a" becomes "open YQ==".
    for (const QString& r : requests)
        m += "open " + r.toUtf8().toBase64() + '\n';
    // The empty line marks the end; without requests the message is "raise\n\n".
    m += '\n';
    return m;
}

bool DecodeStartMessage(const QByteArray& buffer, QStringList* requests, bool* tooLong)
{
    *tooLong = buffer.size() > kMaxStartMessage;
    const qsizetype end = buffer.indexOf("\n\n");
    if (end < 0)
        return false;
    // Reached only with a whole message, so the caller's list is untouched while more is to come.
    requests->clear();
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    if (lines.value(0) != "raise")
        return true;
    // Lines with another keyword are skipped; mid(5) cuts off "open ".
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i].startsWith("open "))
            requests->append(QString::fromUtf8(QByteArray::fromBase64(lines[i].mid(5))));
    return true;
}

} // namespace mirelo
