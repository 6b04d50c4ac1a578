#pragma once

class QWidget;

namespace mirelo {

// Sets a window's texts from the current language file, by the window's class
// (TMainForm, TAccountForm, ...); a window of another class is left alone.
// Each window calls it once from its constructor, after its controls exist.
void ApplyLanguage(QWidget* window);

} // namespace mirelo
