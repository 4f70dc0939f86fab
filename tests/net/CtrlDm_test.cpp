// The controller link: command frames, the state frames sent back, and the server's life.
#include "net/ClassroomState.h"
#include "net/CtrlDm.h"
#include "net/CtrlFrame.h"
#include "net/NetConstants.h"
#include "tests/common/CtrlClient.h"
#include "tests/common/Fakewin.h"
#include "tests/common/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace testutil;

namespace {

// Encodes text as GBK, the code page in which controller texts outside ASCII arrive.
QByteArray Gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

TScreenModeState Mode(std::int32_t mode, std::int32_t sync, TCompareSet compare) {
    TScreenModeState s;
    s.Mode = mode;
    s.Sync = sync;
    s.Compare = std::move(compare);
    return s;
}

// Compares mode, sync and compare set of the current global state with the expected ones.
void ExpectMode(const TScreenModeState& expected) {
    const TScreenModeState now = ReadScreenMode();
    EXPECT_EQ(now.Mode, expected.Mode);
    EXPECT_EQ(now.Sync, expected.Sync);
    EXPECT_EQ(now.Compare, expected.Compare);
}

} // namespace

// ---- Commands, without sockets ----

TEST(CtrlCommand, ReadsTheFourWordsAndTheScreensRules) {
    struct Case {
        const char* Text;
        std::int32_t Mode;
        std::int32_t Sync;
        TCompareSet Compare;
    };
    // Teach ignores screens. Share takes a number or a digit string, including 0 and negatives.
    // Contrast drops duplicates, sorts, accepts spaces, tabs and commas between items, takes
    // quoted or bare numbers, and covers the int32 extremes.
    const Case cases[] = {
        {R"({"mode":"idle"})", smIdle, 0, {}},
        {R"({"mode":"teach","screens":"garbage"})", smTeach, 0, {}}, // only read for share/contrast
        {R"({"mode":"share","screens":3})", smShare, 3, {}},
        {R"({"mode":"share","screens":"3"})", smShare, 3, {}},
        {R"({"mode":"share","screens":0})", smShare, 0, {}},
        {R"({"mode":"share","screens":"-7"})", smShare, -7, {}},
        {R"({"mode":"contrast","screens":"4,2,4"})", smContrast, 0, {2, 4}},
        {R"({"mode":"contrast","screens":""})", smContrast, 0, {}},
        {R"({"mode":"contrast","screens":"   "})", smContrast, 0, {}},
        {R"({"mode":"contrast","screens":" 1 , 3\t5 "})", smContrast, 0, {1, 3, 5}},
        {R"({"mode":"contrast","screens":"\"3\",\"1\""})", smContrast, 0, {1, 3}},
        {R"({"mode":"contrast","screens":7})", smContrast, 0, {7}},
        {R"({"mode":"contrast","screens":"-1,2147483647,-2147483648"})",
         smContrast,
         0,
         {-1, 2147483647, -2147483648}},
        // Another word (the case counts) changes nothing but is no error.
        {R"({"mode":"Share","screens":"x"})", 0, 0, {}},
        {R"({"mode":"","other":1})", 0, 0, {}},
        {R"({"mode":5})", 0, 0, {}},
    };
    for (const Case& c : cases) {
        TCtrlCommand command;
        QString error;
        ASSERT_TRUE(ParseCtrlCommand(QByteArray(c.Text), command, &error))
            << c.Text << ": " << error.toStdString();
        EXPECT_EQ(command.Mode, c.Mode) << c.Text;
        // SyncScreen is compared only in the share cases; in the other cases the Sync column is
        // not checked.
        if (c.Mode == smShare) {
            EXPECT_EQ(command.SyncScreen, c.Sync) << c.Text;
        }
        EXPECT_EQ(command.CompareSet, c.Compare) << c.Text;
    }
}

