// Room in the datagram socket's send buffer for the datagrams that must leave. A datagram to an
// address where no host answers the network's question for its hardware address waits in the
// kernel (about 3 s) and holds its part of the buffer of the socket that sent it: a few hundred
// answers and probes to a flood's forged sources hold all of it, and meanwhile every send fails,
// our announcements and our answers to found peers among them. So a datagram to a stranger is
// skipped while the socket already holds more than kStrangersShareOfSendBuffer per cent of its
// buffer; the rest stays for the datagrams to this machine, to the broadcast addresses, to the
// addresses of found runs and of programs shown lately, and to the configured remote machines,
// which leave at once. Skipped datagrams are counted and told in a line a second while they go
// on, not one each.
//
// Not the resends of datagrams that found no room (datagram_resends.h): a skipped datagram is not
// sent again. Threads: everything expects the library lock held (the callback thread).
#pragma once

#include <cstdint>

#include "oslayer/winsock.h"

namespace net {

// The part of the datagram socket's send buffer (per cent) that datagrams to strangers may fill.
inline constexpr int kStrangersShareOfSendBuffer = 50;

// Whether a datagram to `ip` may go from `socket` now: false, and counted, when `ip` is a
// stranger's and the socket already holds more than the strangers' share of its buffer.
[[nodiscard]] bool RoomForDatagramTo(oslayer::SOCKET socket, std::uint32_t ip);
// The datagrams skipped so far.
[[nodiscard]] std::uint64_t DatagramsSkippedForRoom();
// Forgets the count.
void ClearDatagramRoom();

}  // namespace net
