// Datagrams of the peer service that could not leave this machine: the send found no buffer
// (WSAENOBUFS: the kernel's neighbour table full while it resolves many addresses at once, a
// device's queue full) or no room in the socket (WSAEWOULDBLOCK). Each is sent again after
// kFirstResendWait, then at doubling waits up to kLongestResendWait, at most kResends times, so
// that an office started together, whose answers and probes fill those tables for a moment,
// loses a moment to it, not the seconds until the next repeat of an announcement.
// The same datagram to the same address and port waits once; at most kMaxWaitingResends wait (a
// flood that fills the tables gets no more); one timer serves them all.
//
// Not the pacing of ICanDo packets (discovery.h): a resend is the same send again, later.
// Threads: everything expects the library lock held (the callback thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace net {

inline constexpr auto kFirstResendWait = std::chrono::milliseconds(100);
inline constexpr auto kLongestResendWait = std::chrono::seconds(2);
inline constexpr int kResends = 8;
inline constexpr std::size_t kMaxWaitingResends = 1024;

// Whether a send's error means the datagram never left this machine for want of room.
[[nodiscard]] bool NoRoomToSend(std::int32_t error);
// `packet` was sent to `ip` and `port` (network and host order) with `result` (0 or the error):
// when it found no room on its way out it goes again later from the datagram socket (unless it
// waits already, or too many wait); otherwise it no longer waits.
void AfterDatagramSend(std::int32_t result, std::uint32_t ip, std::uint16_t port,
                       std::span<const std::uint8_t> packet);
// The datagrams waiting to go again.
[[nodiscard]] std::size_t WaitingResends();
// Forgets every datagram waiting to go again.
void ClearResends();

}  // namespace net
