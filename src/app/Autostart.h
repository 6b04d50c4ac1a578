#pragma once
#include <QString>

namespace mirelo {

// Start with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/mirelo.desktop) that starts the program with its profile.
QString AutostartEntryPath();
// The entry's text for this program file and profile directory; empty when a
// path cannot be written into a desktop entry (a control character in it).
QString AutostartEntryText(const QString& programPath, const QString& profileDir);
bool WriteAutostartEntry(const QString& programPath, const QString& profileDir, QString* error = nullptr);
bool RemoveAutostartEntry(QString* error = nullptr);

} // namespace mirelo
