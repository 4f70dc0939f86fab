// The device service's watchdog with fakewin windows on the private bus and a tick that the
// test steps by hand. Window classes carry this process's id so that test programs running
// side by side on one bus never see each other's windows.
#include "core/Suite.h"
#include "net/ClassroomState.h"
#include "net/ScreenFormView.h"
#include "net/TeamDm.h"
#include "tests/common/DeviceClient.h"
#include "tests/common/Fakewin.h"
#include "tests/common/TestUtil.h"
#include "tests/net/SleepGate.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QWidget>
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using testutil::FakewinWindow;
using testutil::TFakewin;

namespace {

// Bounded wait for the watchdog thread to reach a state.
constexpr int WatchdogWaitMs = 10000;

QString Unique(const char* base) {
    return QString("%1_%2").arg(base).arg(QCoreApplication::applicationPid());
}

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        ResetClassroomStateForTests();
        Opts.Port = 0;
        Opts.RegisterStandardHandlers = false;
        Opts.ZoairClass = Unique("FMTZoairForm");
        Opts.PlayerClass = Unique("SDL_app");
        Opts.Sleep = [this](std::stop_token stop, int) { return Stepper.Sleep(stop); };
        Opts.OnForcedIdle = [this] {
            ForcedIdle.fetch_add(1);
            StatusTicks.store(0); // as the status broadcast does
        };
    }
    void TearDown() override {
        Dm.reset();
        SetScreenFormView(nullptr);
        ResetClassroomStateForTests();
    }

    // A data module started while the streaming module's window is up, once its watchdog
    // has reached the phase expected.
    void StartWithZoair(TTeamDm::TWatchdogPhase expected) {
        Zoair = std::make_unique<TFakewin>(FakewinWindow(Opts.ZoairClass, "ZoairForm"));
        ASSERT_TRUE(Zoair->WaitWindow(Opts.ZoairClass, "ZoairForm"));
        Dm = std::make_unique<TTeamDm>(Opts);
        ASSERT_TRUE(testutil::WaitFor([&] { return Dm->WatchdogPhase() == expected; }, WatchdogWaitMs));
    }
    void StartServing() {
        StartWithZoair(TTeamDm::TWatchdogPhase::Serving);
        EXPECT_TRUE(Dm->ServerActive());
    }
    // Runs one watchdog tick and waits until it is done.
    void Tick() {
        const auto before = Dm->WatchdogTicks();
        Stepper.Release();
        ASSERT_TRUE(testutil::WaitFor([&] { return Dm->WatchdogTicks() > before; }, WatchdogWaitMs));
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            Tick();
    }
    std::unique_ptr<TFakewin> Player(bool hidden = false) {
        const QString caption = QString::fromUtf8(PlayerWindowCaption);
        auto w = std::make_unique<TFakewin>(
            FakewinWindow(Opts.PlayerClass, caption, hidden ? QStringList{"--hidden"} : QStringList{}));
        EXPECT_TRUE(w->WaitWindow(Opts.PlayerClass, caption));
        return w;
    }

    TTeamDmOptions Opts;
    // The watchdog's sleep, released one tick at a time by the test.
    nettest::TSleepGate Stepper;
    std::atomic<int> ForcedIdle{0};
    std::unique_ptr<TFakewin> Zoair;
    std::unique_ptr<TTeamDm> Dm;
};

} // namespace

TEST_F(Watchdog, ListensSoonAfterALateStreamingWindow) {
    Opts.Sleep = nullptr; // the real one-second search
    Dm = std::make_unique<TTeamDm>(Opts);
    ASSERT_TRUE(
        testutil::WaitFor([&] { return Dm->WatchdogPhase() == TTeamDm::TWatchdogPhase::WaitingForZoair; }));
    EXPECT_FALSE(Dm->ServerActive());
    Zoair = std::make_unique<TFakewin>(FakewinWindow(Opts.ZoairClass, "ZoairForm"));
    ASSERT_TRUE(Zoair->WaitWindow(Opts.ZoairClass, "ZoairForm"));
    // One search interval, with room for a slow (sanitizer) build.
    ASSERT_TRUE(testutil::WaitFor([&] { return Dm->ServerActive(); }, 3 * ZoairSearchIntervalMs));
    testutil::TDeviceClient c(Dm->ServerPort());
    ASSERT_TRUE(c.SendRequest(CmdHeartBeat, 1, ""));
    EXPECT_TRUE(c.ReadReply());
    Dm->StopWatchdog();
    EXPECT_FALSE(Dm->ServerActive());
    EXPECT_EQ(Dm->WatchdogPhase(), TTeamDm::TWatchdogPhase::Ended);
}

