/*
 * Delivers an attachment's content to a sink, a byte array or a file, and saves whole messages.
 * ReadAttachment is the core: content in memory goes to the sink in one call, content in a file is
 * read in pieces and decoded on the way. The other attachment functions only supply a sink. Both
 * file writers go through writeMadeFile, which sorts out whether reading the source or writing the
 * target failed, so the right message reaches the user.
 */
#include "mime/MailMessage.h"

#include "lang/Lang.h"
#include "lang/MsgFormat.h"
#include "mime/TransferDecoding.h"

#include <QFile>

namespace mirelo {

namespace {

constexpr qint64 kPiece = 1 << 20;

QString readError(const QFile& f)
{
    return FormatMsg(sCannotRead, {f.fileName(), f.errorString()});
}

} // namespace

bool ReadAttachment(const Attachment& a, const ByteSink& put, QString* error)
{
    if (!a.inFile())
        return put(a.data);
    QFile f(a.filePath);
    // The file is read in pieces of up to 1 MiB, so Qt's own buffer would only add a copy.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || (a.fileStart > 0 && !f.seek(a.fileStart))) {
        if (error)
            *error = readError(f);
        return false;
    }
    // A negative fileLength means up to the file's end: a 1000-byte file with fileStart 200 gives
    // 800. A start past the end gives 0.
    const qint64 length = a.fileLength >= 0 ? a.fileLength : qMax<qint64>(0, f.size() - a.fileStart);
    // The stretch read again, as it is: base64 that turned out to be none keeps its text.
    const auto copyFrom = [&](qint64 offset) {
        if (!f.seek(a.fileStart + offset)) {
            if (error)
                *error = readError(f);
            return false;
        }
        for (qint64 left = length - offset; left > 0;) {
            const QByteArray piece = f.read(qMin(left, kPiece));
            // Nothing read while bytes are still due means a read error or a file shorter than
            // recorded; both count as failure.
            if (piece.isEmpty()) {
                if (error)
                    *error = readError(f);
                return false;
            }
            left -= piece.size();
            // When the sink refuses, error stays as it was; only read failures fill it here.
            if (!put(piece))
                return false;
        }
        return true;
    };
    if (a.fileEncoding == FileEncoding::Decoded)
        return copyFrom(0);
    mime::Base64Decoder base64;
    mime::QuotedPrintableDecoder qp;
    for (qint64 left = length; left > 0 && !base64.ended();) {
        const QByteArray piece = f.read(qMin(left, kPiece));
        if (piece.isEmpty()) {
            if (error)
                *error = readError(f);
            return false;
        }
        left -= piece.size();
        QByteArray decoded;
        if (a.fileEncoding == FileEncoding::QuotedPrintable) {
            // left has already been reduced by this piece, so 0 tells the decoder that no more
            // input follows.
            decoded = qp.add(piece, left == 0);
        } else {
            base64.add(piece);
            if (base64.notBase64())
                return copyFrom(0);
            decoded = base64.take();
        }
        if (!decoded.isEmpty() && !put(decoded))
            return false;
    }
    if (a.fileEncoding == FileEncoding::Base64) {
        // What the decoder still holds after the last piece comes out only now, and the verdict on
        // whether it was base64 can still change.
        base64.finish();
        if (base64.notBase64())
            return copyFrom(0);
        if (const QByteArray rest = base64.take(); !rest.isEmpty())
            return put(rest);
    }
    return true;
}

bool AttachmentBytes(const Attachment& a, QByteArray* bytes, QString* error)
{
    if (!a.inFile()) {
        *bytes = a.data;
        return true;
    }
    bytes->clear();
    // This sink accepts everything, so a false result can only come from opening, seeking or
    // reading.
    const bool ok = ReadAttachment(a, [&](QByteArrayView piece) {
        bytes->append(piece);
        return true;
    }, error);
    // Pieces appended before the failure are dropped, so the caller does not get half an
    // attachment.
    if (!ok)
        bytes->clear();
    return ok;
}

namespace {

// Writes what make puts in the file; a failure of make's own (a file it
// reads) is what error says, a failed write is said by WriteWholeFile.
bool writeMadeFile(const QString& path, const std::function<bool(QFile&, QString*)>& make, QString* error,
                   ExistingFile existing)
{
    QString why;
    bool madeFailed = false;
    const bool ok = WriteWholeFile(path, [&](QFile& f) {
        if (make(f, &why))
            return true;
        // Asked inside the callback, while f still has the state make left it in. No error on the
        // target means that make failed on its own side.
        madeFailed = f.error() == QFileDevice::NoError;
        return false;
    }, error, existing);
    // Set after WriteWholeFile returns, so the more exact reason replaces any text it put in
    // error.
    if (!ok && madeFailed && error && !why.isEmpty())
        *error = why;
    return ok;
}

} // namespace

bool WriteAttachmentFile(const Attachment& a, const QString& path, QString* error, ExistingFile existing)
{
    return writeMadeFile(path, [&](QFile& f, QString* why) {
        // A short write counts as a refusal. It leaves why empty, so the text from WriteWholeFile
        // stands.
        return ReadAttachment(a, [&](QByteArrayView piece) { return f.write(piece.data(), piece.size()) == piece.size(); }, why);
    }, error, existing);
}

bool MailMessage::saveWhole(const QString& path, QString* error, ExistingFile existing) const
{
    return writeMadeFile(path, [&](QFile& f, QString* why) { return writeTo(&f, why); }, error, existing);
}

} // namespace mirelo
