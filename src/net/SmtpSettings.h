#pragma once
#include <QString>

namespace mirelo {

struct MailBox;

// What an SmtpClient needs to reach one server.
struct SmtpSettings {
    QString host;
    int port = 25;
    QString user;
    QString password;      // plain, in memory only
    bool ssl = false;      // TLS from the first byte
    // Plain, then STARTTLS (RFC 3207) right after the first EHLO; a server that
    // does not take it is a failure, never a session in plain. Wins over ssl.
    bool startTls = false;
    QString caFile;        // extra trusted CAs (PEM), config [Options] "CAFile"
    bool needAuth = false; // log in: AUTH LOGIN, or AUTH PLAIN when only that is offered
};

// The send connection's settings from an account: smtpserver, smtpport,
// smtpuser, smtppass, smtpssl (with STARTTLS), and authentication when smtpneedauth is on.
SmtpSettings SetSmtpAccount(const MailBox& box, const QString& caFile);

} // namespace mirelo
