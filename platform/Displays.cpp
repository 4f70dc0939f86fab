/*
 * Lists the attached displays, either from a source injected with SetMonitorSource or from Qt's
 * screens. EnumerateMonitors copies the shared source pointer under the mutex and calls it outside
 * the lock; an empty function restores the QScreen path.
 */
#include "platform/Displays.h"

#include <QGuiApplication>
#include <QScreen>
#include <memory>
#include <mutex>

namespace {
std::mutex SourceMutex;
std::shared_ptr<const std::function<std::vector<TMonitorFacts>()>> Source; // null: QScreen

std::vector<TMonitorFacts> ScreensOfQt() {
    std::vector<TMonitorFacts> result;
    // Without a GUI application object (none, or only a core one) Qt has no screens to ask, so the
    // list is empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        TMonitorFacts f;
        f.DeviceName = screen->name();
        f.IsPrimary = screen == primary;
        f.LogicalDpi = screen->logicalDotsPerInchX();
        // Physical pixels: Qt's own high-DPI scaling is off in every program of ours.
        f.Monitor = screen->geometry();
        f.Work = screen->availableGeometry();
        result.push_back(std::move(f));
    }
    return result;
}
} // namespace

std::vector<TMonitorFacts> EnumerateMonitors() {
    std::shared_ptr<const std::function<std::vector<TMonitorFacts>()>> source;
    {
        std::lock_guard lock(SourceMutex);
        // The copy keeps the function alive while it runs unlocked, even if SetMonitorSource
        // replaces it meanwhile.
        source = Source;
    }
    return source ? (*source)() : ScreensOfQt();
}

void SetMonitorSource(std::function<std::vector<TMonitorFacts>()> source) {
    // An empty function becomes null, which selects ScreensOfQt.
    auto next = source
                    ? std::make_shared<const std::function<std::vector<TMonitorFacts>()>>(std::move(source))
                    : nullptr;
    std::lock_guard lock(SourceMutex);
    Source = std::move(next);
}
