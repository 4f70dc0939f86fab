#include "core/ui/Desktop.h"

#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "platform/ScreenCopy.h"
#include "platform/WindowBus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QWidget>

#include <chrono>
#include <thread>

namespace {

// How long the desktop gets to repaint after the browser window was hidden.
constexpr int BrowserHideSettleMs = 500;
// How long the screen gets to lose the bar once it was hidden, and how often it is looked at
// meanwhile. Without a window manager the bar is gone at once; a window manager unmaps its
// frame when it hears of the hide, and a compositor repaints in its own time.
constexpr int BarHideSettleMs = 1000;
constexpr int BarHideLookMs = 10;

// The class of the bus window a widget stands for (empty: none).
QString BusClassOf(const QWidget* widget) {
    return widget->property(BusClassProperty).toString();
}

// The top-level widget of this process that owns wnd, or null.
QWidget* LocalWidgetOf(const HWND& wnd) {
    static const QRegularExpression pidPattern(QStringLiteral("\\.p(\\d+)n\\d+$"));
    const QRegularExpressionMatch match = pidPattern.match(wnd.Name);
    if (!match.hasMatch() || match.captured(1).toLongLong() != QCoreApplication::applicationPid())
        return nullptr;
    const QString cls = WindowClassOf(wnd);
    const QString caption = WindowCaptionOf(wnd);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!cls.isEmpty() && BusClassOf(widget) == cls && widget->windowTitle() == caption) return widget;
    return nullptr;
}

// What the screen shows where the bar draws its buttons (an empty rectangle when the bar draws
// nothing there).
QRect BarDrawnRect(const HWND& bar) {
    const QWidget* widget = LocalWidgetOf(bar);
    if (!widget || widget->isHidden()) return {};
    const QRect drawn = widget->mask().boundingRect();
    // A mask of a pixel or so: the bar shows nothing (hidden by another program's command).
    if (drawn.width() < 2 || drawn.height() < 2) return {};
    return drawn.translated(widget->geometry().topLeft());
}

// Waits, within a bound, until the screen no longer shows before at rect.
void WaitUntilScreenChanges(const QRect& rect, const QImage& before) {
    if (rect.isEmpty() || before.isNull()) return;
    for (int waited = 0; waited < BarHideSettleMs; waited += BarHideLookMs) {
        if (GrabScreenRect(rect) != before) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(BarHideLookMs));
    }
}

} // namespace

QImage CaptureScreen(std::uint8_t wholeMonitor) {
    // There is no task bar to hide here; the browser window and our bar are.
    HWND browser, bar;
    if (wholeMonitor == 1) {
        HWND found = FindWindow(QString::fromUtf8(BrowserWindowClass), QString());
        if (found && IsWindowVisible(found)) {
            ShowWindow(found, SW_HIDE);
            browser = found;
        }
        bar = FindWindow(QString::fromUtf8(BarWindowClass), QString::fromUtf8(BarWindowCaption));
        if (bar) {
            const QRect drawn = BarDrawnRect(bar);
            const QImage shown = drawn.isEmpty() ? QImage() : GrabScreenRect(drawn);
            ShowWindow(bar, SW_HIDE);
            WaitUntilScreenChanges(drawn, shown);
        }
        if (browser) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(BrowserHideSettleMs));
        }
    }
    // Whatever happens to the copy, the hidden windows come back.
    struct Restore {
        const HWND& Browser;
        const HWND& Bar;
        ~Restore() {
            if (Bar) ShowWindow(Bar, SW_SHOW);
            if (Browser) ShowWindow(Browser, SW_SHOW);
        }
    } restore{browser, bar};
    const TDisplayPtr primary = GetPrimaryDisplay();
    return GrabScreenRect(wholeMonitor != 0 ? primary->MonitorRect : primary->WorkRect);
}

void ForceForeground(const HWND& wnd) {
    const HWND console =
        FindWindow(QString::fromUtf8(ConsoleWindowClass), QString::fromUtf8(ConsoleWindowCaption));
    if (!console || !wnd) return;
    // Shown through its owner (our own windows run their show handler), then, when it is one
    // of our widgets, put in front with the input focus.
    ShowWindow(wnd, SW_SHOWNORMAL);
    if (QWidget* widget = LocalWidgetOf(wnd)) {
        widget->raise();
        widget->activateWindow();
    }
}
