// The peer service's tables: one static instance, cleared at process start.
#include "net/netauto/netauto_tables.h"

#include <algorithm>

#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/netauto/datagram_resends.h"
#include "net/netauto/datagram_room.h"
#include "net/netauto/stream_checks.h"
#include "oslayer/message_window.h"
#include "oslayer/reactor.h"

namespace net {

// Counts entries whose ACTIVE is exactly 0; any other value, including a negative one, counts as
// active.
std::int32_t NetAutoTables::InactiveServicesCount() const {
    return static_cast<std::int32_t>(
        std::count_if(qAutoNetServices.begin(), qAutoNetServices.end(),
                      [](const NetServiceEntry& entry) { return entry.ACTIVE == 0; }));
}

// Returns the first entry with an equal NETID. The pointer aims into the vector, so it is valid
// only until qAutoNetID gains or loses an entry.
NetIdEntry* NetAutoTables::FindPeer(const NetId& netId) {
    const auto it = std::find_if(qAutoNetID.begin(), qAutoNetID.end(),
                                 [&](const NetIdEntry& e) { return e.NETID == netId; });
    return it == qAutoNetID.end() ? nullptr : &*it;
}

// Counts every entry at the address, including unconfirmed ones still waiting in the pool;
// FoundRunAt below counts only those with `found` set.
bool NetAutoTables::AnyRunAt(std::uint32_t ip) const {
    return std::any_of(qAutoNetID.begin(), qAutoNetID.end(),
                       [&](const NetIdEntry& e) { return e.IP == ip; });
}

bool NetAutoTables::FoundRunAt(std::uint32_t ip) const {
    return std::any_of(qAutoNetID.begin(), qAutoNetID.end(),
                       [&](const NetIdEntry& e) { return e.found && e.IP == ip; });
}

NetAutoTables& NetAuto() {
    static NetAutoTables tables;
    return tables;
}

void ClearNetAutoTables() {
    // Assigning a freshly built object resets every table, map and value to its initial state. The
    // stream checks, resends and datagram room live outside this struct, so each is cleared by its
    // own call.
    NetAuto() = NetAutoTables{};
    ClearStreamChecks();
    ClearResends();
    ClearDatagramRoom();
}

bool RunLaterOnCallbackThread(std::chrono::milliseconds delay, std::function<void()> task) {
    oslayer::Reactor* reactor = oslayer::MessageWindow::ReactorOfClient(Core().ClientHandle);
    // No reactor means no callback thread: the task is dropped unrun and the caller learns so from
    // false.
    if (reactor == nullptr) return false;
    reactor->After(delay, std::move(task));
    return true;
}

void DueTimer::ArmFor(std::chrono::steady_clock::time_point due, std::function<void()> task) {
    // An armed time no later than `due` already covers it. For example, armed for now+2s and asked
    // for now+5s, nothing changes; asked for now+1s, a new task is scheduled and at_ becomes
    // now+1s.
    if (at_ && *at_ <= due) return;
    // A due time already past gives a zero delay. Rounding up keeps the task from running early:
    // 1.2 ms left becomes 2 ms.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(due - std::chrono::steady_clock::now(), std::chrono::nanoseconds(0)));
    if (!RunLaterOnCallbackThread(delay, [this, due, task = std::move(task)] {
            NetLockGuard lock;
            // A replaced task still fires at its old time, but its `due` no longer equals at_, so
            // it exits. Only the most recent arming runs its task.
            if (at_ != due) return;
            at_.reset();
            task();
        })) {
        // When nothing could be scheduled, at_ keeps its old value, so a later ArmFor is not
        // skipped on account of this one.
        return;
    }
    at_ = due;
}

bool CallbackThreadRuns() {
    return oslayer::MessageWindow::ReactorOfClient(Core().ClientHandle) != nullptr;
}

}  // namespace net
