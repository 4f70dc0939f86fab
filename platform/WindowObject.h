#pragma once
// The object a findable window exports on its bus connection (/window,
// org.rudsuite.Window). It lives on the window bus's receiving thread (WindowInbox.h): it
// answers the properties there and hands every message to the main thread in the order it
// arrived, answering sends once the main thread ran them. Internal to the window bus.
#include "platform/WindowBusTypes.h"

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>

class TWindowObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.rudsuite.Window")
    Q_PROPERTY(QString Class READ Class CONSTANT)
    Q_PROPERTY(QString Caption READ Caption CONSTANT)
    Q_PROPERTY(bool Visible READ Visible)

public:
    // Made on the receiving thread; visible belongs to the window and outlives this object.
    TWindowObject(QString name, QString cls, QString caption, std::atomic<bool>* visible)
        : Name(std::move(name)), Cls(std::move(cls)), Cap(std::move(caption)), VisibleFlag(visible) {}
    QString Class() const { return Cls; }
    QString Caption() const { return Cap; }
    bool Visible() const { return VisibleFlag->load(); }

public Q_SLOTS:
    qlonglong SendMessage(uint msg, qulonglong wParam, qlonglong lParam);
    qlonglong CopyData(qulonglong wParam, qulonglong dwData, const QByteArray& data);
    bool ShowWindow(int cmd);

private:
    using TRun = std::function<QVariant(TLocalWindow&)>;
    // Queues the current call for the main thread; a send is answered with what run returns.
    void Deliver(TRun run);

    const QString Name;
    const QString Cls;
    const QString Cap;
    std::atomic<bool>* const VisibleFlag;
};
