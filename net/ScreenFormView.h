#pragma once
// The screen-mode dialog as the network side sees it. The dialog lives in a UI library of its
// own; the network library knows it only through this small interface, which the dialog
// implements and registers while it exists. This registration is the network side's handle on
// the dialog (the watchdog's test, the refresh when the teams change); the bar opens and keeps the
// dialog through its own global, ScreenForm in net/ui/ScreenForm.h. Network threads never
// touch the dialog: they ask whether one exists (the watchdog) and hand a refresh to the main
// thread, where the registration is read again, so a dialog closed and freed meanwhile is
// never reached.
#include <stop_token>

class IScreenFormView {
public:
    virtual ~IScreenFormView() = default;
    // Main thread only.
    virtual bool IsShown() const = 0;
    // Brings the dialog in line with the classroom. Main thread only.
    virtual void RefreshView() = 0;
};

// Registers the dialog (null: none). Main thread only; the dialog clears its registration
// before it is freed.
void SetScreenFormView(IScreenFormView* view);
// The registered dialog, or null. Main thread only (another thread may only test it).
IScreenFormView* ScreenFormView();
// True while a dialog is registered. Any thread.
bool ScreenFormExists();

// On the main thread: when the dialog exists and is shown, refreshes it. The test and the
// refresh both happen there. Returns false when the main thread could not be reached
// (shutdown, stop). Any thread.
bool RefreshScreenFormIfShown(std::stop_token stop);
