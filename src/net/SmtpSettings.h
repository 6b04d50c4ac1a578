#pragma once
#include "net/ServerSettings.h"

namespace mirelo {

struct MailBox;

// What an SmtpClient needs to reach one server; the upgrade is STARTTLS
// (RFC 3207), right after the first EHLO.
struct SmtpSettings : ServerSettings {
    SmtpSettings() { port = 25; }
    bool needAuth = false; // log in: AUTH LOGIN, or AUTH PLAIN when only that is offered
};

// The send connection's settings from an account: smtpserver, smtpport,
// smtpuser, smtppass, smtpssl (with STARTTLS), and authentication when smtpneedauth is on.
SmtpSettings SetSmtpAccount(const MailBox& box, const QString& caFile);

} // namespace mirelo
