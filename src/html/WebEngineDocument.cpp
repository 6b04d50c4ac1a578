// The HTML engine module: Qt WebEngine behind the HtmlDocument interface.
//
// Safe viewing. Every page is served by this module under its own address
// ("mirelo-msg://TOKEN/NAME", a fresh random TOKEN per page) from the text the
// program gave, with UTF-8 as its charset. Pages are views of a dedicated
// off-the-record profile with script, storage, plug-ins and cookies off. Each
// view's request interceptor lets through only:
//   - the page itself and what it names relatively, served from the files the
//     program listed for it (the message's own files);
//   - "cid:" references, served from the parts the program listed;
//   - "data:" and "about:" addresses;
//   - "file:" addresses of exactly the listed files;
//   - http, https and ftp once the program allowed remote content for that page.
// Everything else is blocked, and each blocked remote address is reported.
#include "html/HtmlDocument.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QOpenGLContext>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <utility>

// Qt's own hooks for the context every engine view shares; the engine expects
// one to exist, and the program deliberately does not make it at start-up.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

const QByteArray kPageScheme = QByteArrayLiteral("mirelo-msg");
const QByteArray kCidScheme = QByteArrayLiteral("cid");

void ensureShareContext()
{
    if (qt_gl_global_share_context())
        return;
    // Made once, when the first view is made, and kept until the application
    // ends. On a machine without OpenGL it stays invalid and the engine draws in
    // software, as it does anyway with the software scene graph.
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}

void registerSchemes()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // Must come before the engine starts: the module is loaded before any view exists.
    QWebEngineUrlScheme page(kPageScheme);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not a local scheme: local-content rules would stop remote requests before
    // the interceptor could tell the user about them. LocalAccessAllowed lets
    // "file:" requests reach the interceptor, which lets only the page's own files through.
    page.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(page);
    QWebEngineUrlScheme cid(kCidScheme);
    cid.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(cid);
}

bool isRemoteScheme(const QString& scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp";
}

bool opensExternally(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return isRemoteScheme(s) || s == u"mailto";
}

class WebEngineDocument;

// Live pages by their token; the scheme handler serves only these.
QHash<QString, WebEngineDocument*>& pages()
{
    static QHash<QString, WebEngineDocument*> map;
    return map;
}

class WebEngineDocument final : public mirelo::HtmlDocument
{
public:
    explicit WebEngineDocument(QWidget* parent);
    ~WebEngineDocument() override { pages().remove(m_token); }

    QWidget* widget() override { return m_view; }
    void setHtml(const QString& html) override
    {
        mirelo::HtmlContent c;
        c.html = html;
        c.name = QStringLiteral("page.htm");
        setContent(c);
    }
    void setContent(const mirelo::HtmlContent& content) override
    {
        m_content = content;
        m_remoteAllowed = content.remoteAllowed;
        if (m_content.name.isEmpty() || m_content.name.contains(u'/'))
            m_content.name = QStringLiteral("page.htm");
        m_allowedPaths.clear();
        for (const QString& path : std::as_const(m_content.files))
            m_allowedPaths.insert(QDir::cleanPath(path));
        // A new token per page: requests of the page before find nothing any more.
        pages().remove(m_token);
        m_token = QUuid::createUuid().toString(QUuid::Id128);
        pages().insert(m_token, this);
        m_view->load(pageUrl());
    }
    void navigate(const QUrl& url) override
    {
        if (url.scheme() == u"about") {
            // "about:blank", or "about:" with a whole page of markup after it.
            const QString rest = url.toString(QUrl::FullyDecoded).mid(6);
            setHtml(rest == u"blank" ? QString() : rest);
            return;
        }
        pages().remove(m_token);
        m_token.clear();
        m_content = {};
        m_allowedPaths.clear();
        m_remoteAllowed = false;
        m_view->load(url);
    }
    void setLoadFinished(std::function<void(bool)> callback) override { m_loadFinished = std::move(callback); }

    void allowRemoteContent() override
    {
        m_remoteAllowed = true;
        if (m_token.isEmpty())
            m_view->reload();
        else
            m_view->load(pageUrl());
    }
    void setRemoteBlocked(std::function<void(const QUrl&)> callback) override { m_remoteBlocked = std::move(callback); }

    void toHtml(std::function<void(const QString&)> callback) override
    {
        QPointer<QWebEngineView> guard(m_view);
        m_view->page()->toHtml([guard, callback = std::move(callback)](const QString& html) {
            if (guard && callback)
                callback(html);
        });
    }

    // For the interceptor and the scheme handler.
    bool allowsFile(const QString& path) const { return m_allowedPaths.contains(QDir::cleanPath(path)); }
    bool remoteAllowed() const { return m_remoteAllowed; }
    const mirelo::HtmlContent& content() const { return m_content; }
    void reportBlocked(const QUrl& url)
    {
        // Later, outside the engine's call, and only while the same page is shown.
        const QString token = m_token;
        QMetaObject::invokeMethod(
            m_view,
            [this, token, url] {
                if (token == m_token && m_remoteBlocked)
                    m_remoteBlocked(url);
            },
            Qt::QueuedConnection);
    }

private:
    QUrl pageUrl() const
    {
        QUrl url;
        url.setScheme(QString::fromLatin1(kPageScheme));
        url.setHost(m_token);
        url.setPath(u'/' + m_content.name, QUrl::DecodedMode);
        return url;
    }

