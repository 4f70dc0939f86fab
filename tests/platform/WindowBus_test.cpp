// The window bus against a real second program (fakewin) on the private session bus, and
// the delivery rules for windows of our own process.
#include "core/Suite.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/WindowBus.h"
#include "tests/common/Fakewin.h"
#include "tests/common/PrivateBus.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <thread>

using testutil::TFakewin;

namespace {

constexpr int ReplyDelayMs = 400;
constexpr int ShortTimeoutMs = 300;
// A call that gives up returns once its time-out has passed, not earlier; how much later
// is up to the scheduler (on a loaded machine a thread easily waits 100 ms for a core), so
// the bound leaves it room and still tells the time-out from twice it or from the bus's own
// 25 s. That the answer (400 ms) did not come first shows in the call's result.
constexpr int ShortTimeoutUpperBoundMs = 2 * ShortTimeoutMs;
constexpr int LongTimeoutMs = 5000;

class WindowBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    }
};

QString PidTag(qint64 pid) {
    return QString(".p%1n").arg(pid);
}

// Tests run in parallel on one bus, next to other programs' windows: names made unique per
// test program keep look-ups to our own windows, and handlers count only the message
// numbers a test sends (a broadcast of another test may reach any window).
QString Unique(const char* text) {
    return QString::fromUtf8(text) + QString::number(QCoreApplication::applicationPid());
}

} // namespace

TEST(WindowBusNames, EscapingAndNameFormat) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"FMTZoairForm", "FMTZoairForm"},
        {"", ""},
        {"SDL_app", "SDL_5fapp"},
        {"a.b c-d", "a_2eb_20c_2dd"},
        {"沐知桥", "_e6_b2_90_e7_9f_a5_e6_a1_a5"},
        {"按钮窗口", "_e6_8c_89_e9_92_ae_e7_aa_97_e5_8f_a3"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(EscapeBusPart(text), QString(c.escaped)) << c.text;
        const HWND wnd(WindowBusName(text, text, 4711, 3));
        EXPECT_EQ(WindowClassOf(wnd), text) << c.text;
        EXPECT_EQ(WindowCaptionOf(wnd), text) << c.text;
    }
    EXPECT_EQ(WindowBusName("FMTZoairForm", "ZoairForm", 4711, 1),
              "org.rudsuite.W.cFMTZoairForm.tZoairForm.p4711n1");
    EXPECT_EQ(WindowBusName("X", "", 1, 2), "org.rudsuite.W.cX.t.p1n2");
    // Names of other kinds decode to nothing.
    EXPECT_EQ(WindowClassOf(HWND("org.rudsuite.Mutex.X")), "");
    EXPECT_EQ(WindowClassOf(HWND()), "");
}

TEST(WindowBusNames, RegisteredMessageNumbers) {
    // 0xC000 + FNV-1a-32(UTF-8) mod 0x4000, worked out by hand from the FNV constants.
    struct Case {
        const char* name;
        UINT id;
    } cases[] = {
        {"", 0xC000 + (0x811C9DC5u & 0x3FFF)},
        {"a", 0xC000 + (0xE40C292Cu & 0x3FFF)},
        {"WM_ZELMO_RUD", 0xD9D1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegisterWindowMessage(QString::fromUtf8(c.name)), c.id) << c.name;
}

TEST_F(WindowBus, FindsByClassCaptionBothOrAny) {
    const QString playerClass = Unique("SDL_app"), playerCaption = Unique("沐知桥");
    const QString zoairClass = Unique("FMTZoairForm"), zoairCaption = Unique("ZoairForm");
    TFakewin fake({"--window", playerClass + ":" + playerCaption, "--window",
                   zoairClass + ":" + zoairCaption + ":hidden"});
    ASSERT_TRUE(fake.WaitReady(2));
    const QString tag = PidTag(fake.Pid());

    const HWND player = FindWindow(playerClass, "");
    ASSERT_TRUE(player);
    EXPECT_TRUE(player.Name.contains(tag));
    EXPECT_EQ(WindowClassOf(player), playerClass);
    EXPECT_EQ(WindowCaptionOf(player), playerCaption);
    EXPECT_EQ(FindWindow("", playerCaption), player);
    EXPECT_EQ(FindWindow(playerClass, playerCaption), player);

    const HWND zoair = FindWindow(zoairClass, zoairCaption);
    ASSERT_TRUE(zoair);
    EXPECT_EQ(FindWindow("", zoairCaption), zoair);
    EXPECT_FALSE(FindWindow(playerClass, zoairCaption));
    EXPECT_FALSE(FindWindow(playerClass.chopped(1), ""));      // whole parts, not prefixes
    EXPECT_FALSE(FindWindow(zoairClass, zoairCaption.mid(1))); // nor suffixes
    EXPECT_TRUE(FindWindow("", ""));
    std::vector<HWND> all = FindWindows("", "");
    EXPECT_NE(std::find(all.begin(), all.end(), player), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), zoair), all.end());

    // Hidden windows are found, but are not visible.
    EXPECT_TRUE(IsWindow(zoair));
    EXPECT_FALSE(IsWindowVisible(zoair));
    EXPECT_TRUE(IsWindowVisible(player));

    const quint64 before = FindWindowCallCount();
    FindWindow(Unique("NoSuchClass"), "");
    EXPECT_EQ(FindWindowCallCount(), before + 1);
}

