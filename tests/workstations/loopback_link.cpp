#include "tests/workstations/loopback_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace workstations {

namespace {

using Clock = std::chrono::steady_clock;

void CloseIfOpen(int socket) {
    if (socket >= 0) ::close(socket);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Lines go out at once, as the program's own sends do.
void NoDelay(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Waits for input until the deadline; a deadline already passed gives a zero timeout, so poll
// checks once. Rounding up turns 0.4 ms left into a 1 ms wait rather than an immediate check.
bool Readable(int socket, Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd polled{socket, POLLIN, 0};
    return ::poll(&polled, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) == 1;
}

}  // namespace

LoopbackLink::~LoopbackLink() {
    CloseIfOpen(listener_);
    CloseIfOpen(sender_);
    CloseIfOpen(receiver_);
}

std::optional<int> LoopbackLink::Listen() {
    // Calling Listen again drops the old listener first, so only the newest port is served.
    CloseIfOpen(listener_);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::nullopt;
    }
    return ntohs(address.sin_port);
}

bool LoopbackLink::Connect(int port) {
    CloseIfOpen(sender_);
    sender_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (sender_ < 0 ||
        ::connect(sender_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    NoDelay(sender_);
    return true;
}

bool LoopbackLink::Send(const std::string& text) {
    const std::string line = text + "\n";
    // A short write counts as failure; MSG_NOSIGNAL makes a closed peer give an error instead of
    // SIGPIPE.
    return sender_ >= 0 && ::send(sender_, line.data(), line.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(line.size());
}

bool LoopbackLink::Accept(Clock::time_point until) {
    // Once accepted, the connection is reused, so a later Receive never accepts a second one.
    if (receiver_ >= 0) return true;
    if (listener_ < 0 || !Readable(listener_, until)) return false;
    receiver_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (receiver_ >= 0) NoDelay(receiver_);
    return receiver_ >= 0;
}

std::optional<std::string> LoopbackLink::Receive(Clock::time_point until) {
    if (!Accept(until)) return std::nullopt;
    for (;;) {
        if (const std::size_t end = received_.find('\n'); end != std::string::npos) {
            std::string line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return line;
        }
        if (!Readable(receiver_, until)) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(receiver_, buffer, sizeof buffer, 0);
        // Zero means the peer closed and negative a failed read; either ends with nothing, while
        // received_ keeps any partial line.
        if (got <= 0) return std::nullopt;
        received_.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace workstations