TEST(CtrlCommand, RefusesBadCommandsWhole) {
    // Refused commands include empty or trailing items, non-digits, fractions, 2147483648 (one
    // past INT32_MAX), and a missing or null contrast list. A trailing space is refused for share,
    // though contrast accepts spaces. Non-object JSON, empty input and an unclosed object are
    // refused as well.
    const char* bad[] = {
        R"({"mode":"contrast","screens":"1,,2"})",
        R"({"mode":"contrast","screens":"1,2,"})",
        R"({"mode":"contrast","screens":"1,x"})",
        R"({"mode":"contrast","screens":"1.5"})",
        R"({"mode":"contrast","screens":2.5})",
        R"({"mode":"contrast","screens":"2147483648"})",
        R"({"mode":"contrast"})",
        R"({"mode":"contrast","screens":null})",
        R"({"mode":"share"})",
        R"({"mode":"share","screens":""})",
        R"({"mode":"share","screens":"3 "})",
        R"({"mode":"share","screens":true})",
        R"({"mode":"share","screens":[3]})",
        R"({"screens":"1"})",
        R"(["mode","idle"])",
        R"("idle")",
        "",
        "{\"mode\":\"idle\"",
    };
    for (const char* text : bad) {
        TCtrlCommand command;
        EXPECT_FALSE(ParseCtrlCommand(QByteArray(text), command)) << text;
    }
}

TEST(CtrlCommand, HandsTheDecodedTextToTheTraceEvenWhenItIsNoCommand) {
    struct Case {
        QString Text;
        TCtrlReadResult Result;
    };
    const Case cases[] = {
        {QStringLiteral(R"({"备注":"小组","mode":"idle"})"), TCtrlReadResult::Command},
        {QStringLiteral("不是命令"), TCtrlReadResult::BadCommand},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = CtrlFrame(Gbk(c.Text));
        std::size_t pos = 0;
        // Hands out exactly n bytes of the frame per call and fails when fewer remain, the way a
        // socket that closes would.
        const TCtrlReadExact source = [&](char* dst, std::size_t n) {
            if (pos + n > static_cast<std::size_t>(bytes.size())) return false;
            std::memcpy(dst, bytes.constData() + pos, n);
            pos += n;
            return true;
        };
        TCtrlCommand command;
        QString text;
        // The decoded text is handed back even when it is no command, so it can be traced either
        // way.
        EXPECT_EQ(ReadCtrlCommand(source, command, nullptr, &text), c.Result);
        EXPECT_EQ(text, c.Text);
    }
}

TEST(CtrlCommand, DecodesTheChineseCodePage) {
    // Texts outside ASCII arrive in GBK; they must not stop the keys from being read.
    TCtrlCommand command;
    // Non-ASCII key and value come before the known keys, and the keys must still be found after
    // decoding.
    ASSERT_TRUE(
        ParseCtrlCommand(Gbk(QStringLiteral(R"({"备注":"小组屏","mode":"share","screens":"2"})")), command));
    EXPECT_EQ(command.Mode, smShare);
    EXPECT_EQ(command.SyncScreen, 2);
}

TEST(CtrlCommand, RefusesNegativeAndOversizeLengthsBeforeReadingTheText) {
    struct Case {
        std::int32_t Length;
        TCtrlReadResult Result;
    };
    const Case cases[] = {
        {0x7FFFFFFF, TCtrlReadResult::BadLength},
        {-1, TCtrlReadResult::BadLength},
        {std::numeric_limits<std::int32_t>::min(), TCtrlReadResult::BadLength},
        {MaxCtrlFrameBytes + 1, TCtrlReadResult::BadLength},
        // Accepted length: the text is asked for (and here the source ends).
        {MaxCtrlFrameBytes, TCtrlReadResult::Ended},
        {0, TCtrlReadResult::BadCommand},
    };
    for (const Case& c : cases) {
        // Builds a frame that carries only the length word, with no text after it.
        const QByteArray bytes = CtrlFrame(c.Length);
        std::size_t pos = 0;
        std::vector<std::size_t> asked;
        const TCtrlReadExact source = [&](char* dst, std::size_t n) {
            asked.push_back(n);
            if (pos + n > static_cast<std::size_t>(bytes.size())) return false;
            std::memcpy(dst, bytes.constData() + pos, n);
            pos += n;
            return true;
        };
        TCtrlCommand command;
        EXPECT_EQ(ReadCtrlCommand(source, command), c.Result) << c.Length;
        if (c.Result == TCtrlReadResult::BadLength) {
            // A refused length stops the reading after the 4-byte length word, so no text is
            // requested.
            EXPECT_EQ(asked, std::vector<std::size_t>{4}) << c.Length;
        }
        if (c.Length == MaxCtrlFrameBytes) {
            // The text is asked for piece by piece: memory follows the bytes that arrive.
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[0], 4u);
            EXPECT_GT(asked[1], 0u);
            EXPECT_LT(asked[1], std::size_t(MaxCtrlFrameBytes));
        }
    }
}

