#pragma once
#include <QString>

namespace mirelo {

// What a client needs to reach one server; Pop3Settings and SmtpSettings add
// their protocol's default port and options.
struct ServerSettings {
    QString host;
    int port = 0;
    QString user;
    QString password; // plain, in memory only
    bool ssl = false; // TLS from the first byte
    // Plain, then the protocol's upgrade (POP3 STLS, SMTP STARTTLS) before any
    // credential; a server that does not take it is a failure, never a session
    // in plain. Wins over ssl.
    bool startTls = false;
    QString caFile; // extra trusted CAs (PEM), config [Options] "CAFile"
};

} // namespace mirelo
