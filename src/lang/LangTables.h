#pragma once
#include <QString>
#include <vector>

namespace mirelo::lang {

// What a language value sets in a window.
enum class LangTarget {
    WindowCaption, // the window's own caption
    Caption,       // the text of an action, menu, label, button, check box, group box
    Tab,           // page `index` of a tab control
    Column,        // column `index` of a list
    Item,          // item `index` of a combo box or radio group
    Hint,          // the tool tip
};

struct LangEntry {
    const char* window;        // window class, e.g. "TMainForm"
    const char* section;       // section the value is read from
    const char* key;
    const char* englishDefault;
    const char* control;       // object name in the window; empty for WindowCaption
    LangTarget target;
    int index;
    bool extra = false;        // a text of this program's own, beyond the original set
};

// Every value each of the fourteen windows reads, grouped by window in the order
// the windows are tested, each window's in its table order.
const std::vector<LangEntry>& LangEntries();

struct LangText {
    const LangEntry* entry;
    QString value;
};

// The texts a window of this class takes from the current language file (read
// anew on each call); empty for a class that has no table.
std::vector<LangText> ReadWindowTexts(const QString& windowClass);

} // namespace mirelo::lang
