#pragma once
// A remote controller on the controller port, for the tests of the controller link: state
// frames and commands are a 4-byte big-endian length and that many bytes of text.
#include "net/DeviceFrames.h"
#include "tests/common/TestSocket.h"

#include <QByteArray>
#include <optional>

namespace testutil {

// A frame of the controller link: length, then text (the length may be falsified).
inline QByteArray CtrlFrame(std::int32_t length, const QByteArray& text = {}) {
    QByteArray frame(4, '\0');
    PutInt32BE(frame.data(), length);
    return frame + text;
}
inline QByteArray CtrlFrame(const QByteArray& text) {
    return CtrlFrame(static_cast<std::int32_t>(text.size()), text);
}

class TCtrlClient : public TTestSocket {
public:
    // The next state frame's text.
    std::optional<QByteArray> ReadState(int timeoutMs = ClientReadTimeoutMs) {
        const auto length = ReadExact(4, timeoutMs);
        if (!length) return std::nullopt;
        const std::int32_t n = GetInt32BE(length->constData());
        if (n < 0) return std::nullopt;
        return ReadExact(static_cast<std::size_t>(n), timeoutMs);
    }
    bool SendCommand(const QByteArray& text) { return SendAll(CtrlFrame(text)); }
};

} // namespace testutil
