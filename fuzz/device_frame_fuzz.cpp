// The device service's request reader over arbitrary bytes: frames read one after another
// as a connection would, refused frames skipped, bodies parsed as each request type, extra
// parts held or spooled (small limits, so that both paths run) and released.
#include "data/Projection.pb.h"
#include "data/Team.pb.h"
#include "net/DeviceFrames.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr int MaxFramesPerInput = 64;

const TFrameLimits& Limits() {
    static QTemporaryDir spool;
    static const TFrameLimits limits = [] {
        TFrameLimits l;
        l.MaxBodyLength = 4096;
        l.MaxExtraLength = 16384;
        l.ExtraSpoolLimit = 512;
        l.SpoolDir = spool.path() + "/";
        return l;
    }();
    return limits;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFrameLimits& limits = Limits();
    TMemoryByteSource source(reinterpret_cast<const char*>(data), size);
    try {
        for (int i = 0; i < MaxFramesPerInput; ++i) {
            TRequestFrame frame = ReadRequestFrame(source, limits);
            if (frame.Kind == TRequestFrame::TKind::Malformed) break;
            if (frame.Kind == TRequestFrame::TKind::Oversize) {
                DiscardBytes(source, frame.Skip);
                continue;
            }
            const FrameHeader& h = frame.Header;
            if (h.bodyLength != std::int32_t(frame.Body.size()) || h.bodyLength > limits.MaxBodyLength)
                std::abort();
            rud3::TeamLoginReq login;
            login.ParsePartialFromArray(frame.Body.data(), h.bodyLength);
            projection::LoginReq projectionLogin;
            projectionLogin.ParsePartialFromArray(frame.Body.data(), h.bodyLength);
            rud3::TeamScreenStatusReq status;
            status.ParsePartialFromArray(frame.Body.data(), h.bodyLength);
            if (frame.Extra) {
                if (frame.Extra->size() != h.extraLength || frame.Extra->pos() != 0) std::abort();
                frame.Extra->readAll();
            } else if (h.extraLength > 0) {
                std::abort();
            }
            std::string reply;
            AppendReplyHeader(reply, {ReplyCommandOf(h.cmd), h.seq, 0, 0, 0});
        }
    } catch (const TConnectionClosed&) {
        // The input ended inside a frame: the connection would close here.
    }
    // Every spooled extra part is gone once its frame is released.
    if (!QDir(limits.SpoolDir).isEmpty(QDir::Files | QDir::Hidden)) std::abort();
    return 0;
}
