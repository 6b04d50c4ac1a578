/*
 * Builds the settings a POP3 or SMTP client connects with from an account's fields. Both builders
 * go through one helper, so the two protocols resolve the TLS switches alike.
 */
#include "net/Pop3Settings.h"
#include "net/SmtpSettings.h"

#include "accounts/MailBox.h"

namespace mirelo {

namespace {

// An account keeps STARTTLS beside its TLS switch; the upgrade wins.
void SetServer(ServerSettings* s, const QString& host, int port, const QString& user, const QString& password,
               bool ssl, bool startTls, const QString& caFile)
{
    s->host = host;
    s->port = port;
    s->user = user;
    s->password = password;
    // At most one of the two flags ends up set: ssl and startTls both true give ssl false.
    s->ssl = ssl && !startTls;
    s->startTls = startTls;
    s->caFile = caFile;
}

} // namespace

Pop3Settings SetPop3Account(const MailBox& box, const QString& caFile)
{
    Pop3Settings s;
    SetServer(&s, box.pop3server, box.pop3port, box.pop3user, box.pop3pass, box.pop3ssl, box.pop3starttls, caFile);
    return s;
}

SmtpSettings SetSmtpAccount(const MailBox& box, const QString& caFile)
{
    SmtpSettings s;
    SetServer(&s, box.smtpserver, box.smtpport, box.smtpuser, box.smtppass, box.smtpssl, box.smtpstarttls, caFile);
    // Set after the shared copy; SmtpClient::send() logs in only when this is true.
    s.needAuth = box.smtpneedauth;
    return s;
}

} // namespace mirelo
