#pragma once
#include <QByteArray>
#include <QString>

#include <functional>

class QFile;

namespace mirelo {

// A file that others may read is written whole under a temporary name in the
// same directory and then renamed over its final name: a kill or a full disk
// never leaves a short file under that name, and an existing file is replaced
// only by a complete one. The temporary name is hidden, short whatever the final
// name's length, and never one of a stored message's file names.
QString WholeFileTempPath(const QString& path);

// Writes data to path. On failure nothing changed at path and error names the file.
bool WriteWholeFile(const QString& path, const QByteArray& data, QString* error = nullptr);
// The same for content made piece by piece: write() fills the open temporary
// file and returns false on failure (the file's error is then reported).
bool WriteWholeFile(const QString& path, const std::function<bool(QFile&)>& write, QString* error = nullptr);
// Copies source to target the same way (the target is never removed first).
bool CopyWholeFile(const QString& source, const QString& target, QString* error = nullptr);

} // namespace mirelo
