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
#include "html/EngineWait.h"
#include "html/HtmlDocument.h"
#include "html/HtmlEditor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeDatabase>
#include <QOpenGLContext>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>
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

class WebEngineDocument : public mirelo::HtmlDocument
{
public:
    enum class Kind { MessageView, Editor };
    WebEngineDocument(QWidget* parent, Kind kind);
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
        // An editor keeps its token: every page in it is the user's own, and a new
        // host would cost a new renderer process on each load.
        if (m_kind == Kind::MessageView || m_token.isEmpty()) {
            pages().remove(m_token);
            m_token = QUuid::createUuid().toString(QUuid::Id128);
            pages().insert(m_token, this);
        }
        ++m_loads;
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
    bool allowsFile(const QString& path) const
    {
        const QString clean = QDir::cleanPath(path);
        return m_allowedPaths.contains(clean) || m_userFiles.contains(clean);
    }
    // A local picture the user chose; it stays allowed for this view.
    void allowUserFile(const QString& path) { m_userFiles.insert(QDir::cleanPath(path)); }
    QWebEngineView* view() const { return m_view; }
    // Called after the current page (not an earlier one) has loaded.
    void setPageLoaded(std::function<void(bool)> callback) { m_pageLoaded = std::move(callback); }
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
        if (m_kind == Kind::Editor)
            url.setQuery(QStringLiteral("load=%1").arg(m_loads)); // each load is a new address, never a cached one
        return url;
    }

    QWebEngineView* m_view;
    Kind m_kind;
    int m_loads = 0;
    mirelo::HtmlContent m_content;
    QSet<QString> m_allowedPaths;
    QSet<QString> m_userFiles;
    QString m_token;
    std::function<void(bool)> m_pageLoaded;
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

WebEngineDocument::WebEngineDocument(QWidget* parent, Kind kind)
    : m_view(new QWebEngineView(parent))
    , m_kind(kind)
{
    m_view->setObjectName(kind == Kind::Editor ? QStringLiteral("wbHTML") : QStringLiteral("wbMsg"));
    auto* page = new MessagePage(m_view);
    page->setUrlRequestInterceptor(new RequestPolicy(this, page));
    m_view->setPage(page);
    // The engine's own menu would open links, sources and saved pages in the
    // view: message views get copying only, the editor its own menu.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    if (kind == Kind::MessageView)
        QObject::connect(m_view, &QWidget::customContextMenuRequested, m_view, [this](const QPoint& pos) {
            QMenu menu;
            menu.addAction(m_view->pageAction(QWebEnginePage::Copy));
            menu.addAction(m_view->pageAction(QWebEnginePage::SelectAll));
            menu.exec(m_view->mapToGlobal(pos));
        });
    QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
        if (m_pageLoaded && !m_token.isEmpty() && m_view->url().host() == m_token)
            m_pageLoaded(ok);
        if (m_loadFinished)
            m_loadFinished(ok);
    });
    // The document goes with its view.
    QObject::connect(m_view, &QObject::destroyed, [this] { delete this; });
}

