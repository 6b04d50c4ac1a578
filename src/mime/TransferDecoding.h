#pragma once
// The content transfer decodings of RFC 2045, our own: the library's filter
// streams cost a receive run more than parsing the message did.
#include <QByteArray>
#include <QByteArrayView>

namespace mirelo::mime {

QByteArray decodeQuotedPrintable(const QByteArray& in);
// The same given the content in pieces: what each piece completes, the rest
// when last.
class QuotedPrintableDecoder
{
public:
    QByteArray add(QByteArrayView in, bool last = false);

private:
    QByteArray m_pending;
};
// *isBase64 turns false when the content is not base64 at all.
QByteArray decodeBase64(QByteArrayView in, bool* isBase64 = nullptr);

// The same decoding given the content in pieces: take() hands over what is
// decoded for good (a line's bytes wait for its end: a line that turns out not
// to be base64 is no content). Decodes nothing once ended().
class Base64Decoder
{
public:
    void add(QByteArrayView in);
    void finish(); // the content ends here
    QByteArray take();
    bool ended() const { return m_ended; }
    // The first line was no base64: the content is its text (nothing taken yet
    // unless that line was over kMaxHeldLine).
    bool notBase64() const { return m_notBase64; }
    static constexpr qsizetype kMaxHeldLine = 1 << 20;

private:
    QByteArray m_out;
    qsizetype m_lineOut = 0; // where the current line's bytes begin in m_out
    quint32 m_bits = 0, m_lineBits = 0;
    int m_count = 0, m_lineCount = 0;
    bool m_dataBefore = false; // a line before this one held data
    bool m_dataInLine = false;
    bool m_ended = false, m_notBase64 = false, m_finished = false;
};

// Base64 of in (a multiple of 57 bytes but for the content's last piece) as
// lines of 76 characters ending in CR LF, written to out (which takes
// EncodedBase64Size(size)); returns the characters written.
qsizetype encodeBase64Lines(const char* in, qsizetype size, char* out);
constexpr qsizetype EncodedBase64Size(qsizetype size)
{
    return size / 57 * 78 + (size % 57 ? (size % 57 + 2) / 3 * 4 + 2 : 0);
}

// Tests: whether base64 may be decoded with vector instructions (on by default
// where the processor has them).
void SetVectorBase64ForTests(bool on);

} // namespace mirelo::mime
