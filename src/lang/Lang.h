#pragma once
#include "lang/MessageStrings.h"

#include <QString>

namespace mirelo {

#define MIRELO_DECLARE_MESSAGE_STRING(key, english, builtin) extern QString key;
MIRELO_MESSAGE_STRINGS(MIRELO_DECLARE_MESSAGE_STRING)
MIRELO_EXTRA_STRINGS(MIRELO_DECLARE_MESSAGE_STRING)
#undef MIRELO_DECLARE_MESSAGE_STRING

// The language file name inside "Lang" beside the program (config [Options] "Lang").
QString LangFile();
void SetLangFile(const QString& fileName);
QString LangFilePath();

// Longest value a language file gives; longer values are cut.
inline constexpr int kLangValueMax = 2047;

// Reads one value of the language file: missing key -> def, empty -> empty, cut at 2047.
class IniFile;
QString ReadLangValue(const IniFile& ini, const QString& section, const QString& key, const QString& def);

// The call with no window: every message string from section "Const", the
// English default for each key the file lacks. The file is read anew each call.
void ApplyLanguageStrings();
// Puts the built-in initial texts back (what the program holds before start-up).
void ResetMessageStrings();

struct MessageStringInfo {
    const char* key;
    QString* value;
    const char* english;
    const char* builtin;
};
const MessageStringInfo* MessageStringTable(int* count);
// This program's own texts beyond the original set (same section, same rules).
const MessageStringInfo* ExtraStringTable(int* count);

} // namespace mirelo
