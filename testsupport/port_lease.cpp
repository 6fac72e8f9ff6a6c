// Test support: blocks of ports leased by a lock on their bytes of one shared file (see
// port_lease.h).
#include "testsupport/port_lease.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

// A folder of its own rather than the sticky /tmp, where a file made by another user may not be
// opened for creation: every user's tests share the one lock file.
constexpr const char* kLockFolder = "/tmp/tessik-test-ports";
constexpr const char* kLockFile = "/tmp/tessik-test-ports/ports.lock";
// Leases start well above the ports that services, the program's defaults included, listen on.
constexpr int kLowestPort = 10000;
// The kernel's default first ephemeral port, for a kernel that does not tell its range.
constexpr int kDefaultEphemeralStart = 32768;

int EphemeralStart() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    return range >> first ? first : kDefaultEphemeralStart;
}

// How many blocks of `count` ports lie between the lowest port and the ephemeral range.
int BlockCount(int count) {
    return count > 0 ? std::max(0, (EphemeralStart() - kLowestPort) / count) : 0;
}

// The first port of block `index` of `count` ports.
int BlockStart(int index, int count) {
    return kLowestPort + index * count;
}

// The lock file, writable by every user; made if missing. Not inherited by programs the test
// starts: a child that outlives the test must not keep its ports leased.
int OpenLockFile() {
    if (::mkdir(kLockFolder, 0777) == 0) ::chmod(kLockFolder, 0777);  // past the umask
    const int file = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) {
        throw std::system_error(errno, std::generic_category(),
                                std::string("cannot open the port lease file ") + kLockFile);
    }
    ::fchmod(file, 0666);  // past the umask; fails harmlessly when another user made the file
    return file;
}

// Sets the lock of the bytes first..first+count-1 of `file` to `type` (F_WRLCK or F_UNLCK)
// without waiting: false when another lease holds any of them.
bool SetBlockLock(int file, short type, int first, int count) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = first;
    range.l_len = count;
    return ::fcntl(file, F_OFD_SETLK, &range) == 0;
}

// Whether a socket of `type` binds to `port` on every address now. A stream socket binds with
// SO_REUSEADDR as a listening port does: a connection of an earlier run in TIME_WAIT is no hold.
bool Binds(int type, int port) {
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    if (type == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    ::close(s);
    return bound;
}

bool AllFree(int first, int count) {
    for (int port = first; port < first + count; ++port) {
        if (!Binds(SOCK_STREAM, port) || !Binds(SOCK_DGRAM, port)) return false;
    }
    return true;
}

std::uint16_t BlockOfThisProcess(int count) {
    const int blocks = BlockCount(count);
    return static_cast<std::uint16_t>(blocks > 0 ? BlockStart(::getpid() % blocks, count) : 0);
}

}  // namespace

PortLease::PortLease(int count) : PortLease(count, BlockOfThisProcess(count)) {}

PortLease::PortLease(int count, std::uint16_t from) : lockFile_(OpenLockFile()), count_(count) {
    const int blocks = BlockCount(count);
    const int start = blocks > 0 ? std::clamp((from - kLowestPort) / count, 0, blocks - 1) : 0;
    for (int i = 0; i < blocks; ++i) {
        const int first = BlockStart((start + i) % blocks, count);
        if (!SetBlockLock(lockFile_, F_WRLCK, first, count)) continue;
        if (AllFree(first, count)) {
            first_ = static_cast<std::uint16_t>(first);
            return;
        }
        SetBlockLock(lockFile_, F_UNLCK, first, count);
    }
    ::close(lockFile_);
    throw std::runtime_error("no block of " + std::to_string(count) +
                             " free ports below the ephemeral range");
}

// Closing the lock file drops the lock, unless a child forked since shares it: then the block
// stays leased until that child ends too.
PortLease::~PortLease() {
    ::close(lockFile_);
}

}  // namespace testsupport
