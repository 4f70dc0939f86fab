// The frame reader and writers, without sockets.
#include "net/DeviceFrames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Builds a request frame: a request header with the given command, sequence, code 0 and announced
// lengths, followed by tail as raw bytes. Tail need not match the announced lengths, so a test can
// cut the input short or leave bytes for a following frame.
std::string Request(std::int32_t cmd, std::int32_t seq, std::int32_t bodyLength, std::int32_t extraLength,
                    const std::string& tail = {}) {
    std::string out;
    AppendRequestHeader(out, {cmd, seq, 0, bodyLength, extraLength});
    return out + tail;
}
} // namespace

// Checks the exact byte layout of a reply header, and that a push header is PushHeaderBytes long
// and keeps its second field, here -1, intact.
TEST(DeviceFrames, HeadersAreBigEndian) {
    std::string reply;
    AppendReplyHeader(reply, {701002, 7, 101000, 8, 0});
    EXPECT_EQ(
        reply,
        std::string("\x00\x0A\xB2\x4A\x00\x00\x00\x07\x00\x01\x8A\x88\x00\x00\x00\x08\x00\x00\x00\x00", 20));
    std::string push;
    AppendPushHeader(push, {702001, -1, 0, 6, 0});
    EXPECT_EQ(push.size(), PushHeaderBytes);
    // Offset 4 is the second 32-bit field, which the initializer fills with the sequence number
    // -1.
    EXPECT_EQ(GetInt32BE(push.data() + 4), -1);
}

TEST(DeviceFrames, ReplyCommand) {
    // Each case is the command plus one, with 2147483647 wrapping to the lowest int32 and -1
    // giving 0. The one exception is 100000, which keeps its own number.
    struct {
        std::int32_t cmd, reply;
    } cases[] = {
        {100000, 100000}, {701001, 701002}, {801001, 801002}, {-5, -4}, {2147483647, -2147483647 - 1},
        {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ReplyCommandOf(c.cmd), c.reply) << c.cmd;
}

TEST(DeviceFrames, LimitsAreTestedOnTheHeaderAlone) {
    // A body above 1,048,576 bytes or an extra part above 104,857,600 bytes gives an Oversize
    // frame. Its Skip is the announced total still to be discarded, and a negative extra length
    // counts as zero, so 1,048,577 with -9 skips 1,048,577. A negative body length is Malformed
    // and has nothing to skip.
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
        // Nothing is left, so the reader consumed the header and no more.
        EXPECT_EQ(source.Remaining(), 0u);
    }
}

