/*
 * Holds the classroom's shared state (the two registers, the mode globals, the run flag and the
 * watchdog ticks) and the helpers that read and change it, each under StateGuard. Records are
 * created with new and kept as raw pointers in the maps; only the test reset deletes them.
 * RegisterGeneration rises on a new team, on each bind or unbind that really changes a record and
 * on a reset. ReadScreenMode can return it with the mode, so callers such as the status reply
 * cache rebuild only after a change.
 */
#include "net/ClassroomState.h"

#include "net/DeviceServer.h"

#include <limits>

std::mutex StateGuard;

namespace {
// Raised whenever who is registered or online changes; guarded by StateGuard.
std::uint64_t RegisterGeneration = 0;
} // namespace
TTeamScreenMap TeamScreenMap;
TProjectionistMap ProjectionistMap;
std::int32_t ScreenMode = smIdle;
std::int32_t SyncScreen = 0;
TCompareSet CompareSet;
// Starts at 1 so background threads run until shutdown stores 0.
std::atomic<std::int32_t> RunFlag{1};
std::atomic<std::int64_t> StatusTicks{0};

// Reads and writes the guarded fields of a record; the caller holds StateGuard.
struct TStateAccess {
    // Hands out references to the private fields with no locking of its own; every use below is
    // inside a StateGuard hold.
    static std::shared_ptr<TDeviceConnection>& Context(TUserBase& r) { return r.ContextValue; }
    static QString& PeerIp(TUserBase& r) { return r.PeerIpValue; }
};

TUserBase::TUserBase() = default;
TUserBase::~TUserBase() = default;

// Returns a shared_ptr copy made under the guard, so the connection object stays alive after the
// lock is released even if the record is unbound meanwhile.
std::shared_ptr<TDeviceConnection> TUserBase::Context() const {
    std::lock_guard guard(StateGuard);
    return ContextValue;
}

QString TUserBase::PeerIp() const {
    std::lock_guard guard(StateGuard);
    return PeerIpValue;
}

bool TUserBase::IsOnline() const {
    std::lock_guard guard(StateGuard);
    return ContextValue != nullptr;
}

// Takes no StateGuard: PushSeq is covered by the peer's own Lock, which the caller holds.
std::int32_t TUserBase::TakePushSeq() {
    const std::int32_t current = PushSeq;
    // Unsigned arithmetic: the counter wraps instead of overflowing.
    PushSeq = static_cast<std::int32_t>(static_cast<std::uint32_t>(current) + 1u);
    return current;
}

TScreenModeState ReadScreenMode() {
    std::lock_guard guard(StateGuard);
    return {ScreenMode, SyncScreen, CompareSet};
}

TScreenModeState ReadScreenMode(std::uint64_t& registerGeneration) {
    std::lock_guard guard(StateGuard);
    // Read in the same hold as the mode, so a cache keyed on both never pairs a generation with a
    // mode from another moment.
    registerGeneration = RegisterGeneration;
    return {ScreenMode, SyncScreen, CompareSet};
}

void WriteScreenMode(const TScreenModeState& state) {
    std::lock_guard guard(StateGuard);
    ScreenMode = state.Mode;
    SyncScreen = state.Sync;
    CompareSet = state.Compare;
}

std::vector<TOnlineTeam> OnlineTeams() {
    std::lock_guard guard(StateGuard);
    std::vector<TOnlineTeam> teams;
    // Reserves for every registered team, an upper bound; only teams with a connection are copied,
    // each with its own shared_ptr to it.
    teams.reserve(TeamScreenMap.size());
    for (const auto& [num, team] : TeamScreenMap) {
        auto& context = TStateAccess::Context(*team);
        if (context) teams.push_back({num, TStateAccess::PeerIp(*team), team, context});
    }
    return teams;
}

std::vector<std::int32_t> AllTeamNumbers() {
    std::lock_guard guard(StateGuard);
    std::vector<std::int32_t> numbers;
    numbers.reserve(TeamScreenMap.size());
    for (const auto& entry : TeamScreenMap)
        numbers.push_back(entry.first);
    return numbers;
}

