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
    // An attached message goes out as lines, and one with no body comes back with
    // the empty line that ends its header: the same message.
    auto same = [](const Attachment& x, const Attachment& y) {
        if (x.data == y.data)
            return true;
        auto chomp = [](QByteArray b) {
            while (b.endsWith('\n') || b.endsWith('\r'))
                b.chop(1);
            return b;
        };
        return x.contentType == QLatin1String("message/rfc822") && chomp(x.data) == chomp(y.data);
    };
    qsizetype next = 0;
    for (const Attachment& a : m.attachments()) {
        while (next < again.attachments().size() && !same(again.attachments().at(next), a))
            ++next;
        FUZZ_CHECK(next < again.attachments().size());
        ++next;
    }
    return 0;
}
