/*
 * Copies an account's SMTP fields into the settings of a send connection.
 */
#include "net/SmtpSettings.h"

#include "accounts/MailBox.h"

namespace mirelo {

SmtpSettings SetSmtpAccount(const MailBox& box, const QString& caFile)
{
    SmtpSettings s;
    s.host = box.smtpserver;
    s.port = box.smtpport;
    s.user = box.smtpuser;
    s.password = box.smtppass;
    // STARTTLS wins: with both flags on, ssl stays false and only startTls is set.
    s.ssl = box.smtpssl && !box.smtpstarttls;
    s.startTls = box.smtpstarttls;
    s.caFile = caFile;
    s.needAuth = box.smtpneedauth;
    return s;
}

} // namespace mirelo
