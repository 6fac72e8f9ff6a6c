// Room in the datagram socket's send buffer for the datagrams that must leave. A datagram to an
// address where no host answers the network's question for its hardware address waits in the
// kernel (about 3 s) and holds its part of the buffer of the socket that sent it: a few hundred
// answers and probes to a flood's forged sources hold all of it, and meanwhile every send fails,
// our announcements and our answers to found peers among them. So a datagram may find only so
// much of the buffer held, the less the less was shown about whoever is at its address: a
// stranger's kStrangersShareOfSendBuffer per cent, a program's shown there lately (a handshake
// from an address shows a host, which may hold many addresses and leave them unresolved)
// kShownProgramsShareOfSendBuffer, a found run's kFoundRunsShareOfSendBuffer; past that it is
// skipped. Datagrams to this machine, to the broadcast addresses and to the configured remote
// machines are never skipped. Skipped datagrams are counted and told in a line a second while
// they go on, not one each.
//
// Not the resends of datagrams that found no room (datagram_resends.h): a skipped datagram is not
// sent again. Threads: everything expects the library lock held (the callback thread).
#pragma once

#include <cstdint>

#include "oslayer/winsock.h"

namespace net {

// The part of the datagram socket's send buffer (per cent) that may be held when a datagram to a
// stranger, to a program shown lately, or to a found run goes.
inline constexpr int kStrangersShareOfSendBuffer = 50;
inline constexpr int kShownProgramsShareOfSendBuffer = 75;
inline constexpr int kFoundRunsShareOfSendBuffer = 90;

// Whether a datagram to `ip` may go from `socket` now: false, and counted, when the socket already
// holds more of its buffer than the share of whoever is at `ip`.
[[nodiscard]] bool RoomForDatagramTo(oslayer::SOCKET socket, std::uint32_t ip);
// The datagrams skipped so far.
[[nodiscard]] std::uint64_t DatagramsSkippedForRoom();
// Forgets the count.
void ClearDatagramRoom();

}  // namespace net
