// The WinSock face on loopback: error numbers, non-blocking sockets, no SIGPIPE, linger, start-up.
#include "oslayer/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oslayer/debug_output.h"
#include "oslayer/tests/loopback_sockets.h"

namespace oslayer {
namespace {

using testing::As;
using testing::Loopback;

// A listening TCP socket on a free loopback port.
class Listener {
  public:
    // Binds to port 0 on loopback and reads back the address, so address() holds the port the
    // kernel chose and no test depends on a fixed port.
    Listener() : socket_(winsock::socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in any = Loopback(0);
        EXPECT_EQ(winsock::bind(socket_, As(any), sizeof any), 0);
        EXPECT_EQ(winsock::listen(socket_, 5), 0);
        socklen_t length = sizeof address_;
        EXPECT_EQ(winsock::getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length),
                  0);
    }
    ~Listener() { winsock::closesocket(socket_); }
    SOCKET socket() const { return socket_; }
    const sockaddr_in& address() const { return address_; }

  private:
    SOCKET socket_;
    sockaddr_in address_{};
};

// EPIPE counts as a reset, EINPROGRESS as would-block, and an unknown number such as 12345 falls
// back to WSAEINVAL.
TEST(WinSockErrors, ErrnoMapsToWinSockNumbers) {
    struct Case {
        int error, winsock;
    } cases[] = {
        {EAGAIN, WSAEWOULDBLOCK},        {EINPROGRESS, WSAEWOULDBLOCK},
        {EADDRINUSE, WSAEADDRINUSE},     {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},          {ECONNREFUSED, WSAECONNREFUSED},
        {ENOTCONN, WSAENOTCONN},         {EBADF, WSAEBADF},
        {ETIMEDOUT, WSAETIMEDOUT},       {EMSGSIZE, WSAEMSGSIZE},
        {EHOSTUNREACH, WSAEHOSTUNREACH}, {12345, WSAEINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(WinSockErrorOfErrno(c.error), c.winsock);
    }
}

// Sockets are made non-blocking and close-on-exec, so a recv with nothing queued answers
// WSAEWOULDBLOCK instead of waiting; a second close is refused because the number is no longer a
// socket.
TEST(WinSockSockets, NonBlockingAndCloseOnExec) {
    const SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(::fcntl(s, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(s, F_GETFD) & FD_CLOEXEC);
    char buffer[8];
    EXPECT_EQ(winsock::recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(winsock::closesocket(s), 0);
    EXPECT_EQ(winsock::closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// The second bind to the listener's exact address and port fails with WSAEADDRINUSE.
TEST(WinSockSockets, BindingAPortInUseGivesAddrInUse) {
    Listener listener;
    const SOCKET second = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(winsock::bind(second, As(listener.address()), sizeof(sockaddr_in)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    winsock::closesocket(second);
}

// connect answers would-block even when the kernel already knows the outcome; the test also
// accepts success. accept is retried for as long as it would block.
TEST(WinSockSockets, ConnectIsUnderWayThenWritesAfterResetGiveNoSignal) {
    Listener listener;
    const SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    const int connected = winsock::connect(client, As(listener.address()), sizeof(sockaddr_in));
    if (connected == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    SOCKET server = INVALID_SOCKET;
    while (server == INVALID_SOCKET) {
        server = winsock::accept(listener.socket(), nullptr, nullptr);
        if (server == INVALID_SOCKET) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        }
    }
    // Linger on with a timeout of 0 makes closesocket apply it, so the close is abortive.
    const linger reset{1, 0};
    EXPECT_EQ(winsock::setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    EXPECT_EQ(winsock::closesocket(server), 0);  // abortive: the client sees a reset
    const char data[] = "crew";
    int result = 0;
    // Sends until one fails, up to 1000 tries, counting would-block as not failed yet. Sends carry
    // MSG_NOSIGNAL, so a write after the reset answers EPIPE or ECONNRESET (both WSAECONNRESET)
    // instead of raising SIGPIPE.
    for (int i = 0; i < 1000 && result != SOCKET_ERROR; ++i) {
        result = winsock::send(client, data, sizeof data, 0);
        if (result == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) result = 0;
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET) << "and the process is still alive: no SIGPIPE";
    winsock::closesocket(client);
}

// A connected pair on loopback: the client and the accepted server side.
std::pair<SOCKET, SOCKET> ConnectedPair(Listener& listener) {
    // connect's would-block answer is ignored, and accept is retried with no limit until the
    // connection is queued.
    const SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    (void)winsock::connect(client, As(listener.address()), sizeof(sockaddr_in));
    SOCKET server = INVALID_SOCKET;
    while (server == INVALID_SOCKET) server = winsock::accept(listener.socket(), nullptr, nullptr);
    return {client, server};
}

// Everything the server side receives until the end of the stream (or 2 s of silence).
std::string ReceiveAll(SOCKET server) {
    std::string received;
    char buffer[4096];
    // Stops at end of stream (recv answers 0); each empty read adds one idle turn, and 400 turns 5
    // ms apart give up after about 2 s.
    for (int idle = 0; idle < 400;) {
        const int got = winsock::recv(server, buffer, sizeof buffer, 0);
        if (got == 0) break;
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        } else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return received;
}

// With a cap of 700 and a cut after 1000, the first send writes 700 and leaves 300 before the cut;
// the second is limited to those 300, reaches the cut and shuts the connection down both ways, so
// the server reads 1000 bytes then end of stream, and a third send fails. Once the scope ends, a
// new pair sends all 2000.
TEST(WinSockFaultSwitch, CapsSendsAndCutsTheStreamOnceThenLeavesTheStackAsItWas) {
    Listener listener;
    const std::string data(2000, 'x');
    {
        ScopedWinSockFaults faults({.sendCap = 700, .cutAfterBytes = 1000});
        auto [client, server] = ConnectedPair(listener);
        EXPECT_EQ(winsock::send(client, data.data(), 2000, 0), 700);
        EXPECT_EQ(winsock::send(client, data.data(), 2000, 0), 300) << "cut after 1000 bytes";
        EXPECT_EQ(ReceiveAll(server).size(), 1000u) << "then the stream ends";
        EXPECT_EQ(winsock::send(client, data.data(), 2000, 0), SOCKET_ERROR);
        winsock::closesocket(client);
        winsock::closesocket(server);
    }
    auto [client, server] = ConnectedPair(listener);
    EXPECT_EQ(winsock::send(client, data.data(), 2000, 0), 2000);
    winsock::closesocket(client);
    EXPECT_EQ(ReceiveAll(server).size(), 2000u);
    winsock::closesocket(server);
}

// SO_LINGER is only recorded in the linger table and never handed to the kernel, so the kernel's
// linger stays off, nothing is logged and close does not wait. After the close, the SO_TYPE check
// in setsockopt fails with WSAEBADF.
TEST(WinSockSockets, LingerIsAcceptedSilentlyAndCloseDoesNotBlock) {
    std::vector<std::string> lines;
    ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    Listener listener;
    const SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    winsock::connect(client, As(listener.address()), sizeof(sockaddr_in));
    const linger slow{1, 30};
    EXPECT_EQ(winsock::setsockopt(client, SOL_SOCKET, SO_LINGER, &slow, sizeof slow), 0);
    EXPECT_TRUE(lines.empty()) << "the caller's logging switches decide";
    linger kernel{};
    socklen_t length = sizeof kernel;
    ASSERT_EQ(::getsockopt(client, SOL_SOCKET, SO_LINGER, &kernel, &length), 0);
    EXPECT_EQ(kernel.l_onoff, 0) << "a lingering close would block the calling thread";
    EXPECT_EQ(winsock::closesocket(client), 0);
    EXPECT_EQ(winsock::setsockopt(client, SOL_SOCKET, SO_LINGER, &slow, sizeof slow), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEBADF);
}

// Versions rank as major * 256 + minor: with 2.2 as highest, 2.0 (512) and 1.1 (257) are accepted
// while 1.0 (256) is below 1.1; with 1.1 as highest, 2.0 is above it; a highest of 0 refuses every
// version.
TEST(WinSockStartup, VersionsOfferedByTheStack) {
    struct Case {
        std::uint16_t highest, asked;
        int result;
    } cases[] = {
        {MAKEWORD(2, 2), MAKEWORD(2, 0), 0},
        {MAKEWORD(2, 2), MAKEWORD(1, 1), 0},
        {MAKEWORD(2, 2), MAKEWORD(1, 0), WSAVERNOTSUPPORTED},
        {MAKEWORD(1, 1), MAKEWORD(2, 0), WSAVERNOTSUPPORTED},
        {0, MAKEWORD(1, 1), WSAVERNOTSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.highest) + "/" + std::to_string(c.asked));
        ScopedWinSockStack stack(c.highest);
        WSADATA data;
        EXPECT_EQ(WSAStartup(c.asked, &data), c.result);
        if (c.result == 0) {
            // wVersion echoes the version asked for, not the highest, and each successful startup
            // is matched by a cleanup.
            EXPECT_EQ(data.wVersion, c.asked);
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
}

TEST(WinSockNames, DottedAddresses) {
    EXPECT_EQ(inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(inet_addr("crew"), INADDR_NONE);
    EXPECT_EQ(inet_ntoa(htonl(INADDR_LOOPBACK)), "127.0.0.1");
    char name[16];
    // GetComputerNameA answers false and writes back the name's length plus its terminator, which
    // is more than 1 for any name the database gives.
    std::uint32_t size = 1;  // no room for any name: the size needed comes back
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_GT(size, 1u);
}

}  // namespace
}  // namespace oslayer
