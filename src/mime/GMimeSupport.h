#pragma once
// The library as the mime files use it: set up once, with our parser and format
// options, and its objects and strings owned.
#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

#include <gmime/gmime.h>

namespace mirelo::mime {

void initGMime();

// Owns a GObject reference.
template <typename T>
struct GRef {
    T* p = nullptr;
    explicit GRef(T* ptr = nullptr) : p(ptr) {}
    ~GRef() { if (p) g_object_unref(p); }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* get() const { return p; }
};

QString fromUtf8(const char* s); // empty for null
QString takeGString(char* s);    // frees s
GMimeParserOptions* parserOptions();
GMimeFormatOptions* formatOptions(); // CR LF lines
GMimeMessage* parseMessage(const QByteArray& bytes);

// A write-only stream into a device (a file, a socket), written on in pieces:
// g_mime_stream_flush passes on the rest. deviceStreamFailed turns true, and
// every later write fails, once the device takes less than it is given.
GMimeStream* deviceStreamNew(QIODevice* device);
bool deviceStreamFailed(GMimeStream* stream);

// A read-only stream over a file descriptor it owns, from start to end (-1:
// the file's end), read ahead in large pieces. Its substreams are file
// streams (GMIME_IS_STREAM_FS) over the same descriptor. An observer (kept by
// the caller while the stream reads) is shown each stretch of the file the
// first time it is read, in order, as long as the reads go forward.
using ReadObserver = std::function<void(gint64 at, const char* data, size_t size)>;
GMimeStream* fileReadStreamNew(int fd, gint64 start = 0, gint64 end = -1, const ReadObserver* observer = nullptr);
// The base64 (76-character CR LF lines) of a stretch of a file whose
// descriptor it owns, made as it is read; goes back only to its start.
GMimeStream* base64FileStreamNew(int fd, gint64 start = 0, gint64 end = -1);

} // namespace mirelo::mime
