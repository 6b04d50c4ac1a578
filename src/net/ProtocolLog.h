#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace mirelo {

// The exchange with a server as "C: ..." / "S: ..." lines, appended to the file
// named by MIRELO_PROTOCOL_LOG, so that a captured session can become a scripted
// test. Callers pass masked forms of secret lines; every line is also scrubbed
// of the known secrets before it is written.
class ProtocolLog
{
public:
    // Reads the environment again, so a log can be switched on between connections.
    void restart();
    bool isOn() const { return !m_path.isEmpty(); }

    void setSecrets(const QList<QByteArray>& secrets) { m_secrets = secrets; }
    void client(const QByteArray& line) const { write("C: ", line); }
    void server(const QByteArray& line) const { write("S: ", line); }

    // Every secret in text replaced by "***".
    static QByteArray scrub(QByteArray text, const QList<QByteArray>& secrets);

private:
    void write(const char* prefix, const QByteArray& line) const;

    QString m_path;
    QList<QByteArray> m_secrets;
};

} // namespace mirelo
