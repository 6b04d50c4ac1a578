#pragma once
#include <QString>
#include <functional>

namespace mirelo {

// The core never opens a window. What it must tell the user goes through these
// hooks: the program installs message boxes, the command line prints to stderr.
struct CoreUiHandlers {
    std::function<void(const QString&)> errorBox;   // an error the user must see
    std::function<void(const QString&)> messageBox; // a plain message
};

void SetCoreUiHandlers(CoreUiHandlers handlers);
void ShowErrorBox(const QString& text);
void ShowMessageBox(const QString& text);

} // namespace mirelo
