#pragma once
// Shared by the fuzz targets: quiet Qt, a scratch directory, a check that
// stops the run with the input saved as a crash.
#include "util/CoreUi.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Warnings about odd input are expected by the thousand; printing them would
// be most of the run time.
inline void quiet()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtFatalMsg) {
                std::fprintf(stderr, "qFatal: %s\n", qPrintable(msg));
                std::abort();
            }
        });
        mirelo::SetCoreUiHandlers({[](const QString&) {}, [](const QString&) {}});
        return true;
    }();
    (void)done;
}

// The input as bytes, with the quiet set up: the first line of every target.
inline QByteArray input(const uint8_t* data, size_t size)
{
    quiet();
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline const QString& scratchDir()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + u'/';
    return path;
}

inline void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

// A broken property is a finding like a crash: abort so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

} // namespace fuzz
