/*
 * Keeps the message strings as global QStrings and fills them, and the texts for windows, from the
 * current language file. The macro lists are expanded once into variables and once into table rows
 * that point back at them, so loading and resetting are plain loops over the tables. SetLangFile
 * changes only the name: messages keep their old values until ApplyLanguageStrings runs, while
 * ReadWindowTexts uses the new path on its next call.
 */
#include "lang/Lang.h"

#include "lang/LangTables.h"
#include "util/IniFile.h"
#include "util/Paths.h"

namespace mirelo {

#define MIRELO_DEFINE_MESSAGE_STRING(key, english, builtin) QString key = QStringLiteral(builtin);
MIRELO_MESSAGE_STRINGS(MIRELO_DEFINE_MESSAGE_STRING)
MIRELO_EXTRA_STRINGS(MIRELO_DEFINE_MESSAGE_STRING)
#undef MIRELO_DEFINE_MESSAGE_STRING

namespace {
// A function-local static is built on first use, so the name is ready even for a caller that runs
// during static initialization.
QString& langFileName()
{
    static QString name = QStringLiteral("english.lng");
    return name;
}

// #key turns the variable's name into the key looked up in the language file, so renaming a
// variable also changes which entry it reads.
#define MIRELO_MESSAGE_STRING_ROW(key, english, builtin) {#key, &key, english, builtin},
const MessageStringInfo kStrings[] = {MIRELO_MESSAGE_STRINGS(MIRELO_MESSAGE_STRING_ROW)};
const MessageStringInfo kExtraStrings[] = {MIRELO_EXTRA_STRINGS(MIRELO_MESSAGE_STRING_ROW)};
#undef MIRELO_MESSAGE_STRING_ROW
} // namespace

const MessageStringInfo* MessageStringTable(int* count)
{
    *count = static_cast<int>(std::size(kStrings));
    return kStrings;
}

const MessageStringInfo* ExtraStringTable(int* count)
{
    *count = static_cast<int>(std::size(kExtraStrings));
    return kExtraStrings;
}

QString LangFile()
{
    return langFileName();
}

void SetLangFile(const QString& fileName)
{
    langFileName() = fileName;
}

QString LangFilePath()
{
    return DataDir() + QStringLiteral("Lang/") + LangFile();
}

// The cut to kLangValueMax characters applies to whatever readString returns, including the
// default.
QString ReadLangValue(const IniFile& ini, const QString& section, const QString& key, const QString& def)
{
    return ini.readString(section, key, def).left(kLangValueMax);
}

// Assigns every string in both tables, with the English text as the default, so nothing from a
// previously loaded language remains.
void ApplyLanguageStrings()
{
    const IniFile ini(LangFilePath());
    for (const MessageStringInfo& s : kStrings)
        *s.value = ReadLangValue(ini, QStringLiteral("Const"), QString::fromLatin1(s.key), QString::fromUtf8(s.english));
    for (const MessageStringInfo& s : kExtraStrings)
        *s.value = ReadLangValue(ini, QStringLiteral("Const"), QString::fromLatin1(s.key), QString::fromUtf8(s.english));
}

// Restores the values the variables were defined with, which come from builtin and not from
// english, without reading a file.
void ResetMessageStrings()
{
    for (const MessageStringInfo& s : kStrings)
        *s.value = QString::fromUtf8(s.builtin);
    for (const MessageStringInfo& s : kExtraStrings)
        *s.value = QString::fromUtf8(s.builtin);
}

namespace lang {

std::vector<LangText> ReadWindowTexts(const QString& windowClass)
{
    std::vector<LangText> out;
    const QByteArray cls = windowClass.toLatin1();
    bool any = false;
    // Looks for a matching row first, so a class that has none returns an empty list before the
    // IniFile is created.
    for (const LangEntry& e : LangEntries())
        any = any || cls == e.window;
    if (!any)
        return out;
    const IniFile ini(LangFilePath());
    for (const LangEntry& e : LangEntries()) {
        if (cls != e.window)
            continue;
        // Stores a pointer to the table row, not a copy, so the LangEntries() storage must outlive
        // the result. Rows keep their table order.
        out.push_back({&e, ReadLangValue(ini, QString::fromLatin1(e.section), QString::fromLatin1(e.key),
                                         QString::fromUtf8(e.englishDefault))});
    }
    return out;
}

} // namespace lang
} // namespace mirelo
