/*
 * Shows a small notice that slides in from the right edge of the screen and vanishes by itself.
 * The constructor places it just off the work area and starts TimerAni, which moves it until it is
 * fully in view; Popup shows it and starts Timer1, which closes it. Closing also frees it.
 */
#include "receive/TPopForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace mirelo {

TPopForm::TPopForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("PopForm"));
    setWindowTitle(QStringLiteral("Quick Mail Info"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // close() destroys the object, so it must be created with new, and a pointer kept elsewhere
    // goes stale.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(210, 48);
    setWindowOpacity(220.0 / 255.0);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(8, 8, 33, 33);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(33, 33));
    lblAcc = new QLabel(this);
    lblAcc->setObjectName(QStringLiteral("lblAcc"));
    lblAcc->setGeometry(48, 8, 133, 13);
    QFont bold = lblAcc->font();
    bold.setBold(true);
    lblAcc->setFont(bold);
    lblAcc->setTextFormat(Qt::PlainText);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(48, 24, 153, 13);
    Label1->setTextFormat(Qt::PlainText);

    TimerAni = new QTimer(this);
    TimerAni->setInterval(1);
    connect(TimerAni, &QTimer::timeout, this, &TPopForm::TimerAniTimer);
    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TPopForm::Timer1Timer);

    // Start just outside the right edge of the work area, at its bottom.
    const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect(0, 0, 800, 600);
    // Not area.right(), which is one pixel less. For a work area of 1920 x 1040 at 0,0 the window
    // starts at 1920,992.
    m_right = area.x() + area.width();
    move(m_right, area.y() + area.height() - height());
    TimerAni->start();
}

void TPopForm::Popup()
{
    show();
    Timer1->start();
}

void TPopForm::showEvent(QShowEvent* event)
{
    // Noted before the popup is up, while the user's window is still the active one. The QPointer
    // turns null if that window is destroyed meanwhile.
    m_active = QApplication::activeWindow();
    QWidget::showEvent(event);
}

bool TPopForm::event(QEvent* event)
{
    // Should the popup get activated after all, the focus goes back where it was.
    if (event->type() == QEvent::WindowActivate && m_active && m_active != this)
        m_active->activateWindow();
    return QWidget::event(event);
}

void TPopForm::TimerAniTimer()
{
    // With the edge at 1920 and a width of 210, the 70th step reaches 1710, which is not yet below
    // the limit; the 71st stops at 1707, three pixels clear of the edge.
    move(x() - 3, y());
    if (x() < m_right - width())
        TimerAni->stop();
}

void TPopForm::Timer1Timer()
{
    Timer1->stop();
    close();
}

void TPopForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(QPen(QColor(88, 109, 143), 2));
    // A pen two pixels wide spreads one pixel to each side of its line, so the inset of one keeps
    // the whole frame inside the window.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace mirelo
