/*
 * Looks the CA file setting up anew at each call; no value is kept here.
 */
#include "net/CaFile.h"

#include "settings/Options.h"
#include "util/IniFile.h"

namespace mirelo {

QString ConfiguredCaFile(const QString& profileDir)
{
    const IniFile config(ConfigFilePath(profileDir));
    return config.readString(QStringLiteral("Options"), QStringLiteral("CAFile"));
}

} // namespace mirelo