TEST_F(WindowBus, NamesAsOtherProgramsSeeThem) {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    TFakewin fake({"--window", "SDL_app" + pid + ":沐知桥", "--window", "FMTZoairForm:Zoair Form" + pid});
    ASSERT_TRUE(fake.WaitReady(2));
    const QString player =
        QString("org.rudsuite.W.cSDL_5fapp%1.t_e6_b2_90_e7_9f_a5_e6_a1_a5.p%2n1").arg(pid).arg(fake.Pid());
    const QString zoair =
        QString("org.rudsuite.W.cFMTZoairForm.tZoair_20Form%1.p%2n2").arg(pid).arg(fake.Pid());
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    EXPECT_TRUE(names.contains(player));
    EXPECT_TRUE(names.contains(zoair));

    QProcess busctl;
    busctl.start("busctl", {"--user", "list", "--no-pager", "--no-legend"});
    if (!busctl.waitForStarted()) GTEST_SKIP() << "busctl not installed";
    ASSERT_TRUE(busctl.waitForFinished(LongTimeoutMs));
    const QString listed = QString::fromUtf8(busctl.readAllStandardOutput());
    EXPECT_TRUE(listed.contains(player + ' ')) << listed.toStdString();
    EXPECT_TRUE(listed.contains(zoair + ' ')) << listed.toStdString();
}

