#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

namespace mirelo {

// The first bytes of a body file shown at once; a bigger body is shown cut there
// and the rest read on request, so opening a message never reads a huge body whole.
inline constexpr qint64 kBodyFirstPiece = 512 * 1024;

// A body file read piece by piece. Each piece ends where no UTF-8 sequence and
// no CR LF pair is split, and is decoded as ReadBodyFile decodes a whole file.
class BodyFileReader
{
public:
    // Opens the file and skips its first `from` bytes; false and error naming the file when it cannot.
    bool open(const QString& path, const QString& declaredCharset, qint64 from, QString* error);
    // The next piece, of at most maxBytes bytes (more only when the file holds less
    // than a whole character there); false and error naming the file when a read fails.
    bool readPiece(qint64 maxBytes, QString* text, QString* error);
    bool atEnd() const { return m_atEnd; }
    // The bytes of the file taken into pieces so far, counted from its start.
    qint64 taken() const { return m_taken; }
    qint64 size() const { return m_size; }

private:
    QFile m_file;
    QString m_charset;
    QByteArray m_carry; // the bytes held back from the last piece
    qint64 m_taken = 0;
    qint64 m_size = 0;
    bool m_atEnd = false;
};

// The start of a body file: the whole file when it holds at most maxBytes,
// else its first piece. *taken is the bytes read, *total the file's size; *ok
// is false when the file cannot be read.
QString ReadBodyFileStart(const QString& path, const QString& declaredCharset, qint64 maxBytes, qint64* taken,
                          qint64* total, bool* ok);

} // namespace mirelo