TEST(CtrlState, TextHoldsSceneModeAndScreensInThatOrder) {
    struct Case {
        std::vector<std::int32_t> Teams;
        TScreenModeState Mode;
        const char* Text;
    };
    const Case cases[] = {
        {{}, Mode(smIdle, 0, {}), R"({"scene":"","mode":"idle","screens":""})"},
        {{1, 2, 10}, Mode(smIdle, 0, {}), R"({"scene":"1,2,10","mode":"idle","screens":""})"},
        {{1, 2, 5}, Mode(smContrast, 0, {5, 2}), R"({"scene":"1,2,5","mode":"contrast","screens":"2,5"})"},
        {{1, 2, 5}, Mode(smContrast, 0, {}), R"({"scene":"1,2,5","mode":"contrast","screens":""})"},
        {{3}, Mode(smShare, 0, {1}), R"({"scene":"3","mode":"share","screens":"0"})"},
        {{3}, Mode(smShare, 3, {}), R"({"scene":"3","mode":"share","screens":"3"})"},
        {{3}, Mode(smTeach, 3, {1}), R"({"scene":"3","mode":"teach","screens":""})"},
        {{0, 5, -1},
         Mode(smContrast, 0, {-1, 5}),
         R"({"scene":"0,5,-1","mode":"contrast","screens":"-1,5"})"},
    };
    // The scene keeps the order it is given in (0,5,-1 stays as is). Share prints its sync and
    // ignores the compare set. Teach prints no screens. Contrast prints the set in order.
    for (const Case& c : cases)
        EXPECT_EQ(BuildCtrlStateText(c.Teams, c.Mode.Mode, c.Mode.Sync, c.Mode.Compare),
                  QString::fromLatin1(c.Text));
    // A state frame for teams 1, 2 and 10 in smIdle: the length 45, then the 45 bytes.
    const QByteArray frame = MakeCtrlFrame(BuildCtrlStateText({1, 2, 10}, smIdle, 0, {}));
    EXPECT_EQ(frame.left(4), QByteArray::fromHex("0000002d"));
    EXPECT_EQ(frame.size(), 4 + 45);
}

// ---- The server over TCP ----

class CtrlLink : public ::testing::Test {
protected:
    void SetUp() override {
        ResetClassroomStateForTests();
        TCtrlDmOptions options;
        // Port 0 lets the system pick a free port. Without the watch, Activate starts listening at
        // once instead of waiting for a module window.
        options.Port = 0;
        options.ListenAddress = "127.0.0.1";
        options.StartWatch = false;
        // The device service would broadcast and end with SendState; the test stands in.
        options.AfterCommand = [this] {
            ++Commands;
            Link->SendState();
        };
        Link = std::make_unique<TCtrlDm>(options);
        Link->Activate();
    }
    void TearDown() override {
        // The link is destroyed before the globals are reset, the reverse of SetUp.
        Link.reset();
        ResetClassroomStateForTests();
    }

    std::unique_ptr<TCtrlClient> Connect() {
        auto client = std::make_unique<TCtrlClient>();
        EXPECT_TRUE(client->Connect(Link->Port()));
        return client;
    }

    std::unique_ptr<TCtrlDm> Link;
    std::atomic<int> Commands{0};
};

