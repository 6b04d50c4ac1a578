#include "mime/GMimeSupport.h"

#include "mime/Charsets.h"

#include <QIODevice>

#include <cstring>
#include <mutex>

extern "C" {
struct MireloDeviceStream {
    GMimeStream parent;
    QIODevice* device;
    gboolean failed;
    char* pending; // written on in pieces of kDeviceStreamPiece: a syscall per few KB cost a big export half its time
    size_t pendingSize;
};
struct MireloDeviceStreamClass {
    GMimeStreamClass parent_class;
};
}

G_DEFINE_TYPE(MireloDeviceStream, mirelo_device_stream, GMIME_TYPE_STREAM)

constexpr size_t kDeviceStreamPiece = 256 * 1024;

static bool deviceStreamPass(MireloDeviceStream* s, const char* buf, size_t len)
{
    if (!s->failed && len > 0 && s->device->write(buf, static_cast<qint64>(len)) != static_cast<qint64>(len))
        s->failed = TRUE;
    return !s->failed;
}

static int deviceStreamFlush(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloDeviceStream*>(stream);
    const bool ok = deviceStreamPass(s, s->pending, s->pendingSize);
    s->pendingSize = 0;
    return ok ? 0 : -1;
}

static ssize_t deviceStreamWrite(GMimeStream* stream, const char* buf, size_t len)
{
    auto* s = reinterpret_cast<MireloDeviceStream*>(stream);
    if (s->pendingSize + len > kDeviceStreamPiece && deviceStreamFlush(stream) != 0)
        return -1;
    if (len >= kDeviceStreamPiece) {
        if (!deviceStreamPass(s, buf, len))
            return -1;
    } else {
        std::memcpy(s->pending + s->pendingSize, buf, len);
        s->pendingSize += len;
    }
    stream->position += static_cast<gint64>(len);
    return static_cast<ssize_t>(len);
}

static ssize_t deviceStreamRead(GMimeStream*, char*, size_t) { return -1; }
static int deviceStreamClose(GMimeStream*) { return 0; }
static gboolean deviceStreamEos(GMimeStream*) { return TRUE; }
static int deviceStreamReset(GMimeStream*) { return -1; }
static gint64 deviceStreamSeek(GMimeStream*, gint64, GMimeSeekWhence) { return -1; }
static gint64 deviceStreamTell(GMimeStream* stream) { return stream->position; }
static gint64 deviceStreamLength(GMimeStream*) { return -1; }
static GMimeStream* deviceStreamSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

static void deviceStreamFinalize(GObject* object)
{
    g_free(reinterpret_cast<MireloDeviceStream*>(object)->pending);
    G_OBJECT_CLASS(mirelo_device_stream_parent_class)->finalize(object);
}

static void mirelo_device_stream_class_init(MireloDeviceStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = deviceStreamFinalize;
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
    s->pending = static_cast<char*>(g_malloc(kDeviceStreamPiece));
    s->pendingSize = 0;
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
