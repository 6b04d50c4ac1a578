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
    QString caFile;        // extra trusted CAs (PEM), config [Options] "CAFile"
    bool needAuth = false; // log in: AUTH LOGIN, or AUTH PLAIN when only that is offered
};

// The send connection's settings from an account: smtpserver, smtpport,
// smtpuser, smtppass, smtpssl, and authentication when smtpneedauth is on.
SmtpSettings SetSmtpAccount(const MailBox& box, const QString& caFile);

} // namespace mirelo
