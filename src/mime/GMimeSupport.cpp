#include "mime/GMimeSupport.h"

#include "mime/Charsets.h"

#include <QIODevice>

#include <mutex>

extern "C" {
struct MireloDeviceStream {
    GMimeStream parent;
    QIODevice* device;
    gboolean failed;
};
struct MireloDeviceStreamClass {
    GMimeStreamClass parent_class;
};
}

G_DEFINE_TYPE(MireloDeviceStream, mirelo_device_stream, GMIME_TYPE_STREAM)

static ssize_t deviceStreamWrite(GMimeStream* stream, const char* buf, size_t len)
{
    auto* s = reinterpret_cast<MireloDeviceStream*>(stream);
    if (s->failed || s->device->write(buf, static_cast<qint64>(len)) != static_cast<qint64>(len)) {
        s->failed = TRUE;
        return -1;
    }
    stream->position += static_cast<gint64>(len);
    return static_cast<ssize_t>(len);
}

static ssize_t deviceStreamRead(GMimeStream*, char*, size_t) { return -1; }
static int deviceStreamFlush(GMimeStream*) { return 0; }
static int deviceStreamClose(GMimeStream*) { return 0; }
static gboolean deviceStreamEos(GMimeStream*) { return TRUE; }
static int deviceStreamReset(GMimeStream*) { return -1; }
static gint64 deviceStreamSeek(GMimeStream*, gint64, GMimeSeekWhence) { return -1; }
static gint64 deviceStreamTell(GMimeStream* stream) { return stream->position; }
static gint64 deviceStreamLength(GMimeStream*) { return -1; }
static GMimeStream* deviceStreamSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

static void mirelo_device_stream_class_init(MireloDeviceStreamClass* klass)
{
    GMimeStreamClass* k = GMIME_STREAM_CLASS(klass);
    k->read = deviceStreamRead;
    k->write = deviceStreamWrite;
    k->flush = deviceStreamFlush;
    k->close = deviceStreamClose;
    k->eos = deviceStreamEos;
    k->reset = deviceStreamReset;
    k->seek = deviceStreamSeek;
    k->tell = deviceStreamTell;
    k->length = deviceStreamLength;
    k->substream = deviceStreamSubstream;
}

static void mirelo_device_stream_init(MireloDeviceStream* s)
{
    s->device = nullptr;
    s->failed = FALSE;
}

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

GMimeStream* deviceStreamNew(QIODevice* device)
{
    initGMime();
    auto* s = static_cast<MireloDeviceStream*>(g_object_new(mirelo_device_stream_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(s), 0, -1);
    s->device = device;
    return GMIME_STREAM(s);
}

bool deviceStreamFailed(GMimeStream* stream)
{
    return reinterpret_cast<MireloDeviceStream*>(stream)->failed;
}

} // namespace mirelo::mime
