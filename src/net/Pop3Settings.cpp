/*
 * Copies an account's POP3 fields into client settings; with both TLS switches on, ssl ends false
 * and startTls true.
 */
#include "net/Pop3Settings.h"

#include "accounts/MailBox.h"

namespace mirelo {

Pop3Settings SetPop3Account(const MailBox& box, const QString& caFile)
{
    Pop3Settings s;
    s.host = box.pop3server;
    s.port = box.pop3port;
    s.user = box.pop3user;
    s.password = box.pop3pass;
    s.ssl = box.pop3ssl && !box.pop3starttls;
    s.startTls = box.pop3starttls;
    s.caFile = caFile;
    return s;
}

} // namespace mirelo
