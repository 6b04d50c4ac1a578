// A whole message as a receive run gets it from RETR (and as a saved .eml is
// read): parsed into text parts and attachments, whose names reach paths, then
// assembled again as a send run does.
#include "MessageChecks.h"

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MailMessage m;
    m.parseWhole(bytes);
    fuzz::touchFields(m);
    (void)m.body();
    for (const TextPart& t : m.textParts())
        (void)t.text.size();
    for (const Attachment& a : m.attachments())
        fuzz::checkSafeName(a.fileName);

    const QByteArray assembled = m.toBytes();
    MailMessage again;
    again.parseWhole(assembled);
    // Assembly keeps every attachment, byte for byte.
    FUZZ_CHECK(again.attachments().size() == m.attachments().size());
    for (qsizetype i = 0; i < m.attachments().size(); ++i)
        FUZZ_CHECK(again.attachments().at(i).data == m.attachments().at(i).data);
    return 0;
}
