#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

namespace mirelo {

// Creates the directory with every missing parent.
bool EnsureDir(const QString& dir);

// Removes "<", "+", "=", "\", "/" and ">": a Message-ID becomes a message name.
QString CleanFileName(const QString& text);

// "0 Byte", "0,5 KB", "1 KB", "1,5 MB", "10 MB", "2 GB" in the given locale's
// number format; "n.a." when formatting fails.
QString SizeToStr(qint32 bytes, const QLocale& locale = QLocale());
// SizeToStr for counts that may pass 2 GB (a mailbox, a message on a server):
// past the 32-bit range it goes on in whole GB instead of stopping there.
QString LargeSizeToStr(qint64 bytes, const QLocale& locale = QLocale());
// The reverse of SizeToStr, for sorting sizes; truncated toward zero.
qint64 SizeStrToBytes(const QString& text, const QLocale& locale = QLocale());

// Sum of the sizes of the files directly in the directory; 0 when unlistable.
qint32 GetFolderSize(const QString& dir);

// Shown folder name (sInbox, ...) -> stored name ("Inbox", ...); empty when none matches.
QString SysFolderName(const QString& shownName);
// Shown folder name -> the folder's description; empty when none matches.
QString FolderDescription(const QString& shownName);
// Stored name -> shown name; empty when none matches.
QString ShownFolderName(const QString& storedName);

// Replaces pattern by replacement, letters a-z compared without regard to case
// and every other character exactly; the result ends at the first NUL.
void ReplaceNoCase(QString& text, const QString& pattern, const QString& replacement, bool all = true);

// Each byte XORed with the key, cyclically, written as two lowercase hex digits.
QString HexScramble(const QByteArray& key, const QByteArray& text);
QString HexScramble(const QString& key, const QString& text);
// The reverse; a pair that is not hexadecimal reads as 32, an odd last digit is ignored.
QByteArray HexUnscramble(const QByteArray& key, const QString& hex);
QString HexUnscrambleText(const QString& key, const QString& hex);

struct NameAddress {
    QString name;
    QString address;
};
// "Name (address)" -> {Name, address}; without " (" both are empty.
NameAddress ParseNameAddress(const QString& text);

// Colour number 0x00BBGGRR -> "RRGGBB".
QString ColorToHex(int color);
// "#RRGGBB" -> "$00BBGGRR".
QString HexToColor(const QString& htmlColor);

QString StripAmpersands(const QString& caption);

// The Windows version name by the classic table, given the platform's numbers.
enum class WindowsFamily { Win9x, NT, Other };
QString WindowsNameFor(WindowsFamily family, int major, int minor, const QString& serviceText);
// On Windows the table's name; elsewhere the system's product name.
QString GetWindowsName();

// Deletes the directory's files, descends into subdirectories whose names hold
// no full stop, and removes the directory when it ends up empty. Links are
// removed, never followed. False when anything stays; what stays (files that
// could not be removed, folders left alone) is added to *kept.
bool DeleteDirTree(const QString& dir, QStringList* kept = nullptr);

} // namespace mirelo
