// Slide shows are foreign X11 windows: found below the bar by title, checked on every tenth
// tick only, and paged back with one Left key. The test owns an X server of its own, so the
// keys it makes the bar type and the focus it moves reach nothing else.
#include "board/render/BoardResources.h"
#include "board/ui/BoardForm.h"
#include "core/ZoDisplay.h"
#include "net/ClassroomState.h"
#include "res/ResImages.h"
#include "shell/bar/BarImage.h"
#include "shell/bar/BtnForm.h"
#include "shell/bar/MainBtnBmps.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/SiblingFakes.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

using namespace siblingfakes;

namespace {

constexpr int KeyWaitMs = 5000;
constexpr int WindowManagerWaitMs = 10000;

// Before main: this test process gets an X server of its own.
TDaemon& PrivateDisplay() {
    static TDaemon display;
    return display;
}
bool UsePrivateDisplay() {
    QFile cmdline("/proc/self/cmdline");
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return false;
    PrivateDisplay() = StartDaemonWithReadyLine(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    if (PrivateDisplay().Line.isEmpty()) return false;
    ::setenv("DISPLAY", (":" + PrivateDisplay().Line).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("XAUTHORITY");
    return true;
}
const bool HavePrivateDisplay = UsePrivateDisplay();

// A top-level window of "another program" on the test's own connection.
class TForeignWindows {
public:
    TForeignWindows() {
        Conn = xcb_connect(nullptr, nullptr);
        Root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
        Utf8 = Atom("UTF8_STRING");
        NetWmName = Atom("_NET_WM_NAME");
    }
    ~TForeignWindows() { xcb_disconnect(Conn); }
    xcb_window_t Create(const QString& title) {
        const xcb_window_t w = xcb_generate_id(Conn);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, w, Root, 100, 100, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        const QByteArray name = title.toUtf8();
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, NetWmName, Utf8, 8, name.size(),
                            name.constData());
        xcb_map_window(Conn, w);
        Sync();
        return w;
    }
    void Lower(xcb_window_t w) {
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(Conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        Sync();
    }
    void Destroy(xcb_window_t w) {
        xcb_destroy_window(Conn, w);
        Sync();
    }
    xcb_window_t Focus() {
        auto* reply = xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr);
        const xcb_window_t focus = reply ? reply->focus : 0;
        std::free(reply);
        return focus;
    }
    // Key events received so far by any window of ours: (press?, keycode).
    std::vector<std::pair<bool, xcb_keycode_t>> Keys() {
        Read();
        std::vector<std::pair<bool, xcb_keycode_t>> keys;
        for (const TKey& key : Received)
            keys.emplace_back(key.Press, key.Code);
        return keys;
    }
    // Those received by w, once the server handled every request made so far (keys typed by
    // a request that came earlier have arrived).
    std::vector<std::pair<bool, xcb_keycode_t>> KeysOf(xcb_window_t w) {
        Sync();
        Read();
        std::vector<std::pair<bool, xcb_keycode_t>> keys;
        for (const TKey& key : Received)
            if (key.Window == w) keys.emplace_back(key.Press, key.Code);
        return keys;
    }
    xcb_keycode_t Keycode(xcb_keysym_t sym) {
        const xcb_setup_t* setup = xcb_get_setup(Conn);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            Conn, xcb_get_keyboard_mapping(Conn, setup->min_keycode, xcb_keycode_t(count)), nullptr);
        xcb_keycode_t code = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < count * map->keysyms_per_keycode && !code; ++i)
            if (syms[i] == sym) code = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
        return code;
    }

private:
    struct TKey {
        xcb_window_t Window;
        bool Press;
        xcb_keycode_t Code;
    };
    void Read() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(Conn)) {
            const int type = e->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(e);
                Received.push_back({key->event, type == XCB_KEY_PRESS, key->detail});
            }
            std::free(e);
        }
    }
    xcb_atom_t Atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, std::uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
    void Sync() { std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr)); }
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t Utf8 = 0, NetWmName = 0;
    std::vector<TKey> Received;
};

