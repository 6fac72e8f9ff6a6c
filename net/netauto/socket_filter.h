// Classic socket filters on the service's own sockets, so that the kernel drops a flood's packets
// before they cost a wake-up. Addresses are in host order; a filter is a program of at most
// 4,096 instructions.
#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace net {

using FilterProgram = std::vector<sock_filter>;
inline constexpr std::uint32_t kFilterKeeps = 0xFFFFFFFF;
inline constexpr std::uint32_t kFilterDrops = 0;

// Loads the packet's source address (12 bytes into the IP header).
void LoadSourceAddress(FilterProgram& code);
// With the source address loaded: keeps a packet from any of `addresses`; any other goes on to
// the instructions that follow.
void KeepFrom(const std::set<std::uint32_t>& addresses, FilterProgram& code);
// With the source address loaded: keeps a packet from any of `addresses`, drops any other.
void KeepOnlyFrom(const std::set<std::uint32_t>& addresses, FilterProgram& code);
// Keeps one packet in `n`, chosen at random, and drops the others.
void KeepOneIn(std::uint32_t n, FilterProgram& code);
// Makes the jump at `from` (a BPF_JA) go to the instruction at `to`.
void JumpTo(FilterProgram& code, std::size_t from, std::size_t to);
// Sets `code` as the socket's filter, in place of the one it had; false when it was refused.
bool AttachFilter(int socket, const FilterProgram& code);
void DetachFilter(int socket);

}  // namespace net
