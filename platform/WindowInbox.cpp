#include "platform/WindowInbox.h"

#include "platform/Guard.h"
#include "platform/ThreadQueue.h"
#include "platform/WindowObject.h"

#include <QEventLoop>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The messages on their way to the main thread, in arrival order. InboxCond wakes a main
// thread that waits for an answer: a send arrived, or the answer did.
std::mutex InboxMutex;
std::condition_variable InboxCond;
std::deque<TInboxItem> Items;

// The receiving thread's queue, while it runs; guarded by ReceiverMutex.
std::mutex ReceiverMutex;
std::condition_variable ReceiverCond;
TThreadQueue* ReceiverTasks = nullptr;
QEventLoop* ReceiverLoop = nullptr;

// The receiving thread: an event loop with a queue object made on the thread itself, so it
// never has to change threads. A plain std::thread (Qt adopts it), so that its start and join
// are plain to the thread sanitizer. The queue object is freed by the main thread after the
// join: Qt still reads it on the main thread while it posts the last call (the one that ends
// the loop), in a hand-over the sanitizer cannot see.
void ReceiverMain() {
    auto* tasks = new TThreadQueue();
    QEventLoop loop;
    {
        std::lock_guard lock(ReceiverMutex);
        ReceiverTasks = tasks;
        ReceiverLoop = &loop;
        ReceiverCond.notify_all();
    }
    loop.exec();
    std::lock_guard lock(ReceiverMutex);
    ReceiverLoop = nullptr;
}

// Main thread only. On the heap: a window still open at exit must not end the process from a
// static destructor.
int Holds = 0;
std::thread* Receiver = nullptr;

// A function for the receiving thread, in a block of its own that the main thread frees once it
// ran. The receiving thread touches nothing else of the main thread's: after the first program
// the tests start (a vfork-like clone the sanitizer does not see), the thread sanitizer no
// longer sees the main thread's locks, and memory the main thread used before would look racy.
struct THandOver {
    std::function<void()> Fn;
    bool Done = false; // guarded by ReceiverMutex
};

// Main thread, while held: runs fn there and returns once it ran. The receiving thread never
// waits for the main thread, so this wait is short.
void RunOnReceiver(std::function<void()> fn) {
    auto block = std::make_unique<THandOver>();
    block->Fn = std::move(fn);
    THandOver* b = block.get();
    TThreadQueue* tasks = nullptr;
    {
        std::lock_guard lock(ReceiverMutex);
        tasks = ReceiverTasks;
    }
    tasks->Push([b] {
        b->Fn();
        // Notified under the lock: once the waiter sees Done it may go on to destroy
        // everything, the condition included (at exit).
        std::lock_guard lock(ReceiverMutex);
        b->Done = true;
        ReceiverCond.notify_all();
    });
    std::unique_lock lock(ReceiverMutex);
    ReceiverCond.wait(lock, [b] { return b->Done; });
}

// A copy in memory of its own (see THandOver).
QString Detached(const QString& text) {
    return QString(text.constData(), text.size());
}

// From the main thread's event loop: the oldest message, send or post.
void RunOldest() {
    TInboxItem item;
    {
        std::lock_guard lock(InboxMutex);
        if (Items.empty()) return; // a send already run while the main thread waited
        item = std::move(Items.front());
        Items.pop_front();
    }
    GuardEvent(item.Run);
}

} // namespace

void InboxHold() {
    if (Holds++ > 0) return;
    Receiver = new std::thread(ReceiverMain);
    std::unique_lock lock(ReceiverMutex);
    ReceiverCond.wait(lock, [] { return ReceiverTasks != nullptr; });
}

void InboxRelease() {
    if (--Holds > 0) return;
    RunOnReceiver([] { ReceiverLoop->quit(); });
    Receiver->join();
    delete Receiver;
    Receiver = nullptr;
    delete ReceiverTasks;
    ReceiverTasks = nullptr;
}

TWindowObject* InboxMakeObject(const QString& name, const QString& cls, const QString& caption,
                               std::atomic<bool>* visible) {
    auto made = std::make_shared<TWindowObject*>(nullptr);
    RunOnReceiver([made, name = Detached(name), cls = Detached(cls), caption = Detached(caption), visible] {
        *made = new TWindowObject(name, cls, caption, visible);
    });
    return *made;
}

void InboxDeleteObject(TWindowObject* object) {
    RunOnReceiver([object] { delete object; });
}

bool InboxHeld() {
    return Holds > 0;
}

void InboxDeliver(TInboxItem item) {
    const bool send = item.Send;
    {
        std::lock_guard lock(InboxMutex);
        Items.push_back(std::move(item));
        if (send) InboxCond.notify_all();
    }
    // One event-loop turn per message, as for every other posted event.
    PostToMainThread(RunOldest);
}

void InboxForget(const QString& window) {
    std::vector<TInboxItem> dropped;
    {
        std::lock_guard lock(InboxMutex);
        auto gone = std::stable_partition(Items.begin(), Items.end(),
                                          [&](const TInboxItem& i) { return i.Window != window; });
        std::move(gone, Items.end(), std::back_inserter(dropped));
        Items.erase(gone, Items.end());
    }
    for (TInboxItem& item : dropped)
        if (item.Drop) GuardEvent(item.Drop);
}

QDBusMessage InboxCall(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs) {
    // The call blocks a thread of its own, so this one is free to run the sends that come;
    // the bus enforces the time-out, so that thread ends by then. Guarded by InboxMutex.
    bool answered = false;
    QDBusMessage answer;
    std::thread caller;
    try {
        caller = std::thread([&] {
            QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            std::lock_guard lock(InboxMutex);
            answer = std::move(reply);
            answered = true;
            InboxCond.notify_all();
        });
    } catch (const std::system_error&) {
        return bus.call(call, QDBus::Block, timeoutMs); // no thread to spare: wait as before
    }
    std::unique_lock lock(InboxMutex);
    for (;;) {
        auto send = Items.end();
        InboxCond.wait(lock, [&] {
            send = std::find_if(Items.begin(), Items.end(), [](const TInboxItem& i) { return i.Send; });
            return answered || send != Items.end();
        });
        if (answered) break;
        TInboxItem item = std::move(*send);
        Items.erase(send);
        lock.unlock();
        GuardEvent(item.Run);
        lock.lock();
    }
    lock.unlock();
    caller.join();
    return answer;
}
