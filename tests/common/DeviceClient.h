#pragma once
// A team or projection device on the device port, for the tests and the benchmarks of the
// device service: requests with the fields a test may falsify (lengths that do not match the
// body), and replies and pushes read back frame by frame with bounded waits.
#include "net/DeviceFrames.h"
#include "net/NetConstants.h"
#include "tests/common/TestSocket.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace testutil {

// One frame from the device service: a reply (20-byte header) or a push (16 bytes).
struct TDeviceFrame {
    bool IsPush = false;
    std::int32_t Cmd = 0;
    std::int32_t Seq = 0;
    std::int32_t Code = 0; // replies only
    std::int32_t BodyLength = 0;
    std::int32_t ExtraLength = 0;
    QByteArray Body;
    QByteArray Extra;

    // Body and extra part as the wire carries them.
    std::string Payload() const { return (Body + Extra).toStdString(); }
};

inline bool IsPushCommand(std::int32_t cmd) {
    return cmd == CmdPushTeamScreen || cmd == CmdPushTeamScreenStatus;
}

class TDeviceClient : public TTestSocket {
public:
    TDeviceClient() = default;
    explicit TDeviceClient(std::uint16_t port, const char* localIp = "127.0.0.1") { Connect(port, localIp); }

    bool Send(const std::string& bytes) { return SendAll(bytes.data(), bytes.size()); }
    // Header with the given lengths, then the body as given (it may be shorter or longer).
    bool SendRequest(std::int32_t cmd, std::int32_t seq, const std::string& body = {},
                     std::optional<std::int32_t> bodyLength = {}, std::int32_t extraLength = 0) {
        std::string out;
        AppendRequestHeader(out, {cmd, seq, 0, bodyLength.value_or(std::int32_t(body.size())), extraLength});
        out += body;
        return Send(out);
    }
    // Sends n bytes of filler (the extra part of a request) in chunks.
    bool SendFiller(std::int64_t n) {
        constexpr std::size_t FillerChunkBytes = 1 << 20;
        const std::string chunk(FillerChunkBytes, '\x5A');
        while (n > 0) {
            const auto step = std::size_t(std::min<std::int64_t>(n, std::int64_t(chunk.size())));
            if (!SendAll(chunk.data(), step)) return false;
            n -= std::int64_t(step);
        }
        return true;
    }

    // The next frame, reply or push (told apart by the command).
    std::optional<TDeviceFrame> ReadFrame(int timeoutMs = ClientReadTimeoutMs) {
        const auto first = ReadExact(4, timeoutMs);
        if (!first) return std::nullopt;
        TDeviceFrame f;
        f.Cmd = GetInt32BE(first->constData());
        f.IsPush = IsPushCommand(f.Cmd);
        const auto rest = ReadExact((f.IsPush ? PushHeaderBytes : ReplyHeaderBytes) - 4, timeoutMs);
        if (!rest) return std::nullopt;
        const char* p = rest->constData();
        f.Seq = GetInt32BE(p);
        if (!f.IsPush) {
            f.Code = GetInt32BE(p + 4);
            p += 4;
        }
        f.BodyLength = GetInt32BE(p + 4);
        f.ExtraLength = GetInt32BE(p + 8);
        if (f.BodyLength < 0 || f.ExtraLength < 0) return std::nullopt;
        if (f.BodyLength > 0) {
            auto body = ReadExact(static_cast<std::size_t>(f.BodyLength), timeoutMs);
            if (!body) return std::nullopt;
            f.Body = *body;
        }
        if (f.ExtraLength > 0) {
            auto extra = ReadExact(static_cast<std::size_t>(f.ExtraLength), timeoutMs);
            if (!extra) return std::nullopt;
            f.Extra = *extra;
        }
        return f;
    }

    // The next reply; pushes read on the way are counted in *pushesSkipped.
    std::optional<TDeviceFrame> ReadReply(int timeoutMs = ClientReadTimeoutMs, int* pushesSkipped = nullptr) {
        for (;;) {
            auto f = ReadFrame(timeoutMs);
            if (!f || !f->IsPush) return f;
            if (pushesSkipped) ++*pushesSkipped;
        }
    }
};

} // namespace testutil
