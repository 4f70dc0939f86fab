#pragma once
// A sleep of the service that the test ends by hand instead of the clock: each Release lets
// one waiting (or the next) sleep return true; a stop request makes it return false.
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace nettest {

class TSleepGate {
public:
    bool Sleep(std::stop_token stop) {
        std::unique_lock lock(M);
        if (!Cond.wait(lock, stop, [&] { return Permits > 0; })) return false;
        --Permits;
        return true;
    }
    void Release() {
        std::lock_guard lock(M);
        ++Permits;
        Cond.notify_all();
    }

private:
    std::mutex M;
    std::condition_variable_any Cond;
    int Permits = 0;
};

} // namespace nettest
