// The machine's host name, computer name and IP addresses (GetOurHostNameAndIP) and the blocking
// name/address look-up (DNSblocking).
//
// Both write their results into the core state and must be called with the library lock held.
// Not a resolver cache: each call asks the host database again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::size_t kMaxLocalIPs = 25;

// Fills Core().LocalIPs (at most 25 addresses), Core().HostName and, when blank, Core().NetName.
// `quiet` 1 drops the summary lines (called from the options), 0 at start-up.
// Answers 0 when the host's address look-up failed, otherwise non-zero.
std::int32_t GetOurHostNameAndIP(std::int32_t quiet);

// The dotted address of a host name, or the name of a dotted address; blank when nothing was
// found. Blocks for as long as the resolver takes.
[[nodiscard]] std::string DNSblocking(std::string_view host);

}  // namespace net
