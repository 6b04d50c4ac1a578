#pragma once
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace mirelo {

// The HTML document component as the program uses it: one view that shows a
// page given as markup or as a file. The engine behind it lives in a module of
// its own (mirelo_html), loaded on first use, so the program starts without
// paying for the engine. This header is the whole contract between them: no
// Qt meta-object, no symbol of the program is needed by the module.
class HtmlDocument
{
public:
    virtual ~HtmlDocument() = default;

    // The view's widget, owned by the parent given at creation.
    virtual QWidget* widget() = 0;
    // Replaces the page with this markup.
    virtual void setHtml(const QString& html, const QUrl& baseUrl = QUrl()) = 0;
    // Shows a file or an address.
    virtual void navigate(const QUrl& url) = 0;
    // Called after each page has loaded.
    virtual void setLoadFinished(std::function<void(bool ok)> callback) = 0;
};

// Bump when the interface above changes: a module of another version is refused.
inline constexpr int kHtmlDocumentInterfaceVersion = 1;

} // namespace mirelo

// What the module exports.
extern "C" {
using MireloHtmlVersionFn = int (*)();
using MireloHtmlCreateFn = mirelo::HtmlDocument* (*)(QWidget* parent);
}
