#pragma once
// The window bus: how the suite's programs find each other's windows and send them
// numbered messages, over the D-Bus session bus.
//
// Contract (kept exactly; the sibling programs rely on it):
//  - every findable window owns the bus name
//      org.rudsuite.W.c<class>.t<caption>.p<pid>n<serial>
//    with <class>/<caption> escaped by EscapeBusPart (ASCII letters and digits stay, every
//    other UTF-8 byte becomes '_' + two lower-case hex digits);
//  - the owner exports /window, interface org.rudsuite.Window:
//      properties Class (s), Caption (s), Visible (b)
//      SendMessage(u msg, t wParam, x lParam) -> x
//      CopyData(t wParam, t dwData, ay data) -> x
//      ShowWindow(i cmd) -> b        (0 hide, 1 show normal, 5 show)
//  - messages run on the receiver's main thread, in the order they were sent; a main thread
//    that waits for another program's answer runs the sends made to its windows meanwhile.
//
// All free functions here may be called from any thread.
#include "platform/WinTypes.h"
#include "platform/WindowBusTypes.h"
#include "platform/WindowNames.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The contract's names (WindowBusPrefix, ...) and TWindowHandlers: WindowBusTypes.h; the
// bus names of windows, their class and caption and the registered message numbers:
// WindowNames.h.

// One findable window of this process: owns its bus name for its lifetime. Create and
// destroy on the main thread.
class TBusWindow {
public:
    TBusWindow(const QString& cls, const QString& caption, bool visible, TWindowHandlers handlers);
    ~TBusWindow();
    TBusWindow(const TBusWindow&) = delete;
    TBusWindow& operator=(const TBusWindow&) = delete;

    HWND Handle() const;
    // False when no session bus could be reached or the name could not be taken.
    bool IsRegistered() const;
    QString Class() const;
    QString Caption() const;
    bool Visible() const;
    void SetVisible(bool visible);

private:
    std::unique_ptr<TLocalWindow> d;
};

// Look-up. An empty class or caption matches any. One ListNames call per look-up.
HWND FindWindow(const QString& cls, const QString& caption);
// Every window on the bus matching (empty = any), in ListNames order.
std::vector<HWND> FindWindows(const QString& cls, const QString& caption);
// Number of FindWindow calls made by this process (tests count retries with it).
quint64 FindWindowCallCount();

bool IsWindow(const HWND& wnd);
bool IsWindowVisible(const HWND& wnd);
// Asks the owner to hide or show the window; false when it could not be reached.
bool ShowWindow(const HWND& wnd, int cmd);

// Queued to the receiver, no answer awaited. False when the window does not exist.
bool PostMessage(const HWND& wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// True when the receiver handled the message within timeoutMs; its answer goes to *result.
// On the main thread, while it waits for another program, the sends other programs make to our
// windows run (their handlers may thus run inside this call); posts, timers and input do not.
bool SendMessageTimeout(const HWND& wnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs,
                        LRESULT* result = nullptr);
// The data-copy message (WM_COPYDATA): bytes are delivered as they are; cbData = data.size().
bool SendCopyData(const HWND& wnd, WPARAM wParam, std::uint64_t dwData, const QByteArray& data, int timeoutMs,
                  LRESULT* result = nullptr);
// A post to every window on the bus (ours included).
void BroadcastSystemMessage(UINT msg, WPARAM wParam, LPARAM lParam);
