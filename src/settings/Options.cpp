/*
 * Maps the option structs to keys in the config's [Options] section and back. Readers start from a
 * default-built struct and mostly hand each field's own value to IniFile as the fallback, so the
 * defaults are kept in the header. The three view styles share one reader and one writer, told
 * apart by a key prefix made from the group name. Writers change the IniFile object they are given
 * and leave updateFile to the caller.
 */
#include "settings/Options.h"

#include "util/IniFile.h"

namespace mirelo {

namespace {
const QString kOptions = QStringLiteral("Options");
} // namespace

QString ConfigFilePath(const QString& profileDir)
{
    // profileDir must end in a separator, as the name is simply appended: "/p/mail/" gives
    // "/p/mail/config", but "/p/mail" would give "/p/mailconfig".
    return profileDir + QStringLiteral("config");
}

StartupOptions ReadStartupOptions(const IniFile& config)
{
    StartupOptions o;
    o.langFile = config.readString(kOptions, QStringLiteral("Lang"), o.langFile);
    o.needTray = config.readBool(kOptions, QStringLiteral("Need_Tray"), o.needTray);
    o.needTask = config.readBool(kOptions, QStringLiteral("Need_Task"), o.needTask);
    return o;
}

ViewStyle ReadViewStyle(const IniFile& c, const QString& group)
{
    ViewStyle s;
    // Group "Tree" makes the prefix "View_Tree_", so the colour is read from "View_Tree_Color".
    const QString p = QStringLiteral("View_") + group + u'_';
    s.color = c.readInteger(kOptions, p + QStringLiteral("Color"), s.color);
    s.fontSize = c.readInteger(kOptions, p + QStringLiteral("Font_Size"), s.fontSize);
    s.fontColor = c.readInteger(kOptions, p + QStringLiteral("Font_Color"), s.fontColor);
    s.fontName = c.readString(kOptions, p + QStringLiteral("Font_Name"), s.fontName);
    s.bold = c.readBool(kOptions, p + QStringLiteral("Font_Bold"), false);
    s.italic = c.readBool(kOptions, p + QStringLiteral("Font_Italic"), false);
    s.underline = c.readBool(kOptions, p + QStringLiteral("Font_Underline"), false);
    s.strike = c.readBool(kOptions, p + QStringLiteral("Font_Strike"), false);
    return s;
}

// Prefix and key names must stay equal to those in ReadViewStyle; a key renamed on one side alone
// would be saved but never read back.
void WriteViewStyle(IniFile& c, const QString& group, const ViewStyle& s)
{
    const QString p = QStringLiteral("View_") + group + u'_';
    c.writeInteger(kOptions, p + QStringLiteral("Color"), s.color);
    c.writeInteger(kOptions, p + QStringLiteral("Font_Size"), s.fontSize);
    c.writeInteger(kOptions, p + QStringLiteral("Font_Color"), s.fontColor);
    c.writeString(kOptions, p + QStringLiteral("Font_Name"), s.fontName);
    c.writeBool(kOptions, p + QStringLiteral("Font_Bold"), s.bold);
    c.writeBool(kOptions, p + QStringLiteral("Font_Italic"), s.italic);
    c.writeBool(kOptions, p + QStringLiteral("Font_Underline"), s.underline);
    c.writeBool(kOptions, p + QStringLiteral("Font_Strike"), s.strike);
}

ViewOptions ReadViewOptions(const IniFile& c)
{
    ViewOptions o;
    o.qmActive = c.readBool(kOptions, QStringLiteral("QM_Active"), o.qmActive);
    o.qmInterval = c.readInteger(kOptions, QStringLiteral("QM_Interval"), o.qmInterval);
    // Asking for the key first keeps "not set" apart from "off": without the key the field stays
    // -1, which a bool read could not express.
    if (c.valueExists(kOptions, QStringLiteral("QM_Notify")))
        o.qmNotify = c.readBool(kOptions, QStringLiteral("QM_Notify"), true) ? 1 : 0;
    o.newMsgFormat = c.readInteger(kOptions, QStringLiteral("View_NewMsg"), o.newMsgFormat);
    o.tree = ReadViewStyle(c, QStringLiteral("Tree"));
    o.list = ReadViewStyle(c, QStringLiteral("List"));
    o.text = ReadViewStyle(c, QStringLiteral("Text"));
    return o;
}

void WriteViewOptions(IniFile& c, const ViewOptions& o)
{
    c.writeBool(kOptions, QStringLiteral("QM_Active"), o.qmActive);
    c.writeInteger(kOptions, QStringLiteral("QM_Interval"), o.qmInterval);
    // Skipping -1 leaves a config without the key as it was, so the next read gives -1 again. A
    // key already present is not removed by it.
    if (o.qmNotify >= 0)
        c.writeBool(kOptions, QStringLiteral("QM_Notify"), o.qmNotify == 1);
    c.writeInteger(kOptions, QStringLiteral("View_NewMsg"), o.newMsgFormat);
    WriteViewStyle(c, QStringLiteral("Tree"), o.tree);
    WriteViewStyle(c, QStringLiteral("List"), o.list);
    WriteViewStyle(c, QStringLiteral("Text"), o.text);
}

} // namespace mirelo