TEST(DeviceFrames, BodyAndExtraInMemoryOrSpooled) {
    QTemporaryDir dir;
    TFrameLimits limits;
    // With a spool limit of 8, an extra part of 8 bytes stays in memory and one of 9 bytes goes to
    // a file under SpoolDir. Zero or negative lengths give no extra stream at all.
    limits.ExtraSpoolLimit = 8;
    limits.SpoolDir = dir.path() + "/";
    struct {
        std::int32_t extra;
        bool stream, file;
    } cases[] = {{0, false, false}, {-5, false, false}, {8, true, false}, {9, true, true}};
    for (const auto& c : cases) {
        // The body is 4 bytes and the extra part is max(extra, 0) bytes. "NEXT" marks the start of
        // a following frame, which must stay unread.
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
            // The stream comes back rewound, so its reader starts at the first byte of the extra
            // part.
            EXPECT_EQ(frame.Extra->pos(), 0);
            EXPECT_EQ(frame.Extra->readAll(), QByteArray(c.extra, 'x'));
        }
        const QString path = frame.SpoolPath;
        // Releasing the extra part deletes its spool file, and the directory check after the loop
        // shows that no case left a file behind.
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
    // There are three ways to run out. A body of 10 is announced and only 5 bytes are sent. An
    // extra part of 100 is announced, which is above the spool limit, so a file is being written,
    // and only 9 bytes follow. Or the input is shorter than a header.
    for (const std::string& bytes : {Request(1, 2, 10, 0, "short"), Request(1, 2, 0, 100, "only part"),
                                     std::string("\x00\x01\x02", 3)}) {
        TMemoryByteSource source(bytes.data(), bytes.size());
        EXPECT_THROW(ReadRequestFrame(source, limits), TConnectionClosed);
    }
    // The spool file begun for the second input is gone once the exception has left the reader.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(DeviceFrames, DiscardReadsExactlyTheAnnouncedBytes) {
    const std::string bytes(200'000, 'a');
    TMemoryByteSource source(bytes.data(), bytes.size());
    // 199,999 of the 200,000 bytes are consumed, no more and no fewer.
    DiscardBytes(source, 199'999);
    EXPECT_EQ(source.Remaining(), 1u);
    // Only 1 byte is left, so asking for 2 throws the same exception as a cut-short frame.
    EXPECT_THROW(DiscardBytes(source, 2), TConnectionClosed);
}

namespace {
// A source over memory that checks, at every read of a frame's body or extra part, that the
// budgets hold no more than the bytes taken in so far and the chunk being read.
class TChargeWatch : public TByteSource {
public:
    // Before is what other holders have already taken, summed over all watched budgets. It is
    // subtracted so that only the frame's own charge is compared with the bytes read.
    TChargeWatch(const std::string& bytes, std::vector<const TByteBudget*> budgets, std::int64_t before)
        : Memory(bytes.data(), bytes.size()), Budgets(std::move(budgets)), Before(before) {}
    void ReadExact(char* buffer, std::size_t n) override {
        // The first read is the header, which is never charged, so only the reads after it are
        // checked and counted.
        if (Reads++ > 0) {
            std::int64_t held = -Before;
            for (const TByteBudget* b : Budgets)
                held += b->InUse();
            // If the budgets hold more than the bytes read so far plus this chunk, the reader
            // reserved space before the data arrived, and each such read counts in RanAhead.
            if (held > TakenIn + static_cast<std::int64_t>(n)) ++RanAhead;
            TakenIn += static_cast<std::int64_t>(n);
        }
        Memory.ReadExact(buffer, n);
    }
    std::size_t Remaining() const { return Memory.Remaining(); }
    int RanAhead = 0;

private:
    TMemoryByteSource Memory;
    std::vector<const TByteBudget*> Budgets;
    std::int64_t Before;
    int Reads = 0;
    std::int64_t TakenIn = 0;
};
} // namespace

TEST(DeviceFrames, BudgetsAreChargedAsTheBytesArriveAndSmallFramesNotAtAll) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr std::int64_t CapBytes = 100;
    // Caps are 100 and chunks are 10. A 60-byte body with a 41-byte extra part fills the memory
    // budget after ten chunks and refuses the last byte, giving Skip 1. With 50 held by others, a
    // 95-byte body stops after 50 bytes and skips 45. A 120-byte spooled extra part stops at the
    // spool cap of 100 and skips 20.
    struct {
        const char* name;
        std::int32_t body, extra;
        std::int64_t takenByOthers; // of each budget, before the frame
        TRequestFrame::TKind kind;
        std::int64_t skip;
        std::int64_t memoryHeld, spoolHeld; // by the frame read (before it is released)
    } cases[] = {
        {"small frame, budget full", 15, 0, CapBytes, TRequestFrame::TKind::Request, 0, 0, 0},
        {"fills the budget exactly", 60, 40, 0, TRequestFrame::TKind::Request, 0, 100, 0},
        {"one byte of its extra part too many", 60, 41, 0, TRequestFrame::TKind::Oversize, 1, 0, 0},
        {"others hold half", 95, 0, 50, TRequestFrame::TKind::Oversize, 45, 0, 0},
        {"a spooled part over the cap", 0, 120, 0, TRequestFrame::TKind::Oversize, 20, 0, 0},
        {"a spooled part within the cap", 30, 100, 0, TRequestFrame::TKind::Request, 0, 30, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameLimits limits;
        limits.ExtraSpoolLimit = 50;
        limits.SpoolDir = dir.path() + "/";
        limits.ChunkBytes = 10;
        // Frames of at most 20 bytes are never charged, which is why the 15-byte frame passes
        // while the memory budget is full.
        limits.UnbudgetedFrameBytes = 20;
        limits.Memory = std::make_shared<TByteBudget>(CapBytes);
        limits.Spool = std::make_shared<TByteBudget>(CapBytes);
        // Both budgets start with takenByOthers already in use.
        ASSERT_TRUE(limits.Memory->TryTake(c.takenByOthers) && limits.Spool->TryTake(c.takenByOthers));
        const std::string bytes = Request(100000, 1, c.body, c.extra, std::string(c.body + c.extra, 'x'));
        // Each of the two budgets holds takenByOthers, so the baseline is twice that.
        TChargeWatch source(bytes, {limits.Memory.get(), limits.Spool.get()}, 2 * c.takenByOthers);
        {
            // The frame lives in this block, so the checks after it see what the frame gives back
            // when it is destroyed.
            TRequestFrame frame = ReadRequestFrame(source, limits);
            EXPECT_EQ(frame.Kind, c.kind);
            EXPECT_EQ(frame.Skip, c.skip);
            // Skip always equals the bytes left unread in the source, and it is 0 for an accepted
            // frame.
            EXPECT_EQ(source.Remaining(), static_cast<std::size_t>(c.skip));
            EXPECT_EQ(limits.Memory->InUse() - c.takenByOthers, c.memoryHeld);
            EXPECT_EQ(limits.Spool->InUse() - c.takenByOthers, c.spoolHeld);
            if (c.kind == TRequestFrame::TKind::Oversize) {
                EXPECT_TRUE(frame.Body.empty());
                EXPECT_FALSE(frame.Extra);
            } else {
                EXPECT_EQ(frame.Body.size(), static_cast<std::size_t>(c.body));
            }
        }
        // No chunk was charged before it was read.
        EXPECT_EQ(source.RanAhead, 0);
        // Whatever the frame held went back with it.
        EXPECT_EQ(limits.Memory->InUse(), c.takenByOthers);
        EXPECT_EQ(limits.Spool->InUse(), c.takenByOthers);
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
}
