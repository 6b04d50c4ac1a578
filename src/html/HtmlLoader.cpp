/*
 * Loads the HTML engine module on the first request and makes message views and editors through
 * the functions it exports. The outcome, either the functions or an error text, stays in one
 * static Module that both Create functions consult.
 */
#include "html/HtmlLoader.h"

#include "util/Paths.h"

#include <QLibrary>

namespace mirelo {

namespace {
// After the attempt, either both functions are set and error is empty, or both are null and error
// says why.
struct Module {
    bool tried = false;
    MireloHtmlCreateFn create = nullptr;
    MireloHtmlCreateEditorFn createEditor = nullptr;
    QString error;
};

Module& module()
{
    static Module m;
    return m;
}

} // namespace

void PrepareHtmlEngine()
{
    // The engine draws into the window through Qt Quick; the software path needs
    // no OpenGL context shared from the start, which would cost as much as the
    // rest of the start-up together.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // Flags already in the environment are kept: "--a" becomes "--a --disable-gpu", and an empty
    // value gets no leading blank.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

namespace {
Module& loadedModule()
{
    Module& m = module();
    if (!m.tried) {
        // Set before the outcome is known, so a failed load is not repeated and later calls report
        // the same error.
        m.tried = true;
        // The destructor of QLibrary does not unload the library, so the functions stay valid
        // after this block.
        QLibrary lib(ModuleDir() + QStringLiteral("mirelo_html"));
        if (!lib.load()) {
            m.error = QStringLiteral("Cannot load the HTML view (%1): %2").arg(lib.fileName(), lib.errorString());
        } else {
            auto version = reinterpret_cast<MireloHtmlVersionFn>(lib.resolve("mirelo_html_version"));
            auto create = reinterpret_cast<MireloHtmlCreateFn>(lib.resolve("mirelo_html_create"));
            auto createEditor = reinterpret_cast<MireloHtmlCreateEditorFn>(lib.resolve("mirelo_html_create_editor"));
            // version() is called only once all three symbols are found; nothing is stored unless
            // it matches.
            if (!version || !create || !createEditor || version() != kHtmlDocumentInterfaceVersion) {
                m.error = QStringLiteral("The HTML view module %1 does not fit this program").arg(lib.fileName());
            } else {
                m.create = create;
                m.createEditor = createEditor;
            }
        }
    }
    return m;
}
} // namespace

HtmlDocument* CreateHtmlDocument(QWidget* parent, QString* error)
{
    Module& m = loadedModule();
    if (!m.create) {
        if (error)
            *error = m.error;
        return nullptr;
    }
    return m.create(parent);
}

HtmlEditor* CreateHtmlEditor(QWidget* parent, QString* error)
{
    Module& m = loadedModule();
    if (!m.createEditor) {
        if (error)
            *error = m.error;
        return nullptr;
    }
    return m.createEditor(parent);
}

} // namespace mirelo
