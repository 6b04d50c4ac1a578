// A typed search as the program reads it: our own rewriting of its words, the
// query parser over the result, and the HTML-to-text reading of bodies.
#include "FuzzUtil.h"
#include "search/MessageText.h"
#include "search/SearchQuery.h"

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QDateTime now(QDate(2024, 5, 20), QTime(12, 0));
    QString error;
    const QString prepared = search::PrepareQueryText(text, now, &error);
    if (error.isEmpty()) {
        // What it wrote it reads as written.
        QString again;
        FUZZ_CHECK(search::PrepareQueryText(prepared, now, &again) == prepared && again.isEmpty());
        try {
            (void)search::ParseQuery(text, now, nullptr, &error);
        } catch (const Xapian::QueryParserError&) {
        }
    } else {
        FUZZ_CHECK(prepared.isEmpty());
    }
    // Never longer than the page: bodies are read in bounded pieces.
    FUZZ_CHECK(search::HtmlToText(text).size() <= text.size());
    return 0;
}
