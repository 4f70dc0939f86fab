#pragma once
// The object a findable window exports on its bus connection (/window,
// org.rudsuite.Window). It lives on the main thread, so QtDBus delivers every call there,
// in the order it arrived. Internal to the window bus.
#include "platform/WindowBus.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class TWindowObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.rudsuite.Window")
    Q_PROPERTY(QString Class READ Class CONSTANT)
    Q_PROPERTY(QString Caption READ Caption CONSTANT)
    Q_PROPERTY(bool Visible READ Visible)

public:
    explicit TWindowObject(TBusWindow::Impl* owner) : Owner(owner) {}
    QString Class() const;
    QString Caption() const;
    bool Visible() const;

public Q_SLOTS:
    qlonglong SendMessage(uint msg, qulonglong wParam, qlonglong lParam);
    qlonglong CopyData(qulonglong wParam, qulonglong dwData, const QByteArray& data);
    bool ShowWindow(int cmd);

private:
    TBusWindow::Impl* Owner;
};
