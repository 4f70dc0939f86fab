#include "platform/SingleInstance.h"

#include "platform/WindowBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <atomic>

namespace {
std::atomic<int> MutexSerial{0};
}

TMutexResult CreateNamedMutex(const QString& name) {
    // A connection of its own, never closed: the name lives exactly as long as the process
    // (the bus daemon drops it when the process ends, however it ends).
    const QString connectionName = QString("rud-mutex-%1").arg(++MutexSerial);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!bus.isConnected() || !bus.interface()) return TMutexResult::Failed;
    // libdbus opens its socket close-on-exec, and TProcess closes every descriptor in the
    // child besides: a program we start never keeps the name alive after us.
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        MutexBusPrefix + EscapeBusPart(name), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        QDBusConnection::disconnectFromBus(connectionName);
        return TMutexResult::Failed;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) return TMutexResult::Created;
    QDBusConnection::disconnectFromBus(connectionName);
    return TMutexResult::AlreadyExists;
}
