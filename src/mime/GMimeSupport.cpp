/*
 * Connects GMime to Qt devices and file descriptors through three stream types, and sets up the
 * library's shared options. The device stream collects written bytes and passes them to a
 * QIODevice in large pieces; the file read stream serves the parser from a read-ahead window and
 * can show the bytes to an observer; the base64 stream presents a stretch of a file as its encoded
 * text. Each type is wired up by a class_init that fills GMime's function table, an init that sets
 * neutral fields and a "New" function that supplies the real device or descriptor. The descriptor
 * streams own and close their descriptor, while the device stream only borrows its device.
 */
#include "mime/GMimeSupport.h"

#include "mime/Charsets.h"
#include "mime/TransferDecoding.h"

#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <unistd.h>

extern "C" {
struct MireloDeviceStream {
    GMimeStream parent;
    QIODevice* device;
    // Once set it stays set, and nothing more is written to the device, so output cannot go on
    // after a gap.
    gboolean failed;
    char* pending; // written on in pieces of kDeviceStreamPiece: a syscall per few KB cost a big export half its time
    size_t pendingSize;
};
struct MireloDeviceStreamClass {
    GMimeStreamClass parent_class;
};
}

// The macro defines the get_type function and the parent_class pointer used below, and expects the
// class_init and init functions under exactly these names.
G_DEFINE_TYPE(MireloDeviceStream, mirelo_device_stream, GMIME_TYPE_STREAM)

extern "C" {
struct MireloFileReadStream {
    GMimeStream parent;
    int fd;
    gboolean eos;
    char* ahead; // the library reads 4 KB at a time: a read and a seek each cost a big file half its parse
    // The window covers the file from aheadAt up to aheadAt + aheadSize, in absolute file offsets.
    gint64 aheadAt;
    size_t aheadSize;
    // Borrowed: it must live as long as the stream can still be read.
    const mirelo::mime::ReadObserver* observer;
    gint64 observed; // the file up to here was shown to the observer
};
struct MireloFileReadStreamClass {
    GMimeStreamClass parent_class;
};
}

G_DEFINE_TYPE(MireloFileReadStream, mirelo_file_read_stream, GMIME_TYPE_STREAM)

constexpr size_t kDeviceStreamPiece = 256 * 1024;

// An empty piece does not touch the device, but still reports an earlier failure.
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
    // Emptied after a failure too; the failed flag, not the buffer, keeps the memory of it.
    s->pendingSize = 0;
    return ok ? 0 : -1;
}

