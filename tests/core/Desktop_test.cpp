// The desktop snapshot (which windows are hidden for it) and bringing a window to the front.
#include "core/Files.h"
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "core/ui/Desktop.h"
#include "platform/Displays.h"
#include "platform/Guard.h"
#include "platform/WindowBus.h"
#include "tests/common/Fakewin.h"
#include "tests/common/PrivateBus.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <vector>

using testutil::TFakewin;

namespace {

// What a fakewin window was told by ShowWindow, in order: "class:cmd".
std::vector<QString> ShowLog(const TFakewin& fake) {
    std::vector<QString> shows;
    for (const QJsonObject& line : fake.Lines())
        if (line.contains("show"))
            shows.push_back(line.value("class").toString() + ":" +
                            QString::number(line.value("show").toInt()));
    return shows;
}

// The windows looked for here have fixed names that the real bar and fake consoles own too,
// so this program runs on a session bus of its own.
class CaptureScreen_ : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X display";
        // The primary display as Xvfb has it, with a panel of 40 pixels at the bottom.
        SetMonitorSource([] {
            TMonitorFacts primary;
            primary.DeviceName = QStringLiteral("Xvfb");
            primary.IsPrimary = true;
            primary.Monitor = QGuiApplication::primaryScreen()->geometry();
            primary.Work = primary.Monitor.adjusted(0, 0, 0, -40);
            return std::vector<TMonitorFacts>{primary};
        });
        RefreshDisplays();
        Monitor = GetPrimaryDisplay()->MonitorRect;
    }
    void TearDown() override {
        SetMonitorSource({});
        RefreshDisplays();
    }
    QRect Monitor;
};

TEST_F(CaptureScreen_, HidesBrowserAndBarOnlyForWholeMonitorOne) {
    TFakewin fake({"--window", "FMTMainBrowserForm:Browser", "--window", "FMTBtnForm:按钮窗口"});
    ASSERT_TRUE(fake.WaitReady(2));

    EXPECT_EQ(CaptureScreen(0).size(), Monitor.adjusted(0, 0, 0, -40).size()); // the work area
    EXPECT_EQ(CaptureScreen(2).size(), Monitor.size());                        // whole, nothing hidden
    EXPECT_EQ(CaptureScreen(1).size(), Monitor.size());
    ASSERT_TRUE(fake.WaitLines(4));
    // Flags 0 and 2 sent nothing; 1 hid both and showed both again, the bar first.
    const std::vector<QString> expected{"FMTMainBrowserForm:0", "FMTBtnForm:0", "FMTBtnForm:5",
                                        "FMTMainBrowserForm:5"};
    EXPECT_EQ(ShowLog(fake), expected);
}

TEST_F(CaptureScreen_, HiddenBrowserIsLeftAlone) {
    TFakewin fake({"--window", "FMTMainBrowserForm:Browser:hidden", "--window", "FMTBtnForm:按钮窗口"});
    ASSERT_TRUE(fake.WaitReady(2));
    EXPECT_EQ(CaptureScreen(1).size(), Monitor.size());
    ASSERT_TRUE(fake.WaitLines(2));
    const std::vector<QString> expected{"FMTBtnForm:0", "FMTBtnForm:5"};
    EXPECT_EQ(ShowLog(fake), expected);
}

TEST_F(CaptureScreen_, WindowsComeBackWhenThereIsNoPrimaryDisplay) {
    TFakewin fake({"--window", "FMTMainBrowserForm:Browser", "--window", "FMTBtnForm:按钮窗口"});
    ASSERT_TRUE(fake.WaitReady(2));
    SetMonitorSource([] { return std::vector<TMonitorFacts>{}; });
    RefreshDisplays();
    EXPECT_THROW(CaptureScreen(1), AppException);
    ASSERT_TRUE(fake.WaitLines(4));
    const std::vector<QString> expected{"FMTMainBrowserForm:0", "FMTBtnForm:0", "FMTBtnForm:5",
                                        "FMTMainBrowserForm:5"};
    EXPECT_EQ(ShowLog(fake), expected);
}

using ForceForeground_ = ::testing::Test;

TEST_F(ForceForeground_, OnlyWhileTheConsoleExists) {
    int shown = -1, showCount = 0;
    TWindowHandlers handlers;
    handlers.OnShow = [&](int cmd) {
        shown = cmd;
        ++showCount;
    };
    const QString cls = QStringLiteral("ForceTest") + NewGuidString().remove(u'-');
    TBusWindow ours(cls, QStringLiteral("Ours"), false, handlers);
    ASSERT_TRUE(ours.IsRegistered());

    ForceForeground(ours.Handle()); // no console: nothing at all
    QCoreApplication::processEvents();
    EXPECT_EQ(showCount, 0);

    TFakewin console({"--class", ConsoleWindowClass, "--caption", ConsoleWindowCaption});
    ASSERT_TRUE(console.WaitReady(1));
    ForceForeground(ours.Handle());
    EXPECT_TRUE(testutil::WaitFor([&] { return showCount == 1; }));
    EXPECT_EQ(shown, SW_SHOWNORMAL);

    // Another program's window is shown through the bus.
    TFakewin other({"--class", "FMTQxMainForm", "--caption", "QxMainForm"});
    ASSERT_TRUE(other.WaitReady(1));
    ForceForeground(other.Windows().at(0));
    ASSERT_TRUE(other.WaitLines(1));
    EXPECT_EQ(other.Lines().at(0).value("show").toInt(), SW_SHOWNORMAL);
    EXPECT_TRUE(console.Lines().empty()); // the console itself is not touched
}

} // namespace
