#pragma once
#include <QObject>

namespace mirelo {

// The program is ending (Exit, closing the main window, SIGTERM): every wait on
// a server or on the keyring ends at once instead of holding the end up. The
// local waits run no event loop quit() could end.
void RequestShutdown();
bool ShutdownRequested();
// For tests that end the waits and go on in the same process.
void ClearShutdownRequest();

// Tells the waits that run an event loop of their own.
class ShutdownNotice : public QObject
{
    Q_OBJECT
public:
    static ShutdownNotice& instance();

Q_SIGNALS:
    void requested();
};

} // namespace mirelo
