#pragma once
// Frames of the device service. Every header field is a 32-bit two's-complement integer in
// big-endian order.
//   request: cmd, seq, bodyLength, extraLength, body, extra
//   reply:   cmd, seq, code, bodyLength, extraLength, body, files
//   push:    cmd, seq, bodyLength, extraLength, body, files
// The request reader works over an abstract byte source so that it can be driven without a
// socket (tests, fuzzing).
#include "net/NetConstants.h"

#include <QIODevice>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

struct FrameHeader {
    std::int32_t cmd = 0;
    std::int32_t seq = 0;
    std::int32_t code = 0; // replies only
    std::int32_t bodyLength = 0;
    std::int32_t extraLength = 0;
};

// Big-endian integers.
void PutInt32BE(char* out, std::int32_t value);
std::int32_t GetInt32BE(const char* in);
// Appends the header of a request (16 bytes), a reply (20) or a push (16).
void AppendRequestHeader(std::string& out, const FrameHeader& h);
void AppendReplyHeader(std::string& out, const FrameHeader& h);
void AppendPushHeader(std::string& out, const FrameHeader& h);

// The reply command of a request: cmd + 1 in unsigned 32-bit arithmetic (so 2147483647
// gives -2147483648), HEART_BEAT unchanged.
std::int32_t ReplyCommandOf(std::int32_t cmd);

// The peer closed the connection or the socket failed while a frame was read.
class TConnectionClosed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where request bytes come from. ReadExact fills exactly n bytes or throws TConnectionClosed.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual void ReadExact(char* buffer, std::size_t n) = 0;
};
// A source over a block of memory (tests, fuzzing).
class TMemoryByteSource : public TByteSource {
public:
    TMemoryByteSource(const char* data, std::size_t size) : Data(data), Size(size) {}
    void ReadExact(char* buffer, std::size_t n) override;
    std::size_t Remaining() const { return Size - Pos; }

private:
    const char* Data;
    std::size_t Size;
    std::size_t Pos = 0;
};

// Reads and throws away n bytes in bounded chunks (never stores them).
void DiscardBytes(TByteSource& source, std::int64_t n);

// Bytes that frames in flight on every connection together may hold (in memory or on
// disk). A frame takes its share chunk by chunk as its bytes arrive, and gives it back when
// it is released. Any thread.
class TByteBudget {
public:
    explicit TByteBudget(std::int64_t capBytes) : CapBytes(capBytes) {}
    // False (and nothing taken) when n more bytes would pass the cap.
    bool TryTake(std::int64_t n);
    void Give(std::int64_t n) { Used.fetch_sub(n); }
    std::int64_t InUse() const { return Used.load(); }
    std::int64_t Cap() const { return CapBytes; }

private:
    const std::int64_t CapBytes;
    std::atomic<std::int64_t> Used{0};
};

// A share of a budget, given back when it is destroyed.
class TBudgetHold {
public:
    TBudgetHold() = default;
    TBudgetHold(TByteBudget* budget, std::int64_t n) : Budget(budget), Bytes(n) {}
    TBudgetHold(TBudgetHold&& o) noexcept : Budget(std::exchange(o.Budget, nullptr)), Bytes(o.Bytes) {}
    TBudgetHold& operator=(TBudgetHold&& o) noexcept {
        if (this != &o) {
            Release();
            Budget = std::exchange(o.Budget, nullptr);
            Bytes = o.Bytes;
        }
        return *this;
    }
    ~TBudgetHold() { Release(); }
    // Takes n more bytes; false (and nothing taken) when they would pass the cap. A hold
    // without a budget takes anything.
    bool Grow(std::int64_t n) {
        if (!Budget) return true;
        if (!Budget->TryTake(n)) return false;
        Bytes += n;
        return true;
    }
    void Release() {
        if (Budget) Budget->Give(Bytes);
        Budget = nullptr;
    }

private:
    TByteBudget* Budget = nullptr;
    std::int64_t Bytes = 0;
};

// Limits of the reader; the defaults are the service's. Tests shrink them.
struct TFrameLimits {
    std::int32_t MaxBodyLength = MaxBodyLengthBytes;
    std::int32_t MaxExtraLength = MaxExtraLengthBytes;
    std::int32_t ExtraSpoolLimit = ExtraSpoolLimitBytes;
    // Folder for spooled extra parts (ends in '/'); empty: SpoolFolder().
    QString SpoolDir;
    // Shared by all connections of a service: bodies and extra parts held in memory, and
    // extra parts spooled to disk. Null: no such limit (the reader alone, tests, fuzzing).
    std::shared_ptr<TByteBudget> Memory;
    std::shared_ptr<TByteBudget> Spool;
    // A frame holding at most this in memory is not charged to Memory.
    std::int64_t UnbudgetedFrameBytes = ::UnbudgetedFrameBytes;
    // Bytes read, and charged, at a time.
    std::size_t ChunkBytes = FrameChunkBytes;
};

// The private folder of spooled extra parts (ends in '/'): $XDG_CACHE_HOME/rudshell/spool,
// else ~/.cache/rudshell/spool; on disk, not in the small RAM-backed runtime folder. Made
// when missing, mode 0700; a folder that is a link or not the user's own is refused
// (empty result).
QString SpoolFolder();

// Removes the spooled extra parts a previous run left in folder (it ended while reading a
// frame: killed, crashed, power lost). Only regular files named as the reader names them go;
// links and anything else stay. Returns how many were removed. Called once when the device
// service starts, before any connection could spool.
int RemoveSpoolLeftovers(const QString& folder);

// Large buffers come straight from the system and go straight back when freed, so resident
// memory falls back after a burst of big frames (the allocator would otherwise raise its
// threshold and keep them). Process-wide; called once by the device service.
void ReturnLargeBuffersToSystem();

// One request as read from the wire.
struct TRequestFrame {
    enum class TKind {
        Request,   // whole: body read, extra part in Extra (or none)
        Oversize,  // refused by the limits or the budgets; nothing kept (Skip = the bytes still to come)
        Malformed, // a negative body length: refuse and close
    };
    TKind Kind = TKind::Request;
    FrameHeader Header;
    std::string Body;
    // The extra part positioned at 0, or null when extraLength <= 0. A spooled part is a
    // file that is removed when this frame is destroyed.
    std::unique_ptr<QIODevice> Extra;
    QString SpoolPath;
    // Bytes of a refused frame still to come, to be discarded after the refusal reply: all
    // its header announced when the limits refused it, the rest when a budget ran out.
    std::int64_t Skip = 0;
    // This frame's shares of the budgets.
    TBudgetHold MemoryHold;
    TBudgetHold SpoolHold;

    TRequestFrame() = default;
    TRequestFrame(TRequestFrame&&) noexcept;
    TRequestFrame& operator=(TRequestFrame&&) noexcept;
    ~TRequestFrame();
    // Closes and removes the spooled file now (also done by the destructor).
    void ReleaseExtra();
};

// Reads one request: header, limit test, body, extra part. Throws TConnectionClosed when the
// source ends early, and std::runtime_error when a spool file cannot be created.
TRequestFrame ReadRequestFrame(TByteSource& source, const TFrameLimits& limits = {});
