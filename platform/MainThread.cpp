#include "platform/MainThread.h"

#include "platform/Guard.h"
#include "platform/ThreadQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The thread that ran static initialisation is the process's main thread; it stands in
// for qApp->thread() while no application object exists.
const std::thread::id StartupThreadId = std::this_thread::get_id();

std::atomic<bool> ShuttingDown{false};

// One lock and one condition for every waiting RunOnMainThread: the waits are short and
// rare, and a single condition lets shutdown wake all of them at once.
std::mutex WaitMutex;
std::condition_variable_any WaitCond;
// Set once the application object that took our queued calls has been destroyed: its
// pending events are gone, so nobody may wait for them.
QCoreApplication* AppGone = nullptr;
QCoreApplication* WatchedApp = nullptr;

struct TCall {
    bool Started = false;
    bool Done = false;
    bool Cancelled = false;
    std::exception_ptr Error;
};

void OnApplicationGone() {
    {
        std::lock_guard lock(WaitMutex);
        AppGone = WatchedApp;
    }
    WaitCond.notify_all();
}

// Makes sure we hear about the destruction of the current application object.
// Returns it, or null when there is none (or it is already gone).
QCoreApplication* WatchApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    std::lock_guard lock(WaitMutex);
    if (AppGone == app) return nullptr;
    if (WatchedApp != app) {
        WatchedApp = app;
        qAddPostRoutine(OnApplicationGone);
    }
    return app;
}

bool Abandoned(QCoreApplication* app) {
    return ShuttingDown.load() || AppGone == app;
}

} // namespace

bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == StartupThreadId;
}

bool RunOnMainThread(const std::function<void()>& fn, std::stop_token stop) {
    if (IsMainThread()) {
        // Already there: nothing to wait for, so shutdown cannot deadlock us.
        fn();
        return true;
    }
    if (ShuttingDown.load() || stop.stop_requested()) return false;
    QCoreApplication* app = WatchApplication();
    if (!app) return false;

    auto call = std::make_shared<TCall>();
    // The queued function keeps its own copy of fn: the caller may give up and return
    // before it runs.
    bool queued = PostToMainThread([call, fn]() {
        {
            std::lock_guard lock(WaitMutex);
            if (call->Cancelled) return;
            call->Started = true;
        }
        try {
            fn();
        } catch (...) {
            call->Error = std::current_exception();
        }
        {
            std::lock_guard lock(WaitMutex);
            call->Done = true;
        }
        WaitCond.notify_all();
    });
    if (!queued) return false;

    // Registered before the lock is taken and ended after it is released: the callback
    // takes the lock itself (so its notification cannot slip in between a waiter's check
    // and its sleep), and it runs at once, right here, when the stop came already.
    std::stop_callback wake(stop, [] {
        { std::lock_guard l(WaitMutex); }
        WaitCond.notify_all();
    });
    std::unique_lock lock(WaitMutex);
    WaitCond.wait(
        lock, [&] { return call->Done || (!call->Started && (Abandoned(app) || stop.stop_requested())); });
    if (!call->Done) {
        call->Cancelled = true;
        return false;
    }
    // Like the framework's synchronised calls: an exception of fn reaches its caller.
    // Taken out of the shared record, so the exception is freed by this thread alone.
    if (std::exception_ptr error = std::exchange(call->Error, nullptr)) {
        lock.unlock();
        std::rethrow_exception(error);
    }
    return true;
}

void QueueOnMainThread(std::function<void()> fn) {
    if (ShuttingDown.load()) return;
    if (!WatchApplication()) return;
    // Nothing may cross the event loop: an exception of fn is shown, not thrown on.
    PostToMainThread([fn = std::move(fn)] { GuardEvent(fn); });
}

void BeginMainThreadShutdown() {
    {
        std::lock_guard lock(WaitMutex);
        ShuttingDown.store(true);
    }
    WaitCond.notify_all();
}

bool MainThreadShuttingDown() {
    return ShuttingDown.load();
}

namespace {
std::mutex QueueOwnerMutex;
TThreadQueue* Queue = nullptr;
QCoreApplication* QueueApp = nullptr;

// One queue per application object. It is never deleted: a late Post from a worker must
// not meet a freed queue (a few bytes, once per process).
TThreadQueue* QueueFor(QCoreApplication* app) {
    std::lock_guard lock(QueueOwnerMutex);
    if (QueueApp != app) {
        Queue = new TThreadQueue();
        if (Queue->thread() != app->thread()) Queue->moveToThread(app->thread());
        QueueApp = app;
    }
    return Queue;
}

// Made while the application object is constructed, on the main thread, so that no worker
// ever has to make it.
void MakeMainQueue() {
    QueueFor(QCoreApplication::instance());
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(MakeMainQueue)

bool PostToMainThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    return QueueFor(app)->Push(std::move(fn));
}

bool TThreadQueue::Push(std::function<void()> fn) {
    {
        std::lock_guard lock(Mutex);
        Pending.push_back(std::move(fn));
    }
    // One call per function: the functions run in queue order, interleaved with every
    // other event as they were posted.
    return QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void TThreadQueue::Drain() {
    std::function<void()> fn;
    {
        std::lock_guard lock(Mutex);
        if (Pending.empty()) return;
        fn = std::move(Pending.front());
        Pending.pop_front();
    }
    fn();
}
