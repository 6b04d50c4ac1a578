#pragma once
#include <QString>
#include <QStringList>

namespace mirelo {

// A "mailto:" address (RFC 6068) taken apart for a new message: the addresses
// of the path and of every "to" field, "cc", "bcc", "subject" and "body".
// Other fields are not used: a link must not set headers the user does not see.
struct MailtoRequest {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body; // line breaks as "\n"
};

// True when `text` begins with "mailto:" (any letter case).
bool IsMailtoUrl(const QString& text);

// Parses a "mailto:" address; false (with the reason) when it is not one or is
// longer than a link can reasonably be. Percent escapes are UTF-8 bytes; a
// subject may also hold RFC 2047 encoded words. Header values lose their line
// breaks and control characters.
bool ParseMailtoUrl(const QString& url, MailtoRequest* request, QString* error = nullptr);

} // namespace mirelo
