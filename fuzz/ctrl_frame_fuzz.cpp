// libFuzzer target: the controller link's frame reader and command parser over arbitrary
// bytes, frame after frame, as a controller connection would feed them.
#include "net/ClassroomState.h"
#include "net/CtrlFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    const TCtrlReadExact source = [&](char* dst, std::size_t n) {
        if (size - pos < n) return false;
        std::memcpy(dst, data + pos, n);
        pos += n;
        return true;
    };
    for (;;) {
        TCtrlCommand command;
        const std::size_t before = pos;
        const TCtrlReadResult result = ReadCtrlCommand(source, command);
        if (result != TCtrlReadResult::Command) break;
        // A command is one of the four words or nothing; only share and contrast carry values.
        if (command.Mode != 0 && (command.Mode < smIdle || command.Mode > smContrast)) std::abort();
        if (command.Mode != smContrast && !command.CompareSet.empty()) std::abort();
        // Every frame consumes its length prefix and no more than the announced text.
        if (pos - before < CtrlLengthBytes || pos - before > CtrlLengthBytes + std::size_t(MaxCtrlFrameBytes))
            std::abort();
        // The state text of whatever was read stays a frame of its own length.
        const QByteArray frame = MakeCtrlFrame(
            BuildCtrlStateText({command.SyncScreen}, command.Mode, command.SyncScreen, command.CompareSet));
        if (frame.size() < CtrlLengthBytes) std::abort();
    }
    // The "screens" splitter on its own, over the same bytes taken as Latin-1 text.
    const QStringList items = SplitScreensText(
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const QString& item : items) {
        std::int32_t value = 0;
        (void)ParseTeamNumber(item, value);
    }
    return 0;
}
