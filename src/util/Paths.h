#pragma once
#include <QString>
#include <QStringList>

namespace mirelo {

// The program directory holds Lang/, the tray icon and help.html. Tests and
// benchmarks point it elsewhere.
QString ProgramDir(); // with a trailing "/"
void SetProgramDir(const QString& dir);
// Where Lang/, help.html and the tray icon lie: the program directory when they
// are there (a build or a copied program), else the installed data directory
// (PREFIX/share/mirelo beside PREFIX/bin). Set by SetProgramDir too.
QString DataDir(); // with a trailing "/"
// Where the HTML module lies, found the same way (PREFIX/lib/mirelo when installed).
QString ModuleDir(); // with a trailing "/"

// Where the profile lies: "--profile DIR", else $MIRELO_PROFILE, else a writable
// "Profile" directory that already exists beside the program, else
// $XDG_DATA_HOME/mirelo/Profile (~/.local/share/mirelo/Profile). The directory
// is created; the result ends in "/".
// A "--profile" without a directory sets error.
QString ResolveProfileDir(const QStringList& arguments, QString* error = nullptr);

// The profile directory of this run, set once at start-up.
QString GetProfileDir();
void SetProfileDir(const QString& dir);

// Removes "--profile DIR" / "--profile=DIR" from the arguments.
QStringList StripProfileArgument(const QStringList& arguments);

} // namespace mirelo
