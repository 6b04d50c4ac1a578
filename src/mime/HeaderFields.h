#pragma once
// The values of structured header fields, read and written: addresses, dates,
// a Content-Type's form, a part's parameters. For the mime files.
#include "mime/GMimeSupport.h"
#include "mime/MailMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace mirelo::mime {

bool contentTypeReadable(QByteArrayView v);
QByteArray formatAddresses(const MailAddressList& list);
// Raw 8-bit text in value is read by the declared charset.
MailAddressList parseAddresses(const QByteArray& value, QByteArrayView declared);
QByteArray formatDate(const QDateTime& d);
QDateTime decodeDate(const QByteArray& value); // invalid when missing or unreadable
QString partParameter(GMimeObject* obj, const char* header, const char* name, QByteArrayView declared);

} // namespace mirelo::mime
