#pragma once
// A tray host of the test's own on its session bus: programs put their tray icons there, and
// a test clicks them like a panel would.
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

namespace testutil {

// Stands in for the desktop's tray host (a StatusNotifierWatcher): tray icons register here.
class TTrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ Protocol)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)

public:
    bool HostRegistered() const { return true; }
    int Protocol() const { return 0; }
    QStringList Items() const { return Registered; }
    QStringList Registered;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // An item names its bus service, or only its object path (then the sender is it).
        Registered << (service.startsWith('/') ? message.service() : service);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
};

} // namespace testutil
