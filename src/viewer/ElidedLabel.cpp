/*
 * Paints a label's text shortened to the current width while the stored text stays untouched.
 * shownText() works the short form out afresh from the font and the contents rectangle; painting
 * draws it, and the tool tip handler compares it with text() to see whether anything was cut. The
 * size hints limit the width, so a long text does not widen the layout.
 */
#include "viewer/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace mirelo {

namespace {
constexpr int kHintChars = 24; // about what a button beside it needs
}

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    QSize s = QLabel::sizeHint();
    // With an average character of 7 pixels the cap is 168: a text 400 wide asks for 168, one 90
    // wide for 90.
    s.setWidth(qMin(s.width(), fontMetrics().averageCharWidth() * kHintChars));
    return s;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize s = QLabel::minimumSizeHint();
    s.setWidth(fontMetrics().averageCharWidth() * 4);
    return s;
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* e)
{
    // The whole text as tool tip, only when it does not fit.
    if (e->type() == QEvent::ToolTip) {
        if (shownText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}

} // namespace mirelo
