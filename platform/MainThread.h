#pragma once
// Running work on the main (UI) thread from other threads.
#include <functional>
#include <stop_token>

bool IsMainThread();

// Runs fn on the main thread and waits for it: inline when already there (always, even
// while shutting down: there is nothing to wait for). From another thread it returns false
// without running fn when the application is shutting down (or never existed, or is
// destroyed while the call waits), or when the stop token is triggered before fn started;
// never blocks past either. An exception thrown by fn reaches the caller.
bool RunOnMainThread(const std::function<void()>& fn, std::stop_token stop = {});

// Queues fn to the main thread without waiting.
void QueueOnMainThread(std::function<void()> fn);

// Marks the application as shutting down: every waiting RunOnMainThread returns false and
// later ones do not queue. Called once before the data modules are destroyed.
void BeginMainThreadShutdown();
bool MainThreadShuttingDown();
