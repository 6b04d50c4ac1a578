#pragma once
// Message text in its charsets, for the mime files: converters to UTF-8 held per
// charset, and how bytes that name no charset are read.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirelo::mime {

// Whether iconv knows the charset; a known one's converter is held open from then on.
bool holdConverter(QByteArrayView charset);
void holdEncodedWordCharsets(const QByteArray& text);

bool isAscii(QByteArrayView b);
bool isUtf8Charset(QByteArrayView charset);
bool isLatin1Charset(QByteArrayView charset);
bool charsetText(QByteArrayView charset, QByteArrayView bytes, QString* out);
QString undeclaredText(QByteArrayView bytes, QByteArrayView declared);

} // namespace mirelo::mime