// Success may only mean that the bytes were buffered. A device error shows up at a later flush or
// large write, so a writer has to flush and check at the end.
static ssize_t deviceStreamWrite(GMimeStream* stream, const char* buf, size_t len)
{
    auto* s = reinterpret_cast<MireloDeviceStream*>(stream);
    // With 250 KB pending, 10 KB more would pass the 256 KB limit, so the pending bytes go out
    // first. This also keeps the order when the new piece skips the buffer below.
    if (s->pendingSize + len > kDeviceStreamPiece && deviceStreamFlush(stream) != 0)
        return -1;
    // Nothing is pending here: any pending byte plus a piece this large would have caused the
    // flush above.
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

// The stream only takes output, in order: reading, seeking, resetting and substreams are refused,
// and the length is unknown.
static ssize_t deviceStreamRead(GMimeStream*, char*, size_t) { return -1; }
static int deviceStreamClose(GMimeStream*) { return 0; }
static gboolean deviceStreamEos(GMimeStream*) { return TRUE; }
static int deviceStreamReset(GMimeStream*) { return -1; }
static gint64 deviceStreamSeek(GMimeStream*, gint64, GMimeSeekWhence) { return -1; }
static gint64 deviceStreamTell(GMimeStream* stream) { return stream->position; }
static gint64 deviceStreamLength(GMimeStream*) { return -1; }
static GMimeStream* deviceStreamSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

// Pending bytes are freed, not written, so the stream must be flushed before its last reference
// goes. The device is left open.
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

constexpr size_t kReadAhead = 1024 * 1024;

// Reads at a given offset without using or moving the descriptor's own position, which the
// substreams share. A signal that interrupts the call just repeats it.
static ssize_t preadRetried(int fd, char* buf, size_t len, gint64 at)
{
    ssize_t n;
    do {
        n = ::pread(fd, buf, len, at);
    } while (n < 0 && errno == EINTR);
    return n;
}

static ssize_t fileReadStreamRead(GMimeStream* stream, char* buf, size_t len)
{
    auto* s = reinterpret_cast<MireloFileReadStream*>(stream);
    // A bound_end of -1 means no upper bound. With one, the request is cut to what is left, and a
    // read at the bound returns -1 rather than 0.
    if (stream->bound_end != -1) {
        if (stream->position >= stream->bound_end)
            return -1;
        len = static_cast<size_t>(qMin<gint64>(stream->bound_end - stream->position, static_cast<gint64>(len)));
    }
    if (len == 0)
        return 0;
    // A seek that lands inside the window needs no new read. At first aheadSize is 0, so the first
    // read always fills it.
    if (stream->position < s->aheadAt || stream->position >= s->aheadAt + static_cast<gint64>(s->aheadSize)) {
        const ssize_t n = preadRetried(s->fd, s->ahead, kReadAhead, stream->position);
        if (n < 0)
            return -1;
        s->aheadAt = stream->position;
        s->aheadSize = static_cast<size_t>(n);
        const gint64 aheadEnd = s->aheadAt + n;
        // The observer gets each new byte once and in file order. With observed at 1000 and a
        // window from 600 to 1600, it is shown the 600 bytes from 1000 on. A window that starts
        // beyond observed is not shown, since that would leave a gap. The window is not cut at
        // bound_end, so the observer may see bytes past it.
        if (s->observer && s->aheadAt <= s->observed && aheadEnd > s->observed) {
            (*s->observer)(s->observed, s->ahead + (s->observed - s->aheadAt), static_cast<size_t>(aheadEnd - s->observed));
            s->observed = aheadEnd;
        }
        if (n == 0) {
            s->eos = TRUE;
            return 0;
        }
    }
    const size_t offset = static_cast<size_t>(stream->position - s->aheadAt);
    // A request that crosses the window's end is answered short; the next read refills from there.
    const size_t n = qMin(len, s->aheadSize - offset);
    std::memcpy(buf, s->ahead + offset, n);
    stream->position += static_cast<gint64>(n);
    return static_cast<ssize_t>(n);
}

static ssize_t fileReadStreamWrite(GMimeStream*, const char*, size_t) { return -1; }
static int fileReadStreamFlush(GMimeStream*) { return 0; }
static int fileReadStreamClose(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloFileReadStream*>(stream);
    if (s->fd >= 0 && ::close(s->fd) != 0)
        return -1;
    // Marks the descriptor as closed, so that finalize does not close a number the system may have
    // given out again.
    s->fd = -1;
    return 0;
}
static gboolean fileReadStreamEos(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloFileReadStream*>(stream);
    // Without an upper bound the end is known only after a read has found nothing; reaching the
    // last byte is not enough.
    return s->eos || (stream->bound_end != -1 && stream->position >= stream->bound_end);
}
static gint64 fileReadStreamLength(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloFileReadStream*>(stream);
    if (stream->bound_end != -1)
        return stream->bound_end - stream->bound_start;
    // Moves the descriptor's position, which this stream's reads do not depend on. A file of 1000
    // bytes read from 200 on has length 800.
    const off_t end = ::lseek(s->fd, 0, SEEK_END);
    return end < stream->bound_start ? -1 : end - stream->bound_start;
}
static int fileReadStreamReset(GMimeStream* stream)
{
    reinterpret_cast<MireloFileReadStream*>(stream)->eos = FALSE;
    stream->position = stream->bound_start;
    return 0;
}
static gint64 fileReadStreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    gint64 to = offset;
    if (whence == GMIME_STREAM_SEEK_CUR) {
        to = stream->position + offset;
    } else if (whence == GMIME_STREAM_SEEK_END) {
        const gint64 length = fileReadStreamLength(stream);
        if (length < 0)
            return -1;
        // The length counts from bound_start, so that is added back: bounds 100 to 500 with offset
        // -50 give 100 + 400 - 50 = 450.
        to = stream->bound_start + length + offset;
    }
    // Targets outside the bounds are moved to the nearest one instead of failing, so the returned
    // position can differ from the one asked for.
    if (stream->bound_end != -1)
        to = qMin(to, stream->bound_end);
    to = qMax(to, stream->bound_start);
    // After a move there may be bytes to read again; a seek to the current place keeps the end
    // mark.
    if (to != stream->position)
        reinterpret_cast<MireloFileReadStream*>(stream)->eos = FALSE;
    stream->position = to;
    return to;
}
static gint64 fileReadStreamTell(GMimeStream* stream) { return stream->position; }
// Parts kept in the file are plain file streams over the same descriptor
// (callers tell them by their type); the library ties them to this stream,
// which keeps the descriptor open.
static GMimeStream* fileReadStreamSubstream(GMimeStream* stream, gint64 start, gint64 end)
{
    GMimeStream* sub = g_mime_stream_fs_new_with_bounds(reinterpret_cast<MireloFileReadStream*>(stream)->fd, start, end);
    // Without this the substream would close the shared descriptor when it is freed, under this
    // stream and the other parts.
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(sub), FALSE);
    return sub;
}

