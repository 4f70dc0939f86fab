#pragma once
// Numbers and texts of the device service: its port, frame limits, memory caps and time-outs,
// command, reply and error numbers, the push pool's size and the watchdog's timing (the
// streaming module's search interval serves the controller link's watch too).
// One place, so the handlers, the pushes and the tests all use the same values. The windows
// the service looks for are part of the suite's contract (core/Suite.h).
#include <cstddef>
#include <cstdint>

// Command and team numbers are ordered as unsigned 32-bit values (as the devices send them):
// a negative number sorts after every positive one.
struct TUnsignedLess {
    bool operator()(std::int32_t a, std::int32_t b) const {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
};

// TCP port of the device service.
constexpr std::uint16_t DevicePort = 1235;

// Frame limits, inclusive, in bytes.
constexpr std::int32_t MaxBodyLengthBytes = 1'048'576;
constexpr std::int32_t MaxExtraLengthBytes = 104'857'600;
// The largest extra part held in memory; from one byte more it is spooled to a file.
constexpr std::int32_t ExtraSpoolLimitBytes = 10'485'759;
// What frames in flight on all device connections together may hold: bodies and extra
// parts in memory, and extra parts spooled to disk. A frame that would pass either is
// refused as an oversize frame is (its bytes discarded).
// Both are charged as the bytes arrive, never for what a header merely announces: a peer
// that sends headers alone holds nothing.
constexpr std::int64_t InFlightMemoryCapBytes = 128LL * 1024 * 1024;
constexpr std::int64_t SpoolCapBytes = 512LL * 1024 * 1024;
// Frames that hold at most this in memory (logins, heart-beats, status requests) are not
// charged to the memory budget at all, so large frames that others hold can never refuse
// them. Each connection reads one frame at a time: these cost at most this much per
// connection beside the budget.
constexpr std::int64_t UnbudgetedFrameBytes = 4096;
// Bodies and extra parts are read (and charged) this much at a time: a peer that stops part
// way holds at most one chunk it has not sent.
constexpr std::size_t FrameChunkBytes = 16 * 1024;
// A write to a device that makes no progress for this long fails and ends the connection: a
// team that stops reading must not hold its lock and a push worker for good.
constexpr int DeviceWriteTimeoutMs = 5000;
// Connections open at once on the device port: every team and projection device of a large
// classroom with room to spare. One more ends the oldest connection that has not completed a
// frame yet, and is served; when every connection has, it is closed as soon as it is accepted.
constexpr std::size_t MaxDeviceConnections = 1024;
// Distinct team numbers the register keeps: the largest classroom with room to spare. A
// login under a new number beyond it is refused with an error reply and registers nothing
// (records live until the process ends, and the controller's state names every number).
constexpr std::size_t MaxTeamNumbers = 1000;
// A frame whose first byte has arrived must be read whole within this time, or the
// connection closes: generous enough for a 100 MiB extra part at about 3 Mbit/s, while a
// peer trickling a byte now and then cannot hold its thread for good. Between frames a
// device may stay quiet as long as it likes (keep-alive finds a dead one).
constexpr int FrameReadTimeoutMs = 300'000;
// Request header: cmd, seq, bodyLength, extraLength. Reply header adds the code after seq.
constexpr std::size_t RequestHeaderBytes = 16;
constexpr std::size_t ReplyHeaderBytes = 20;
constexpr std::size_t PushHeaderBytes = 16;

// Commands (request numbers), with the reply each gets (request + 1, heart-beat excepted).
constexpr std::int32_t CmdHeartBeat = 100000;
constexpr std::int32_t CmdTeamLogin = 701001;
constexpr std::int32_t CmdTeamLoginReply = 701002;
constexpr std::int32_t CmdTeamLogout = 701003;
constexpr std::int32_t CmdTeamLogoutReply = 701004;
constexpr std::int32_t CmdPushTeamScreen = 702001;
constexpr std::int32_t CmdPushTeamScreenStatus = 703001;
constexpr std::int32_t CmdGetTeamScreenStatus = 703002;
constexpr std::int32_t CmdGetTeamScreenStatusReply = 703003;
constexpr std::int32_t CmdProjectionLogin = 801001;
constexpr std::int32_t CmdProjectionLoginReply = 801002;

// Reply codes (FrameHeader.code).
constexpr std::int32_t ReplyCodeSuccess = 0;
constexpr std::int32_t ReplyCodeException = 101000;

// Error types (rud3.ExceptionType / projection.ExceptionType).
constexpr std::int32_t ErrorTypeUnknow = 90000;
constexpr std::int32_t ErrorTypeSystem = 90001;

// The answer of a command without a handler (never sent, for logs only).
constexpr const char* UnknownCommandText = "未知的指令";
// The message of a login refused for a full team register (never sent, for logs only).
constexpr const char* TeamRegisterFullText = "team register full";
// Trace texts.
constexpr const char* TcpExceptionTrace = "Tcp Exception\n";
constexpr const char* PlayerNotFoundTrace = "SDL_app NotFound %d\n";

// Task pool of the pushes.
constexpr int PoolMinWorkers = 2;
constexpr int PoolMaxWorkers = 10;

// Watchdog.
constexpr int ZoairSearchIntervalMs = 1000;
constexpr int WatchdogTickMs = 100;
// StatusTicks must exceed this before the player window is looked for.
constexpr std::int64_t StatusTicksBeforePlayerCheck = 50;
// Misses of the player window in a row that force the idle mode.
constexpr int PlayerMissesForIdle = 6;
