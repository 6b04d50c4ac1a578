/*
 * Shows a colour as a small filled box that the user can click to change. setColor() stores the
 * colour and puts it into the palette's Window role, which the automatic background fill paints;
 * clicks and setColorNumber() end there too.
 */
#include "editor/ColorSwatch.h"

#include <QColorDialog>
#include <QMouseEvent>

namespace mirelo {

ColorSwatch::ColorSwatch(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFixedSize(40, 20);
    setCursor(Qt::PointingHandCursor);
    setColor(Qt::black);
}

void ColorSwatch::setColor(const QColor& color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

int ColorSwatch::colorNumber() const
{
    // Red is the lowest byte: red 255, green 128, blue 0 gives 0x80FF, or 33023.
    return m_color.red() | (m_color.green() << 8) | (m_color.blue() << 16);
}

void ColorSwatch::setColorNumber(int number)
{
    setColor(QColor(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF));
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the swatch cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    QColor c = m_color;
    bool ok = false;
    if (ChooseColor) {
        ok = ChooseColor(c);
    } else {
        c = QColorDialog::getColor(m_color, this);
        // A cancelled dialog returns an invalid colour, and the swatch keeps its own.
        ok = c.isValid();
    }
    if (ok)
        setColor(c);
}

} // namespace mirelo
