#include "mime/GMimeSupport.h"

#include "mime/Charsets.h"

#include <mutex>

namespace mirelo::mime {

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString takeGString(char* s)
{
    const QString r = fromUtf8(s);
    g_free(s);
    return r;
}

GMimeParserOptions* parserOptions()
{
    static GMimeParserOptions* options = [] {
        initGMime();
        GMimeParserOptions* o = g_mime_parser_options_new();
        // Undeclared 8-bit header text from older Cyrillic mailers.
        const char* fallback[] = {"UTF-8", "windows-1251", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        holdConverter("windows-1251");
        return o;
    }();
    return options;
}

GMimeFormatOptions* formatOptions()
{
    static GMimeFormatOptions* options = [] {
        initGMime();
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

GMimeMessage* parseMessage(const QByteArray& bytes)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return g_mime_parser_construct_message(parser.get(), parserOptions());
}

} // namespace mirelo::mime
