#pragma once
// Pushes to every online team (TTeamDm::EmitToTeamAll): serialised once by the caller and
// queued on the connection of each team that was online when the broadcast looked, by pool
// tasks that each take a run of teams (a task per team when files follow the frame); no
// thread per broadcast. A team whose connection is being written to (its Lock is held)
// misses the push and keeps its push counter.
#include <cstdint>

// What the pushes have done since the program started; tests and the benchmark wait on
// these instead of sleeping.
struct TPushCounters {
    std::uint64_t Broadcasts = 0; // broadcasts finished (every task ended)
    std::uint64_t Abandoned = 0;  // broadcasts dropped before sending (a listed file missing)
    std::uint64_t Written = 0;    // frames written whole
    std::uint64_t Skipped = 0;    // teams busy (Lock held) or gone offline
    std::uint64_t Failed = 0;     // frames whose write failed (connection gone)
};
TPushCounters PushCounters();
