// What a POP3 server sends, as the client reads it: the status line, the STAT
// and LIST answers, and a multi-line answer taken from the connection's buffer
// however the bytes arrive.
//
// Input: the first byte picks the piece sizes the data arrives in; the rest is
// the server's bytes.
#include "FuzzUtil.h"
#include "net/MailConnection.h"
#include "net/Pop3Client.h"

#include <QHash>

using namespace mirelo;

namespace {
// The client's own loop over arrivals: the buffer grows, whole lines are taken.
bool takeInPieces(const QByteArray& bytes, size_t piece, QByteArray* block, qsizetype* used)
{
    QByteArray buffer;
    qsizetype pos = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = qMin<qsizetype>(qsizetype(piece), bytes.size() - at);
        buffer.append(bytes.constData() + at, n);
        at += n;
        if (MailConnection::TakeDotLines(buffer, &pos, block)) {
            *used = pos;
            return true;
        }
        FUZZ_CHECK(pos >= 0 && pos <= buffer.size());
    }
    *used = pos;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const qsizetype eol = bytes.indexOf('\n');
    const QByteArray status = bytes.left(eol < 0 ? bytes.size() : eol);
    int count = 0;
    qint64 mailboxSize = 0;
    if (Pop3Client::ParseStat(status, &count, &mailboxSize))
        FUZZ_CHECK(count >= 0);

    const QByteArray rest = eol < 0 ? QByteArray() : bytes.mid(eol + 1);
    QByteArray whole;
    qsizetype wholeUsed = 0;
    const bool ended = takeInPieces(rest, size_t(rest.size()) + 1, &whole, &wholeUsed);
    QByteArray pieces;
    qsizetype piecesUsed = 0;
    // How the bytes arrive changes nothing in what is read.
    FUZZ_CHECK(takeInPieces(rest, piece, &pieces, &piecesUsed) == ended);
    FUZZ_CHECK(pieces == whole);
    FUZZ_CHECK(piecesUsed == wholeUsed);
    if (ended) {
        // The answer ends with the line "." and nothing of it stays behind.
        FUZZ_CHECK(wholeUsed >= 2 && rest.at(wholeUsed - 1) == '\n');
        FUZZ_CHECK(whole.isEmpty() || whole.endsWith("\r\n"));
    }

    QHash<int, qint64> sizes;
    qint64 total = 0;
    QByteArray bad;
    if (Pop3Client::ParseListing(whole, &sizes, &total, &bad)) {
        for (const qint64 s : std::as_const(sizes))
            FUZZ_CHECK(s >= 0 && s <= total);
    }
    return 0;
}
