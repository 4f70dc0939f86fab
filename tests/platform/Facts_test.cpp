// The tick, display facts (injected and real), screen copies, dialogs and the guard.
#include "platform/Dialogs.h"
#include "platform/Displays.h"
#include "platform/Guard.h"
#include "platform/ScreenCopy.h"
#include "platform/Tick.h"
#include "tests/common/JsonLines.h"
#include "tests/common/TestUtil.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>
#include <xcb/xcb.h>

TEST(Tick, MonotonicMillisecondsTruncatedAndOverridable) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The same monotonic clock, in milliseconds, truncated to 32 bits.
    const auto before = std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
    const std::uint32_t tick = timeGetTime();
    // Compared as a 32-bit difference, so the check holds even if the tick wrapped between the two
    // reads.
    EXPECT_LT(std::uint32_t(tick - before), 1000u); // same clock, compared as 32-bit difference

    std::uint32_t fake = 0xFFFFFFF0u;
    SetTickSource([&] { return fake; });
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 is 0x1_00000010, which wraps in 32 bits to 0x10.
    fake += 0x20; // wraps
    EXPECT_EQ(timeGetTime(), 0x10u);
    // An empty source puts the real clock back.
    SetTickSource({});
    EXPECT_LT(std::uint32_t(timeGetTime() - before), 100000u);
}

