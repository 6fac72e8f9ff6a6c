/*
 * Builds classic socket-filter programs one instruction at a time in a FilterProgram, then
 * attaches the finished program to a socket or detaches it. A caller loads the source address
 * first, then appends address tests (KeepFrom falls through on a miss, KeepOnlyFrom ends in a
 * drop). KeepOneIn samples packets at random, and JumpTo patches a jump once its target's index is
 * known.
 */
#include "net/netauto/socket_filter.h"

#include <sys/socket.h>

namespace net {

void LoadSourceAddress(FilterProgram& code) {
    code.push_back(
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_NET_OFF + 12)));
}

void KeepFrom(const std::set<std::uint32_t>& addresses, FilterProgram& code) {
    for (const std::uint32_t address : addresses) {
        // A match takes jt 0 and lands on the keep that follows. A miss takes jf 1, which skips
        // that keep and reaches the next address's test, or the instructions after the loop.
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, 1));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterKeeps));
    }
}

void KeepOnlyFrom(const std::set<std::uint32_t>& addresses, FilterProgram& code) {
    KeepFrom(addresses, code);
    code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterDrops));
}

void KeepOneIn(std::uint32_t n, FilterProgram& code) {
    code.push_back(
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_RANDOM)));
    // A random word above kFilterKeeps / n drops the packet, and any other word keeps it. With n =
    // 4 the threshold is about a quarter of the range, so about one packet in four is kept. An n
    // of 0 would divide by zero.
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kFilterKeeps / n, 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterDrops));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterKeeps));
}

void JumpTo(FilterProgram& code, std::size_t from, std::size_t to) {
    // Jump offsets count from the instruction after the jump, hence the -1. `to` must lie after
    // `from`.
    code[from].k = static_cast<std::uint32_t>(to - from - 1);
}

bool AttachFilter(int socket, const FilterProgram& code) {
    const sock_fprog program{static_cast<unsigned short>(code.size()),
                             const_cast<sock_filter*>(code.data())};
    return ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

void DetachFilter(int socket) {
    int none = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
}

}  // namespace net
