// Reliable delivery on top of the stream transport: the ids received from each sender, the
// acknowledgements that list them in ranges, the reading of acknowledgements (which deletes the
// acknowledged outgoing packets), the forgetting of old ids, and the resend check that writes
// unacknowledged packets again over a fresh connection or removes a peer silent too long.
//
// Threads: everything expects the library lock held (the callback-window thread).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "net/netauto/net_types.h"

namespace net {

// How far past the highest id received from a sender its reported base may lie.
inline constexpr std::int64_t kBaseWindow = 1000;
// Received ids kept per sender once they are acknowledged.
inline constexpr std::size_t kMaxReceivedIdsPerSender = 4096;

struct ReceivedTables {
    // Per sender: received id -> ACKNOWLEDGED.
    std::map<NetId, std::map<std::int32_t, std::int32_t>> qAutoReceivedPacketsList;
    // Per sender: the highest lowest-unacknowledged id it reported.
    std::map<NetId, std::int32_t> qAutoReceivedPacketsBase;
    bool previousCheckResent = false;
};

[[nodiscard]] ReceivedTables& Received();
void ClearReceivedTables();
[[nodiscard]] std::int32_t ReceivedPacketsCount();

// 0 when new, 900 when received before (the caller drops it), -30 on a queue error.
std::int32_t addToNetAutoReceivePacketsList(const NetId& from, std::int32_t packetId);
// 1 when the id lies below the sender's reported lowest unacknowledged id.
std::int32_t InNetAutoReceivedPacketsBase(const NetId& from, std::int32_t packetId);
// Queues acknowledgements for every unacknowledged received id; 0 or -20.
std::int32_t SendNetAutoAcknowledges();
// Reads an acknowledgement of `packet.size()` bytes: 0, -7, -11 or -51.
std::int32_t n_acceptNetAutoAckPacket(std::span<std::uint8_t> packet, std::uint32_t fromIP);
// Forgets the sender's ids below `lowest` (-1: nothing). The base moves at most to the id of
// the data packet that carries it (`arrivingId`; 0 for an acknowledgement) and to kBaseWindow
// past the highest id received from the sender.
void TruncateNetAutoReceivedQueues(const NetId& from, std::int32_t lowest,
                                   std::int32_t arrivingId = 0);
// Whether a data or acknowledgement packet of `from` came from the address the peer is known
// at (or from an unknown peer); a packet from elsewhere is logged, not to be taken, and starts
// a contest about the address (ContestAddress).
[[nodiscard]] bool FromPeersAddress(const NetId& from, std::uint32_t fromIP,
                                    std::string_view procedure);
// The lowest id `peer` has not acknowledged; 0 with an acknowledgement at the head, -1 for none.
[[nodiscard]] std::int32_t GetLowestUnAckNetAutoPacketID(const NetId& peer);
void CheckForNetAutoResends();
// The acknowledgement step runs at the next timer tick (the timer itself restarts the period).
void AcknowledgeAtNextTick();
// Drops the received ids of a peer run that goes.
void ClearReceivedOfPeer(const NetId& netId);

}  // namespace net