// Our own calls into an editor's page. They run in an isolated world: the
// page's scripts never run (script is off for the page), ours see the same DOM.
// The library is given with each call and set up once per page; setting it up
// also adds the element selection the engine lacks (a click on a picture or a
// table's frame selects it whole, Escape in a table cell selects the table).
const char* const kEditorLibrary = R"JS(
(function () {
  if (window.__mirelo) return;
  const m = {};
  const whole = n => n && n.nodeType === 1 && (n.tagName === 'IMG' || n.tagName === 'TABLE');
  const blockTag = /^(P|DIV|BODY|HTML|TD|TH|TR|TBODY|THEAD|TFOOT|TABLE|LI|UL|OL|DL|CENTER|H[1-6]|BLOCKQUOTE|PRE|ADDRESS)$/;
  m.range = () => { const s = getSelection(); return s && s.rangeCount ? s.getRangeAt(0) : null; };
  m.element = () => {
    const r = m.range();
    if (!r || r.startContainer !== r.endContainer || r.endOffset !== r.startOffset + 1) return null;
    const n = r.startContainer.childNodes[r.startOffset];
    return whole(n) ? n : null;
  };
  m.select = n => {
    const r = document.createRange();
    r.selectNode(n);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  };
  m.kind = () => m.element() ? 2 : (m.range() ? 1 : 0);
  m.table = () => {
    const e = m.element();
    if (!e || e.tagName !== 'TABLE') throw new Error('The selected element is not a table');
    return e;
  };
  // A new cell holds a line break: an empty one has no height to click into.
  m.newCell = (row, index, width, vAlign) => {
    const c = row.insertCell(index);
    c.setAttribute('width', width);
    if (vAlign) c.vAlign = vAlign;
    c.appendChild(document.createElement('br'));
    return true;
  };
  m.needElement = () => {
    const e = m.element();
    if (!e) throw new Error('No element is selected');
    return e;
  };
  m.needText = () => {
    if (m.element()) throw new Error('The command works on text; an element is selected');
  };
  // The markup replaces the inline elements the selection covers whole, so a
  // selected bold word becomes the markup, not markup inside a bold element.
  m.widen = r => {
    let a = r.commonAncestorContainer;
    while (a && a !== document.body && !(a.nodeType === 1 && blockTag.test(a.tagName))) {
      const t = document.createRange();
      t.selectNodeContents(a);
      if (r.compareBoundaryPoints(Range.START_TO_START, t) > 0 || r.compareBoundaryPoints(Range.END_TO_END, t) < 0) break;
      r.selectNode(a);
      a = a.parentNode;
    }
  };
  m.paste = html => {
    let r = m.range();
    if (!r) {
      r = document.createRange();
      r.selectNodeContents(document.body);
      r.collapse(false);
    }
    if (!r.collapsed) m.widen(r);
    r.deleteContents();
    const f = r.createContextualFragment(html);
    const last = f.lastChild;
    r.insertNode(f);
    const s = getSelection();
    s.removeAllRanges();
    if (last) {
      const c = document.createRange();
      c.setStartAfter(last);
      c.collapse(true);
      s.addRange(c);
    }
    return true;
  };
  m.html = () => {
    const r = m.range();
    if (!r) return '';
    const d = document.createElement('div');
    d.appendChild(r.cloneContents());
    return d.innerHTML;
  };
  m.value = c => {
    m.needText();
    let v = document.queryCommandValue(c);
    if (typeof v !== 'string') v = v == null ? '' : String(v);
    return v.replace(/^["']|["']$/g, '');
  };
  m.exec = (c, v) => {
    const lc = c.toLowerCase();
    if (lc === 'unselect') { getSelection().removeAllRanges(); return true; }
    if (lc === 'selectall') return document.execCommand('selectAll');
    if (lc === 'delete' && m.element()) { m.element().remove(); return true; }
    if (lc === 'insertimage') {
      const e = m.element();
      if (e && e.tagName !== 'IMG') throw new Error('A picture cannot replace the selected element');
      if (e) { e.setAttribute('src', v); return true; }
    } else if (lc !== 'delete') {
      m.needText();
    }
    return document.execCommand(c, false, v);
  };
  // Element selection: a click on a picture or a table's frame, Escape in a cell.
  m.selectAt = (x, y) => {
    const n = document.elementFromPoint(x, y);
    if (whole(n)) m.select(n);
  };
  m.selectTable = () => {
    const r = m.range();
    if (!r) return;
    const from = m.element() ? m.element().parentNode : r.startContainer;
    const el = from && (from.nodeType === 1 ? from : from.parentElement);
    let t = el && el.closest('table');
    // The caret right before or after a table reaches it too.
    if (!t && !m.element() && r.startContainer.nodeType === 1) {
      const near = [r.startContainer.childNodes[r.startOffset], r.startContainer.childNodes[r.startOffset - 1]];
      t = near.find(n => n && n.nodeType === 1 && n.tagName === 'TABLE');
    }
    if (t) m.select(t);
  };
  window.__mirelo = m;
})();
)JS";

QString jsString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

class WebEngineEditor final : public WebEngineDocument, public mirelo::HtmlEditor
{
public:
    explicit WebEngineEditor(QWidget* parent)
        : WebEngineDocument(parent, Kind::Editor)
    {
        // The page's own listeners never run (script is off), so clicks and
        // Escape that select an element whole are seen here.
        m_input = new InputWatch(this, view());
        view()->installEventFilter(m_input);
        for (QWidget* child : view()->findChildren<QWidget*>())
            child->installEventFilter(m_input);
        QObject::connect(view(), &QWidget::customContextMenuRequested, view(), [this](const QPoint& pos) {
            if (m_menu)
                m_menu(view()->mapToGlobal(pos));
        });
    }

    mirelo::HtmlDocument* document() override { return this; }

    bool loadHtml(const QString& markup) override
    {
        mirelo::HtmlContent c;
        c.html = markup;
        c.name = QStringLiteral("page.htm");
        return loadContent(c);
    }
    bool loadContent(const mirelo::HtmlContent& content) override
    {
        bool ok = false;
        const bool alive = waitFor<bool>(
            ok,
            [&](std::function<void(const bool&)> done) {
                setPageLoaded([done](bool loaded) { done(loaded); });
                setContent(content);
            },
            false);
        if (!alive)
            return false;
        setPageLoaded(nullptr);
        // The widget that takes the input is made with the first page.
        if (QWidget* proxy = view()->focusProxy())
            proxy->installEventFilter(m_input); // once: a filter is kept once per object
        if (ok)
            setDesignMode(true);
        m_hasDocument = m_hasDocument || ok;
        return ok;
    }
    bool hasDocument() const override { return m_hasDocument; }
    void setDesignMode(bool on) override { call(QStringLiteral("document.designMode = %1").arg(on ? "'on'" : "'off'")); }

    bool execCommand(const QString& command, const QString& value) override
    {
        const QString c = command.toLower();
        // The engine's own clipboard and undo: script may not read the clipboard.
        static const QHash<QString, QWebEnginePage::WebAction> actions{
            {QStringLiteral("cut"), QWebEnginePage::Cut},
            {QStringLiteral("copy"), QWebEnginePage::Copy},
            {QStringLiteral("paste"), QWebEnginePage::Paste},
            {QStringLiteral("undo"), QWebEnginePage::Undo}};
        if (actions.contains(c)) {
            view()->page()->triggerAction(actions.value(c));
            return true;
        }
        QString v = value;
        if (c == u"insertimage") {
            allowUserFile(value);
            v = QUrl::fromLocalFile(value).toString(QUrl::FullyEncoded);
        }
        return call(QStringLiteral("__mirelo.exec(%1, %2)").arg(jsString(command), jsString(v))).toBool();
    }
    QString queryCommandValue(const QString& command) override
    {
        return call(QStringLiteral("__mirelo.value(%1)").arg(jsString(command))).toString();
    }
    Selection selectionKind() override
    {
        switch (call(QStringLiteral("__mirelo.kind()")).toInt()) {
        case 2:
            return Selection::Element;
        case 1:
            return Selection::Text;
        default:
            return Selection::None;
        }
    }
    QString selectedElementTag() override
    {
        return call(QStringLiteral("(__mirelo.element() || {tagName: ''}).tagName")).toString();
    }
    QString selectionText() override { return call(QStringLiteral("getSelection().toString()")).toString(); }
    QString selectionHtml() override { return call(QStringLiteral("__mirelo.html()")).toString(); }
    void pasteHtml(const QString& markup) override { call(QStringLiteral("__mirelo.paste(%1)").arg(jsString(markup))); }

    QString elementAttribute(const QString& name) override
    {
        return call(QStringLiteral("__mirelo.needElement().getAttribute(%1) || ''").arg(jsString(name))).toString();
    }
    void setElementAttribute(const QString& name, const QString& value) override
    {
        call(QStringLiteral("__mirelo.needElement().setAttribute(%1, %2)").arg(jsString(name), jsString(value)));
    }
    QString bodyAttribute(const QString& name) override
    {
        return call(QStringLiteral("document.body.getAttribute(%1) || ''").arg(jsString(name))).toString();
    }
    void setBodyAttribute(const QString& name, const QString& value) override
    {
        call(QStringLiteral("document.body.setAttribute(%1, %2)").arg(jsString(name), jsString(value)));
    }
    void removeBodyAttribute(const QString& name) override
    {
        call(QStringLiteral("document.body.removeAttribute(%1)").arg(jsString(name)));
    }

    int tableRowCount() override { return call(QStringLiteral("__mirelo.table().rows.length")).toInt(); }
    int tableCellCount(int row) override
    {
        return call(QStringLiteral("__mirelo.table().rows[%1].cells.length").arg(row)).toInt();
    }
    void tableInsertRow(int index, int cells, const QString& width, const QString& vAlign) override
    {
        call(QStringLiteral("(() => { const r = __mirelo.table().insertRow(%1);"
                            " for (let j = 0; j < %2; ++j) __mirelo.newCell(r, j, %3, %4); })()")
                 .arg(index)
                 .arg(cells)
                 .arg(jsString(width), jsString(vAlign)));
    }
    void tableInsertCell(int row, int index, const QString& width, const QString& vAlign) override
    {
        call(QStringLiteral("__mirelo.newCell(__mirelo.table().rows[%1], %2, %3, %4)")
                 .arg(row)
                 .arg(index)
                 .arg(jsString(width), jsString(vAlign)));
    }
    void tableDeleteRow(int index) override { call(QStringLiteral("__mirelo.table().deleteRow(%1)").arg(index)); }
    void tableDeleteCell(int row, int index) override
    {
        // A row with fewer cells keeps what it has.
        call(QStringLiteral("(() => { const r = __mirelo.table().rows[%1];"
                            " if (%2 >= 0 && %2 < r.cells.length) r.deleteCell(%2); })()")
                 .arg(row)
                 .arg(index));
    }

    void allowUserPicture(const QString& path) override { allowUserFile(path); }

    QString source() override
    {
        QString html;
        waitFor<QString>(html, [&](std::function<void(const QString&)> done) {
            view()->page()->toHtml([done](const QString& html) { done(html); });
        });
        return html;
    }

    bool findText(const QString& text, bool backward) override
    {
        bool found = false;
        waitFor<bool>(
            found,
            [&](std::function<void(const bool&)> done) {
                view()->page()->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                                         [done](const QWebEngineFindTextResult& r) { done(r.numberOfMatches() > 0); });
            },
            false);
        return found;
    }
    bool print(QPrinter* printer) override
    {
        bool printed = false;
        waitFor<bool>(
            printed,
            [&](std::function<void(const bool&)> done) {
                auto connection = std::make_shared<QMetaObject::Connection>();
                *connection = QObject::connect(view(), &QWebEngineView::printFinished, view(),
                                               [done, connection](bool ok) {
                                                   QObject::disconnect(*connection);
                                                   done(ok);
                                               });
                view()->print(printer);
            },
            false, 300000);
        return printed;
    }

    void setContextMenu(std::function<void(const QPoint&)> callback) override { m_menu = std::move(callback); }
    void setErrorHandler(std::function<void(const QString&)> callback) override { m_error = std::move(callback); }

private:
    // Every wait of the surface. False when it gave no answer to use: the view
    // went meanwhile (and this document with it: nothing of it may be touched),
    // or another wait was running and this one was refused.
    template <class T>
    bool waitFor(T& out, const std::function<void(std::function<void(const T&)>)>& start, T fallback = T(),
                 int timeoutMs = 30000)
    {
        const bool refused = mirelo::EngineBusy();
        bool gone = false;
        out = mirelo::WaitForEngine<T>(view(), start, std::move(fallback), timeoutMs, &gone);
        return !gone && !refused;
    }

    // Runs one expression of ours in the page and gives its value; a failure is
    // reported to the error handler and gives an empty value.
    QVariant call(const QString& expression)
    {
        const QString script = QString::fromUtf8(kEditorLibrary)
                               + QStringLiteral("\n(() => { try { return {ok: true, v: (%1)}; }"
                                                " catch (e) { return {ok: false, e: String(e && e.message || e)}; } })()")
                                     .arg(expression);
        QVariant answer;
        if (!waitFor<QVariant>(answer, [&](std::function<void(const QVariant&)> done) {
                view()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                              [done](const QVariant& v) { done(v); });
            }))
            return {};
        const QVariantMap result = answer.toMap();
        if (result.value(QStringLiteral("ok")).toBool())
            return result.value(QStringLiteral("v"));
        const QString error = result.contains(QStringLiteral("e"))
                                  ? result.value(QStringLiteral("e")).toString()
                                  : QStringLiteral("The HTML editor did not answer");
        if (m_error)
            m_error(error);
        return {};
    }

    // Runs an expression of ours without waiting for it: after the engine has
    // handled the input that asked for it.
    void post(const QString& expression)
    {
        QPointer<QWebEngineView> guard(view());
        const QString script = QString::fromUtf8(kEditorLibrary) + expression;
        mirelo::engine_wait::Add(mirelo::engine_wait::kPosted, 1);
        QTimer::singleShot(30, QCoreApplication::instance(), [guard, script] {
            mirelo::engine_wait::Add(mirelo::engine_wait::kPosted, -1);
            if (guard)
                guard->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        });
    }

    class InputWatch final : public QObject
    {
    public:
        InputWatch(WebEngineEditor* editor, QObject* parent)
            : QObject(parent)
            , m_editor(editor)
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            switch (event->type()) {
            case QEvent::ChildAdded:
                if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                    child->installEventFilter(this);
                break;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                    m_editor->post(QStringLiteral("__mirelo.selectTable()"));
                break;
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton)
                    break;
                const qreal zoom = m_editor->view()->zoomFactor();
                const QPointF at = mouse->position() / (zoom > 0 ? zoom : 1);
                m_editor->post(QStringLiteral("__mirelo.selectAt(%1, %2)").arg(at.x()).arg(at.y()));
                break;
            }
            default:
                break;
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        WebEngineEditor* m_editor;
    };

    std::function<void(const QPoint&)> m_menu;
    std::function<void(const QString&)> m_error;
    InputWatch* m_input = nullptr;
    bool m_hasDocument = false;
};

} // namespace

