#include "net/DeviceFrames.h"

#include "core/Files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
constexpr qsizetype SpoolNameLength = 36;
// Blocks from this size on are mapped from the system one by one and unmapped when freed.
constexpr int LargeBufferThresholdBytes = 256 * 1024;
constexpr const char* SpoolAppFolder = "rudshell";
constexpr const char* SpoolSubFolder = "spool";
} // namespace

void PutInt32BE(char* out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    out[0] = static_cast<char>(v >> 24);
    out[1] = static_cast<char>(v >> 16);
    out[2] = static_cast<char>(v >> 8);
    out[3] = static_cast<char>(v);
}

std::int32_t GetInt32BE(const char* in) {
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    const std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                            (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    return static_cast<std::int32_t>(v);
}

namespace {
void AppendInts(std::string& out, std::initializer_list<std::int32_t> values) {
    for (std::int32_t v : values) {
        char b[4];
        PutInt32BE(b, v);
        out.append(b, 4);
    }
}
} // namespace

void AppendRequestHeader(std::string& out, const FrameHeader& h) {
    AppendInts(out, {h.cmd, h.seq, h.bodyLength, h.extraLength});
}

void AppendReplyHeader(std::string& out, const FrameHeader& h) {
    AppendInts(out, {h.cmd, h.seq, h.code, h.bodyLength, h.extraLength});
}

void AppendPushHeader(std::string& out, const FrameHeader& h) {
    AppendInts(out, {h.cmd, h.seq, h.bodyLength, h.extraLength});
}

std::int32_t ReplyCommandOf(std::int32_t cmd) {
    if (cmd == CmdHeartBeat) return cmd;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(cmd) + 1u);
}

void TMemoryByteSource::ReadExact(char* buffer, std::size_t n) {
    if (n > Size - Pos) throw TConnectionClosed("end of input");
    if (n > 0) std::memcpy(buffer, Data + Pos, n);
    Pos += n;
}

void DiscardBytes(TByteSource& source, std::int64_t n) {
    std::vector<char> chunk(std::min<std::int64_t>(std::max<std::int64_t>(n, 0), FrameChunkBytes));
    while (n > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::int64_t>(n, FrameChunkBytes));
        source.ReadExact(chunk.data(), step);
        n -= static_cast<std::int64_t>(step);
    }
}

TRequestFrame::TRequestFrame(TRequestFrame&&) noexcept = default;
TRequestFrame& TRequestFrame::operator=(TRequestFrame&& other) noexcept {
    if (this != &other) {
        ReleaseExtra();
        Kind = other.Kind;
        Header = other.Header;
        Body = std::move(other.Body);
        Extra = std::move(other.Extra);
        SpoolPath = std::move(other.SpoolPath);
        other.SpoolPath.clear();
        Skip = other.Skip;
        MemoryHold = std::move(other.MemoryHold);
        SpoolHold = std::move(other.SpoolHold);
    }
    return *this;
}

TRequestFrame::~TRequestFrame() {
    ReleaseExtra();
}

void TRequestFrame::ReleaseExtra() {
    Extra.reset();
    if (!SpoolPath.isEmpty()) {
        QFile::remove(SpoolPath);
        SpoolPath.clear();
    }
    SpoolHold.Release();
}

bool TByteBudget::TryTake(std::int64_t n) {
    std::int64_t used = Used.load();
    do {
        if (n > CapBytes - used) return false;
    } while (!Used.compare_exchange_weak(used, used + n));
    return true;
}