static void fileReadStreamFinalize(GObject* object)
{
    auto* s = reinterpret_cast<MireloFileReadStream*>(object);
    // Closes the descriptor only if close has not done so already. The parent's finalize comes
    // last, after this type's own fields are released.
    if (s->fd >= 0)
        ::close(s->fd);
    g_free(s->ahead);
    G_OBJECT_CLASS(mirelo_file_read_stream_parent_class)->finalize(object);
}

static void mirelo_file_read_stream_class_init(MireloFileReadStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = fileReadStreamFinalize;
    GMimeStreamClass* k = GMIME_STREAM_CLASS(klass);
    k->read = fileReadStreamRead;
    k->write = fileReadStreamWrite;
    k->flush = fileReadStreamFlush;
    k->close = fileReadStreamClose;
    k->eos = fileReadStreamEos;
    k->reset = fileReadStreamReset;
    k->seek = fileReadStreamSeek;
    k->tell = fileReadStreamTell;
    k->length = fileReadStreamLength;
    k->substream = fileReadStreamSubstream;
}

static void mirelo_file_read_stream_init(MireloFileReadStream* s)
{
    // No descriptor yet: a stream freed in this state closes nothing, whereas 0 would be a real
    // descriptor.
    s->fd = -1;
    s->eos = FALSE;
    s->ahead = static_cast<char*>(g_malloc(kReadAhead));
    s->aheadAt = 0;
    s->aheadSize = 0;
    s->observer = nullptr;
    s->observed = 0;
}

extern "C" {
struct MireloBase64FileStream {
    GMimeStream parent;
    int fd;
    gint64 from, to; // the file's stretch (to -1: its end)
    // An absolute file offset, while the stream's position counts encoded characters.
    gint64 next;     // where the next piece of the file starts
    gboolean done;   // all of it is encoded
    // in holds one piece of the file, out its encoded text, of which outAt characters have been
    // handed on.
    char* in;
    char* out;
    size_t outSize, outAt;
};
struct MireloBase64FileStreamClass {
    GMimeStreamClass parent_class;
};
}

G_DEFINE_TYPE(MireloBase64FileStream, mirelo_base64_file_stream, GMIME_TYPE_STREAM)

// Whole lines of base64 from each piece read.
constexpr size_t kBase64InPiece = 57 * 16384;

