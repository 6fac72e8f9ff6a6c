// The NETID that names one run of one program instance: the machine identity the core keeps
// (Core().OurNetID) and the peer service's packets carry.
//
// Its byte layout is part of the wire format: the record is packed and its size checked at
// compile time. Plain data: no behaviour, no locking; whoever owns a record guards it.
#pragma once

#include <compare>
#include <cstdint>

namespace net {

#pragma pack(push, 1)

// One run of one program instance; RUNID is new at every start (the larger is newer).
struct NetId {
    std::int32_t GUID1 = 0;
    std::int32_t GUID2 = 0;
    std::int32_t RUNID = 0;
    std::uint16_t SPORT = 0;   // TCP stream port
    std::uint16_t DGPORT = 0;  // UDP datagram port
    // Field by field, in this order: the order of the tables kept per sender.
    auto operator<=>(const NetId&) const = default;
};

#pragma pack(pop)

static_assert(sizeof(NetId) == 16);

}  // namespace net