QString SpoolFolder() {
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (base.isEmpty() || base.at(0) != '/') {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty()) return {};
        base = home + "/.cache";
    }
    // Each level is made private when we make it; the last one is checked whatever made it.
    const QByteArray app = base + "/" + SpoolAppFolder;
    const QByteArray spool = app + "/" + SpoolSubFolder;
    for (const QByteArray& dir : {base, app, spool})
        if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (::lstat(spool.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    if ((info.st_mode & 0777) != 0700 && ::chmod(spool.constData(), 0700) != 0) return {};
    return QString::fromLocal8Bit(spool) + QLatin1Char('/');
}

int RemoveSpoolLeftovers(const QString& folder) {
    if (folder.isEmpty()) return 0;
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        // Spool files carry a bare GUID as their name (NewGuidString).
        if (name.size() != SpoolNameLength || QUuid::fromString(name).isNull()) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

void ReturnLargeBuffersToSystem() {
    // A fixed threshold also stops the allocator from raising it after large frees.
    static const bool done = [] { return ::mallopt(M_MMAP_THRESHOLD, LargeBufferThresholdBytes) == 1; }();
    (void)done;
}

namespace {
// Reads n bytes into out chunk by chunk, charging each chunk to hold before it is taken in:
// memory grows with the bytes that really arrived, never with what a header merely
// announces. False when the budget refused a chunk (out keeps what came before it); left
// counts down the frame's bytes still to come.
template <typename TBytes>
bool ReadInto(TByteSource& source, TBytes& out, std::size_t n, TBudgetHold& hold, std::size_t chunk,
              std::int64_t& left) {
    out.resize(0);
    while (static_cast<std::size_t>(out.size()) < n) {
        const std::size_t have = static_cast<std::size_t>(out.size());
        const std::size_t step = std::min(n - have, chunk);
        if (!hold.Grow(static_cast<std::int64_t>(step))) return false;
        out.resize(static_cast<decltype(out.size())>(have + step));
        source.ReadExact(out.data() + have, step);
        left -= static_cast<std::int64_t>(step);
    }
    return true;
}

// A frame refused part way: what it held goes back at once, the rest of its bytes are
// skipped after the refusal reply.
void RefuseRest(TRequestFrame& frame, std::int64_t left) {
    frame.Kind = TRequestFrame::TKind::Oversize;
    frame.Skip = left;
    std::string().swap(frame.Body);
    frame.ReleaseExtra();
    frame.MemoryHold.Release();
}
} // namespace

TRequestFrame ReadRequestFrame(TByteSource& source, const TFrameLimits& limits) {
    TRequestFrame frame;
    char head[RequestHeaderBytes];
    source.ReadExact(head, sizeof head);
    FrameHeader& h = frame.Header;
    h.cmd = GetInt32BE(head);
    h.seq = GetInt32BE(head + 4);
    h.bodyLength = GetInt32BE(head + 8);
    h.extraLength = GetInt32BE(head + 12);

    // A negative body length cannot be skipped or read: the stream has lost its framing.
    if (h.bodyLength < 0) {
        frame.Kind = TRequestFrame::TKind::Malformed;
        return frame;
    }
    // The limits of one frame are decided on the header alone, before any byte of the body
    // is read.
    const std::int64_t extra = std::max<std::int64_t>(h.extraLength, 0);
    std::int64_t left = std::int64_t(h.bodyLength) + extra;
    if (h.bodyLength > limits.MaxBodyLength || h.extraLength > limits.MaxExtraLength) {
        frame.Kind = TRequestFrame::TKind::Oversize;
        frame.Skip = left;
        return frame;
    }
    // What all connections hold together is charged as the bytes arrive; a small frame is
    // not charged to the memory budget at all.
    const bool spooled = extra > limits.ExtraSpoolLimit;
    const std::int64_t inMemory = std::int64_t(h.bodyLength) + (spooled ? 0 : extra);
    const std::size_t chunk = std::max<std::size_t>(limits.ChunkBytes, 1);
    if (inMemory > limits.UnbudgetedFrameBytes) frame.MemoryHold = TBudgetHold(limits.Memory.get(), 0);
    if (spooled) frame.SpoolHold = TBudgetHold(limits.Spool.get(), 0);

    if (!ReadInto(source, frame.Body, static_cast<std::size_t>(h.bodyLength), frame.MemoryHold, chunk,
                  left)) {
        RefuseRest(frame, left);
        return frame;
    }

    if (h.extraLength <= 0) return frame;
    if (!spooled) {
        QByteArray bytes;
        if (!ReadInto(source, bytes, static_cast<std::size_t>(h.extraLength), frame.MemoryHold, chunk,
                      left)) {
            RefuseRest(frame, left);
            return frame;
        }
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        frame.Extra = std::move(buffer);
        return frame;
    }

    const QString dir = limits.SpoolDir.isEmpty() ? SpoolFolder() : limits.SpoolDir;
    if (dir.isEmpty()) throw std::runtime_error("no temporary folder for the extra part");
    frame.SpoolPath = dir + NewGuidString();
    auto file = std::make_unique<QFile>(frame.SpoolPath);
    if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        frame.SpoolPath.clear();
        throw std::runtime_error("cannot create the spool file of the extra part");
    }
    frame.Extra = std::move(file);
    std::vector<char> buffer(std::min<std::size_t>(chunk, static_cast<std::size_t>(extra)));
    while (left > 0) {
        const auto step =
            static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk)));
        if (!frame.SpoolHold.Grow(static_cast<std::int64_t>(step))) {
            RefuseRest(frame, left);
            return frame;
        }
        source.ReadExact(buffer.data(), step);
        if (frame.Extra->write(buffer.data(), static_cast<qint64>(step)) != static_cast<qint64>(step))
            throw std::runtime_error("cannot write the spool file of the extra part");
        left -= static_cast<std::int64_t>(step);
    }
    frame.Extra->seek(0);
    return frame;
}
