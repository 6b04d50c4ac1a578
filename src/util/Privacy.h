#pragma once
#include <QFileDevice>
#include <QString>

namespace mirelo {

// Mail is its user's alone: whatever the session's umask, everything the
// program makes is private (directories 0700, files 0600). Called first thing
// by both programs; the session's own umask is kept for files the user places.
void MakeFilesPrivate();

// What a new file at a place the user chose (Save as, an export) gets: the
// session's usual permissions, as any other program would make it.
QFileDevice::Permissions UserFilePermissions();

// Takes group and other users' access off the profile's top directory. Returns
// the sentence to say once when it had to (or could not), else nothing.
QString TightenProfileDir(const QString& dir);

// A directory of this user's alone for the program's local sockets:
// $XDG_RUNTIME_DIR when it is this user's private directory, else one of our
// own under the temporary directory. Empty when neither can be had.
QString PrivateRuntimeDir();

} // namespace mirelo
