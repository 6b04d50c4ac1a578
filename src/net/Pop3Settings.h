#pragma once
#include "net/ServerSettings.h"

namespace mirelo {

struct MailBox;

// What a Pop3Client needs to reach one mailbox; the upgrade is STLS (RFC 2595).
struct Pop3Settings : ServerSettings {
    Pop3Settings() { port = 110; }
};

// The receive connection's settings from an account: pop3server, pop3port,
// pop3user, pop3pass, pop3ssl (with STARTTLS).
Pop3Settings SetPop3Account(const MailBox& box, const QString& caFile);

} // namespace mirelo
