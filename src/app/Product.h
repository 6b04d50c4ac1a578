#pragma once
#include "Version.h"

#include <QString>

namespace mirelo {

// The product's own addresses, shown in the about window and opened by the home page command.
inline const QString kHomePage = QStringLiteral("https://mirelo.example.org/");
inline const QString kSupportAddress = QStringLiteral("support@mirelo.example.org");
// What the about window shows as the version.
inline const QString kAboutVersion = QStringLiteral(MIRELO_SHOWN_VERSION);

} // namespace mirelo
