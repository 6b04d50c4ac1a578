// One line of contacts.list: read, written, read again.
#include "FuzzUtil.h"
#include "addressbook/ContactLine.h"
#include "util/TextCodec.h"

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = DecodeText(fuzz::input(data, size));
    for (const QString& line : SplitLines(text)) {
        const Contact c = ParseContactLine(line);
        FUZZ_CHECK(c.fields.size() >= Contact::kFieldCount);
        const QString written = FormatContactLine(c);
        FUZZ_CHECK(written.count(u';') >= Contact::kFieldCount);
        FUZZ_CHECK(SplitLines(written).size() == 1);
        // Written and read again, a contact keeps its seven fields.
        FUZZ_CHECK(ParseContactLine(written).fields == c.fields.mid(0, Contact::kFieldCount));
    }
    return 0;
}