TEST(Displays, InjectedSourceAndRealScreens) {
    SetMonitorSource([] {
        // B, not primary, comes first: the injected list is returned as given, in its own order.
        return std::vector<TMonitorFacts>{{"B", false, 0.0, {1920, 0, 1280, 1024}, {1920, 0, 1280, 984}},
                                          {"A", true, 144.0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    });
    auto injected = EnumerateMonitors();
    ASSERT_EQ(injected.size(), 2u);
    EXPECT_EQ(injected[0].DeviceName, "B");
    EXPECT_EQ(injected[1].Work, QRect(0, 0, 1920, 1040));
    // An empty source switches back to the real screens.
    SetMonitorSource({});

    const auto real = EnumerateMonitors();
    ASSERT_FALSE(real.empty());
    int primaries = 0;
    for (const TMonitorFacts& m : real) {
        primaries += m.IsPrimary;
        EXPECT_FALSE(m.Monitor.isEmpty());
        // Each work area lies inside its monitor.
        EXPECT_TRUE(m.Monitor.contains(m.Work));
        EXPECT_GT(m.LogicalDpi, 0.0);
    }
    EXPECT_EQ(primaries, 1);
    // The real enumeration lists exactly one primary, and lists it first.
    EXPECT_TRUE(real.front().IsPrimary);
    if (QGuiApplication::platformName() == "xcb") {
        // The screens, in physical pixels (Qt scaling is off), cover exactly the X root
        // window, whose size the server itself sent when Qt connected: whatever display the
        // tests got. On a display of one screen that is the primary one.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr);
        char* host = nullptr;
        int display = 0, screen = 0;
        // With a null name, xcb_parse_display reads DISPLAY and gives its screen number; the host
        // string it allocates is freed next.
        ASSERT_TRUE(xcb_parse_display(nullptr, &host, &display, &screen)); // DISPLAY's screen
        free(host);
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
        // Steps the root iterator to that screen's root.
        for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
        ASSERT_GT(roots.rem, 0);
        const xcb_screen_t* root = roots.data;
        const QRect rootRect(0, 0, root->width_in_pixels, root->height_in_pixels);
        EXPECT_FALSE(rootRect.isEmpty());
        QRect covered;
        // The union of all monitor rectangles must equal the root window.
        for (const TMonitorFacts& m : real) covered |= m.Monitor;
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
    // The grabbed 40×30 rectangle at (150, 250) lies inside the window's 100..400 × 200..350.
    red.setGeometry(100, 200, 300, 150);
    red.show();
    QImage shot;
    // WaitFor retries until the window has painted; pixel (20, 15) of the grab is screen point
    // (170, 265).
    const bool seen = testutil::WaitFor([&] {
        shot = GrabScreenRect(QRect(150, 250, 40, 30));
        return !shot.isNull() && shot.pixelColor(20, 15) == QColor(255, 0, 0);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(shot.size(), QSize(40, 30));
    // An empty rectangle gives a null image.
    EXPECT_TRUE(GrabScreenRect(QRect()).isNull());
}

namespace {
// Records each call as kind, caption and text; it answers No to questions and /x to folder
// choices.
struct TRecorder : IDialogService {
    std::vector<QString> Seen;
    void ShowMessage(const QString& t, const QString& c) override {
        Seen.push_back("message:" + c + ":" + t);
    }
    void ShowError(const QString& t) override { Seen.push_back("error:" + t); }
    bool AskYesNo(const QString& t, const QString& c) override {
        Seen.push_back("ask:" + c + ":" + t);
        return false;
    }
    QString ChooseFolder(const QString& c, const QString& s) override {
        Seen.push_back("folder:" + c + ":" + s);
        return "/x";
    }
};
} // namespace

// GuardEvent returns false after a throw and true otherwise; each thrown message, empty for the
// int, goes to ShowError.
TEST(Guard, ShowsTheMessageOfWhatWasThrown) {
    auto recorder = std::make_shared<TRecorder>();
    auto previous = SetDialogService(recorder);
    EXPECT_FALSE(GuardEvent([] { throw AppException("构建临时文件目录失败"); }));
    EXPECT_FALSE(GuardEvent([] { throw std::runtime_error("disk full"); }));
    EXPECT_FALSE(GuardEvent([] { throw 42; }));
    EXPECT_TRUE(GuardEvent([] {}));
    EXPECT_EQ(recorder->Seen,
              (std::vector<QString>{"error:构建临时文件目录失败", "error:disk full", "error:"}));
    EXPECT_EQ(SetDialogService(previous), recorder);
}

TEST(Dialogs, LogHookAnswersWithoutShowing) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/dialogs.jsonl";
    // With the log variable set, the real service writes one JSON line per call; RUD_DIALOG_FOLDER
    // is the folder answer.
    qputenv("RUD_DIALOG_LOG", QFile::encodeName(log));
    qputenv("RUD_DIALOG_FOLDER", "/srv/pages");
    auto previous = SetDialogService(nullptr); // the real service
    Dialogs().ShowMessage("您已经起动了本程序!", "提醒：禁止多次运行。");
    EXPECT_TRUE(Dialogs().AskYesNo("继续?", "问"));
    EXPECT_EQ(Dialogs().ChooseFolder("选择", "/home"), "/srv/pages");
    Dialogs().ShowError("坏了");
    qunsetenv("RUD_DIALOG_FOLDER");
    EXPECT_EQ(Dialogs().ChooseFolder("选择", "/home"), "");
    qunsetenv("RUD_DIALOG_LOG");
    SetDialogService(previous);

    const auto lines = testutil::ReadJsonLines(log);
    // Five calls give five lines, in call order.
    ASSERT_EQ(lines.size(), 5u);
    struct Expected {
        const char* kind;
        const char* caption;
        const char* text;
    } expected[] = {{"message", "提醒：禁止多次运行。", "您已经起动了本程序!"},
                    {"ask", "问", "继续?"},
                    {"folder", "选择", "/home"},
                    {"error", nullptr, "坏了"},
                    {"folder", "选择", "/home"}};
    for (int i = 0; i < 5; ++i) {
        const QJsonObject& o = lines[i];
        EXPECT_EQ(o["kind"].toString(), expected[i].kind);
        // The error line's caption is not checked.
        if (expected[i].caption) {
            EXPECT_EQ(o["caption"].toString(), QString::fromUtf8(expected[i].caption));
        }
        EXPECT_EQ(o["text"].toString(), QString::fromUtf8(expected[i].text));
    }
}
