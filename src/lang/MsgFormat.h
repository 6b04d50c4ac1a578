#pragma once
#include <QString>
#include <initializer_list>
#include <variant>

namespace mirelo {

using FmtArg = std::variant<QString, qint64>;

// Fills "%s" (text) and "%d" (whole number) placeholders of a message string,
// with the usual index, width and precision forms ("%1:s", "%5d", "%-8s") and
// "%%". A language file may leave placeholders out; their arguments are then
// ignored. A placeholder beyond the arguments or of the wrong kind cannot be
// filled: the failure is shown in an error box and the text comes back as it is.
QString FormatMsg(const QString& format, std::initializer_list<FmtArg> args, bool* ok = nullptr);

} // namespace mirelo
