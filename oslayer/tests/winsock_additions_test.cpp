// The WinSock face's closing rules, its fault switches and the asynchronous host look-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "oslayer/reactor.h"
#include "oslayer/tests/loopback_sockets.h"
#include "oslayer/winsock.h"

namespace oslayer {
namespace {

using namespace std::chrono_literals;
using testing::As;
using testing::Loopback;

// Reads back the bound address, so a socket bound to port 0 reveals the port the kernel chose.
sockaddr_in LocalOf(SOCKET s) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return address;
}

// A connected TCP pair on loopback.
struct StreamPair {
    // Binds a listener to a free loopback port, connects the client and accepts the server side,
    // then closes the listener. Sockets are non-blocking, so connect answers at once,
    // WaitForConnect waits for the outcome, and accept is retried until the queued connection
    // shows up.
    StreamPair() {
        const SOCKET listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in any = Loopback(0);
        EXPECT_EQ(winsock::bind(listener, As(any), sizeof any), 0);
        EXPECT_EQ(winsock::listen(listener, 1), 0);
        const sockaddr_in address = LocalOf(listener);
        client = winsock::socket(AF_INET, SOCK_STREAM, 0);
        (void)winsock::connect(client, As(address), sizeof address);
        EXPECT_EQ(WaitForConnect(client), 0);
        while ((server = winsock::accept(listener, nullptr, nullptr)) == INVALID_SOCKET) {
            std::this_thread::sleep_for(1ms);
        }
        winsock::closesocket(listener);
    }
    ~StreamPair() {
        winsock::closesocket(client);
        winsock::closesocket(server);
    }
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
};

// closesocket checks that the number is an open socket before closing it, so a number that a file
// took over after the socket closed is refused with WSAENOTSOCK and the file stays open.
TEST(WinSockClosing, NumberNoLongerASocketIsLeftAlone) {
    const SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(winsock::closesocket(s), 0);
    const int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Relies on open taking the lowest free descriptor, which is the one closesocket has just
    // freed.
    ASSERT_EQ(file, s) << "the freed number is reused at once";
    EXPECT_EQ(winsock::closesocket(file), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_NE(::fcntl(file, F_GETFD), -1) << "the file stays open";
    ::close(file);
    EXPECT_EQ(winsock::closesocket(-1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// SO_DONTLINGER with 0 is recorded as linger {1, 0}, which closesocket applies, so the close is
// abortive and the client's recv reports a reset rather than end of stream.
TEST(WinSockClosing, DontLingerZeroResetsThePeer) {
    StreamPair pair;
    const int dontLinger = 0;
    ASSERT_EQ(
        winsock::setsockopt(pair.server, SOL_SOCKET, SO_DONTLINGER, &dontLinger, sizeof dontLinger),
        0);
    ASSERT_EQ(winsock::closesocket(pair.server), 0);
    pair.server = INVALID_SOCKET;
    char buffer[8];
    int result = 0;
    // Polls up to 200 times, 5 ms apart (about 1 s), for as long as recv only reports that no data
    // is there yet.
    for (int i = 0; i < 200 && (result = winsock::recv(pair.client, buffer, 8, 0)) < 0 &&
                    WSAGetLastError() == WSAEWOULDBLOCK;
         ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

// While its scope lasts, the cap limits each stream send to 700 bytes; afterwards all 10000 go
// through. A planned recvfrom failure answers the chosen error once and leaves the queued datagram
// for the next call.
TEST(WinSockFaults, SendCapAndPlannedRecvfromFailure) {
    StreamPair pair;
    const std::vector<char> data(10000, 'x');
    {
        ScopedWinSockFaults cap({.sendCap = 700});
        EXPECT_EQ(winsock::send(pair.client, data.data(), 10000, 0), 700);
    }
    EXPECT_EQ(winsock::send(pair.client, data.data(), 10000, 0), 10000);

    const SOCKET udp = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in any = Loopback(0);
    ASSERT_EQ(winsock::bind(udp, As(any), sizeof any), 0);
    const sockaddr_in address = LocalOf(udp);
    ASSERT_EQ(winsock::sendto(udp, "crew", 4, 0, As(address), sizeof address), 4);
    char buffer[16];
    ScopedWinSockFaults failure({.recvfromError = WSAECONNRESET, .recvfromFailures = 1});
    EXPECT_EQ(winsock::recvfrom(udp, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(winsock::recvfrom(udp, buffer, sizeof buffer, 0, nullptr, nullptr), 4)
        << "the failure took no datagram";
    winsock::closesocket(udp);
}

// A fixed database installed for these tests: only ship.example resolves, and any other name sets
// WSAHOST_NOT_FOUND as the look-up's error.
class Hosts final : public HostDatabase {
  public:
    std::optional<std::string> HostName() override { return "crewhost"; }
    std::optional<HostEntry> ByName(std::string_view name) override {
        if (name == "ship.example") return HostEntry{"ship.example", {inet_addr("127.0.0.9")}};
        WSASetLastError(WSAHOST_NOT_FOUND);
        return std::nullopt;
    }
    std::optional<HostEntry> ByAddress(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> ComputerName() override { return "CREWHOST"; }
};

// One posted reply: the look-up handle from wParam and the error part of lParam.
struct Reply {
    WPARAM handle;
    int error;
};
// Shared with NoteReply, which has no other way to hand results back; each test's fixture clears
// it.
std::vector<Reply> replies;

LRESULT NoteReply(HWND, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Only messages with the number the look-ups were asked to post are recorded.
    if (message == 3109) replies.push_back({wParam, WSAGETSELECTERROR(lParam)});
    return 0;
}

class AsyncLookupTest : public ::testing::Test {
  protected:
    AsyncLookupTest() {
        replies.clear();
        window_.SetClientProc(NoteReply);
    }
    // Runs the window's reactor for the whole span, so a reply that would come late still has the
    // chance to arrive.
    void RunFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) window_.OwnReactor().RunOnce(10ms);
    }
    // Runs the reactor in 10 ms turns until `count` replies have arrived or 500 turns (about 5 s)
    // have passed.
    void RunUntilReplies(std::size_t count) {
        for (int i = 0; i < 500 && replies.size() < count; ++i) window_.OwnReactor().RunOnce(10ms);
    }
    // Declared before the window, so the window is destroyed first and the test database stays
    // installed for the window's whole life.
    ScopedHostDatabase hosts_{std::make_unique<Hosts>()};
    MessageWindow window_;
};

// The two look-ups get distinct handles; their replies may arrive in either order, so each reply
// is matched by its handle.
TEST_F(AsyncLookupTest, ReplyCarriesTheHandleAndFillsTheEntry) {
    HostEntry found, missing;
    const HANDLE first =
        WSAAsyncGetHostByName(window_.ClientHandle(), 3109, "ship.example", &found);
    const HANDLE second = WSAAsyncGetHostByName(window_.ClientHandle(), 3109, "nowhere", &missing);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    RunUntilReplies(2);
    ASSERT_EQ(replies.size(), 2u);
    for (const Reply& reply : replies) {
        if (reply.handle == first) {
            EXPECT_EQ(reply.error, 0);
        } else {
            EXPECT_EQ(reply.handle, second);
            EXPECT_EQ(reply.error, WSAHOST_NOT_FOUND);
        }
    }
    EXPECT_EQ(found.addresses, std::vector<std::uint32_t>{inet_addr("127.0.0.9")});
    EXPECT_TRUE(missing.addresses.empty());
    // A handle that has been answered is no longer known, so cancelling it fails with WSAEINVAL.
    EXPECT_EQ(WSACancelAsyncRequest(first), SOCKET_ERROR) << "answered look-ups are gone";
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// After the cancel, 200 ms of reactor turns bring no reply and the entry stays empty; a window
// handle of 0 names no window, so a look-up is refused with 0 and WSAEINVAL.
TEST_F(AsyncLookupTest, CancelledLookUpNeitherRepliesNorWrites) {
    auto entry = std::make_unique<HostEntry>();
    const HANDLE handle =
        WSAAsyncGetHostByName(window_.ClientHandle(), 3109, "ship.example", entry.get());
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(WSACancelAsyncRequest(handle), 0);
    RunFor(200ms);
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(entry->addresses.empty());
    EXPECT_EQ(WSAAsyncGetHostByName(0, 3109, "ship.example", entry.get()), 0u) << "no such window";
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace
}  // namespace oslayer
