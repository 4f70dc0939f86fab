#include "net/TaskPool.h"

#include <system_error>

TTaskPool::TTaskPool(int minWorkers, int maxWorkers) : MaxWorkers(maxWorkers < 1 ? 1 : maxWorkers) {
    std::lock_guard lock(Lock);
    for (int i = 0; i < minWorkers && i < MaxWorkers; ++i)
        Workers.emplace_back([this] { Work(); });
}

TTaskPool::~TTaskPool() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(Lock);
        Stopping = true;
        workers.swap(Workers);
    }
    Wake.notify_all();
    for (auto& w : workers)
        w.join();
}

void TTaskPool::Start(std::function<void()> task) {
    {
        std::lock_guard lock(Lock);
        Queue.push_back(std::move(task));
        // Every idle worker already has a queued task to take: grow while allowed.
        if (IdleWorkers < static_cast<int>(Queue.size()) && static_cast<int>(Workers.size()) < MaxWorkers &&
            !Stopping) {
            try {
                Workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // No new thread: the workers already made take the task.
            }
        }
    }
    Wake.notify_one();
}

void TTaskPool::WaitForDone() {
    std::unique_lock lock(Lock);
    Idle.wait(lock, [this] { return Queue.empty() && Running == 0; });
}

int TTaskPool::WorkerCount() const {
    std::lock_guard lock(Lock);
    return static_cast<int>(Workers.size());
}

void TTaskPool::Work() {
    std::unique_lock lock(Lock);
    for (;;) {
        ++IdleWorkers;
        Wake.wait(lock, [this] { return Stopping || !Queue.empty(); });
        --IdleWorkers;
        if (Queue.empty()) return; // stopping with nothing left to run
        std::function<void()> task = std::move(Queue.front());
        Queue.pop_front();
        ++Running;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports nothing to the pool.
        }
        task = nullptr;
        lock.lock();
        --Running;
        if (Queue.empty() && Running == 0) Idle.notify_all();
    }
}