TEST_F(CtrlLink, FirstFrameIsTheCurrentState) {
    auto client = Connect();
    EXPECT_EQ(client->ReadState(), QByteArray(R"({"scene":"","mode":"idle","screens":""})"));

    // Added records need not be online to appear in the scene. The scene is numeric, so 10 comes
    // after 2.
    FindOrAddTeam(10, 1, 1);
    FindOrAddTeam(1, 1, 1);
    FindOrAddTeam(2, 1, 1);
    auto second = Connect();
    EXPECT_EQ(second->ReadState(), QByteArray(R"({"scene":"1,2,10","mode":"idle","screens":""})"));
}

TEST_F(CtrlLink, CommandsSetTheModeAndTheStateFollows) {
    FindOrAddTeam(1, 1, 1);
    FindOrAddTeam(2, 1, 1);
    auto client = Connect();
    ASSERT_TRUE(client->ReadState());
    struct Step {
        const char* Command;
        TScreenModeState After;
        const char* State;
    };
    // Teach keeps the sync of 3. The miscased "Share" changes nothing but still counts as a
    // command and gets a state. Share 0 keeps the compare set, and an empty contrast list clears
    // it.
    const Step steps[] = {
        {R"({"mode":"share","screens":3})", Mode(smShare, 3, {}),
         R"({"scene":"1,2","mode":"share","screens":"3"})"},
        {R"({"mode":"teach"})", Mode(smTeach, 3, {}), R"({"scene":"1,2","mode":"teach","screens":""})"},
        {R"({"mode":"contrast","screens":"4,2,4"})", Mode(smContrast, 3, {2, 4}),
         R"({"scene":"1,2","mode":"contrast","screens":"2,4"})"},
        {R"({"mode":"Share","screens":"9"})", Mode(smContrast, 3, {2, 4}),
         R"({"scene":"1,2","mode":"contrast","screens":"2,4"})"},
        {R"({"mode":"share","screens":"0"})", Mode(smShare, 0, {2, 4}),
         R"({"scene":"1,2","mode":"share","screens":"0"})"},
        {R"({"mode":"contrast","screens":""})", Mode(smContrast, 0, {}),
         R"({"scene":"1,2","mode":"contrast","screens":""})"},
        {R"({"mode":"idle"})", Mode(smIdle, 0, {}), R"({"scene":"1,2","mode":"idle","screens":""})"},
    };
    int expectedCommands = 0;
    for (const Step& s : steps) {
        ASSERT_TRUE(client->SendCommand(s.Command));
        EXPECT_EQ(client->ReadState(), QByteArray(s.State)) << s.Command;
        ExpectMode(s.After);
        EXPECT_EQ(Commands.load(), ++expectedCommands);
    }
}

TEST_F(CtrlLink, BadFrameClosesTheConnectionWithNothingChanged) {
    const TScreenModeState before = Mode(smContrast, 7, {5});
    const QByteArray bad[] = {
        CtrlFrame(R"({"mode":"contrast","screens":"1,,2"})"),
        CtrlFrame(R"({"mode":"contrast","screens":"1,2,"})"),
        CtrlFrame(R"({"mode":"share"})"),
        CtrlFrame(R"({"mode":"share","screens":"abc"})"),
        CtrlFrame("[1,2] "),
        CtrlFrame(0x7FFFFFFF),
        CtrlFrame(-1, "xxxx"),
        CtrlFrame(MaxCtrlFrameBytes + 1),
    };
    for (const QByteArray& frame : bad) {
        // Every bad frame gets a fresh connection and a known mode, so each one is checked against
        // an unchanged state.
        WriteScreenMode(before);
        auto client = Connect();
        ASSERT_TRUE(client->ReadState());
        ASSERT_TRUE(client->SendAll(frame));
        EXPECT_TRUE(client->WaitClosed()) << frame.toHex().left(40).constData();
        ExpectMode(before);
    }
    // No bad frame reached AfterCommand.
    EXPECT_EQ(Commands.load(), 0);
    EXPECT_TRUE(testutil::WaitFor([&] { return Link->ConnectionCount() == 0; }));
}

// The next state frame reaches client (and nothing came before it).
bool StateReaches(TCtrlClient& client, TCtrlDm& link) {
    // Nothing may be pending within 50 ms, so the frame read next is the one this SendState sends.
    // The expected text assumes an empty register in teach mode.
    if (!client.Quiet(50)) return false;
    link.SendState();
    return client.ReadState() == QByteArray(R"({"scene":"","mode":"teach","screens":""})");
}

