#pragma once
// Header text: RFC 2047 encoded words read (adjacent ones joined, an unknown
// charset's left as written) and written. For the mime files; others read
// header text through MailMessage::DecodeHeaderText.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirelo::mime {

QString decodeHeaderText(QByteArrayView s, QByteArrayView declared);
QByteArray encodeText(const QString& text);

} // namespace mirelo::mime
