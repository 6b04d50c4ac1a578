// A whole message as a receive run gets it from RETR (and as a saved .eml is
// read): parsed into text parts and attachments, whose names reach paths, then
// assembled again as a send run does.
#include "MessageChecks.h"

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::input(data, size);
    MailMessage m;
    m.parseWhole(bytes);
    (void)m.body();
    fuzz::touchFields(m);
    for (const TextPart& t : m.textParts())
        (void)t.text.size();
    for (const Attachment& a : m.attachments())
        fuzz::checkSafeName(a.fileName);

    const QByteArray assembled = m.toBytes();
    MailMessage again;
    again.parseWhole(assembled);
    // Assembly keeps every attachment's bytes, in order. (The shape may change:
    // a lone text part comes back as the body, a text part of a type that cannot
    // be written as an attachment.)
    qsizetype next = 0;
    for (const Attachment& a : m.attachments()) {
        while (next < again.attachments().size() && again.attachments().at(next).data != a.data)
            ++next;
        FUZZ_CHECK(next < again.attachments().size());
        ++next;
    }
    return 0;
}
