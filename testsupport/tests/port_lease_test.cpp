// The port lease: blocks held at once never overlap, within one process or between a process and
// its forked child, whatever their sizes; a block with a port bound outside the leases is
// skipped; a released block is leased again. Run inside a network namespace with loopback up
// (the lease binds every port it checks).
#include "testsupport/port_lease.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace testsupport {
namespace {

constexpr int kCount = 4;

bool Overlap(int first, int count, int otherFirst, int otherCount) {
    return first < otherFirst + otherCount && otherFirst < first + count;
}

int EphemeralStart() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 32768;
    range >> first;
    return first;
}

// The first port of a lease of `count` ports searched from `from`, taken in a forked child
// while the caller's leases live; -1 when the child found none.
int FirstLeasedInAChild(int count, std::uint16_t from) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        int first = -1;
        try {
            first = PortLease(count, from).First();
        } catch (...) {
        }
        const bool written = ::write(pipeEnds[1], &first, sizeof first) == sizeof first;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    int first = -1;
    if (child < 0 || ::read(pipeEnds[0], &first, sizeof first) != sizeof first) first = -1;
    ::close(pipeEnds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return first;
}

TEST(PortLease, BlocksHeldAtOnceNeverOverlapAndLieBelowTheEphemeralRange) {
    struct Case {
        const char* name;
        int count;  // of the second lease
        bool inAChild;
    } cases[] = {
        {"two leases of one process", kCount, false},
        {"a larger lease of the same process", kCount + 3, false},
        {"a lease of a forked child", kCount, true},
        {"a larger lease of a forked child", kCount + 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortLease held(kCount);
        // The second search starts at the held block, so the two contend for it.
        std::optional<PortLease> second;
        int secondFirst = -1;
        if (c.inAChild) {
            secondFirst = FirstLeasedInAChild(c.count, held.First());
        } else {
            second.emplace(c.count, held.First());
            secondFirst = second->First();
        }
        ASSERT_GT(secondFirst, 0);
        EXPECT_FALSE(Overlap(held.First(), kCount, secondFirst, c.count))
            << held.First() << " and " << secondFirst;
        EXPECT_LE(held.First() + kCount, EphemeralStart());
        EXPECT_LE(secondFirst + c.count, EphemeralStart());
    }
}

// A socket of `type` bound to `port` on `address`, listening when asked.
int BoundSocket(int type, std::uint32_t address, int port, bool listening) {
    const int s = ::socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(address);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        (listening && ::listen(s, 1) != 0)) {
        ::close(s);
        return -1;
    }
    return s;
}

TEST(PortLease, SkipsABlockWithAPortBoundOutsideTheLeases) {
    struct Case {
        const char* name;
        int type;
        std::uint32_t address;
        bool listening;
    } cases[] = {
        {"a TCP port listening on loopback", SOCK_STREAM, INADDR_LOOPBACK, true},
        {"a TCP socket bound on every address", SOCK_STREAM, INADDR_ANY, false},
        {"a UDP socket on loopback", SOCK_DGRAM, INADDR_LOOPBACK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t block = PortLease(kCount).First();
        const int taken = block + kCount - 1;  // the last port: every port is checked
        const int foreign = BoundSocket(c.type, c.address, taken, c.listening);
        ASSERT_GE(foreign, 0);
        const PortLease lease(kCount, block);
        EXPECT_FALSE(Overlap(lease.First(), kCount, taken, 1)) << "leased " << lease.First();
        ::close(foreign);
    }
}

TEST(PortLease, AReleasedBlockIsLeasedAgain) {
    std::optional<PortLease> first(std::in_place, kCount);
    const std::uint16_t block = first->First();
    first.reset();
    EXPECT_EQ(PortLease(kCount, block).First(), block);
}

}  // namespace
}  // namespace testsupport
