#pragma once
#include <QString>

namespace mirelo {

struct MailBox;

// What a Pop3Client needs to reach one mailbox.
struct Pop3Settings {
    QString host;
    int port = 110;
    QString user;
    QString password; // plain, in memory only
    bool ssl = false; // TLS from the first byte
    // Plain, then STLS (RFC 2595) before the login; a server that does not take
    // it is a failure, never a login in plain. Wins over ssl.
    bool startTls = false;
    QString caFile;   // extra trusted CAs (PEM), config [Options] "CAFile"
};

// The receive connection's settings from an account: pop3server, pop3port,
// pop3user, pop3pass, pop3ssl (with STARTTLS).
Pop3Settings SetPop3Account(const MailBox& box, const QString& caFile);

} // namespace mirelo
