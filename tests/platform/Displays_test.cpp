// Display facts, injected and read from the real screens, and copies of what is on them.
#include "platform/Displays.h"
#include "platform/ScreenCopy.h"
#include "tests/common/TestUtil.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

TEST(Displays, InjectedSourceAndRealScreens) {
    SetMonitorSource([] {
        return std::vector<TMonitorFacts>{{"B", false, 0.0, {1920, 0, 1280, 1024}, {1920, 0, 1280, 984}},
                                          {"A", true, 144.0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    });
    auto injected = EnumerateMonitors();
    ASSERT_EQ(injected.size(), 2u);
    EXPECT_EQ(injected[0].DeviceName, "B");
    EXPECT_EQ(injected[1].Work, QRect(0, 0, 1920, 1040));
    SetMonitorSource({});

    const auto real = EnumerateMonitors();
    ASSERT_FALSE(real.empty());
    int primaries = 0;
    for (const TMonitorFacts& m : real) {
        primaries += m.IsPrimary;
        EXPECT_FALSE(m.Monitor.isEmpty());
        EXPECT_TRUE(m.Monitor.contains(m.Work));
        EXPECT_GT(m.LogicalDpi, 0.0);
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_TRUE(real.front().IsPrimary);
    if (QGuiApplication::platformName() == "xcb") {
        // The screens, in physical pixels (Qt scaling is off), cover exactly the X root
        // window, whose size the server itself sent when Qt connected: whatever display the
        // tests got. On a display of one screen that is the primary one.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr);
        char* host = nullptr;
        int display = 0, screen = 0;
        ASSERT_TRUE(xcb_parse_display(nullptr, &host, &display, &screen)); // DISPLAY's screen
        free(host);
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
        for (int i = 0; i < screen && roots.rem; ++i)
            xcb_screen_next(&roots);
        ASSERT_GT(roots.rem, 0);
        const xcb_screen_t* root = roots.data;
        const QRect rootRect(0, 0, root->width_in_pixels, root->height_in_pixels);
        EXPECT_FALSE(rootRect.isEmpty());
        QRect covered;
        for (const TMonitorFacts& m : real)
            covered |= m.Monitor;
        EXPECT_EQ(covered, rootRect);
        if (real.size() == 1) {
            EXPECT_EQ(real.front().Monitor, rootRect);
        }
    }
}

TEST(ScreenCopy, CopiesWhatIsOnTheScreen) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screen copies need X11";
    QWidget red;
    red.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    red.setStyleSheet("background: #ff0000");
    red.setAutoFillBackground(true);
    red.setGeometry(100, 200, 300, 150);
    red.show();
    QImage shot;
    const bool seen = testutil::WaitFor([&] {
        shot = GrabScreenRect(QRect(150, 250, 40, 30));
        return !shot.isNull() && shot.pixelColor(20, 15) == QColor(255, 0, 0);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(shot.size(), QSize(40, 30));
    EXPECT_TRUE(GrabScreenRect(QRect()).isNull());
}
