#include "ui/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool SendDesktopNotice(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    // The desktop entry names the program, so the notice carries its icon and groups with it.
    const QVariantMap hints{{"desktop-entry", QStringLiteral("orrisvanthel")}};
    call << QStringLiteral("Orrisvanthel") << 0u << QStringLiteral("orrisvanthel") << title << body << QStringList()
         << hints << -1;
    // No reply is awaited: a desktop slow to answer, or without the service, never holds the window.
    return bus.send(call);
}