    QWebEngineView* m_view;
    mirelo::HtmlContent m_content;
    QSet<QString> m_allowedPaths;
    QString m_token;
    bool m_remoteAllowed = false;
    std::function<void(bool)> m_loadFinished;
    std::function<void(const QUrl&)> m_remoteBlocked;
};

class RequestPolicy final : public QWebEngineUrlRequestInterceptor
{
public:
    RequestPolicy(WebEngineDocument* document, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_document(document)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String(kPageScheme) || scheme == QLatin1String(kCidScheme) || scheme == u"data"
            || scheme == u"about")
            return; // the scheme handler serves only what the page may show
        if (scheme == u"file") {
            info.block(!m_document->allowsFile(url.toLocalFile()));
            return;
        }
        if (isRemoteScheme(scheme) && m_document->remoteAllowed())
            return;
        info.block(true);
        if (isRemoteScheme(scheme))
            m_document->reportBlocked(url);
    }

private:
    WebEngineDocument* m_document;
};

class PageServer final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const bool cid = url.scheme() == QLatin1String(kCidScheme);
        // A page reaches only its own things: the token is the page's, never another's.
        const QString initiator = job->initiator().host();
        const QString token = cid ? initiator : url.host();
        WebEngineDocument* doc = pages().value(token);
        if (!doc || token.isEmpty() || (!initiator.isEmpty() && initiator != token)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const mirelo::HtmlContent& content = doc->content();
        QString path;
        if (cid) {
            path = content.parts.value(url.path(QUrl::FullyDecoded));
        } else {
            const QString name = url.path(QUrl::FullyDecoded).mid(1);
            if (name == content.name) {
                auto* buffer = new QBuffer(job);
                buffer->setData(content.html.toUtf8());
                buffer->open(QIODevice::ReadOnly);
                job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
                return;
            }
            path = content.files.value(name);
        }
        auto* file = new QFile(path, job);
        if (path.isEmpty() || !QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file);
    }
};

QWebEngineProfile* messageProfile()
{
    static QWebEngineProfile* profile = nullptr;
    if (profile)
        return profile;
    registerSchemes();
    profile = new QWebEngineProfile(QCoreApplication::instance()); // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    // No cookie is set or sent: remote content the user allowed cannot track across messages.
    profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest&) { return false; });
    auto* server = new PageServer(profile);
    profile->installUrlSchemeHandler(kPageScheme, server);
    profile->installUrlSchemeHandler(kCidScheme, server);

    QWebEngineSettings* s = profile->settings();
    using S = QWebEngineSettings;
    for (S::WebAttribute a : {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
                              S::JavascriptCanPaste, S::LocalStorageEnabled, S::LocalContentCanAccessRemoteUrls,
                              S::LocalContentCanAccessFileUrls, S::PluginsEnabled, S::AutoLoadIconsForPage,
                              S::TouchIconsEnabled, S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled,
                              S::FocusOnNavigationEnabled, S::PdfViewerEnabled, S::NavigateOnDropEnabled,
                              S::WebGLEnabled, S::Accelerated2dCanvasEnabled, S::ScreenCaptureEnabled,
                              S::FullScreenSupportEnabled, S::AllowRunningInsecureContent,
                              S::AllowGeolocationOnInsecureOrigins, S::AllowWindowActivationFromJavaScript,
                              S::ErrorPageEnabled})
        s->setAttribute(a, false);
    s->setAttribute(S::AutoLoadImages, true);
    s->setAttribute(S::PlaybackRequiresUserGesture, true);
    s->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
    return profile;
}

// The page of a view: follows no link and no redirect itself.
class MessagePage final : public QWebEnginePage
{
public:
    explicit MessagePage(QObject* parent)
        : QWebEnginePage(messageProfile(), parent)
    {
        // target="_blank" links: to the browser, never a new view.
        connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
            if (request.isUserInitiated() && opensExternally(request.requestedUrl()))
                QDesktopServices::openUrl(request.requestedUrl());
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return true; // frames load through the interceptor like any content
        if (type == NavigationTypeTyped || type == NavigationTypeReload)
            return true; // the program's own loads
        if (type == NavigationTypeLinkClicked) {
            if (url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
                return true; // an anchor within the page
            if (opensExternally(url))
                QDesktopServices::openUrl(url);
        }
        // Meta refreshes, form posts and the like would take the view elsewhere.
        return false;
    }
};

WebEngineDocument::WebEngineDocument(QWidget* parent)
    : m_view(new QWebEngineView(parent))
{
    m_view->setObjectName(QStringLiteral("wbMsg"));
    auto* page = new MessagePage(m_view);
    page->setUrlRequestInterceptor(new RequestPolicy(this, page));
    m_view->setPage(page);
    // Copying only: the engine's own menu would open links, sources and saved pages in the view.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_view, &QWidget::customContextMenuRequested, m_view, [this](const QPoint& pos) {
        QMenu menu;
        menu.addAction(m_view->pageAction(QWebEnginePage::Copy));
        menu.addAction(m_view->pageAction(QWebEnginePage::SelectAll));
        menu.exec(m_view->mapToGlobal(pos));
    });
    QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
        if (m_loadFinished)
            m_loadFinished(ok);
    });
    // The document goes with its view.
    QObject::connect(m_view, &QObject::destroyed, [this] { delete this; });
}

} // namespace

extern "C" Q_DECL_EXPORT int mirelo_html_version()
{
    return mirelo::kHtmlDocumentInterfaceVersion;
}

extern "C" Q_DECL_EXPORT mirelo::HtmlDocument* mirelo_html_create(QWidget* parent)
{
    ensureShareContext();
    return new WebEngineDocument(parent);
}
