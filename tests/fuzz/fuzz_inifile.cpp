// A settings file (config, acc.ini, mailstats.ini) as the program reads it, and
// every value it holds written to a new file and read back unchanged.
#include "FuzzUtil.h"
#include "util/IniFile.h"
#include "util/TextCodec.h"

#include <QFile>

using namespace mirelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    const QString path = fuzz::scratchDir() + QStringLiteral("in.ini");
    const QString copyPath = fuzz::scratchDir() + QStringLiteral("copy.ini");
    fuzz::writeFile(path, data, size);
    QFile::remove(copyPath);

    const IniFile ini(path);
    FUZZ_CHECK(ini.existed());
    // The keys the file names, as a reader asks for them (any section, any key).
    QStringList keys;
    for (const QString& line : SplitLines(ReadTextFile(path))) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            keys << line.left(eq).trimmed();
    }
    keys.removeDuplicates();
    if (keys.size() > 64)
        keys.resize(64);

    struct Value {
        QString section, key, value;
    };
    QList<Value> values;
    {
        IniFile copy(copyPath);
        for (const QString& section : ini.sections()) {
            (void)ini.readInteger(section, QStringLiteral("cnt"), 0);
            (void)ini.readBool(section, QStringLiteral("pop3ssl"), false);
            for (const QString& key : keys) {
                if (!ini.valueExists(section, key))
                    continue;
                const QString v = ini.readString(section, key);
                FUZZ_CHECK(IniFile::parseValue(IniFile::formatValue(v)) == v);
                values.append({section, key, v});
                copy.writeString(section, key, v);
            }
        }
        QString error;
        FUZZ_CHECK(copy.updateFile(&error));
    }
    const IniFile reread(copyPath);
    for (const Value& v : values)
        FUZZ_CHECK(reread.readString(v.section, v.key, QStringLiteral("\x01missing")) == v.value);
    return 0;
}
