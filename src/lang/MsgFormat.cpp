/*
 * Builds message text by filling placeholders from a list of arguments that are either text or
 * whole numbers. A single left-to-right scan copies plain characters and parses each placeholder
 * where it stands, stopping at the first one it cannot parse or fill. FormatMsg runs the scan on a
 * text of its own, so a half-filled result is dropped on failure and the caller gets the format
 * string back.
 */
#include "lang/MsgFormat.h"

#include "util/CoreUi.h"

#include <vector>

namespace mirelo {

namespace {
bool formatInto(const QString& fmt, const std::vector<FmtArg>& args, QString& out)
{
    // The argument the next placeholder takes, counted from 0.
    qsizetype next = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= fmt.size())
            return false;
        if (fmt.at(i) == u'%') {
            out += u'%';
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type
        auto readNumber = [&](int& v) {
            bool any = false;
            v = 0;
            while (i < fmt.size() && fmt.at(i).isDigit() && fmt.at(i).unicode() < 128) {
                v = v * 10 + (fmt.at(i).unicode() - u'0');
                // Checked after each digit, so v stays far below what an int holds however long
                // the digit run is.
                if (v > 10000)
                    return false;
                ++i;
                any = true;
            }
            return any;
        };
        const qsizetype specStart = i;
        int number = 0;
        const bool hadNumber = readNumber(number);
        if (i < fmt.size() && fmt.at(i) == u':') {
            if (!hadNumber)
                return false;
            // An index also moves the cursor for what follows: "%1:s %s" takes args[1] and then
            // args[2].
            next = number;
            ++i;
        } else if (hadNumber) {
            // "%5d" first reads 5 as a possible index, finds no colon, and comes back here to read
            // the same 5 as the width.
            i = specStart; // it was a width
        }
        bool left = false;
        if (i < fmt.size() && fmt.at(i) == u'-') {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        int precision = -1;
        if (i < fmt.size() && fmt.at(i) == u'.') {
            ++i;
            if (!readNumber(precision))
                return false;
        }
        if (i >= fmt.size() || next >= static_cast<qsizetype>(args.size()))
            return false;
        const QChar type = fmt.at(i).toLower();
        const FmtArg& arg = args[static_cast<size_t>(next++)];
        QString piece;
        if (type == u'd' || type == u'u' || type == u'x') {
            const qint64* v = std::get_if<qint64>(&arg);
            if (!v)
                return false;
            piece = type == u'x' ? QString::number(*v, 16).toUpper() : QString::number(*v);
            // For numbers the precision is a least digit count: 7 with precision 3 gives "007".
            if (precision > piece.size())
                piece = piece.rightJustified(precision, u'0');
        } else if (type == u's') {
            const QString* v = std::get_if<QString>(&arg);
            if (!v)
                return false;
            // For text it is a greatest length instead, so "%.3s" keeps three characters.
            piece = precision >= 0 ? v->left(precision) : *v;
        } else {
            return false;
        }
        // Width only pads; a longer piece goes in uncut.
        if (piece.size() < width)
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
    }
    return true;
}
} // namespace

QString FormatMsg(const QString& format, std::initializer_list<FmtArg> args, bool* ok)
{
    QString out;
    const bool good = formatInto(format, std::vector<FmtArg>(args), out);
    if (ok)
        *ok = good;
    if (good)
        return out;
    ShowErrorBox(QStringLiteral("Format \"%1\" invalid or incompatible with argument").arg(format));
    return format;
}

} // namespace mirelo
