#pragma once
#include <QByteArray>
#include <QString>

namespace mirelo {

// Settings, language, template and contact files may come from the original
// Windows program, where they were windows-1251. We write UTF-8 and read
// anything that is not valid UTF-8 as windows-1251.
QString DecodeText(const QByteArray& bytes);
QString DecodeCp1251(const QByteArray& bytes);
bool IsValidUtf8(const QByteArray& bytes);

// Reads a whole text file (missing or unreadable: empty, ok=false).
QString ReadTextFile(const QString& path, bool* ok = nullptr);

// Settings, language and contact files may mix the two: a line copied in from
// elsewhere, or one stray byte, must not re-encode every other line. Each line
// is UTF-8 when it is valid UTF-8, else windows-1251. Line ends CR LF, LF or CR;
// a leading byte order mark is dropped.
QStringList DecodeLines(const QByteArray& bytes);
// The lines of a text file decoded one by one (missing or unreadable: empty, ok=false).
QStringList ReadTextLines(const QString& path, bool* ok = nullptr);

// Lines of a text file, line ends CR LF, LF or CR; no trailing empty line for a final line end.
QStringList SplitLines(const QString& text);

// Writes lines ended by CR LF, atomically (temp file + rename).
bool WriteLinesFile(const QString& path, const QStringList& lines, QString* error = nullptr);

} // namespace mirelo
