#pragma once
// Helpers the message tests share.
#include "mime/MailMessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mimetest {

// Lines ended by LF, no line end at the end.
inline QString normalized(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

// What a parsed message holds, one line per body, text part and attachment.
inline QStringList summary(const mirelo::MailMessage& m)
{
    QStringList out;
    if (!m.body().isEmpty())
        out << "body: " + normalized(m.body());
    for (const mirelo::TextPart& t : m.textParts())
        out << t.mimeType + ": " + normalized(t.text);
    for (const mirelo::Attachment& a : m.attachments())
    {
        QByteArray bytes;
        mirelo::AttachmentBytes(a, &bytes);
        out << "file " + a.fileName + ": " + QString::fromLatin1(bytes);
    }
    return out;
}

// The header of a test message, and of one in parts whose first part is "Text.".
inline const QByteArray kMessageHead = "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n";
inline const QByteArray kMixedHead =
    kMessageHead + "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nText.\n";

inline QByteArray crlf(QByteArray s)
{
    return s.replace("\n", "\r\n");
}

// Run before anything else in a test process: one message names seventy charsets
// nobody knows, and a converter table that kept them would be full for good.
inline void readMessageOfUnknownCharsets()
{
    QByteArray subject = "Subject:";
    for (int i = 0; i < 70; ++i)
        subject += " =?x-junk-" + QByteArray::number(i) + "?q?a?=";
    mirelo::MailMessage junk;
    junk.parseWhole("From: x@example.org\r\n" + subject + "\r\n\r\nbody\r\n");
}

} // namespace mimetest
