#pragma once
// One thread that runs the device service's deferred work in order of its due time: the
// team lists the broadcaster coalesces (a login asks for one at once) and the screen status
// a few seconds after each login. A burst of logins thus costs entries in a queue, not a
// sleeping thread each.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

class TScheduler {
public:
    using TClock = std::chrono::steady_clock;
    // A job; the token is stopped when the scheduler stops (a job that waits must wake).
    using TJob = std::function<void(std::stop_token)>;

    TScheduler();
    // Stop().
    ~TScheduler();
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    // Runs job on the scheduler's thread once due has come, after the jobs due before it
    // (jobs due at the same time run in the order they were posted). Any thread.
    void Post(TClock::time_point due, TJob job);
    void PostNow(TJob job) { Post(TClock::now(), std::move(job)); }
    // Drops the jobs not yet begun, stops the token of the one running and waits for it.
    // Posting afterwards does nothing.
    void Stop();
    // Jobs waiting (tests, benchmarks).
    std::size_t Pending() const;
    // True when no job waits or runs.
    bool Idle() const;

private:
    void Run(std::stop_token stop);

    mutable std::mutex Lock;
    std::condition_variable_any Wake;
    std::multimap<TClock::time_point, TJob> Jobs; // guarded by Lock
    bool Stopped = false;                         // guarded by Lock
    bool Running = false;                         // guarded by Lock
    std::jthread Thread;
};
