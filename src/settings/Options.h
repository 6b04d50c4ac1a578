#pragma once
#include <QString>

namespace mirelo {

class IniFile;

QString ConfigFilePath(const QString& profileDir); // "config"

// Read once at start-up; the options dialog writes them for the next start.
struct StartupOptions {
    QString langFile = QStringLiteral("english.lng"); // [Options] "Lang"
    bool needTray = true;                             // [Options] "Need_Tray"
    bool needTask = false;                            // [Options] "Need_Task"
};
StartupOptions ReadStartupOptions(const IniFile& config);

// Colour (0x00BBGGRR) and font of the tree, the message list or the text view.
struct ViewStyle {
    int color = 16777215;
    int fontSize = 8;
    int fontColor = 0;
    QString fontName = QStringLiteral("Verdana");
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
};

// What LoadOptions applies at once.
struct ViewOptions {
    bool qmActive = false;   // [Options] "QM_Active"
    int qmInterval = 120;    // [Options] "QM_Interval", seconds
    // [Options] "QM_Notify": 1 a desktop notification besides the popup, 0 none,
    // -1 not set: one when a notification service is there. Written only when set.
    int qmNotify = -1;
    int newMsgFormat = 0;    // [Options] "View_NewMsg": 0 text, 1 HTML, 2 both
    ViewStyle tree;          // "View_Tree_..."
    ViewStyle list;          // "View_List_..."
    ViewStyle text;          // "View_Text_..."
};
ViewOptions ReadViewOptions(const IniFile& config);
void WriteViewOptions(IniFile& config, const ViewOptions& options);

// "View_Tree_", "View_List_", "View_Text_" groups.
ViewStyle ReadViewStyle(const IniFile& config, const QString& group);
void WriteViewStyle(IniFile& config, const QString& group, const ViewStyle& style);

} // namespace mirelo
