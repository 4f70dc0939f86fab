// A send from the main thread to another program serves the sends that program (or any
// other) makes to our windows while it waits, and nothing else: the sibling that asks the
// shell something before it answers the shell (fakewin --send-before-reply) is answered in
// time instead of both sides waiting out their time-outs.
#include "platform/MainThread.h"
#include "platform/WindowBus.h"
#include "tests/common/Fakewin.h"
#include "tests/common/PrivateBus.h"
#include "tests/common/TestUtil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testutil::TFakewin;

constexpr UINT QueryMsg = WM_USER + 200;  // ours to the sibling (as the Room status query)
constexpr UINT AskMsg = WM_USER + 300;    // the sibling's to us, before it answers
constexpr UINT NestedMsg = WM_USER + 201; // ours to the sibling again, while it asks us
constexpr UINT PostedMsg = WM_USER + 301;
constexpr LRESULT SiblingAnswer = 5;
constexpr LRESULT OurAnswer = 77;
constexpr int SendTimeoutMs = 5000;
// A served send is answered after a few bus round trips; one that is not served waits out
// SendTimeoutMs (the sibling's own send waits even longer).
constexpr int ServedWithinMs = 2000;
constexpr int ReplyDelayMs = 400;
constexpr int ShortTimeoutMs = 300;
constexpr int ShortTimeoutUpperBoundMs = 390;

constexpr const char* OurClass = "FMTNavMainForm";
constexpr const char* OurCaption = "NavMainForm";

class WindowBusWait : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    }

    // Our window with handlers h, and a sibling (by default one that, on every message,
    // first sends AskMsg to our window).
    void Start(TWindowHandlers h, QStringList sibling = AskingSibling()) {
        Own = std::make_unique<TBusWindow>(OurClass, OurCaption, false, std::move(h));
        ASSERT_TRUE(Own->IsRegistered());
        Room = std::make_unique<TFakewin>(sibling);
        ASSERT_TRUE(Room->WaitReady(1));
        RoomWnd = Room->Windows().front();
    }

    std::unique_ptr<TBusWindow> Own;
    std::unique_ptr<TFakewin> Room;
    HWND RoomWnd;

    static QStringList AskingSibling() {
        return {"--class",
                "FMTRoomForm",
                "--caption",
                "RoomMainForm",
                "--reply",
                QString::number(SiblingAnswer),
                "--send-before-reply",
                QString("%1:%2:%3").arg(OurClass, OurCaption).arg(AskMsg)};
    }
};

} // namespace

TEST_F(WindowBusWait, ServesTheSiblingsSendAndNothingElse) {
    std::vector<std::string> events; // main thread only
    bool waiting = false;
    TWindowHandlers h;
    h.OnMessage = [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == AskMsg) {
            events.push_back(
                QString("ask %1/%2%3").arg(w).arg(l).arg(waiting ? " while waiting" : "").toStdString());
            return OurAnswer;
        }
        if (msg == PostedMsg) events.push_back("post");
        return 0;
    };
    ASSERT_NO_FATAL_FAILURE(Start(h));

    // Work of every other kind, queued on our side before the send: none of it may run while
    // the send waits.
    QTimer::singleShot(0, [&] { events.push_back("timer"); });
    QueueOnMainThread([&] { events.push_back("queued"); });
    ASSERT_TRUE(PostMessage(Own->Handle(), PostedMsg, 0, 0));

    QElapsedTimer clock;
    clock.start();
    waiting = true;
    LRESULT result = 0;
    const bool delivered = SendMessageTimeout(RoomWnd, QueryMsg, 9, 0, SendTimeoutMs, &result);
    waiting = false;
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, SiblingAnswer);
    EXPECT_LT(elapsed, ServedWithinMs);
    // The sibling got our query first (wParam), then asked; we answered while waiting.
    EXPECT_EQ(events,
              (std::vector<std::string>{QString("ask %1/9 while waiting").arg(QueryMsg).toStdString()}));
    EXPECT_EQ(
        Room->RawLines("\"sent\""),
        QList<QByteArray>{
            QString("{\"sent\":%1,\"delivered\":true,\"result\":%2}").arg(AskMsg).arg(OurAnswer).toUtf8()});

    // The rest runs once the event loop turns again.
    ASSERT_TRUE(testutil::WaitFor([&] { return events.size() == 4; }));
    std::vector<std::string> later(events.begin() + 1, events.end());
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, (std::vector<std::string>{"post", "queued", "timer"}));
}

