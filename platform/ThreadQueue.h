#pragma once
// A queue of functions run one by one on the thread its object lives on (internal to the
// platform layer): the main thread's, behind RunOnMainThread and QueueOnMainThread, and the
// window bus's receiving thread's.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

// Functions wait in our own queue under a std::mutex and Qt only carries a call without data
// to Drain(): the hand-over from one thread to the other is then visible to the thread
// sanitizer, which cannot see Qt's own futex-based locking.
class TThreadQueue : public QObject {
    Q_OBJECT

public:
    // Queues fn for this object's thread; false when Qt refused to carry the call.
    bool Push(std::function<void()> fn);

public Q_SLOTS:
    void Drain();

private:
    std::mutex Mutex;
    std::deque<std::function<void()>> Pending;
};

// Queues fn for the main thread, even while the application shuts down; false when there is
// no application object. Functions run in the order queued, interleaved with every other
// event as they were posted.
bool PostToMainThread(std::function<void()> fn);