// Hands out encoded text from out, and reads and encodes the next piece of the file only when out
// is used up.
static ssize_t base64FileStreamRead(GMimeStream* stream, char* buf, size_t len)
{
    auto* s = reinterpret_cast<MireloBase64FileStream*>(stream);
    if (s->outAt == s->outSize) {
        if (s->done)
            return 0;
        size_t got = 0;
        // Keeps reading until the piece is full, because a read may return less than asked. 57
        // bytes make one line of 76 characters, so a full piece ends on a whole line; encoding a
        // short piece in mid-file would put a short line, or even padding, inside the text.
        while (got < kBase64InPiece) {
            size_t want = kBase64InPiece - got;
            if (s->to >= 0)
                want = static_cast<size_t>(qMin<gint64>(static_cast<gint64>(want), s->to - s->next));
            if (want == 0)
                break;
            const ssize_t n = preadRetried(s->fd, s->in + got, want, s->next);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
            s->next += n;
        }
        // A short piece can only be the last. A stretch of exactly one full piece is not known to
        // be finished yet: the next call gets 0 bytes, sets done and returns 0 through the check
        // below.
        s->done = got < kBase64InPiece;
        s->outAt = 0;
        s->outSize = static_cast<size_t>(mirelo::mime::encodeBase64Lines(s->in, static_cast<qsizetype>(got), s->out));
        if (s->outSize == 0)
            return 0;
    }
    const size_t n = qMin(len, s->outSize - s->outAt);
    std::memcpy(buf, s->out + s->outAt, n);
    s->outAt += n;
    stream->position += static_cast<gint64>(n);
    return static_cast<ssize_t>(n);
}

static ssize_t base64FileStreamWrite(GMimeStream*, const char*, size_t) { return -1; }
static int base64FileStreamFlush(GMimeStream*) { return 0; }
static int base64FileStreamClose(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloBase64FileStream*>(stream);
    if (s->fd >= 0 && ::close(s->fd) != 0)
        return -1;
    s->fd = -1;
    return 0;
}
static gboolean base64FileStreamEos(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloBase64FileStream*>(stream);
    // Both are needed: the last piece may be encoded while part of its text still waits in out.
    return s->done && s->outAt == s->outSize;
}
static int base64FileStreamReset(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloBase64FileStream*>(stream);
    // Dropping the encoded text and going back to from makes the next read encode the stretch
    // afresh, so the same content can be written more than once.
    s->next = s->from;
    s->done = FALSE;
    s->outSize = s->outAt = 0;
    stream->position = 0;
    return 0;
}
// Only back to the start (what the library asks of content before it writes it).
static gint64 base64FileStreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    if (whence == GMIME_STREAM_SEEK_SET && offset == 0)
        return base64FileStreamReset(stream);
    // Seeks that would not move are answered with the position, so asking for it this way works; a
    // real move elsewhere is refused.
    if ((whence == GMIME_STREAM_SEEK_CUR && offset == 0) || (whence == GMIME_STREAM_SEEK_SET && offset == stream->position))
        return stream->position;
    return -1;
}
static gint64 base64FileStreamTell(GMimeStream* stream) { return stream->position; }
static gint64 base64FileStreamLength(GMimeStream* stream)
{
    auto* s = reinterpret_cast<MireloBase64FileStream*>(stream);
    gint64 to = s->to;
    // An open end is looked up on each call. The reads use pread, so moving the descriptor's
    // position does not disturb them.
    if (to < 0) {
        to = ::lseek(s->fd, 0, SEEK_END);
        if (to < 0)
            return -1;
    }
    // The size of the encoded text, not of the file's bytes, to agree with what read delivers and
    // tell counts.
    return mirelo::mime::EncodedBase64Size(qMax<gint64>(0, to - s->from));
}
static GMimeStream* base64FileStreamSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