TEST_F(WindowBus, ShowWindowChangesVisibility) {
    TFakewin fake({"--class", Unique("FMTRoomForm"), "--caption", "RoomForm", "--hidden"});
    ASSERT_TRUE(fake.WaitReady(1));
    const HWND room = fake.Windows().front();
    EXPECT_FALSE(IsWindowVisible(room));
    EXPECT_TRUE(ShowWindow(room, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(room));
    EXPECT_TRUE(ShowWindow(room, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(room));
    EXPECT_EQ(fake.RawLines("show"), (QList<QByteArray>{"{\"show\":5}", "{\"show\":0}"}));

    const testutil::TFakewinExit exit = fake.Terminate();
    ASSERT_TRUE(exit.Ended);
    EXPECT_EQ(exit.Code, 0);
    EXPECT_TRUE(exit.Normal);
    EXPECT_FALSE(IsWindow(room));
    EXPECT_FALSE(ShowWindow(room, SW_SHOW));
}

TEST_F(WindowBus, PostsArriveInOrderAndSendsGetTheAnswer) {
    constexpr int PostCount = 200;
    TFakewin fake({"--class", Unique("FMTRoomForm"), "--caption", "RoomForm", "--reply", "-7"});
    ASSERT_TRUE(fake.WaitReady(1));
    const HWND room = fake.Windows().front();
    for (int i = 0; i < PostCount; ++i)
        ASSERT_TRUE(PostMessage(room, WM_USER + 3, WPARAM(i), LPARAM(-i)));
    LRESULT result = 0;
    ASSERT_TRUE(SendMessageTimeout(room, WM_USER, 0xFFFFFFFFFFFFFFFFull, -0x7FFFFFFFFFFFFFFFll, LongTimeoutMs,
                                   &result));
    EXPECT_EQ(result, -7);
    // The send came after the posts, on the same way: all posts are logged by now.
    const auto lines = fake.Lines(WM_USER + 3);
    ASSERT_EQ(lines.size(), size_t(PostCount));
    for (int i = 0; i < PostCount; ++i) {
        EXPECT_EQ(lines[i]["wParam"].toInt(), i);
        EXPECT_EQ(lines[i]["lParam"].toInt(), -i);
    }
    // Full 64-bit parameters arrive unchanged (checked on the text: JSON numbers are doubles).
    EXPECT_EQ(
        fake.RawLines("\"msg\":1024,"),
        QList<QByteArray>{"{\"msg\":1024,\"wParam\":18446744073709551615,\"lParam\":-9223372036854775807}"});
}

TEST_F(WindowBus, SendGivesUpAtItsTimeOut) {
    TFakewin fake({"--class", Unique("FMTRoomForm"), "--caption", "RoomForm", "--delay-ms",
                   QString::number(ReplyDelayMs)});
    ASSERT_TRUE(fake.WaitReady(1));
    const HWND room = fake.Windows().front();
    QElapsedTimer clock;
    clock.start();
    LRESULT result = 12345;
    EXPECT_FALSE(SendMessageTimeout(room, WM_USER + 1, 1, 0, ShortTimeoutMs, &result));
    const qint64 elapsed = clock.elapsed();
    // The bus call is timed by a coarse timer, which may fire up to 5 % early (hence 90 %).
    EXPECT_GE(elapsed, ShortTimeoutMs * 9 / 10);
    EXPECT_LT(elapsed, ShortTimeoutUpperBoundMs);
    EXPECT_EQ(result, 12345); // untouched when not delivered
    // With time enough, the answer comes.
    EXPECT_TRUE(SendMessageTimeout(room, WM_USER + 1, 2, 0, LongTimeoutMs, &result));
    EXPECT_EQ(result, 1);
}

TEST_F(WindowBus, CopyDataArrivesByteForByte) {
    TFakewin fake({"--class", Unique("FMTZoairForm"), "--caption", "ZoairForm", "--reply", "3"});
    ASSERT_TRUE(fake.WaitReady(1));
    const HWND zoair = fake.Windows().front();
    const QString text = QString::fromUtf8("rtsp://10.0.0.21:5000/ 第一组\u3000沐知桥");
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()),
                           text.size() * 2); // UTF-16LE, no terminator
    QByteArray withZeros("\0\x01\xff", 3);
    LRESULT result = 0;
    ASSERT_TRUE(SendCopyData(zoair, 99, 12, utf16, LongTimeoutMs, &result));
    EXPECT_EQ(result, 3);
    ASSERT_TRUE(SendCopyData(zoair, 0, 4, withZeros, LongTimeoutMs));
    ASSERT_TRUE(SendCopyData(zoair, 0, 6, QByteArray(), LongTimeoutMs));
    const auto lines = fake.Lines(WM_COPYDATA);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["wParam"].toInt(), 99);
    EXPECT_EQ(lines[0]["dwData"].toInt(), 12);
    EXPECT_EQ(QByteArray::fromHex(lines[0]["data"].toString().toLatin1()), utf16);
    EXPECT_EQ(lines[1]["data"].toString(), "0001ff");
    EXPECT_EQ(lines[2]["data"].toString(), "");
    EXPECT_EQ(lines[2]["dwData"].toInt(), 6);
}

TEST_F(WindowBus, MissingWindowsAreReportedNotReached) {
    const HWND ghost(WindowBusName("FMTGhost", "Ghost", 999999, 1));
    EXPECT_FALSE(IsWindow(ghost));
    EXPECT_FALSE(IsWindowVisible(ghost));
    EXPECT_FALSE(PostMessage(ghost, WM_USER, 0, 0));
    LRESULT result = 5;
    EXPECT_FALSE(SendMessageTimeout(ghost, WM_USER, 0, 0, LongTimeoutMs, &result));
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(SendCopyData(ghost, 0, 12, "x", LongTimeoutMs));
    EXPECT_FALSE(ShowWindow(ghost, SW_SHOW));
    EXPECT_FALSE(SendMessageTimeout(HWND(), WM_USER, 0, 0, LongTimeoutMs));
    EXPECT_FALSE(PostMessage(HWND(), WM_USER, 0, 0));
}

