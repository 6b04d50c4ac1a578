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

    // The same bytes as a header file: a folder listing reads the values a full
    // read of the file gives.
    const QString path = fuzz::scratchDir() + QStringLiteral("h.msg");
    fuzz::writeFile(path, data, size);
    MailMessage whole, row;
    FUZZ_CHECK(whole.loadHeaders(path) && row.loadListingHeaders(path));
    FUZZ_CHECK(row.subject() == whole.subject());
    FUZZ_CHECK(row.from().address == whole.from().address && row.from().name == whole.from().name);
    FUZZ_CHECK(row.messageId() == whole.messageId());
    FUZZ_CHECK(row.date() == whole.date());
    FUZZ_CHECK(row.priority() == whole.priority());
    for (const char* f : {"Size", "Attach", "Unread"})
        FUZZ_CHECK(row.field(QLatin1String(f)) == whole.field(QLatin1String(f)));
    return 0;
}
