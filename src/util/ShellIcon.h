#pragma once
#include <QIcon>
#include <QString>

namespace mirelo {

// The icon the desktop shows for a file, standing for the shell's icon index:
// by the file's type from the desktop's icon theme, else the style's file icon.
QIcon GetShellIcon(const QString& path);

} // namespace mirelo
