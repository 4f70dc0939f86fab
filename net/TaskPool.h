#pragma once
// A small task pool: between a minimum and a maximum of worker threads taking tasks from
// one queue. Built on the standard mutex and condition variable so that the thread checkers
// see every hand-over (Qt's pool synchronises through primitives they cannot see).
//
// Never run a task that waits for other tasks of the same pool on it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TTaskPool {
public:
    // minWorkers threads start at once; more are added, up to maxWorkers, while tasks wait.
    TTaskPool(int minWorkers, int maxWorkers);
    // Runs the tasks still queued, then joins every worker.
    ~TTaskPool();
    TTaskPool(const TTaskPool&) = delete;
    TTaskPool& operator=(const TTaskPool&) = delete;

    // Queues a task. A task's exception is swallowed: it never reaches a worker's loop.
    void Start(std::function<void()> task);
    // Waits until the queue is empty and no task runs.
    void WaitForDone();
    // Workers made so far.
    int WorkerCount() const;

private:
    void Work();

    const int MaxWorkers;
    mutable std::mutex Lock;
    std::condition_variable Wake;            // a task was queued, or the pool stops
    std::condition_variable Idle;            // the pool became idle
    std::deque<std::function<void()>> Queue; // guarded by Lock
    std::vector<std::thread> Workers;        // guarded by Lock
    int IdleWorkers = 0;                     // guarded by Lock
    int Running = 0;                         // guarded by Lock
    bool Stopping = false;                   // guarded by Lock
};
