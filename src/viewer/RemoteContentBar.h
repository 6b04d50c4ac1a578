#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace mirelo {

// The look of the information bars over a message body (not an error's).
void StyleInformationBar(QWidget* bar);

// The bar over a message's HTML view that says remote content was blocked and
// offers to load it for this message only.
class RemoteContentBar : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteContentBar(QWidget* parent = nullptr);

    QLabel* lblRemote = nullptr;
    QPushButton* btnLoadRemote = nullptr;

Q_SIGNALS:
    void loadRequested();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace mirelo
