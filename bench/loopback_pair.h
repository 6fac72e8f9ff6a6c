// A connected loopback TCP pair for the socket benchmarks' bare baselines: the connecting end
// blocks, the accepted end does not. Only for benchmarks, which run in a network namespace of
// their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace bench {

// {connecting end, accepted end}.
inline std::pair<int, int> LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int connecting = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(connecting, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    ::close(listener);
    return {connecting, accepted};
}

}  // namespace bench
