#pragma once
// The content transfer decodings of RFC 2045, our own: the library's filter
// streams cost a receive run more than parsing the message did.
#include <QByteArray>
#include <QByteArrayView>

namespace mirelo::mime {

QByteArray decodeQuotedPrintable(const QByteArray& in);
// *isBase64 turns false when the content is not base64 at all.
QByteArray decodeBase64(QByteArrayView in, bool* isBase64 = nullptr);

} // namespace mirelo::mime
