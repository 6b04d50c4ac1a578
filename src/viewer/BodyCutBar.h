#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace mirelo {

// The bar over a body too big to show at once: says how much of it is shown
// and offers the rest.
class BodyCutBar : public QWidget
{
    Q_OBJECT
public:
    explicit BodyCutBar(QWidget* parent = nullptr);

    // What is shown of how much; the offer to show the rest is back.
    void SetCut(qint64 shownBytes, qint64 totalBytes);
    // The rest is being loaded: how far it is, no offer.
    void SetLoading(qint64 loadedBytes, qint64 totalBytes);
    // A read of the rest failed: the reason, and the offer to try again.
    void SetFailure(const QString& error);

    QLabel* lblCut = nullptr;
    QPushButton* btnShowAll = nullptr;

Q_SIGNALS:
    void showAllRequested();
};

} // namespace mirelo
