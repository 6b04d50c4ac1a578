#pragma once
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace mirelo {

// A page of a message: its markup and the local things it may show. Nothing
// else local is ever loaded; remote content only when remoteAllowed is set.
struct HtmlContent {
    QString html;                  // the markup, taken as text (shown as UTF-8)
    QString name;                  // the page's own file name; relative references resolve beside it
    QHash<QString, QString> files; // file name -> path: the message's own files the page may show
    QHash<QString, QString> parts; // content id -> path: what "cid:" references show
    bool remoteAllowed = false;
};

// The HTML document component as the program uses it: one view that shows a
// page given as markup. The engine behind it lives in a module of its own
// (mirelo_html), loaded on first use, so the program starts without paying for
// the engine. This header is the whole contract between them: no Qt
// meta-object, no symbol of the program is needed by the module.
//
// Every view is a message view: it runs no script of a page, loads no remote
// content (http, https, ftp or any other non-local address) until the program
// allows it for the page shown, and loads no local file but those the page's
// content names. Link clicks open in the system's browser, never in the view.
class HtmlDocument
{
public:
    virtual ~HtmlDocument() = default;

    // The view's widget, owned by the parent given at creation.
    virtual QWidget* widget() = 0;
    // Replaces the page with this markup; it may show nothing local and nothing remote.
    virtual void setHtml(const QString& html) = 0;
    // Replaces the page with a message page.
    virtual void setContent(const HtmlContent& content) = 0;
    // Shows an address ("about:blank"); the same rules hold for what it loads.
    virtual void navigate(const QUrl& url) = 0;
    // Called after each page has loaded.
    virtual void setLoadFinished(std::function<void(bool ok)> callback) = 0;

    // Lets the page shown load its remote content and shows it again. The next
    // page shown (setHtml, setContent, navigate) is blocked again unless it says otherwise.
    virtual void allowRemoteContent() = 0;
    // Called for each remote address the page shown wanted and did not get.
    virtual void setRemoteBlocked(std::function<void(const QUrl& url)> callback) = 0;

    // The page's HTML as the engine holds it, given to the callback later (never
    // during the call). The callback is dropped when the view goes first.
    virtual void toHtml(std::function<void(const QString& html)> callback) = 0;
};

// Bump when the interface above changes: a module of another version is refused.
inline constexpr int kHtmlDocumentInterfaceVersion = 5;

} // namespace mirelo

// What the module exports.
extern "C" {
using MireloHtmlVersionFn = int (*)();
using MireloHtmlCreateFn = mirelo::HtmlDocument* (*)(QWidget* parent);
}
