#pragma once
#include "FuzzUtil.h"
#include "mime/MailMessage.h"

namespace fuzz {

// A name that reaches a path: one file name, never "." or "..", no control character.
inline void checkSafeName(const QString& name)
{
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
    for (const QChar c : name)
        FUZZ_CHECK(c != u'/' && c != u'\\' && c.unicode() >= 0x20 && c.unicode() != 0x7f);
}

// Every field as the folder list, the preview and the editor ask for it.
inline void touchFields(const mirelo::MailMessage& m)
{
    (void)m.from().display();
    (void)m.sender().display();
    for (const mirelo::MailAddress& a : m.to() + m.cc() + m.bcc() + m.replyTo())
        (void)a.display();
    (void)m.subject();
    (void)m.date();
    (void)m.organization();
    (void)m.messageId();
    (void)m.references();
    FUZZ_CHECK(m.priority() >= 0 && m.priority() <= 4);
    (void)m.contentType();
    (void)m.charset();
    (void)m.field(QStringLiteral("Size"));
    (void)m.field(QStringLiteral("Attach"));
    (void)m.hasField(QStringLiteral("Unread"));
}

} // namespace fuzz
