#include "net/ScreenFormView.h"

#include "platform/MainThread.h"

#include <atomic>

namespace {
// Written on the main thread; other threads only test it for null.
std::atomic<IScreenFormView*> Registered{nullptr};
} // namespace

void SetScreenFormView(IScreenFormView* view) {
    Registered.store(view);
}

IScreenFormView* ScreenFormView() {
    return Registered.load();
}

bool ScreenFormExists() {
    return Registered.load() != nullptr;
}

bool RefreshScreenFormIfShown(std::stop_token stop) {
    // Only a cheap look from here: the dialog itself is touched on the main thread alone.
    if (!ScreenFormExists()) return true;
    return RunOnMainThread(
        [] {
            IScreenFormView* form = Registered.load();
            if (form && form->IsShown()) form->RefreshView();
        },
        stop);
}
