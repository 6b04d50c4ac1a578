// The HTML engine module: Qt WebEngine behind the HtmlDocument interface.
#include "html/HtmlDocument.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QWebEngineView>

// Qt's own hooks for the context every engine view shares; the engine expects
// one to exist, and the program deliberately does not make it at start-up.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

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

class WebEngineDocument final : public mirelo::HtmlDocument
{
public:
    explicit WebEngineDocument(QWidget* parent)
        : m_view(new QWebEngineView(parent))
    {
        m_view->setObjectName(QStringLiteral("wbMsg"));
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
            if (m_loadFinished)
                m_loadFinished(ok);
        });
        // The document goes with its view.
        QObject::connect(m_view, &QObject::destroyed, [this] { delete this; });
    }

    QWidget* widget() override { return m_view; }
    void setHtml(const QString& html, const QUrl& baseUrl) override { m_view->setHtml(html, baseUrl); }
    void navigate(const QUrl& url) override { m_view->load(url); }
    void setLoadFinished(std::function<void(bool)> callback) override { m_loadFinished = std::move(callback); }

private:
    QWebEngineView* m_view;
    std::function<void(bool)> m_loadFinished;
};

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
