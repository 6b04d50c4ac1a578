/*
 * Shows new-mail notifications over the session bus and reports clicks on them. The constructor
 * subscribes to the service's two signals, notify() sends the text without waiting, and the id in
 * the later reply goes into m_id. That id ties the parts together: the next notify() passes it to
 * replace what is shown, and the signal handlers compare against it. The handlers and the reply
 * run from the event loop, so a thread without one would never see them.
 */
#include "receive/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace mirelo {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kShownMs = 10000;
} // namespace

namespace {
QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent)
{
    bus().connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    bus().connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

bool DesktopNotifier::serviceAvailable() const
{
    const QDBusConnection session = bus();
    if (!session.isConnected() || !session.interface())
        return false;
    // A service that the bus would start on demand counts too.
    const QDBusReply<bool> registered = session.interface()->isServiceRegistered(kService);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = session.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

bool DesktopNotifier::notify(const QString& summary, const QString& body)
{
    const QDBusConnection session = bus();
    if (!session.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.example.mirelo"));
    // Bodies may be read as markup by some servers: ours is text.
    QString text = body.toHtmlEscaped();
    // The second argument is the id to replace: 0 asks for a new notification. Actions go as pairs
    // of key and label, so "default" is the key that comes back in ActionInvoked and "Show" is its
    // label.
    call << QStringLiteral("Mirelo!") << m_id << QStringLiteral("org.example.mirelo") << summary << text
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << kShownMs;
    const QDBusPendingCall pending = session.asyncCall(call, 5000);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    // Until this reply arrives m_id keeps its earlier value, and an error reply leaves it
    // unchanged. The notifier is both the watcher's parent and the context of the connection, so
    // the lambda cannot run after the notifier is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_id = reply.value();
        w->deleteLater();
    });
    // True means only that the call was handed over; a refusal by the service shows up later, in
    // the watcher.
    return true;
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey)
{
    // Other programs' notifications come by the same signal.
    if (id == 0 || id != m_id)
        return;
    if (actionKey == u"default")
        Q_EMIT activated();
}

void DesktopNotifier::notificationClosed(uint id, uint)
{
    // Forgetting the id makes the next notify() open a new notification; the close of another
    // program's leaves ours alone.
    if (id == m_id)
        m_id = 0;
}

} // namespace mirelo
