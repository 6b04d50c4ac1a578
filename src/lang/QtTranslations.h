#pragma once
#include <QLocale>
#include <QString>

namespace mirelo {

// The language a language file is written in, told by its name ("ukrainian.lng",
// "Russian.lng"): the C locale when the name is no language's name.
QLocale LangFileLocale(const QString& fileName);

// Qt's own texts (standard buttons, file dialogs) in the locale's language, from the
// system's Qt translations; the ones installed before are removed first. False when
// the system has no translation for it (Qt's English texts stay).
bool InstallQtTranslations(const QLocale& locale);

} // namespace mirelo
