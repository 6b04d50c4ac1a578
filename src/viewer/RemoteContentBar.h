#pragma once
#include "lang/Lang.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace mirelo {

// The texts of the bar: message strings, set from the language file at start-up.
inline QString RemoteBlockedText() { return sRemoteBlocked; }
inline QString LoadRemoteText() { return sLoadRemote; }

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