TEST_F(CtrlLink, OnlyTheLatestControllerGetsStateButEveryOneIsObeyed) {
    auto first = Connect();
    ASSERT_TRUE(first->ReadState());
    auto second = Connect();
    ASSERT_TRUE(second->ReadState());

    // The first controller's command is carried out; the state goes to the second one.
    ASSERT_TRUE(first->SendCommand(R"({"mode":"teach"})"));
    // The state goes to the latest controller, while the command came from the first one.
    EXPECT_EQ(second->ReadState(), QByteArray(R"({"scene":"","mode":"teach","screens":""})"));
    EXPECT_TRUE(first->Quiet(100));
    ExpectMode(Mode(smTeach, 0, {}));

    // The first one leaving (it was passed over) leaves the second one served.
    first->Close();
    ASSERT_TRUE(testutil::WaitFor([&] { return Link->ConnectionCount() == 1; }));
    ASSERT_TRUE(StateReaches(*second, *Link));

    // A newer one that comes and goes stops the state frames: the second one, passed over
    // meanwhile, does not take its place.
    auto stray = Connect();
    ASSERT_TRUE(stray->ReadState());
    stray->Close();
    // Once the newest controller has gone, none is left: the older connection is not promoted
    // back.
    ASSERT_TRUE(testutil::WaitFor([&] { return !Link->HasController(); }));
    Link->SendState();
    EXPECT_TRUE(second->Quiet(100));

    // The next controller to connect is served at once.
    auto third = Connect();
    EXPECT_EQ(third->ReadState(), QByteArray(R"({"scene":"","mode":"teach","screens":""})"));
    ASSERT_TRUE(StateReaches(*third, *Link));
    EXPECT_TRUE(second->Quiet(100));
}

TEST_F(CtrlLink, DeadControllerIsDroppedAndTheCallerGoesOn) {
    auto client = Connect();
    ASSERT_TRUE(client->ReadState());
    // Resets the connection instead of closing it cleanly.
    client->Abort();
    // Whether the reader or a write notices first, SendState never throws or raises SIGPIPE.
    for (int i = 0; i < 50; ++i)
        EXPECT_NO_THROW(Link->SendState());
    EXPECT_TRUE(testutil::WaitFor([&] { return !Link->HasController(); }));
}

TEST(CtrlLinkStall, StalledControllerIsDroppedAfterTheWriteTimeout) {
    ResetClassroomStateForTests();
    TCtrlDmOptions options;
    options.Port = 0;
    options.ListenAddress = "127.0.0.1";
    options.StartWatch = false;
    // A 50 ms write time-out makes a stalled write give up quickly.
    options.WriteTimeoutMs = 50;
    TCtrlDm link(options);
    link.Activate();
    TCtrlClient client;
    ASSERT_TRUE(client.Connect(link.Port(), "127.0.0.1", 4096));
    ASSERT_TRUE(client.ReadState());
    // The client never reads again: sooner or later a write cannot finish and the
    // controller is dropped; SendState itself always returns.
    for (int i = 0; i < 2'000'000 && link.HasController(); ++i)
        link.SendState();
    EXPECT_FALSE(link.HasController());
    EXPECT_TRUE(testutil::WaitFor([&] { return link.ConnectionCount() == 0; }));
    ResetClassroomStateForTests();
}