TEST_F(WindowBusWait, NestedSendsAreServedOnBothSides) {
    // We send the query; the sibling asks us before answering; while handling that we send
    // the sibling another message, which it serves while its own send waits for us.
    std::vector<std::string> events;
    TWindowHandlers h;
    h.OnMessage = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg != AskMsg) return 0;
        events.push_back("ask");
        LRESULT inner = 0;
        const bool ok = SendMessageTimeout(RoomWnd, NestedMsg, 3, 0, SendTimeoutMs, &inner);
        events.push_back(QString("nested %1 %2").arg(ok).arg(inner).toStdString());
        return OurAnswer;
    };
    ASSERT_NO_FATAL_FAILURE(Start(h));

    QElapsedTimer clock;
    clock.start();
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(RoomWnd, QueryMsg, 1, 0, SendTimeoutMs, &result));
    EXPECT_LT(clock.elapsed(), ServedWithinMs);
    EXPECT_EQ(result, SiblingAnswer);
    EXPECT_EQ(events,
              (std::vector<std::string>{"ask", QString("nested 1 %1").arg(SiblingAnswer).toStdString()}));
    // The sibling's view, in order: our query, our nested message (answered at once, without
    // a send of its own), then the answer to its send.
    const std::vector<QJsonObject> lines = Room->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["msg"].toInteger(), QueryMsg);
    EXPECT_EQ(lines[1]["msg"].toInteger(), NestedMsg);
    EXPECT_EQ(lines[2]["sent"].toInteger(), AskMsg);
    EXPECT_TRUE(lines[2]["delivered"].toBool());
    EXPECT_EQ(lines[2]["result"].toInteger(), OurAnswer);
}

TEST_F(WindowBusWait, PostsFromAnotherProgramWaitForTheEventLoopInTheirOrder) {
    // Posts another program made before our send are not run while it waits, unlike the
    // sibling's send; afterwards they all run, in the order posted.
    constexpr int PostCount = 50;
    std::vector<WPARAM> posted;
    bool waiting = false, postWhileWaiting = false, asked = false;
    TWindowHandlers h;
    h.OnMessage = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == AskMsg) asked = waiting;
        if (msg != PostedMsg) return OurAnswer;
        postWhileWaiting = postWhileWaiting || waiting;
        posted.push_back(w);
        return 0;
    };
    ASSERT_NO_FATAL_FAILURE(Start(h));

    // A connection of its own stands in for another program: the window bus would keep a
    // post to our own window off the bus.
    const QString otherName = "test-other-program";
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, otherName);
    ASSERT_TRUE(other.isConnected());
    for (int i = 0; i < PostCount; ++i) {
        QDBusMessage post = QDBusMessage::createMethodCall(Own->Handle().Name, "/window",
                                                           "org.rudsuite.Window", "SendMessage");
        post << uint(PostedMsg) << qulonglong(i) << qlonglong(0);
        ASSERT_TRUE(other.send(post));
    }
    waiting = true;
    EXPECT_TRUE(SendMessageTimeout(RoomWnd, QueryMsg, 0, 0, SendTimeoutMs));
    waiting = false;
    EXPECT_TRUE(asked);
    ASSERT_TRUE(testutil::WaitFor([&] { return posted.size() == size_t(PostCount); }));
    QDBusConnection::disconnectFromBus(otherName);
    EXPECT_FALSE(postWhileWaiting);
    for (int i = 0; i < PostCount; ++i)
        EXPECT_EQ(posted[i], WPARAM(i));
}

TEST_F(WindowBusWait, ASendThatServesStillGivesUpAtItsTimeOut) {
    ASSERT_NO_FATAL_FAILURE(Start(TWindowHandlers(), {"--class", "FMTRoomForm", "--caption", "RoomMainForm",
                                                      "--delay-ms", QString::number(ReplyDelayMs)}));
    QElapsedTimer clock;
    clock.start();
    LRESULT result = 12345;
    EXPECT_FALSE(SendMessageTimeout(RoomWnd, QueryMsg, 1, 0, ShortTimeoutMs, &result));
    EXPECT_LT(clock.elapsed(), ShortTimeoutUpperBoundMs);
    EXPECT_EQ(result, 12345);
    EXPECT_TRUE(SendMessageTimeout(RoomWnd, QueryMsg, 2, 0, SendTimeoutMs, &result));
    EXPECT_EQ(result, 1);
}
