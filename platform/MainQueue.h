#pragma once
// The queue behind RunOnMainThread and QueueOnMainThread (internal to the platform layer).
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

// Lives on the main thread. Functions wait in our own queue under a std::mutex and Qt only
// carries a call without data to Drain(): the hand-over from one thread to the other is
// then visible to the thread sanitizer, which cannot see Qt's own futex-based locking.
class TMainQueue : public QObject {
    Q_OBJECT

public:
    // Queues fn for the main thread; false when there is no application object.
    static bool Post(std::function<void()> fn);

public Q_SLOTS:
    void Drain();

private:
    std::mutex Mutex;
    std::deque<std::function<void()>> Pending;
};
