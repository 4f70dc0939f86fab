// The frame reader and writers, without sockets.
#include "net/DeviceFrames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
std::string Request(std::int32_t cmd, std::int32_t seq, std::int32_t bodyLength, std::int32_t extraLength,
                    const std::string& tail = {}) {
    std::string out;
    AppendRequestHeader(out, {cmd, seq, 0, bodyLength, extraLength});
    return out + tail;
}
} // namespace

TEST(DeviceFrames, HeadersAreBigEndian) {
    std::string reply;
    AppendReplyHeader(reply, {701002, 7, 101000, 8, 0});
    EXPECT_EQ(
        reply,
        std::string("\x00\x0A\xB2\x4A\x00\x00\x00\x07\x00\x01\x8A\x88\x00\x00\x00\x08\x00\x00\x00\x00", 20));
    std::string push;
    AppendPushHeader(push, {702001, -1, 0, 6, 0});
    EXPECT_EQ(push.size(), PushHeaderBytes);
    EXPECT_EQ(GetInt32BE(push.data() + 4), -1);
}

TEST(DeviceFrames, ReplyCommand) {
    struct {
        std::int32_t cmd, reply;
    } cases[] = {
        {100000, 100000}, {701001, 701002}, {801001, 801002}, {-5, -4}, {2147483647, -2147483647 - 1},
        {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ReplyCommandOf(c.cmd), c.reply) << c.cmd;
}

TEST(DeviceFrames, LimitsAreTestedOnTheHeaderAlone) {
    struct {
        std::int32_t body, extra;
        TRequestFrame::TKind kind;
        std::int64_t skip;
    } cases[] = {
        {1'048'577, 0, TRequestFrame::TKind::Oversize, 1'048'577},
        {0, 104'857'601, TRequestFrame::TKind::Oversize, 104'857'601},
        {1'048'577, -9, TRequestFrame::TKind::Oversize, 1'048'577},
        {-1, 0, TRequestFrame::TKind::Malformed, 0},
        {-2147483647 - 1, 5, TRequestFrame::TKind::Malformed, 0},
    };
    for (const auto& c : cases) {
        // Only the header is there: a reader that touched the body would run out of input.
        const std::string bytes = Request(701001, 1, c.body, c.extra);
        TMemoryByteSource source(bytes.data(), bytes.size());
        TRequestFrame frame = ReadRequestFrame(source);
        EXPECT_EQ(frame.Kind, c.kind) << c.body << " " << c.extra;
        EXPECT_EQ(frame.Skip, c.skip);
        EXPECT_EQ(source.Remaining(), 0u);
    }
}

TEST(DeviceFrames, BodyAndExtraInMemoryOrSpooled) {
    QTemporaryDir dir;
    TFrameLimits limits;
    limits.ExtraSpoolLimit = 8;
    limits.SpoolDir = dir.path() + "/";
    struct {
        std::int32_t extra;
        bool stream, file;
    } cases[] = {{0, false, false}, {-5, false, false}, {8, true, false}, {9, true, true}};
    for (const auto& c : cases) {
        const std::string tail = "body" + std::string(std::max(c.extra, 0), 'x') + "NEXT";
        const std::string bytes = Request(1, 2, 4, c.extra, tail);
        TMemoryByteSource source(bytes.data(), bytes.size());
        TRequestFrame frame = ReadRequestFrame(source, limits);
        ASSERT_EQ(frame.Kind, TRequestFrame::TKind::Request);
        EXPECT_EQ(frame.Body, "body");
        EXPECT_EQ(source.Remaining(), 4u) << "the next frame starts right after";
        EXPECT_EQ(frame.Extra != nullptr, c.stream) << c.extra;
        EXPECT_EQ(!frame.SpoolPath.isEmpty(), c.file) << c.extra;
        if (frame.Extra) {
            EXPECT_EQ(frame.Extra->pos(), 0);
            EXPECT_EQ(frame.Extra->readAll(), QByteArray(c.extra, 'x'));
        }
        const QString path = frame.SpoolPath;
        frame.ReleaseExtra();
        if (c.file) {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(DeviceFrames, CutShortInputThrowsAndLeavesNoSpoolFile) {
    QTemporaryDir dir;
    TFrameLimits limits;
    limits.ExtraSpoolLimit = 8;
    limits.SpoolDir = dir.path() + "/";
    for (const std::string& bytes : {Request(1, 2, 10, 0, "short"), Request(1, 2, 0, 100, "only part"),
                                     std::string("\x00\x01\x02", 3)}) {
        TMemoryByteSource source(bytes.data(), bytes.size());
        EXPECT_THROW(ReadRequestFrame(source, limits), TConnectionClosed);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(DeviceFrames, DiscardReadsExactlyTheAnnouncedBytes) {
    const std::string bytes(200'000, 'a');
    TMemoryByteSource source(bytes.data(), bytes.size());
    DiscardBytes(source, 199'999);
    EXPECT_EQ(source.Remaining(), 1u);
    EXPECT_THROW(DiscardBytes(source, 2), TConnectionClosed);
}
