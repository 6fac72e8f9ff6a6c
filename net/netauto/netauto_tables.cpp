// The peer service's tables: one static instance, cleared at process start.
#include "net/netauto/netauto_tables.h"

#include <algorithm>

#include "net/core/core_state.h"
#include "net/netauto/stream_checks.h"
#include "oslayer/message_window.h"
#include "oslayer/reactor.h"

namespace net {

std::int32_t NetAutoTables::InactiveServicesCount() const {
    return static_cast<std::int32_t>(
        std::count_if(qAutoNetServices.begin(), qAutoNetServices.end(),
                      [](const NetServiceEntry& entry) { return entry.ACTIVE == 0; }));
}

NetIdEntry* NetAutoTables::FindPeer(const NetId& netId) {
    const auto it = std::find_if(qAutoNetID.begin(), qAutoNetID.end(),
                                 [&](const NetIdEntry& e) { return e.NETID == netId; });
    return it == qAutoNetID.end() ? nullptr : &*it;
}

NetAutoTables& NetAuto() {
    static NetAutoTables tables;
    return tables;
}

void ClearNetAutoTables() {
    NetAuto() = NetAutoTables{};
    ClearStreamChecks();
}

bool RunLaterOnCallbackThread(std::chrono::milliseconds delay, std::function<void()> task) {
    oslayer::Reactor* reactor = oslayer::MessageWindow::ReactorOfClient(Core().ClientHandle);
    if (reactor == nullptr) return false;
    reactor->After(delay, std::move(task));
    return true;
}

bool CallbackThreadRuns() {
    return oslayer::MessageWindow::ReactorOfClient(Core().ClientHandle) != nullptr;
}

}  // namespace net
