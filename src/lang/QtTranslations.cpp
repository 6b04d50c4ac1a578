/*
 * Finds the locale that matches a language file's name and switches Qt's own texts to a locale's
 * language. The one translator in use is held in a function static, so each install call first
 * takes out what the previous call put in.
 */
#include "lang/QtTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace mirelo {

QLocale LangFileLocale(const QString& fileName)
{
    // Only the last suffix is dropped, and the directory is not part of the comparison.
    const QString name = QFileInfo(fileName).completeBaseName();
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        if (QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) == 0)
            return QLocale(language);
    }
    return QLocale::c();
}

bool InstallQtTranslations(const QLocale& locale)
{
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Checked after the removal, so going back to English also takes the old translator out.
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return true; // Qt's own texts are English already
    auto translator = std::make_unique<QTranslator>();
    // "qt_" bundles qtbase with the other modules' texts; "qtbase_" alone where only that exists.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), dir)
        && !translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Moving the pointer leaves the object where it is, so the address Qt was given stays valid
    // until the next call removes it.
    installed = std::move(translator);
    return true;
}

} // namespace mirelo
