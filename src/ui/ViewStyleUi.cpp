/*
 * Converts between the stored look of a view, as packed colour numbers, a font name, a size and
 * style flags, and the toolkit's colours, fonts and palettes, and picks text colours and fonts
 * that can be read. ApplyViewStyle and ViewStyleOf go opposite ways over the same widget, and both
 * rest on one colour packing and one fallback font size. No state is kept between calls.
 */
#include "ui/ViewStyleUi.h"

#include <QFontDatabase>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mirelo {

QColor ColorFromNumber(int c)
{
    // Red is the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue. The top byte is
    // ignored.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

int ColorNumber(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QFont ViewStyleFont(const ViewStyle& s)
{
    QFont f(s.fontName);
    f.setPointSize(s.fontSize > 0 ? s.fontSize : 8);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    f.setStrikeOut(s.strike);
    return f;
}

void ApplyViewStyle(QWidget* w, const ViewStyle& s)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, ColorFromNumber(s.color));
    p.setColor(QPalette::Window, ColorFromNumber(s.color));
    p.setColor(QPalette::Text, ColorFromNumber(s.fontColor));
    w->setPalette(p);
    w->setFont(ViewStyleFont(s));
}

ViewStyle MakeViewStyle(const QColor& background, const QFont& font, const QColor& fontColor)
{
    ViewStyle s;
    s.color = ColorNumber(background);
    s.fontColor = ColorNumber(fontColor);
    s.fontName = font.family();
    // pointSize() is -1 for a font sized in pixels; 8 is stored then, the size ViewStyleFont falls
    // back to as well.
    s.fontSize = font.pointSize() > 0 ? font.pointSize() : 8;
    s.bold = font.bold();
    s.italic = font.italic();
    s.underline = font.underline();
    s.strike = font.strikeOut();
    return s;
}

namespace {
double luminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double x = luminance(a), y = luminance(b);
    // The lighter colour is on top, so the argument order does not matter; 0.05 keeps the divisor
    // above zero. Black with white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
} // namespace

QColor ReadableTextOn(const QColor& background, const QColor& preferred)
{
    if (contrast(background, preferred) >= 4.5)
        return preferred;
    const QColor black(Qt::black), white(Qt::white);
    return contrast(background, black) >= contrast(background, white) ? black : white;
}

ViewStyle ViewStyleOf(const QWidget* w)
{
    return MakeViewStyle(w->palette().color(QPalette::Base), w->font(), w->palette().color(QPalette::Text));
}

QFont FixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // fontconfig's "monospace" may resolve to a family that is not fixed pitch (Noto Sans Mono
    // is one), and the system fixed font is then whatever that resolved to.
    if (QFontDatabase::isFixedPitch(QFontInfo(font).family()))
        return font;
    static const char* const known[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono",
                                        "Ubuntu Mono", "Cousine", "FreeMono", "Courier New"};
    const QStringList installed = QFontDatabase::families();
    for (const char* name : known) {
        const QString family = QString::fromLatin1(name);
        // The name alone is not enough: an installed family must also be reported as fixed pitch.
        if (installed.contains(family) && QFontDatabase::isFixedPitch(family)) {
            font.setFamilies({family});
            font.setStyleHint(QFont::Monospace);
            return font;
        }
    }
    return font;
}

} // namespace mirelo
