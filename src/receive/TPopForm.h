#pragma once
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace mirelo {

// The Quick Mail popup: slides in at the bottom right of the screen's work area,
// never takes the keyboard focus, and closes and frees itself five seconds
// after it was shown.
class TPopForm : public QWidget
{
    Q_OBJECT
public:
    explicit TPopForm(QWidget* parent = nullptr);

    // Shows the popup and starts its five seconds.
    void Popup();

    QLabel* lblAcc = nullptr;
    QLabel* Label1 = nullptr;
    QTimer* TimerAni = nullptr; // moves the window
    QTimer* Timer1 = nullptr;   // closes it

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void TimerAniTimer();
    void Timer1Timer();

    int m_right = 0; // the work area's right edge
    QPointer<QWidget> m_active;
};

} // namespace mirelo
