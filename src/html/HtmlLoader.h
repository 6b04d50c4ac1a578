#pragma once
#include "html/HtmlDocument.h"
#include "html/HtmlEditor.h"

namespace mirelo {

// Loads the HTML engine module from the program directory (once) and makes a
// view under parent. nullptr with error set when the module cannot be used.
HtmlDocument* CreateHtmlDocument(QWidget* parent, QString* error = nullptr);
// The same for an editing surface (HtmlEditor.h).
HtmlEditor* CreateHtmlEditor(QWidget* parent, QString* error = nullptr);

// Sets what the engine needs from the process before the application object
// exists (software rendering: no graphics context is made at start-up).
void PrepareHtmlEngine();

} // namespace mirelo
