/*
 * Runs posted jobs on one thread, earliest due time first, from a multimap guarded by Lock. Post
 * inserts and wakes the thread; Run waits for the front job, drops the lock while it runs and sets
 * Running so Idle stays false meanwhile. Stop clears the map, then stops and joins the thread.
 */
#include "net/Scheduler.h"

TScheduler::TScheduler() : Thread([this](std::stop_token stop) { Run(stop); }) {}

TScheduler::~TScheduler() {
    Stop();
}

void TScheduler::Post(TClock::time_point due, TJob job) {
    {
        std::lock_guard guard(Lock);
        if (Stopped) return;
        // A multimap inserts an equal key after those already there, so jobs with the same due
        // time run in posting order.
        Jobs.emplace(due, std::move(job));
    }
    Wake.notify_all();
}

void TScheduler::Stop() {
    {
        std::lock_guard guard(Lock);
        Stopped = true;
        // Cleared before the join, so no job not yet begun runs.
        Jobs.clear();
    }
    if (Thread.joinable()) {
        Thread.request_stop();
        Thread.join();
    }
}

std::size_t TScheduler::Pending() const {
    std::lock_guard guard(Lock);
    return Jobs.size();
}

bool TScheduler::Idle() const {
    std::lock_guard guard(Lock);
    return Jobs.empty() && !Running;
}

void TScheduler::Run(std::stop_token stop) {
    std::unique_lock guard(Lock);
    while (!stop.stop_requested()) {
        if (Jobs.empty()) {
            Wake.wait(guard, stop, [this] { return !Jobs.empty(); });
            continue;
        }
        const TClock::time_point due = Jobs.begin()->first;
        if (due > TClock::now()) {
            // Wakes early for a job posted with an earlier due time.
            Wake.wait_until(guard, stop, due,
                            [this, due] { return Jobs.empty() || Jobs.begin()->first < due; });
            continue;
        }
        TJob job = std::move(Jobs.begin()->second);
        Jobs.erase(Jobs.begin());
        Running = true;
        guard.unlock();
        try {
            job(stop);
        } catch (...) {
            // A job reports nothing; the next one runs all the same.
        }
        // The job's captured state is destroyed here, outside the lock.
        job = nullptr;
        guard.lock();
        Running = false;
    }
}
