// A language file as start-up and every window read it: the message strings,
// every window's texts, and each message string filled in as the program fills
// it (a file may bring any placeholders).
#include "FuzzUtil.h"
#include "lang/Lang.h"
#include "lang/LangTables.h"
#include "lang/MsgFormat.h"
#include "util/Paths.h"

#include <QDir>
#include <QSet>

using namespace mirelo;

namespace {
// The arguments a message string gets where it is used: those of its English text.
QString fill(const QString& text, const char* english)
{
    QByteArray kinds;
    for (const char* p = english; *p; ++p)
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd'))
            kinds += p[1];
    const QString s = QStringLiteral("text");
    const qint64 n = 42;
    if (kinds.isEmpty())
        return FormatMsg(text, {});
    if (kinds == "s")
        return FormatMsg(text, {s});
    if (kinds == "d")
        return FormatMsg(text, {n});
    if (kinds == "ss")
        return FormatMsg(text, {s, s});
    if (kinds == "ds")
        return FormatMsg(text, {n, s});
    if (kinds == "dds")
        return FormatMsg(text, {n, n, s});
    return FormatMsg(text, {s, n, s, n});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static const bool init = [] {
        QDir().mkpath(fuzz::scratchDir() + QStringLiteral("Lang"));
        SetProgramDir(fuzz::scratchDir());
        SetLangFile(QStringLiteral("fuzz.lng"));
        return true;
    }();
    (void)init;
    fuzz::writeFile(LangFilePath(), data, size);

    ApplyLanguageStrings();
    int count = 0;
    const MessageStringInfo* strings = MessageStringTable(&count);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(strings[i].value->size() <= kLangValueMax);
        (void)fill(*strings[i].value, strings[i].english);
    }
    QSet<QByteArray> windows;
    for (const lang::LangEntry& e : lang::LangEntries())
        windows.insert(e.window);
    for (const QByteArray& w : windows)
        for (const lang::LangText& t : lang::ReadWindowTexts(QString::fromLatin1(w)))
            FUZZ_CHECK(t.value.size() <= kLangValueMax);
    return 0;
}
