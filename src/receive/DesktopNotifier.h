#pragma once
#include <QObject>
#include <QString>

namespace mirelo {

// Desktop notifications (freedesktop.org, "org.freedesktop.Notifications" on
// the session bus). A new notification replaces the one shown before, so a
// check every minute leaves one on the screen; a click on it (its default
// action) is `activated`. Every call is asynchronous: a slow or missing
// service never holds the interface.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // On the session bus ($DBUS_SESSION_BUS_ADDRESS).
    explicit DesktopNotifier(QObject* parent = nullptr);

    // A notification service is on the bus (asks the bus; quick).
    bool serviceAvailable() const;
    // Shows summary and body (plain lines); false when the bus cannot take the call.
    bool notify(const QString& summary, const QString& body);
    // The service's id of the notification on the screen, once its answer came; 0 when none.
    uint shownId() const { return m_id; }

Q_SIGNALS:
    void activated();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    uint m_id = 0;      // the notification on the screen, 0 when none
};

} // namespace mirelo
