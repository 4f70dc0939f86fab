#pragma once
// What every part of the window bus shares, below all of them: the fixed names of the bus
// contract (see WindowBus.h), what a window does with what it receives, and the record of a
// window of this process (kept by WindowBus.cpp, handed to the exported object).
#include "platform/WinTypes.h"

#include <functional>

constexpr const char* WindowBusPrefix = "org.rudsuite.W.";
constexpr const char* WindowObjectPath = "/window";
constexpr const char* WindowInterface = "org.rudsuite.Window";
constexpr const char* MutexBusPrefix = "org.rudsuite.Mutex.";

// What a window does with what it receives. Each runs on the main thread.
struct TWindowHandlers {
    // Returns the message's result (the answer of a send; ignored for a post).
    std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)> OnMessage;
    // The data-copy message; absent: answered 0.
    std::function<LRESULT(WPARAM wParam, const COPYDATASTRUCT& data)> OnCopyData;
    // ShowWindow from another program; absent: only the Visible property changes.
    std::function<void(int cmd)> OnShow;
};

// One findable window of this process as the bus keeps it: its names, visibility and
// handlers. Defined in WindowBus.cpp; used only on the main thread.
struct TLocalWindow;