bool TeamScreenMapEmpty() {
    std::lock_guard guard(StateGuard);
    return TeamScreenMap.empty();
}

std::size_t TeamScreenMapSize() {
    std::lock_guard guard(StateGuard);
    return TeamScreenMap.size();
}

TTeamScreen* FindOrAddTeam(std::int32_t num, std::int32_t w, std::int32_t h, bool* added) {
    // The largest size_t as the cap means a new number is never refused for size.
    return FindOrAddTeamWithin(std::numeric_limits<std::size_t>::max(), num, w, h, added);
}

TTeamScreen* FindOrAddTeamWithin(std::size_t maxTeams, std::int32_t num, std::int32_t w, std::int32_t h,
                                 bool* added) {
    std::lock_guard guard(StateGuard);
    if (added) *added = false;
    // An existing number is returned even when the register is full; its stored w and h are kept
    // and *added stays false.
    if (auto it = TeamScreenMap.find(num); it != TeamScreenMap.end()) return it->second;
    // With maxTeams 40 and 40 numbers registered, a new number gets null and the generation is not
    // raised.
    if (TeamScreenMap.size() >= maxTeams) return nullptr;
    // The unique_ptr frees the record if emplace throws; ownership passes to the map only after
    // the insert.
    auto team = std::make_unique<TTeamScreen>(num, w, h);
    TeamScreenMap.emplace(num, team.get());
    ++RegisterGeneration;
    if (added) *added = true;
    return team.release();
}

TTeamScreen* FindTeam(std::int32_t num) {
    std::lock_guard guard(StateGuard);
    auto it = TeamScreenMap.find(num);
    return it == TeamScreenMap.end() ? nullptr : it->second;
}

TProjectionist* FindOrAddProjectionist(const QString& nickname, const QString& phone, const QString& ip,
                                       bool* added) {
    std::lock_guard guard(StateGuard);
    // A known address returns its first record unchanged: later nickname and phone are not stored.
    auto [it, inserted] = ProjectionistMap.try_emplace(ip, nullptr);
    if (inserted) it->second = new TProjectionist(nickname, phone, ip);
    if (added) *added = inserted;
    return it->second;
}

void BindRecord(TUserBase* previous, TUserBase* record, const std::shared_ptr<TDeviceConnection>& connection,
                const QString& ip) {
    std::lock_guard guard(StateGuard);
    // The record the connection named before must not keep naming it once another record
    // took its place: it would stay "online" on a connection that is no longer its own.
    bool changed = false;
    // Raw pointer comparison: previous is cleared only while it still names this very connection.
    if (previous && previous != record && TStateAccess::Context(*previous).get() == connection.get()) {
        TStateAccess::Context(*previous).reset();
        changed = true;
    }
    if (TStateAccess::Context(*record) != connection) {
        TStateAccess::Context(*record) = connection;
        changed = true;
    }
    if (TStateAccess::PeerIp(*record) != ip) {
        TStateAccess::PeerIp(*record) = ip;
        changed = true;
    }
    // Every request of a logged-in device binds its record again; only a real change makes
    // the caches of what the register shows stale.
    if (changed) ++RegisterGeneration;
}

bool UnbindRecordIfBoundTo(TUserBase* record, const TDeviceConnection* connection) {
    std::lock_guard guard(StateGuard);
    auto& context = TStateAccess::Context(*record);
    // A record already rebound to a newer connection stays online when the old connection ends,
    // and the generation is left alone.
    if (context.get() != connection) return false;
    context.reset();
    ++RegisterGeneration;
    return true;
}

void ResetClassroomStateForTests() {
    std::lock_guard guard(StateGuard);
    for (auto& entry : TeamScreenMap)
        delete entry.second;
    for (auto& entry : ProjectionistMap)
        delete entry.second;
    TeamScreenMap.clear();
    ProjectionistMap.clear();
    // Raised so any cached reply built from the old register is rebuilt.
    ++RegisterGeneration;
    ScreenMode = smIdle;
    SyncScreen = 0;
    CompareSet.clear();
    RunFlag.store(1);
    StatusTicks.store(0);
}
