#pragma once
// A message's header block as lines: where it ends, read from a file in pieces,
// and its fields found by name. For the mime files.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class QFile;

namespace mirelo::mime {

bool isFieldLine(QByteArrayView line);
bool onlyBlanks(QByteArrayView s); // blanks and line ends only
QList<QByteArray> splitHeaderBlock(const QByteArray& bytes, qsizetype* bodyStart = nullptr, bool* clean = nullptr);
bool readHeaderFileLines(QFile& f, bool (*keep)(QByteArrayView line), QList<QByteArray>* lines);
bool listingLine(QByteArrayView line); // the keep of a folder listing

bool isContinuation(const QByteArray& line);
QByteArrayView fieldNameOf(QByteArrayView line);
bool sameName(QByteArrayView a, QByteArrayView b); // field names, without regard to case
QByteArray firstFieldValue(const QList<QByteArray>& raw, QByteArrayView name);

} // namespace mirelo::mime
