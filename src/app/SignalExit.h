#pragma once
#include <QObject>

namespace mirelo {

// Turns SIGTERM and SIGINT (a logout, Ctrl+C) into a Qt signal on the UI
// thread, so the program ends through its normal shutdown and loses nothing.
class SignalExit : public QObject
{
    Q_OBJECT
public:
    explicit SignalExit(QObject* parent = nullptr);
    ~SignalExit() override;

Q_SIGNALS:
    void exitRequested();
};

} // namespace mirelo