TEST_F(WindowBus, BroadcastReachesEveryWindowOursIncluded) {
    TFakewin fake({"--window", Unique("A") + ":a", "--window", Unique("B") + ":b:hidden"});
    ASSERT_TRUE(fake.WaitReady(2));
    const UINT msg = RegisterWindowMessage(Unique("RudBroadcastProbe"));
    std::vector<std::pair<WPARAM, LPARAM>> ours;
    TWindowHandlers h;
    h.OnMessage = [&](UINT m, WPARAM w, LPARAM l) {
        if (m == msg) ours.emplace_back(w, l);
        return LRESULT(0);
    };
    TBusWindow own(Unique("FMTNavMainForm"), "NavMainForm", false, h);
    ASSERT_TRUE(own.IsRegistered());
    BroadcastSystemMessage(msg, 3, -4);
    ASSERT_TRUE(fake.WaitMessages(msg, 2));
    std::set<QString> classes;
    for (const QJsonObject& line : fake.Lines(msg)) {
        EXPECT_EQ(line["wParam"].toInt(), 3);
        EXPECT_EQ(line["lParam"].toInt(), -4);
        classes.insert(line["class"].toString());
    }
    EXPECT_EQ(classes, (std::set<QString>{Unique("A"), Unique("B")}));
    ASSERT_TRUE(testutil::WaitFor([&] { return !ours.empty(); }));
    EXPECT_EQ(ours, (std::vector<std::pair<WPARAM, LPARAM>>{{3, -4}}));
}

