// The machine's host name, computer name and IP addresses (GetOurHostNameAndIP) and the blocking
// name/address look-up (DNSblocking).
//
// GetOurHostNameAndIP writes its results into the core state and must be called with the library
// lock held. The machine's own addresses come from its interfaces, never from the resolver:
// start-up must not wait for a name server that may be down. Only DNSblocking asks the host
// database; it changes no state and is called without the lock, which would hold every other
// thread of the library for as long as the resolver takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oslayer/network_parameters.h"

namespace net {

inline constexpr std::size_t kMaxLocalIPs = 25;

// Fills Core().LocalIPs (at most 25 of the interfaces' addresses), Core().HostName and, when
// blank, Core().NetName. `quiet` 1 drops the summary lines (called from the options), 0 at
// start-up. Answers 0 when no address was found, otherwise non-zero.
std::int32_t GetOurHostNameAndIP(std::int32_t quiet);

// The addresses of an interface table that the machine is known by: the other addresses before
// the loopback ones (which stand in on a machine without a network), none of 0.0.0.0, at most
// kMaxLocalIPs.
[[nodiscard]] std::vector<std::uint32_t> OwnAddresses(const std::vector<oslayer::IpAddrRow>& rows);

// The dotted address of a host name, or the name of a dotted address; blank when nothing was
// found. Blocks for as long as the resolver takes.
[[nodiscard]] std::string DNSblocking(std::string_view host);

}  // namespace net
