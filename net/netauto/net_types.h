// The records that cross the networking core's entry points (Net:PacketType, Net:ServiceType,
// Net:PublicServicesQType); the NETID that names one run of one program instance is the core's
// (net/core/net_id.h).
//
// Byte layouts are part of the interface: the records are packed and their offsets checked at
// compile time. STRING fields are blank-padded, CSTRING fields zero-terminated.
// Plain data: no behaviour, no locking; whoever owns a record guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/net_id.h"
#include "net/core/packet_layout.h"

namespace net {

#pragma pack(push, 1)

struct NetPacketType {
    std::int32_t COMMAND;
    char BINDATA[packet_layout::kMaxBinData];
    std::int32_t BINDATALEN;  // -1: the writer takes BINDATA's length without trailing blanks
    char TONETNAME[80];
    char FROMNETNAME[80];
    char SERVICENAME[80];
    std::int32_t PACKETNUMBER;
    std::int32_t SETNUMBER;
    std::int32_t OPTIONS;  // 0x400 reply, 0x800 set continues, 0x1000 last of set, 0x2000 sync
    std::int32_t SENTDATE;
    std::int32_t SENTTIME;
    std::int32_t TOTHREAD;
    std::int32_t FROMTHREAD;
    NetId DIRECTRESPONSE;
    char FROMIP[60];
    char SPACER1_[1];
    std::int32_t COMPRESS;
    std::int32_t ENCRYPT;  // exactly 1: the writer enciphers the data
    char RESERVED[256];
};

struct NetServiceType {
    char SERVICENAME[80];
    std::int32_t THREAD;
    std::int32_t EVENT;
    std::int32_t OPTIONS;  // 1 start, 2 stop, 4 private, 16 no broadcast, 0x200 stored flag
    char RESERVED[256];
};

struct NetPublicServicesQType {
    char DESCRIPTION[80];
    char NETNAME[80];
    char IPSTR[80];
    std::int32_t SPEED;
    char SERVICENAME[80];
    NetId NETID;
    char RESERVED[256];
};

#pragma pack(pop)

inline constexpr std::int32_t kServicePrivate = 4;

static_assert(sizeof(NetId) == packet_layout::kNetIdLen);
static_assert(sizeof(NetPacketType) == packet_layout::kSizeOfPacketType);
static_assert(offsetof(NetPacketType, BINDATALEN) == 16388);
static_assert(offsetof(NetPacketType, TONETNAME) == 16392);
static_assert(offsetof(NetPacketType, SERVICENAME) == 16552);
static_assert(offsetof(NetPacketType, TOTHREAD) == 16652);
static_assert(offsetof(NetPacketType, DIRECTRESPONSE) == 16660);
static_assert(offsetof(NetPacketType, COMPRESS) == 16737);
static_assert(offsetof(NetPacketType, ENCRYPT) == 16741);
static_assert(offsetof(NetPacketType, RESERVED) == 16745);
static_assert(sizeof(NetServiceType) == packet_layout::kSizeOfServiceType);
static_assert(offsetof(NetServiceType, RESERVED) == 92);
static_assert(sizeof(NetPublicServicesQType) == packet_layout::kSizeOfPublicServicesQType);
static_assert(offsetof(NetPublicServicesQType, SERVICENAME) == 244);
static_assert(offsetof(NetPublicServicesQType, NETID) == 324);
static_assert(offsetof(NetPublicServicesQType, RESERVED) == 340);

}  // namespace net
