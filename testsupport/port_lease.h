// Test support: a block of consecutive ports that this test process holds alone among the
// machine's test processes, for tests, benchmarks and fuzzers that bind fixed ports on loopback
// while others run beside them. Not for the program itself, and no guard against programs that
// do not lease (the block is only checked free when it is taken).
//
// Every lease is a write lock on the block's bytes of one lock file shared by every user's tests
// (an open-file-description lock: two leases of one process exclude each other as well, and the
// kernel drops the lock of a process that dies). The block lies below the kernel's ephemeral
// range, so no outgoing connection takes one of its ports as its local port.
//
// A lease belongs to the thread that made it; hold it as long as anything binds its ports (in a
// fixture, declare it before the members and bases that bind, so that it goes after them).
#pragma once

#include <cstdint>

namespace testsupport {

class PortLease {
  public:
    // Leases `count` ports, searching from a block chosen by the process id, so that processes
    // rarely contend for one block. Throws std::runtime_error when no block is free.
    explicit PortLease(int count);
    // The same, searching from the block of `from` on (tests of the lease).
    PortLease(int count, std::uint16_t from);
    // Gives the block back.
    ~PortLease();
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    // The block is First() to First() + Count() - 1: each of them was free for TCP (bound with
    // SO_REUSEADDR, as a listening port is) and for UDP on every address when it was leased.
    [[nodiscard]] std::uint16_t First() const { return first_; }
    [[nodiscard]] int Count() const { return count_; }

  private:
    int lockFile_ = -1;
    std::uint16_t first_ = 0;
    int count_ = 0;
};

}  // namespace testsupport