TEST(CtrlLinkStall, AControllerThatStopsReadingNeverHoldsUpTheCaller) {
    // Longer than the test may take: a caller that waited for the write time-out would fail.
    constexpr int WriteTimeoutMs = 300'000;
    constexpr int CallerWaitMs = 60'000;
    constexpr int MaxReports = 1'000'000;
    ResetClassroomStateForTests();
    TCtrlDmOptions options;
    options.Port = 0;
    options.ListenAddress = "127.0.0.1";
    options.StartWatch = false;
    options.WriteTimeoutMs = WriteTimeoutMs;
    TCtrlDm link(options);
    link.Activate();
    TCtrlClient client;
    ASSERT_TRUE(client.Connect(link.Port(), "127.0.0.1", 4096));
    ASSERT_TRUE(client.ReadState());
    // The controller stops reading. Reports (a login, the dialog's OK) fill the socket, then
    // its queue, and go on at once; the controller is dropped when the queue is full.
    auto reports = std::async(std::launch::async, [&] {
        int sent = 0;
        for (; sent < MaxReports && link.HasController(); ++sent)
            link.SendState();
        return sent;
    });
    const auto waited = reports.wait_for(std::chrono::milliseconds(CallerWaitMs));
    // A caller stuck in a write is freed by the controller going away, and the test fails.
    if (waited != std::future_status::ready) client.Close();
    ASSERT_EQ(waited, std::future_status::ready) << "a report waited for the stalled controller";
    // Stopping below the cap means the loop ended because the controller was dropped.
    EXPECT_LT(reports.get(), MaxReports);
    EXPECT_FALSE(link.HasController());
    EXPECT_TRUE(testutil::WaitFor([&] { return link.ConnectionCount() == 0; }));
    ResetClassroomStateForTests();
}

TEST_F(CtrlLink, FramesFromManyThreadsNeverInterleave) {
    auto client = Connect();
    ASSERT_TRUE(client->ReadState());
    constexpr int Threads = 8;
    constexpr int FramesPerThread = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < FramesPerThread; ++i) {
                if (i % 50 == 0) {
                    // State changes while others report: each frame stays whole.
                    FindOrAddTeam(t * 1000 + i, 1, 1);
                }
                Link->SendState();
            }
        });
    int frames = 0;
    for (; frames < Threads * FramesPerThread; ++frames) {
        const auto text = client->ReadState();
        ASSERT_TRUE(text) << "frame " << frames;
        const QJsonObject state = QJsonDocument::fromJson(*text).object();
        ASSERT_EQ(state.keys().size(), 3) << text->constData();
        ASSERT_EQ(state.value("mode").toString(), QStringLiteral("idle"));
    }
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(frames, Threads * FramesPerThread);
}

// ---- The watch thread ----

TEST(CtrlWatch, ListensOnceTheStreamingModuleAppearsAndStopsAtShutdown) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    ResetClassroomStateForTests();
    TCtrlDmOptions options;
    options.Port = 0;
    options.ListenAddress = "127.0.0.1";
    options.ZoairSearchIntervalMs = 50;
    options.ZoairClass = TestZoairClass();
    auto link = std::make_unique<TCtrlDm>(options);
    // With the watch on and no module window yet, the link is watching but not listening.
    EXPECT_TRUE(link->Watching());
    EXPECT_FALSE(link->Active());

    // Any caption will do (a window of this test process).
    TBusWindow zoair(TestZoairClass(), QStringLiteral("Another"), true, {});
    ASSERT_TRUE(zoair.IsRegistered());
    ASSERT_TRUE(testutil::WaitFor([&] { return link->Active(); }));
    TCtrlClient client;
    ASSERT_TRUE(client.Connect(link->Port()));
    EXPECT_TRUE(client.ReadState());

    // RunFlag dropping (the device service going first) ends the link.
    RunFlag.store(0);
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(testutil::WaitFor([&] { return !link->Active() && !link->Watching(); }));
    link.reset();
    ResetClassroomStateForTests();
}

TEST(CtrlWatch, DestructionWakesAWatchThreadThatStillWaits) {
    ResetClassroomStateForTests();
    TCtrlDmOptions options;
    options.Port = 0;
    options.ListenAddress = "127.0.0.1";
    // Ten minutes, far beyond the 10 s the destruction below may take, so passing shows the
    // waiting thread was woken.
    options.ZoairSearchIntervalMs = 600'000; // would hold a sleeping thread for ten minutes
    auto link = std::make_unique<TCtrlDm>(options);
    ASSERT_TRUE(link->Watching());
    auto gone = std::async(std::launch::async, [&] { link.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    gone.wait();
    // Destroying the link leaves RunFlag at 0.
    EXPECT_EQ(RunFlag.load(), 0);
    ResetClassroomStateForTests();
}
