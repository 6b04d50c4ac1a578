#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace mirelo {

// One account: a POP3 mailbox, an SMTP route, the sender's identity and two templates.
struct MailBox {
    QString name;          // also the name of the account's folder under "Mail"
    QString person;
    QString email;
    QString replyemail;
    QString organization;
    QString pop3server;
    QString pop3user;
    QString pop3pass;      // plain in memory, scrambled in the file
    int pop3port = 110;
    bool pop3ssl = false;      // TLS from the first byte ("pop3ssl" 1)
    bool pop3starttls = false; // plain, upgraded by STLS before the login ("pop3ssl" 2)
    bool pop3keeponsrv = true;
    QString smtpserver;
    QString smtpuser;
    QString smtppass;      // plain in memory, scrambled in the file
    int smtpport = 25;
    bool smtpssl = false;      // TLS from the first byte ("smtpssl" 1)
    bool smtpstarttls = false; // plain, upgraded by STARTTLS before anything else ("smtpssl" 2)
    bool smtpneedauth = false;
    QStringList templ;     // greeting template
    QStringList rtempl;    // reply template
    bool useqm = false;    // takes part in the Quick Mail check
};

// The ordered account list; an account is addressed by its index.
using MailBoxList = std::vector<MailBox>;

} // namespace mirelo
