/*
 * Passes texts for the user to the installed handlers, or to the warning log where a handler is
 * empty.
 */
#include "util/CoreUi.h"

#include <QtDebug>

namespace mirelo {

namespace {
CoreUiHandlers& handlers()
{
    // Built on first use, so it is ready even during static initialisation.
    static CoreUiHandlers h;
    return h;
}
} // namespace

void SetCoreUiHandlers(CoreUiHandlers h)
{
    handlers() = std::move(h);
}

void ShowErrorBox(const QString& text)
{
    if (handlers().errorBox)
        handlers().errorBox(text);
    else
        qWarning().noquote() << "error:" << text;
}

void ShowMessageBox(const QString& text)
{
    if (handlers().messageBox)
        handlers().messageBox(text);
    else
        qWarning().noquote() << text;
}

} // namespace mirelo
