// Shutdown releases every wait for the main thread: nothing may deadlock while the data
// modules stop their threads. (Its own program: shutdown cannot be undone.)
#include "platform/MainThread.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

TEST(MainThreadShutdown, ReleasesWaitersAndRefusesNewCalls) {
    std::atomic<bool> ran{false};
    std::atomic<int> results{-1};
    std::latch started(1);
    std::thread worker([&] {
        started.count_down();
        results = RunOnMainThread([&] { ran = true; }) ? 1 : 0;
    });
    started.wait();
    // The main thread never gets back to its event loop: only shutdown can free the worker
    // (whether it had queued its call yet or not).
    BeginMainThreadShutdown();
    worker.join();
    EXPECT_TRUE(MainThreadShuttingDown());
    EXPECT_EQ(results.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());

    std::thread later([&] { results = RunOnMainThread([&] { ran = true; }) ? 1 : 0; });
    later.join();
    EXPECT_EQ(results.load(), 0);
    std::atomic<bool> queued{false};
    QueueOnMainThread([&] { queued = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(queued.load());
    // On the main thread itself there is nothing to wait for: it still runs.
    EXPECT_TRUE(RunOnMainThread([&] { ran = true; }));
    EXPECT_TRUE(ran.load());
}
