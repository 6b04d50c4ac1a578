// What an SMTP server sends, read as the client reads a reply: line by line
// until the line whose code is followed by a blank; every line carries the
// code of the first.
#include "FuzzUtil.h"
#include "net/SmtpClient.h"

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::input(data, size);
    int first = -1;
    QList<QByteArray> texts;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        bool last = false;
        const int code = SmtpClient::ReplyLineCode(line, &last);
        if (code < 0) {
            first = -1;
            texts.clear();
            continue;
        }
        FUZZ_CHECK(code >= 0 && code <= 999);
        FUZZ_CHECK(line.size() >= 3);
        if (first >= 0 && code != first) {
            first = -1;
            texts.clear();
            continue;
        }
        first = code;
        texts.append(line.mid(4));
        if (last) {
            FUZZ_CHECK(line.size() == 3 || line.at(3) == ' ');
            first = -1;
            texts.clear();
        } else {
            FUZZ_CHECK(line.size() > 3 && line.at(3) == '-');
        }
    }
    return 0;
}