// A window manager (openbox) on the test's display, which the test can hold still: while it
// is stopped, an activation asked of it waits, as under a busy desktop.
class TWindowManager {
public:
    ~TWindowManager() {
        if (Probe) xcb_disconnect(Probe);
        if (Process.state() == QProcess::NotRunning) return;
        Continue();
        Process.kill();
        Process.waitForFinished(WindowManagerWaitMs);
    }
    // Starts it and waits until it manages window (on the desktop's stacking list).
    void Start(TX11Desktop& desktop, TXWindowId window) {
        ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty()) << "openbox is not installed";
        Process.setStandardOutputFile(QProcess::nullDevice());
        Process.setStandardErrorFile(QProcess::nullDevice());
        Process.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(Process.waitForStarted(WindowManagerWaitMs));
        Probe = xcb_connect(nullptr, nullptr);
        ASSERT_TRUE(testutil::WaitFor(
            [&] {
                for (const TStackEntry& entry : desktop.StackingTopDown())
                    if (entry.Window == window) return true;
                return false;
            },
            WindowManagerWaitMs))
            << "the window manager did not take the window on";
    }
    // Returns once it stopped, never while it holds the X server grabbed: stopped inside a
    // grab (it grabs the server while it takes a new window on, say), it would hold every
    // other client of the display, the test's own too, for good. So it is let go on and
    // stopped again until the server answers another client.
    void Stop() {
        const pid_t pid = pid_t(Process.processId());
        for (int attempt = 0; attempt < StopAttempts; ++attempt) {
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            siginfo_t info{};
            ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOWAIT), 0);
            if (ServerAnswers()) return;
            Continue();
            std::this_thread::sleep_for(std::chrono::milliseconds(StopRetryPauseMs));
        }
        FAIL() << "the window manager kept the server grabbed";
    }
    void Continue() { ::kill(pid_t(Process.processId()), SIGCONT); }
    qint64 Pid() const { return Process.processId(); }

private:
    static constexpr int StopAttempts = 50;
    static constexpr int StopRetryPauseMs = 20;
    static constexpr int ServerAnswerWaitMs = 500;
    static constexpr int PollSliceMs = 10;
    // Whether the server answers a request of a connection of its own in time.
    // On a connection made before the manager is first stopped: a connection is not even set
    // up while the server is grabbed. A request left unanswered has its reply dropped.
    bool ServerAnswers() {
        if (!Probe || xcb_connection_has_error(Probe)) return false;
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(Probe);
        xcb_flush(Probe);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ServerAnswerWaitMs);
        pollfd p{xcb_get_file_descriptor(Probe), POLLIN, 0};
        do {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(Probe, cookie.sequence, &reply, &error)) {
                std::free(reply);
                std::free(error);
                return true;
            }
            ::poll(&p, 1, PollSliceMs);
        } while (std::chrono::steady_clock::now() < deadline);
        xcb_discard_reply(Probe, cookie.sequence);
        return false;
    }
    xcb_connection_t* Probe = nullptr;
    QProcess Process;
};

// Lets the window manager go on once someone asked it to activate a window: watches the
// root window for the request on a connection of its own.
class TActivationWatch {
public:
    TActivationWatch(qint64 wmPid, xcb_window_t wanted) {
        Conn = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(Conn, root, XCB_CW_EVENT_MASK, &events);
        auto* atom = xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        const xcb_atom_t activeWindow = atom ? atom->atom : 0;
        std::free(atom);
        // Selected before the watch starts: no request can slip by.
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
        Thread = std::thread([this, wmPid, wanted, activeWindow] {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(WindowManagerWaitMs);
            pollfd p{xcb_get_file_descriptor(Conn), POLLIN, 0};
            while (!Seen && std::chrono::steady_clock::now() < deadline) {
                while (xcb_generic_event_t* e = xcb_poll_for_event(Conn)) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == activeWindow &&
                        message->window == wanted)
                        Seen = true;
                    std::free(e);
                }
                if (!Seen) ::poll(&p, 1, PollSliceMs);
            }
            ::kill(pid_t(wmPid), SIGCONT);
        });
    }
    ~TActivationWatch() {
        Thread.join();
        xcb_disconnect(Conn);
    }
    std::atomic<bool> Seen{false};

private:
    static constexpr int PollSliceMs = 50;
    xcb_connection_t* Conn = nullptr;
    std::thread Thread;
};

class SlideShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePrivateDisplay || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server of our own";
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        ResetClassroomStateForTests();
        InitResImages();
        UseOnePrimaryDisplay(96);
        LoadMainBtnBmps(100);
        InitBoardResourcesAt(GetPrimaryDisplay()->ScalePercent);
        BoardForm = new TBoardForm(GetPrimaryDisplay());
        BtnForm = new TBtnForm();
        BtnForm->HideTimer->stop();
        BtnForm->show();
        ASSERT_TRUE(testutil::WaitFor(
            [] { return BtnForm->windowHandle() && BtnForm->windowHandle()->isExposed(); }));
    }
    void TearDown() override {
        delete BtnForm;
        delete BoardForm;
        SetMonitorSource({});
        RefreshDisplays();
    }
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            BtnForm->HideTimerTimer();
    }
    TForeignWindows X;
};

