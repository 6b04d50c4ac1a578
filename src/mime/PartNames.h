#pragma once
// File names for a message's parts: one for a part that gives none, and one of
// its own for each. For the mime files; MailMessage::SafeFileName is the rule
// every name keeps.
#include "mime/MailMessage.h"

#include <QList>
#include <QString>

namespace mirelo::mime {

QString unnamedPartName(const QString& type, const QString& contentId);
void makeNamesDistinct(QList<Attachment>& attachments);

} // namespace mirelo::mime
