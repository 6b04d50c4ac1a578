#include "net/ProtocolLog.h"

#include <QFile>

namespace mirelo {

void ProtocolLog::restart()
{
    m_path = qEnvironmentVariable("MIRELO_PROTOCOL_LOG");
}

QByteArray ProtocolLog::scrub(QByteArray text, const QList<QByteArray>& secrets)
{
    for (const QByteArray& s : secrets) {
        if (!s.isEmpty())
            text.replace(s, QByteArrayLiteral("***"));
    }
    return text;
}

void ProtocolLog::write(const char* prefix, const QByteArray& line) const
{
    if (m_path.isEmpty())
        return;
    // Opened per line: the log is a debugging aid, and a file that is always
    // complete matters more than speed.
    QFile f(m_path);
    // Its lines hold the mail's headers and the server's words: the user's alone.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    QByteArray text = scrub(line, m_secrets);
    text.replace('\r', "\\r");
    text.replace('\n', "\\n");
    f.write(prefix + text + '\n');
}

} // namespace mirelo
