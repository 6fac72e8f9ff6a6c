// The NetAuto service interface: the core entry points through which the object layer runs a
// service (start and stop it, be told when its servers change, list them, send a packet) and
// hands out event numbers. Taking a received packet (NetAutoReceive) is in receive.h.
//
// Records are passed with the size the caller states; the size is tested before anything is
// read. Results are 0 or a negative library code.
// Threads: NetGetUniqueEvent, NetFreeUniqueEvent, NetAutoSetService, NetAutoNotify,
// NetAutoGetServer, NetAutoSendAsync and NetAutoSetReloadService take the library lock;
// SendNetAutoNotify, GetNetAutoNetIDName and GetNetAutoNetIDIP expect it held; NetAutoSendSync
// takes none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/netauto/net_types.h"

namespace net {

inline constexpr std::int32_t kFirstUniqueEvent = 2053;
inline constexpr std::int32_t kUniqueEventCeiling = 3077;
inline constexpr std::int32_t kUniqueEventBlock = 5;

// Service option bits.
inline constexpr std::int32_t kServiceStart = 1;
inline constexpr std::int32_t kServiceStop = 2;
inline constexpr std::int32_t kServiceNoBroadcast = 16;
inline constexpr std::int32_t kServiceStoredFlag = 0x200;

// Packet option bits.
inline constexpr std::int32_t kPacketReply = 0x400;
inline constexpr std::int32_t kPacketSetContinues = 0x800;
inline constexpr std::int32_t kPacketLastOfSet = 0x1000;

[[nodiscard]] std::int32_t NetGetUniqueEvent();
void NetFreeUniqueEvent(std::int32_t event);

std::int32_t NetAutoSetService(std::int32_t size, const NetServiceType& service);
std::int32_t NetAutoNotify(std::int32_t size, const NetServiceType& service);
// Posts the registered notification events for a change of `serviceName`'s servers; -1 when no
// request is registered.
std::int32_t SendNetAutoNotify(std::string_view serviceName, const NetId& netId, bool byName);
// Refreshes `servers` with the active servers of the service (every service when blank); -16
// when none is left.
std::int32_t NetAutoGetServer(std::int32_t size, const NetServiceType& service,
                              std::vector<NetPublicServicesQType>* servers);
std::int32_t NetAutoSendAsync(std::int32_t size, NetPacketType& packet);
// Packets of `serviceName` only ask the receiver to reload: one identical to a packet that still
// waits, unsent, for the same peer is not queued again (NetAutoSendAsync answers 0). Packets of
// other services keep their count.
void NetAutoSetReloadService(std::string_view serviceName);
std::int32_t NetAutoSendSync(std::int32_t size, const NetPacketType& packet);

[[nodiscard]] std::string GetNetAutoNetIDName(const NetId& netId);
[[nodiscard]] std::uint32_t GetNetAutoNetIDIP(const NetId& netId);

}  // namespace net
