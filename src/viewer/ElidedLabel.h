#pragma once
#include <QLabel>

namespace mirelo {

// A one-line label that never asks for more width than a short text needs: a long
// text is shown cut in the middle ("…"), whole in its tool tip. text() stays whole.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as painted at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace mirelo
