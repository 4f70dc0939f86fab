// Running work on the main thread from workers, and sleeps that wake on stop.
#include "platform/MainThread.h"
#include "platform/Worker.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
constexpr int LongSleepMs = 600000;
}

TEST(MainThread, RunsOnTheMainThreadAndWaits) {
    EXPECT_TRUE(IsMainThread());
    bool inline_ = false;
    EXPECT_TRUE(RunOnMainThread([&] { inline_ = true; }));
    EXPECT_TRUE(inline_); // no event loop needed when already there

    std::atomic<bool> done{false};
    bool ran = false, onMain = false, workerIsMain = true, result = false;
    std::thread worker([&] {
        workerIsMain = IsMainThread();
        result = RunOnMainThread([&] {
            ran = true;
            onMain = QThread::currentThread() == qApp->thread();
        });
        done = true;
    });
    EXPECT_TRUE(testutil::WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(result);
    EXPECT_TRUE(ran); // finished before RunOnMainThread returned
    EXPECT_TRUE(onMain);
}

TEST(MainThread, ExceptionReachesTheCaller) {
    std::atomic<bool> done{false};
    QString caught;
    std::thread worker([&] {
        try {
            RunOnMainThread([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    EXPECT_TRUE(testutil::WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "boom");
}

TEST(MainThread, StopBeforeStartAbandonsTheCall) {
    std::atomic<bool> ran{false};
    bool result = true;
    std::stop_source stop;
    // The main thread is busy (joining), so the call cannot start before the stop.
    std::thread worker([&] { result = RunOnMainThread([&] { ran = true; }, stop.get_token()); });
    std::thread stopper([&] {
        // Stops the waiting worker from a third thread.
        stop.request_stop();
    });
    stopper.join();
    worker.join();
    EXPECT_FALSE(result);
    // Even once the queue is run, the abandoned function does not run.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran.load());

    // A token stopped before the call: refused at once.
    std::thread stopped([&] { result = RunOnMainThread([&] { ran = true; }, stop.get_token()); });
    stopped.join();
    EXPECT_FALSE(result);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
}

TEST(MainThread, QueuedFunctionsRunInOrder) {
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            QueueOnMainThread([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(testutil::WaitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(Worker, SleepWakesOnStop) {
    std::atomic<bool> slept{true};
    std::jthread worker([&](std::stop_token stop) { slept = SleepFor(stop, LongSleepMs); });
    worker.request_stop();
    worker.join(); // would take ten minutes if the stop did not wake it
    EXPECT_FALSE(slept.load());

    std::stop_source source;
    EXPECT_TRUE(SleepFor(source.get_token(), 1));
    EXPECT_TRUE(SleepFor(source.get_token(), 0));
    source.request_stop();
    EXPECT_FALSE(SleepFor(source.get_token(), LongSleepMs));
}
