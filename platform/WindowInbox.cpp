#include "platform/WindowInbox.h"

#include "platform/Guard.h"
#include "platform/ThreadQueue.h"

#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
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

// Its queue object is made and destroyed on the thread itself, so it never has to change
// threads and nothing of it outlives the thread.
class TReceiverThread : public QThread {
protected:
    void run() override {
        TThreadQueue tasks;
        {
            std::lock_guard lock(ReceiverMutex);
            ReceiverTasks = &tasks;
        }
        ReceiverCond.notify_all();
        exec();
        std::lock_guard lock(ReceiverMutex);
        ReceiverTasks = nullptr;
    }
};

// Main thread only.
int Holds = 0;
TReceiverThread* Receiver = nullptr;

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
    Receiver = new TReceiverThread();
    Receiver->setObjectName("rud-window-inbox");
    Receiver->start();
    std::unique_lock lock(ReceiverMutex);
    ReceiverCond.wait(lock, [] { return ReceiverTasks != nullptr; });
}

void InboxRelease() {
    if (--Holds > 0) return;
    Receiver->quit();
    Receiver->wait();
    delete Receiver;
    Receiver = nullptr;
}

bool InboxHeld() {
    return Holds > 0;
}

void InboxRunOnReceiver(const std::function<void()>& fn) {
    bool done = false;
    TThreadQueue* tasks = nullptr;
    {
        std::lock_guard lock(ReceiverMutex);
        tasks = ReceiverTasks;
    }
    // The receiving thread never waits for the main thread, so this wait is short.
    tasks->Push([&] {
        fn();
        {
            std::lock_guard lock(ReceiverMutex);
            done = true;
        }
        ReceiverCond.notify_all();
    });
    std::unique_lock lock(ReceiverMutex);
    ReceiverCond.wait(lock, [&] { return done; });
}

void InboxDeliver(TInboxItem item) {
    const bool send = item.Send;
    {
        std::lock_guard lock(InboxMutex);
        Items.push_back(std::move(item));
    }
    if (send) InboxCond.notify_all();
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
            {
                std::lock_guard lock(InboxMutex);
                answer = std::move(reply);
                answered = true;
            }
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
