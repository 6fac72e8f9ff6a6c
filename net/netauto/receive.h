// Receiving NetAuto packets: the entry for every received packet (n_acceptNewMsg), the data
// packets filed for local services and handed to them (NetAutoReceive), the ICanDo-type packets
// that build the table of other peers' services, and the datagram senders of the answers.
//
// Threads: everything but NetAutoReceive runs on the callback-window thread with the library
// lock held; NetAutoReceive runs on a service's thread and takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/netauto/net_types.h"

namespace net {

// Data packets held for local services: at most this many in all, this many of one sender and
// this many sets of one sender open at a time.
inline constexpr std::size_t kMaxHeldPackets = 1024;
inline constexpr std::size_t kMaxHeldPacketsPerSender = 256;
inline constexpr std::size_t kMaxOpenSetsPerSender = 16;
// Data packets held, of all senders whose run never answered our probe together: made-up runs
// over streams from many addresses cannot queue a genuine peer's packet behind more than a few
// of theirs (a list takes a few dozen packets a second).
inline constexpr std::size_t kMaxHeldPacketsOfUnansweredRuns = 8;
// Hundredths of a second a packet of a set waits for its predecessor, and a set for its next
// packet, before both are dropped.
inline constexpr std::int32_t kIncompletePacketLifetime = 6000;

// A data or acknowledgement packet of a known run that came from an address other than the
// run's: not taken (a contest about the address starts), and the stream reader closes the
// connection, so that a genuine sender writes it again once the contest is decided.
inline constexpr std::int32_t kRefusedNotAtItsAddress = -83;
// A data packet of a new run from an address that holds its share of runs found by their streams
// alone (RoomForRunOverStream): not taken, and the stream reader closes the connection. A genuine
// program there is found by its answer to our probe, and its sender writes the packet again.
inline constexpr std::int32_t kRefusedUnansweredRun = -84;

// `buffer` is the receive buffer with its declared size; the packet is its first `length`
// bytes and is worked on in place. `localSocket` names the socket in log lines: "DataGram" for
// the datagram socket, where only ICanDo-type packets are taken; data and acknowledgement
// packets are taken only from a stream connection.
std::int32_t n_acceptNewMsg(std::span<std::uint8_t> buffer, std::int32_t length,
                            std::uint32_t fromIP, std::string_view localSocket);
std::int32_t n_acceptNetAutoDataPacket(std::span<std::uint8_t> packet, std::uint32_t fromIP);
std::int32_t n_acceptNetAutoCanDoTypePacket(std::span<std::uint8_t> packet, std::int32_t packetType,
                                            std::uint32_t fromIP);

// Hands the calling thread's service the next packet ready for it: 0, -4, -56, -13 (none
// queued) or -14 (none ready for this caller).
std::int32_t NetAutoReceive(std::int32_t size, NetPacketType& packet);

// Drops the packets of sets that waited longer than kIncompletePacketLifetime for a missing
// packet, and sets that long without a packet (a timer step).
void ExpireIncompletePackets();

void SendBackNetAutoICanDo(std::uint32_t toIP, std::uint16_t sPort, std::uint16_t dgPort);
std::int32_t SendNetAutoSyncTCPMsg();

}  // namespace net
