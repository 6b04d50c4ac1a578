/*
 * Carries a session from the settings check through connecting and the optional TLS upgrade to
 * QUIT, over one MailConnection. prepareConnection must come first: it sets the m_server that
 * later error texts name. The upgrade and QUIT go out through the virtual capabilities and
 * simpleCommand, so the protocol's subclass does the talking. Failures end in fail, whose constant
 * false callers return directly.
 */
#include "net/CommandClient.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "net/ServerSettings.h"

namespace mirelo {

CommandClient::CommandClient(QObject* parent)
    : QObject(parent)
{
}

CommandClient::~CommandClient() = default;

bool CommandClient::prepareConnection(const ServerSettings& settings, const QList<QByteArray>& secrets)
{
    m_error = {};
    m_server = settings.host + u':' + QString::number(settings.port);
    const QString where = FormatMsg(sNetConnectTo, {m_server});
    if (m_conn.isWaiting())
        return fail(where, sNetBusy);
    if (settings.host.isEmpty())
        return fail(where, sNetNoServerName);
    // Checked before openConnection narrows the port to 16 bits, where 65536 would become 0.
    if (settings.port < 1 || settings.port > 65535)
        return fail(where, sNetBadPort);
    // Set only after the checks, so a call refused as busy leaves the running session's secrets in
    // place.
    m_conn.setSecrets(secrets);
    return true;
}

bool CommandClient::openConnection(const ServerSettings& settings)
{
    QString why;
    const bool implicitTls = settings.ssl && !settings.startTls;
    if (!m_conn.open(settings.host, quint16(settings.port), implicitTls, settings.caFile, &why))
        return fail(FormatMsg(sNetConnectTo, {m_server}), why);
    m_conn.beginStep();
    return true;
}

bool CommandClient::upgrade(const ServerSettings& settings, const QByteArray& command, const QString& unanswered,
                            const QString& notOffered)
{
    const QString step = QString::fromLatin1(command);
    const auto refuse = [this, &step](const QString& reason, const QString& reply) {
        fail(at(step), FormatMsg(sNetNothingPlain, {reason}), reply.toUtf8());
        m_conn.close();
        return false;
    };
    QList<QByteArray> keywords;
    if (!capabilities(&keywords)) {
        // A closed connection keeps the error already recorded; one still open means a refusal,
        // which gets the plain-text explanation and the close.
        if (!m_conn.isOpen())
            return false;
        return refuse(unanswered, m_error.serverReply);
    }
    if (!keywords.contains(command))
        return refuse(notOffered, {});
    if (!simpleCommand(step, command)) {
        if (!m_conn.isOpen())
            return false;
        return refuse(sTlsUpgradeRefused, m_error.serverReply);
    }
    QString why;
    if (!m_conn.startTls(settings.caFile, &why))
        return fail(at(sNetStepTlsUpgrade), why);
    return true;
}

bool CommandClient::disconnectFromServer()
{
    m_error = {};
    if (!m_conn.isOpen())
        return true;
    // QUIT would need a step of its own; closing makes the waiting one fail instead.
    if (m_conn.isWaiting()) {
        // Another step owns the connection; ending it is all that is left to do.
        m_conn.close();
        return true;
    }
    const bool ok = simpleCommand(QStringLiteral("QUIT"), "QUIT");
    m_conn.close();
    sessionEnded();
    return ok;
}

bool CommandClient::begin(const QString& what)
{
    m_error = {};
    // An empty string means the step has begun.
    const QString why = m_conn.tryBeginStep();
    return why.isEmpty() || fail(what, why);
}

bool CommandClient::fail(const QString& what, const QString& reason, const QByteArray& reply)
{
    // Secrets are scrubbed from reason and reply, but what is stored as given.
    m_error = m_conn.makeError(what, reason, reply);
    return false;
}

QString CommandClient::at(const QString& step) const
{
    return FormatMsg(sNetStepOn, {step, m_server});
}

} // namespace mirelo