extern "C" Q_DECL_EXPORT int mirelo_html_version()
{
    return mirelo::kHtmlDocumentInterfaceVersion;
}

namespace {

// One editing surface made ahead, its page loaded and its renderer running, so
// that an editor opens without waiting for a new renderer process. Made a while
// after the first view of the program, and again after each editor takes it.
constexpr int kSpareDelayMs = 1500;
QPointer<QWebEngineView> g_spareView;
WebEngineEditor* g_spare = nullptr;
bool g_spareScheduled = false;

// Releases the spare surface while the engine is still there: routines run in
// the reverse order of their adding, and the engine adds its own with its first view.
void releaseSpare()
{
    g_spare = nullptr;
    delete g_spareView.data();
}

void prepareEngine()
{
    ensureShareContext();
}

void scheduleSpareEditor()
{
    if (g_spare || std::exchange(g_spareScheduled, true))
        return;
    QTimer::singleShot(kSpareDelayMs, QCoreApplication::instance(), [] {
        g_spareScheduled = false;
        if (g_spare)
            return;
        static bool routine = false;
        if (!std::exchange(routine, true))
            qAddPostRoutine(releaseSpare);
        g_spare = new WebEngineEditor(nullptr);
        g_spareView = g_spare->view();
        QObject::connect(g_spare->view(), &QObject::destroyed, [] { g_spare = nullptr; });
        mirelo::HtmlContent blank;
        blank.html = QStringLiteral("<html><body></body></html>");
        g_spare->setContent(blank);
    });
}

} // namespace

extern "C" Q_DECL_EXPORT mirelo::HtmlDocument* mirelo_html_create(QWidget* parent)
{
    prepareEngine();
    scheduleSpareEditor();
    return new WebEngineDocument(parent, WebEngineDocument::Kind::MessageView);
}

extern "C" Q_DECL_EXPORT mirelo::HtmlEditor* mirelo_html_create_editor(QWidget* parent)
{
    prepareEngine();
    WebEngineEditor* editor = std::exchange(g_spare, nullptr);
    if (editor) {
        g_spareView.clear();
        editor->view()->setParent(parent);
    } else {
        editor = new WebEngineEditor(parent);
    }
    scheduleSpareEditor();
    return editor;
}
