// Looking up the suite's windows on the bus, with its fixed number of tries.
#include "core/Files.h"
#include "core/SuiteWindows.h"
#include "platform/WindowBus.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// A class name made unique by a fresh GUID matches no window, so every try misses. The call
// counter must therefore rise by exactly FindWindowTries.
TEST(FindWindowRetry, MissCostsExactlyFourLookUps) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    const quint64 before = FindWindowCallCount();
    EXPECT_FALSE(FindWindowRetry(QStringLiteral("NoSuchClass") + NewGuidString(), QString()));
    EXPECT_EQ(FindWindowCallCount() - before, quint64(FindWindowTries));
}

// A registered window is found on the first lookup, so the counter rises by one. A lookup by
// caption alone, and one by class and caption, also give its handle.
TEST(FindWindowRetry, HitStopsAtOnce) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    const QString tag = NewGuidString().remove(u'-');
    const QString cls = QStringLiteral("UtilsTest") + tag, caption = QStringLiteral("窗口") + tag;
    TBusWindow window(cls, caption, true, {});
    if (!window.IsRegistered()) GTEST_SKIP() << "window could not be registered";
    const quint64 before = FindWindowCallCount();
    EXPECT_EQ(FindWindowRetry(cls, QString()), window.Handle());
    EXPECT_EQ(FindWindowCallCount() - before, 1u);
    EXPECT_EQ(FindWindowRetry(QString(), caption), window.Handle());
    EXPECT_EQ(FindWindowRetry(cls, caption), window.Handle());
}

} // namespace
