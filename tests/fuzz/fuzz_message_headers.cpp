// The header block of a message as the folder list reads it from a header file
// and a receive run from TOP: parsed, every field decoded, written back.
#include "MessageChecks.h"

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::input(data, size);
    MailMessage m;
    m.parseHeaders(bytes);
    fuzz::touchFields(m);
    (void)MailMessage::HeaderDate(bytes);

    // The program's own fields are set in place and the block written again
    // (the read marker, the size); what is written must read back the same.
    m.setField(QStringLiteral("Unread"), QStringLiteral("0"));
    const QByteArray written = m.headersBytes();
    MailMessage again;
    again.parseHeaders(written);
    FUZZ_CHECK(again.field(QStringLiteral("Unread")) == QLatin1String("0"));
    FUZZ_CHECK(again.headersBytes() == written);
    return 0;
}
