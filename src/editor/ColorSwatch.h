#pragma once
#include <QColor>
#include <QFrame>

#include <functional>

namespace mirelo {

// A colour swatch: a click opens a colour dialog starting at its colour and,
// on OK, takes the chosen colour.
class ColorSwatch : public QFrame
{
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The colour as a colour number (0x00BBGGRR) and back.
    int colorNumber() const;
    void setColorNumber(int number);
    // Stand-in for the colour dialog in tests.
    std::function<bool(QColor& color)> ChooseColor;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_color = Qt::black;
};

} // namespace mirelo