TEST_F(Watchdog, NoPlayerLookUpOutsideTheWatchedModes) {
    StartServing();
    const TScreenModeState modes[] = {{smShare, 0, {}}, {smIdle, 0, {}}, {smTeach, 0, {}}};
    for (const auto& m : modes) {
        WriteScreenMode(m);
        StatusTicks.store(1000);
        const quint64 lookUps = FindWindowCallCount();
        Ticks(3);
        EXPECT_EQ(FindWindowCallCount(), lookUps) << m.Mode;
        EXPECT_EQ(Dm->PlayerMisses(), 0);
    }
    EXPECT_EQ(ForcedIdle.load(), 0);
}

TEST_F(Watchdog, PlayerLookedForOnlyAfterFiftyTicks) {
    StartServing();
    WriteScreenMode({smShare, 3, {}});
    StatusTicks.store(StatusTicksBeforePlayerCheck - 1);
    Tick(); // 50: not yet
    EXPECT_EQ(Dm->PlayerMisses(), 0);
    Tick(); // 51: looked for, missing
    EXPECT_EQ(Dm->PlayerMisses(), 1);
}

TEST_F(Watchdog, SixMissesForceIdleAndKeepForcing) {
    StartServing();
    WriteScreenMode({smContrast, 0, {2, 4}});
    StatusTicks.store(1000);
    Ticks(5);
    EXPECT_EQ(Dm->PlayerMisses(), 5);
    EXPECT_EQ(ReadScreenMode().Mode, smContrast);
    Tick();
    EXPECT_EQ(ForcedIdle.load(), 1);
    const TScreenModeState m = ReadScreenMode();
    EXPECT_EQ(m.Mode, smIdle);
    EXPECT_EQ(m.Sync, 0);
    EXPECT_TRUE(m.Compare.empty());
    EXPECT_EQ(Dm->PlayerMisses(), 6);

    // The controller sets the mode again while the player is still missing: the first check
    // after the status push forces idle again.
    WriteScreenMode({smContrast, 0, {2}});
    Ticks(int(StatusTicksBeforePlayerCheck));
    EXPECT_EQ(ForcedIdle.load(), 1);
    Tick();
    EXPECT_EQ(ForcedIdle.load(), 2);
    EXPECT_EQ(ReadScreenMode().Mode, smIdle);
}

TEST_F(Watchdog, AVisiblePlayerResetsTheCountAndAHiddenOneDoesNot) {
    StartServing();
    WriteScreenMode({smShare, 3, {}});
    StatusTicks.store(1000);
    Ticks(5);
    EXPECT_EQ(Dm->PlayerMisses(), 5);
    {
        auto player = Player();
        Tick();
        EXPECT_EQ(Dm->PlayerMisses(), 0);
        Ticks(3);
        EXPECT_EQ(Dm->PlayerMisses(), 0);
    }
    {
        auto hidden = Player(true);
        Ticks(5);
        EXPECT_EQ(Dm->PlayerMisses(), 5);
        EXPECT_EQ(ForcedIdle.load(), 0);
        Tick();
        EXPECT_EQ(ForcedIdle.load(), 1);
    }
}

TEST_F(Watchdog, OpenDialogHoldsTheTicksAtZero) {
    StartServing();
    struct : IScreenFormView {
        bool IsShown() const override { return false; }
        void RefreshView() override {}
    } dialog;
    SetScreenFormView(&dialog);
    WriteScreenMode({smContrast, 0, {1}});
    StatusTicks.store(1000);
    Ticks(10);
    EXPECT_EQ(StatusTicks.load(), 0);
    EXPECT_EQ(Dm->PlayerMisses(), 0);
    EXPECT_EQ(ForcedIdle.load(), 0);
    SetScreenFormView(nullptr);
    Tick();
    EXPECT_EQ(StatusTicks.load(), 1);
}

