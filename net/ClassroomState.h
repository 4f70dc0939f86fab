#pragma once
// State the parts of the classroom network share: the peer records of logged-in devices,
// the two registers that keep them, the classroom screen mode, the run flag of the
// background threads and the tick counter of the screen-status watchdog.
//
// Locking: one guard, StateGuard, covers the two registers, the three mode globals and the
// connection/address of every peer record (TUserBase::Context, TUserBase::PeerIp). Hold it
// only for short, non-blocking work: never across a peer's Lock, socket I/O, a bus call, a
// sleep or a wait for the main thread. The helpers below take it themselves; code that
// touches the globals directly must hold it.
//
// Each peer record also has its own Lock, which serialises whole frames written to its
// connection (replies and pushes). Nobody holds two peer Locks at once.
#include "net/NetConstants.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TDeviceConnection;

// The classroom screen mode.
enum TScreenMode : std::int32_t {
    smIdle = 1,     // each screen shows its own content
    smTeach = 2,    // the main screen only
    smShare = 3,    // one screen (SyncScreen) broadcast to all
    smContrast = 4, // teams of CompareSet side by side
};

// One logged-in peer of the device service: a team device or a projection device.
class TUserBase {
public:
    TUserBase();
    virtual ~TUserBase();
    TUserBase(const TUserBase&) = delete;
    TUserBase& operator=(const TUserBase&) = delete;

    // The connection the peer last used; empty while the peer is offline. A copy taken under
    // StateGuard: the connection stays usable (though perhaps closed) while the copy lives.
    std::shared_ptr<TDeviceConnection> Context() const;
    // The peer's address as dotted text, from its connection (empty before the first bind).
    QString PeerIp() const;
    // True while Context is set.
    bool IsOnline() const;

    // Sequence number of the next push frame. Read and raised only while Lock is held.
    std::int32_t PushSeq = 0;
    // Returns PushSeq and raises it by 1, wrapping from 2147483647 to -2147483648.
    // Call with Lock held.
    std::int32_t TakePushSeq();

    // Serialises every frame written to this peer: replies wait for it, pushes try it.
    std::recursive_mutex Lock;

private:
    // The helpers below read and write the two guarded fields with StateGuard held.
    friend struct TStateAccess;
    // Guarded by StateGuard.
    std::shared_ptr<TDeviceConnection> ContextValue;
    QString PeerIpValue;
};

// A team device.
class TTeamScreen : public TUserBase {
public:
    TTeamScreen(std::int32_t num, std::int32_t w, std::int32_t h) : Num(num), W(w), H(h) {}
    const std::int32_t Num;
    // Screen size reported at the first login under this number.
    const std::int32_t W;
    const std::int32_t H;
};

// A projection device that the streaming module accepted.
class TProjectionist : public TUserBase {
public:
    TProjectionist(QString nickname, QString phone, QString ip)
        : Nickname(std::move(nickname)), Phone(std::move(phone)), Ip(std::move(ip)) {}
    const QString Nickname;
    const QString Phone;
    const QString Ip;
};

using TTeamScreenMap = std::map<std::int32_t, TTeamScreen*, TUnsignedLess>;
using TProjectionistMap = std::map<QString, TProjectionist*>;
using TCompareSet = std::set<std::int32_t>;

// The one guard of the registers, the mode globals and the peer records' Context/PeerIp.
extern std::mutex StateGuard;

// Registers: entries are only ever added; records live until the process ends.
extern TTeamScreenMap TeamScreenMap;       // guarded by StateGuard
extern TProjectionistMap ProjectionistMap; // guarded by StateGuard

// Screen mode: smIdle, SyncScreen 0 and CompareSet empty at start.
extern std::int32_t ScreenMode; // guarded by StateGuard
extern std::int32_t SyncScreen; // guarded by StateGuard
extern TCompareSet CompareSet;  // guarded by StateGuard

// Background threads of the network part run while it is 1; goes to 0 once.
extern std::atomic<std::int32_t> RunFlag;
// Watchdog ticks since the screen status was last broadcast or the dialog was last seen.
extern std::atomic<std::int64_t> StatusTicks;

// ---- Snapshot helpers (each takes StateGuard for the copy only) ----

// The three mode values, read together.
struct TScreenModeState {
    std::int32_t Mode = smIdle;
    std::int32_t Sync = 0;
    TCompareSet Compare;
    bool operator==(const TScreenModeState&) const = default;
};
TScreenModeState ReadScreenMode();
// The same, with the register's generation read in the same step: it changes whenever a
// team is added or a record goes online or offline (caches of what the register shows key
// on it).
TScreenModeState ReadScreenMode(std::uint64_t& registerGeneration);
// Sets all three together.
void WriteScreenMode(const TScreenModeState& state);

// One online team at the moment of the snapshot.
struct TOnlineTeam {
    std::int32_t Num = 0;
    QString Ip;
    TTeamScreen* Team = nullptr;
    std::shared_ptr<TDeviceConnection> Connection;
};
// Online teams in TeamScreenMap order.
std::vector<TOnlineTeam> OnlineTeams();
// Every team number ever logged in, in TeamScreenMap order (online or not).
std::vector<std::int32_t> AllTeamNumbers();
bool TeamScreenMapEmpty();
std::size_t TeamScreenMapSize();

// The team of this number, created with (w, h) on its first login; *added tells which.
TTeamScreen* FindOrAddTeam(std::int32_t num, std::int32_t w, std::int32_t h, bool* added = nullptr);
// The same, but a new number is not added while the register holds maxTeams numbers:
// null then, and nothing changes.
TTeamScreen* FindOrAddTeamWithin(std::size_t maxTeams, std::int32_t num, std::int32_t w, std::int32_t h,
                                 bool* added = nullptr);
TTeamScreen* FindTeam(std::int32_t num);
// The projection device of this address, created on its first acceptance.
TProjectionist* FindOrAddProjectionist(const QString& nickname, const QString& phone, const QString& ip,
                                       bool* added = nullptr);

// ---- Binding (the dispatcher and the connection's end; connection threads only) ----

// Binds record to connection: Context = connection, PeerIp = ip. When previous (the record
// the connection was bound to before) is another record that still names this connection,
// it is detached (offline) in the same step.
void BindRecord(TUserBase* previous, TUserBase* record, const std::shared_ptr<TDeviceConnection>& connection,
                const QString& ip);
// Clears record's Context when it still names connection; true when it did.
bool UnbindRecordIfBoundTo(TUserBase* record, const TDeviceConnection* connection);

// Tests only: empties the registers (deleting the records) and restores the start values of
// the mode globals, RunFlag and StatusTicks. Never call while connections exist.
void ResetClassroomStateForTests();