TEST_F(SlideShowTest, OnlyWindowsBelowTheBarWithASlideShowTitleCount) {
    const xcb_window_t above = X.Create("PowerPoint 幻灯片放映 - above");
    EXPECT_EQ(BtnForm->FindSlideShow(), 0u) << "a window above the bar";
    const xcb_window_t other = X.Create("Notes - PowerPoint");
    X.Lower(other);
    EXPECT_EQ(BtnForm->FindSlideShow(), 0u) << "the title must begin with the name";
    X.Lower(above);
    EXPECT_EQ(BtnForm->FindSlideShow(), above);
    EXPECT_EQ(BtnForm->SlideShowKind, skPowerPoint);
    const xcb_window_t wps = X.Create(QString::fromUtf8("WPS演示 幻灯片放映"));
    EXPECT_EQ(BtnForm->FindSlideShow(), above) << "the new one stands above the bar";
    X.Lower(above);
    X.Lower(other);
    X.Lower(wps);
    EXPECT_EQ(BtnForm->FindSlideShow(), above) << "the first one from the top wins";
    X.Destroy(above);
    EXPECT_EQ(BtnForm->FindSlideShow(), wps);
    EXPECT_EQ(BtnForm->SlideShowKind, skWps);
}

TEST_F(SlideShowTest, ThePreviousSlideButtonFollowsOnEveryTenthTickOnly) {
    EXPECT_FALSE(BtnForm->PptUpImage->isHidden()) << "shown as designed until the first check";
    Ticks(9);
    EXPECT_FALSE(BtnForm->PptUpImage->isHidden());
    Ticks(1);
    EXPECT_TRUE(BtnForm->PptUpImage->isHidden());
    const xcb_window_t show = X.Create("PowerPoint 幻灯片放映");
    X.Lower(show);
    Ticks(9);
    EXPECT_TRUE(BtnForm->PptUpImage->isHidden());
    Ticks(1);
    EXPECT_FALSE(BtnForm->PptUpImage->isHidden());
    // Collapsed: stays hidden.
    BtnForm->HideImageClick();
    Ticks(10);
    EXPECT_TRUE(BtnForm->PptUpImage->isHidden());
}

TEST_F(SlideShowTest, PagingBackTypesOneLeftKeyIntoTheSlideShow) {
    const xcb_keycode_t left = X.Keycode(LeftKeysym);
    ASSERT_NE(left, 0);
    for (const char* title : {"PowerPoint 幻灯片放映", "WPS演示 幻灯片放映 - a.ppt"}) {
        SCOPED_TRACE(title);
        TForeignWindows x;
        const xcb_window_t show = x.Create(QString::fromUtf8(title));
        x.Lower(show);
        BtnForm->PptUpImageClick();
        EXPECT_EQ(x.Focus(), show);
        ASSERT_TRUE(testutil::WaitFor([&] { return x.Keys().size() >= 2; }, KeyWaitMs));
        EXPECT_EQ(x.Keys(), (std::vector<std::pair<bool, xcb_keycode_t>>{{true, left}, {false, left}}));
        x.Destroy(show);
    }
    // No slide show: nothing happens.
    const xcb_window_t focus = X.Focus();
    BtnForm->PptUpImageClick();
    EXPECT_EQ(X.Focus(), focus);
}

// Under a window manager the focus comes when the manager acts on the activation, which may
// be a while: the key waits for it, and goes nowhere when it does not come in time.
TEST_F(SlideShowTest, UnderAWindowManagerTheKeyWaitsForTheFocusAndNeverGoesElsewhere) {
    const xcb_keycode_t left = X.Keycode(LeftKeysym);
    ASSERT_NE(left, 0);
    TX11Desktop desktop;
    ASSERT_TRUE(desktop.Usable());
    TWindowManager wm;
    ASSERT_NO_FATAL_FAILURE(wm.Start(desktop, TXWindowId(BtnForm->winId())));
    const struct {
        const char* Name;
        bool FocusComes;
    } cases[] = {{"the manager acts once asked", true}, {"the manager never acts in time", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForeignWindows x;
        const xcb_window_t show = x.Create("PowerPoint 幻灯片放映");
        // The window the teacher worked in last: it has the focus.
        const xcb_window_t other = x.Create("Notes");
        ASSERT_TRUE(testutil::WaitFor([&] { return BtnForm->FindSlideShow() == show; }, WindowManagerWaitMs));
        desktop.Activate(other);
        ASSERT_TRUE(desktop.WaitForFocus(other, WindowManagerWaitMs));

        ASSERT_NO_FATAL_FAILURE(wm.Stop());
        {
            std::optional<TActivationWatch> watch;
            if (c.FocusComes) watch.emplace(wm.Pid(), show);
            BtnForm->PptUpImageClick();
            EXPECT_TRUE(x.KeysOf(other).empty()) << "the key went to the window that had the focus";
            if (c.FocusComes) {
                EXPECT_TRUE(watch->Seen);
                EXPECT_EQ(x.KeysOf(show),
                          (std::vector<std::pair<bool, xcb_keycode_t>>{{true, left}, {false, left}}));
            } else {
                EXPECT_TRUE(x.KeysOf(show).empty());
            }
        }
        wm.Continue();
    }
}

} // namespace