TEST_F(Watchdog, PortTakenEndsTheWatchdogQuietly) {
    asio::io_context io;
    asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0));
    Opts.Port = taken.local_endpoint().port();
    StartWithZoair(TTeamDm::TWatchdogPhase::Ended);
    EXPECT_FALSE(Dm->ServerActive());
}

TEST_F(Watchdog, ShutdownNeverWaitsForTheSearchOrTheMainThread) {
    // Waiting in the one-second search: the destructor wakes it.
    Opts.Sleep = nullptr;
    Dm = std::make_unique<TTeamDm>(Opts);
    ASSERT_TRUE(
        testutil::WaitFor([&] { return Dm->WatchdogPhase() == TTeamDm::TWatchdogPhase::WaitingForZoair; }));
    Dm.reset();

    // Found the window and asking the main thread to activate the server, while the main
    // thread (here, without pumping events) is in the destructor: the call is cancelled.
    Zoair = std::make_unique<TFakewin>(FakewinWindow(Opts.ZoairClass, "ZoairForm"));
    ASSERT_TRUE(Zoair->WaitWindow(Opts.ZoairClass, "ZoairForm"));
    const quint64 lookUps = FindWindowCallCount();
    Dm = std::make_unique<TTeamDm>(Opts);
    // Without pumping events (that would run the activation), bounded all the same.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WatchdogWaitMs);
    while (FindWindowCallCount() == lookUps && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_NE(FindWindowCallCount(), lookUps);
    Dm.reset();
    SUCCEED();
}

// The data-copy sender of the data module: UTF-16LE text without terminator, dwData 12, and
// a text longer than the copy buffer refused before anything is sent.
TEST(DataCopySender, SendsUtf16TextAndRefusesOversizeText) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin zoair(FakewinWindow(Unique("FMTZoairForm"), "ZoairForm"));
    ASSERT_TRUE(zoair.WaitWindow(Unique("FMTZoairForm"), "ZoairForm"));
    TTeamDmOptions o;
    o.Port = 0;
    o.StartWatchdog = false;
    o.RegisterStandardHandlers = false;
    TTeamDm dm(o);
    const HWND wnd = FindWindow(Unique("FMTZoairForm"), "ZoairForm");
    LRESULT answer = 0;
    EXPECT_TRUE(
        dm.SendCopyText(wnd, 4, QString::fromUtf8("[{\"ip\":\"1\",\"name\":\"1 组\"}]"), 3000, &answer));
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(dm.SendCopyText(wnd, 4, QString(CopyBufferSizeBytes / 2 + 1, 'x'), 3000));
    EXPECT_TRUE(dm.SendCopyText(wnd, 6, QString(CopyBufferSizeBytes / 2, 'x'), 3000));

    const auto lines = zoair.Lines();
    ASSERT_GE(lines.size(), 2u);
    const QJsonObject& first = lines[0];
    EXPECT_EQ(first.value("msg").toInt(), 0x4A);
    EXPECT_EQ(first.value("wParam").toInt(), 4);
    EXPECT_EQ(first.value("dwData").toInt(), 12);
    const QByteArray bytes = QByteArray::fromHex(first.value("data").toString().toLatin1());
    const QString text = QString::fromUtf8("[{\"ip\":\"1\",\"name\":\"1 组\"}]");
    ASSERT_EQ(bytes.size(), text.size() * 2);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), text.size()), text);
    EXPECT_EQ(bytes.at(bytes.size() - 1), 0); // "]" little-endian: low byte first
    const QJsonObject& second = lines[1];
    EXPECT_EQ(second.value("wParam").toInt(), 6);
    EXPECT_EQ(QByteArray::fromHex(second.value("data").toString().toLatin1()).size(), CopyBufferSizeBytes);
}