static void base64FileStreamFinalize(GObject* object)
{
    auto* s = reinterpret_cast<MireloBase64FileStream*>(object);
    if (s->fd >= 0)
        ::close(s->fd);
    g_free(s->in);
    g_free(s->out);
    G_OBJECT_CLASS(mirelo_base64_file_stream_parent_class)->finalize(object);
}

static void mirelo_base64_file_stream_class_init(MireloBase64FileStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = base64FileStreamFinalize;
    GMimeStreamClass* k = GMIME_STREAM_CLASS(klass);
    k->read = base64FileStreamRead;
    k->write = base64FileStreamWrite;
    k->flush = base64FileStreamFlush;
    k->close = base64FileStreamClose;
    k->eos = base64FileStreamEos;
    k->reset = base64FileStreamReset;
    k->seek = base64FileStreamSeek;
    k->tell = base64FileStreamTell;
    k->length = base64FileStreamLength;
    k->substream = base64FileStreamSubstream;
}

static void mirelo_base64_file_stream_init(MireloBase64FileStream* s)
{
    s->fd = -1;
    s->from = s->next = 0;
    s->to = -1;
    s->done = FALSE;
    s->in = static_cast<char*>(g_malloc(kBase64InPiece));
    // Room for the encoding of a full piece, the most that one refill can produce.
    s->out = static_cast<char*>(g_malloc(mirelo::mime::EncodedBase64Size(kBase64InPiece)));
    s->outSize = s->outAt = 0;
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
    // May be called from several threads and as often as needed; g_mime_init runs once, and other
    // callers wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Takes over a string allocated by GLib and frees it, so the caller must not use s afterwards.
// Null gives an empty result.
QString takeGString(char* s)
{
    const QString r = fromUtf8(s);
    g_free(s);
    return r;
}

// Built at first use and then shared by all callers, who must neither free nor change it.
GMimeParserOptions* parserOptions()
{
    static GMimeParserOptions* options = [] {
        initGMime();
        GMimeParserOptions* o = g_mime_parser_options_new();
        // Undeclared 8-bit header text from older Cyrillic mailers.
        const char* fallback[] = {"UTF-8", "windows-1251", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        // Keeps the fallback's converter open, so its charset module is not loaded anew for each
        // header that needs it.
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
        // Messages are written with CR LF line ends, as mail requires.
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

// The caller owns the returned message and has to release it; the stream and parser references are
// dropped on return.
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
    // Borrowed, so the device must stay open until the stream has been flushed for the last time.
    s->device = device;
    return GMIME_STREAM(s);
}

// Takes over fd, which the stream closes. start and end are absolute file offsets, with -1 as end
// for no upper bound.
GMimeStream* fileReadStreamNew(int fd, gint64 start, gint64 end, const ReadObserver* observer)
{
    initGMime();
    auto* s = static_cast<MireloFileReadStream*>(g_object_new(mirelo_file_read_stream_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(s), start, end);
    s->fd = fd;
    s->observer = observer;
    // Observation begins at the stream's start, and the offsets the observer gets count from the
    // start of the file.
    s->observed = start;
    return GMIME_STREAM(s);
}

GMimeStream* base64FileStreamNew(int fd, gint64 start, gint64 end)
{
    initGMime();
    auto* s = static_cast<MireloBase64FileStream*>(g_object_new(mirelo_base64_file_stream_get_type(), nullptr));
    // The bounds given to GMime concern the encoded text, which starts at 0 and is left open; the
    // file's own stretch is kept in from and to.
    g_mime_stream_construct(GMIME_STREAM(s), 0, -1);
    s->fd = fd;
    s->from = s->next = start;
    s->to = end;
    return GMIME_STREAM(s);
}

// Only for streams made by deviceStreamNew, as the cast is unchecked. It knows of bytes already
// passed to the device, so flush before asking.
bool deviceStreamFailed(GMimeStream* stream)
{
    return reinterpret_cast<MireloDeviceStream*>(stream)->failed;
}

} // namespace mirelo::mime
