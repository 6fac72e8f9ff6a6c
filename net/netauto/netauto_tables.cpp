// The peer service's tables: one static instance, cleared at process start.
#include "net/netauto/netauto_tables.h"

#include <algorithm>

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
}

}  // namespace net