TEST_F(WindowBus, OtherProgramsReachOurWindowOnTheMainThread) {
    std::vector<QString> got;
    bool onMain = true;
    TWindowHandlers h;
    h.OnMessage = [&](UINT msg, WPARAM w, LPARAM l) {
        if (msg != 1034) return LRESULT(0);
        onMain = onMain && QThread::currentThread() == qApp->thread();
        got.push_back(QString("%1/%2/%3").arg(msg).arg(w).arg(l));
        return LRESULT(w * 2);
    };
    h.OnCopyData = [&](WPARAM w, const COPYDATASTRUCT& d) {
        got.push_back(QString("copy/%1/%2/%3").arg(w).arg(d.dwData).arg(QString::fromLatin1(d.Data.toHex())));
        return LRESULT(d.Data.size());
    };
    TBusWindow own(Unique("FMTNavMainForm"), "NavMainForm", true, h);
    ASSERT_TRUE(own.IsRegistered());
    EXPECT_EQ(own.Handle().Name,
              WindowBusName(Unique("FMTNavMainForm"), "NavMainForm", QCoreApplication::applicationPid(),
                            own.Handle().Name.section('n', -1).toInt()));
    // dbus-send is another program: its calls travel over the bus to our main thread.
    auto call = [&](QStringList args) {
        QProcess p;
        p.start("dbus-send",
                QStringList{"--session", "--print-reply", "--dest=" + own.Handle().Name, "/window"} + args);
        if (!p.waitForStarted()) return QString("no dbus-send");
        testutil::WaitFor([&] { return p.state() == QProcess::NotRunning; }, LongTimeoutMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    EXPECT_TRUE(call({"org.rudsuite.Window.SendMessage", "uint32:1034", "uint64:21", "int64:-1"})
                    .contains("int64 42"));
    EXPECT_TRUE(call({"org.rudsuite.Window.CopyData", "uint64:1", "uint64:12", "array:byte:65,0"})
                    .contains("int64 2"));
    EXPECT_TRUE(call({"org.rudsuite.Window.ShowWindow", "int32:0"}).contains("boolean true"));
    EXPECT_FALSE(own.Visible());
    EXPECT_EQ(got, (std::vector<QString>{"1034/21/-1", "copy/1/12/4100"}));
    EXPECT_TRUE(onMain);
}

TEST_F(WindowBus, SendToOwnWindowRunsDirectlyOnTheMainThread) {
    int calls = 0;
    TWindowHandlers h;
    h.OnMessage = [&](UINT msg, WPARAM w, LPARAM) {
        if (msg != WM_USER) return LRESULT(0);
        ++calls;
        return LRESULT(w + 1);
    };
    TBusWindow own(Unique("FMTBtnForm"), "按钮窗口", true, h);
    LRESULT result = 0;
    ASSERT_TRUE(SendMessageTimeout(own.Handle(), WM_USER, 41, 0, 0, &result));
    EXPECT_EQ(calls, 1); // ran before the call returned, without the event loop
    EXPECT_EQ(result, 42);
    // A post is queued, even from the main thread.
    ASSERT_TRUE(PostMessage(own.Handle(), WM_USER, 1, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(testutil::WaitFor([&] { return calls == 2; }));
    EXPECT_TRUE(IsWindow(own.Handle()));
    EXPECT_TRUE(IsWindowVisible(own.Handle()));
    own.SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(own.Handle()));
}

TEST_F(WindowBus, SendFromWorkerToOwnWindowHonoursItsTimeOut) {
    std::atomic<int> handled{0};
    TWindowHandlers h;
    h.OnMessage = [&](UINT msg, WPARAM w, LPARAM) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        if (msg != WM_USER) return LRESULT(0);
        handled.fetch_add(1);
        return LRESULT(w * 10);
    };
    auto own = std::make_unique<TBusWindow>(Unique("FMTBtnForm"), "按钮窗口", true, h);
    const HWND wnd = own->Handle();

    // The main thread is busy (blocked in join): the worker's send must give up.
    bool delivered = true;
    qint64 elapsed = 0;
    std::thread busy([&] {
        QElapsedTimer clock;
        clock.start();
        delivered = SendMessageTimeout(wnd, WM_USER, 1, 0, ShortTimeoutMs, nullptr);
        elapsed = clock.elapsed();
    });
    busy.join();
    EXPECT_FALSE(delivered);
    EXPECT_GE(elapsed, ShortTimeoutMs);
    EXPECT_LT(elapsed, ShortTimeoutUpperBoundMs);
    EXPECT_EQ(handled.load(), 0);
    // The late message is still handled once the main thread is free; its answer goes
    // nowhere (and touches nothing freed).
    EXPECT_TRUE(testutil::WaitFor([&] { return handled.load() == 1; }));

    // With the main thread free the send is delivered with its answer.
    LRESULT result = 0;
    std::atomic<bool> done{false};
    std::thread free([&] {
        delivered = SendMessageTimeout(wnd, WM_USER, 7, 0, LongTimeoutMs, &result);
        done = true;
    });
    EXPECT_TRUE(testutil::WaitFor([&] { return done.load(); }));
    free.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, 70);

    // A send queued for a window that is destroyed before it runs is not delivered.
    std::latch queued(1);
    done = false;
    std::thread late([&] {
        queued.count_down();
        delivered = SendMessageTimeout(wnd, WM_USER, 8, 0, LongTimeoutMs, &result);
        done = true;
    });
    queued.wait();
    QMetaObject::invokeMethod(
        qApp, [&] { own.reset(); }, Qt::QueuedConnection);
    EXPECT_TRUE(testutil::WaitFor([&] { return done.load(); }));
    late.join();
    // Either it ran before the window went away (answer 80) or it was not delivered.
    if (delivered) {
        EXPECT_EQ(result, 80);
    }
    EXPECT_FALSE(IsWindow(wnd));
}

TEST_F(WindowBus, HandlerExceptionsAreShownNotPropagated) {
    struct TRecorder : IDialogService {
        std::vector<QString> Errors;
        void ShowMessage(const QString&, const QString&, TDialogIcon) override {}
        void ShowError(const QString& text) override { Errors.push_back(text); }
        bool AskYesNo(const QString&, const QString&, TDialogIcon) override { return false; }
        QString ChooseFolder(const QString&, const QString&) override { return {}; }
    };
    auto recorder = std::make_shared<TRecorder>();
    auto previous = SetDialogService(recorder);
    TWindowHandlers h;
    h.OnMessage = [](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) throw AppException("发送失败");
        return 0;
    };
    TBusWindow own(Unique("FMTBtnForm"), "x", true, h);
    LRESULT result = 9;
    EXPECT_TRUE(SendMessageTimeout(own.Handle(), WM_USER, 0, 0, LongTimeoutMs, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recorder->Errors, (std::vector<QString>{"发送失败"}));
    SetDialogService(previous);
}
