#pragma once
// Facts about the attached displays, as the platform reports them. Tests inject their own.
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

struct TMonitorFacts {
    QString DeviceName;
    bool IsPrimary = false;
    double LogicalDpi = 96.0; // 0 or below: unreadable
    QRect Monitor;            // physical pixels of the virtual desktop
    QRect Work;               // physical pixels, without panels
};

// The displays in enumeration order (QGuiApplication::screens() unless a source is set).
std::vector<TMonitorFacts> EnumerateMonitors();
void SetMonitorSource(std::function<std::vector<TMonitorFacts>()> source);
