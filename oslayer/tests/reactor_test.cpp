// Asynchronous select on the reactor, with real loopback sockets: which notifications reach the
// client procedure, how often, and that nothing makes the waiting thread spin.
#include "oslayer/reactor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oslayer/message_window.h"
#include "oslayer/tests/loopback_sockets.h"
#include "oslayer/winsock.h"

namespace oslayer {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMessage = 4096;

struct Note {
    SOCKET socket;
    int event;
    int error;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& note) {
    return out << "{socket " << note.socket << ", event " << note.event << ", error " << note.error
               << "}";
}

// What the client procedure heard; a test may also give it something to do on each note.
std::vector<Note> heard;
std::function<void(const Note&)> onNote;

LRESULT RecordingProc(HWND, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message != kMessage) return 0;
    const Note note{static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam),
                    WSAGETSELECTERROR(lParam)};
    heard.push_back(note);
    if (onNote) onNote(note);
    return 1;
}

using testing::As;
using testing::Loopback;

sockaddr_in NameOf(SOCKET s) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    winsock::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// A message window on the test's thread, the sockets of one scenario, and the reactor pump.
class SelectLoop : public ::testing::Test {
  protected:
    SelectLoop() { window_.SetClientProc(RecordingProc); }
    ~SelectLoop() override { Reset(); }

    // Closes the scenario's sockets and forgets what was heard.
    void Reset() {
        onNote = nullptr;
        for (SOCKET s : sockets_) winsock::closesocket(s);
        sockets_.clear();
        heard.clear();
    }

    SOCKET Open(int type) {
        const SOCKET s = winsock::socket(AF_INET, type, 0);
        sockets_.push_back(s);
        return s;
    }
    SOCKET Listener() {
        const SOCKET s = Open(SOCK_STREAM);
        const sockaddr_in any = Loopback(0);
        winsock::bind(s, As(any), sizeof any);
        winsock::listen(s, 5);
        return s;
    }
    void Select(SOCKET s, long events) {
        ASSERT_EQ(WSAAsyncSelect(s, window_.ClientHandle(), kMessage, events), 0);
    }
    // A connected pair: the client, selected with `events`, and the accepted server end.
    std::pair<SOCKET, SOCKET> Pair(long events) {
        const SOCKET listener = Listener();
        const SOCKET client = Open(SOCK_STREAM);
        Select(client, events);
        const sockaddr_in to = NameOf(listener);
        winsock::connect(client, As(to), sizeof to);
        SOCKET server = INVALID_SOCKET;
        for (int i = 0; i < 1000 && server == INVALID_SOCKET; ++i) {
            server = winsock::accept(listener, nullptr, nullptr);
            if (server == INVALID_SOCKET) std::this_thread::sleep_for(1ms);
        }
        sockets_.push_back(server);
        return {client, server};
    }
    // Runs the reactor until `count` notes were heard or `limit` passed, then a little longer
    // so that a note too many shows up.
    void Pump(std::size_t count, std::chrono::milliseconds limit = 2000ms) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (heard.size() < count && std::chrono::steady_clock::now() < until) {
            window_.OwnReactor().RunOnce(20ms);
        }
        for (int i = 0; i < 5; ++i) window_.OwnReactor().RunOnce(10ms);
    }
    void Forget(SOCKET s) { std::erase(sockets_, s); }

  public:
    // --- The scenarios: each acts on real sockets and answers the notes it expects.
    using Notes = std::vector<Note>;
    // A refused connect: FD_CONNECT with its error, and no FD_WRITE.
    Notes RefusedConnect() {
        const SOCKET listener = Listener();
        const sockaddr_in closed = NameOf(listener);
        winsock::closesocket(listener);
        Forget(listener);
        const SOCKET client = Open(SOCK_STREAM);
        Select(client, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
        EXPECT_EQ(winsock::connect(client, As(closed), sizeof closed), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "the outcome comes only by FD_CONNECT";
        Pump(1);
        return {{client, FD_CONNECT, WSAECONNREFUSED}};
    }
    // A connect: FD_CONNECT, then exactly one FD_WRITE.
    Notes Connect() {
        const auto [client, server] = Pair(FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
        Pump(2);
        return {{client, FD_CONNECT, 0}, {client, FD_WRITE, 0}};
    }
    // A send that found no room: one FD_WRITE once the peer has drained.
    Notes SendWithoutRoom() {
        const auto [client, server] = Pair(FD_CONNECT | FD_WRITE);
        Pump(2);
        heard.clear();
        const std::vector<char> block(65536, 'x');
        while (winsock::send(client, block.data(), static_cast<int>(block.size()), 0) > 0) {
        }
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        Pump(1, 100ms);
        EXPECT_TRUE(heard.empty()) << "no room yet";
        std::vector<char> sink(1 << 20);
        while (winsock::recv(server, sink.data(), static_cast<int>(sink.size()), 0) > 0) {
        }
        Pump(1);
        return {{client, FD_WRITE, 0}};
    }
    // An orderly close with unread data: FD_READ until drained, then one FD_CLOSE.
    Notes OrderlyCloseWithUnreadData() {
        const auto [client, server] = Pair(FD_READ | FD_CLOSE);
        winsock::send(server, "crew list", 9, 0);
        winsock::closesocket(server);
        Forget(server);
        std::string received;
        onNote = [&](const Note& note) {
            if (note.event != FD_READ) return;
            char part[4];
            const int got = winsock::recv(note.socket, part, sizeof part, 0);
            if (got > 0) received.append(part, got);
        };
        Pump(5);
        const Notes expected = {{client, FD_READ, 0},
                                {client, FD_READ, 0},
                                {client, FD_READ, 0},
                                {client, FD_CLOSE, 0}};
        EXPECT_EQ(received, "crew list");
        return expected;
    }
    // A reset: FD_CLOSE with WSAECONNRESET.
    Notes ConnectionReset() {
        const auto [client, server] = Pair(FD_READ | FD_CLOSE);
        Pump(0, 0ms);  // the connect has finished
        const linger reset{1, 0};
        winsock::setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        winsock::closesocket(server);
        Forget(server);
        Pump(1);
        return {{client, FD_CLOSE, WSAECONNRESET}};
    }
    // An accepted connection reset before it is selected: FD_CLOSE with WSAECONNRESET all the
    // same, although the socket has no peer any more.
    Notes ResetBeforeSelection() {
        const auto [client, server] = Pair(FD_READ);
        const linger reset{1, 0};
        winsock::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        winsock::closesocket(client);
        Forget(client);
        std::this_thread::sleep_for(20ms);  // the reset has arrived
        Select(server, FD_READ | FD_CLOSE);
        Pump(1);
        return {{server, FD_CLOSE, WSAECONNRESET}};
    }
    // FD_ACCEPT once, again only after accept.
    Notes AcceptOnceUntilAccept() {
        const SOCKET listener = Listener();
        Select(listener, FD_ACCEPT);
        const sockaddr_in to = NameOf(listener);
        for (int i = 0; i < 2; ++i) {
            const SOCKET client = Open(SOCK_STREAM);
            winsock::connect(client, As(to), sizeof to);
        }
        Pump(2, 200ms);
        EXPECT_EQ(heard, (std::vector<Note>{{listener, FD_ACCEPT, 0}}));
        const SOCKET first = winsock::accept(listener, nullptr, nullptr);
        EXPECT_NE(first, INVALID_SOCKET);
        winsock::closesocket(first);
        Pump(2);
        return {{listener, FD_ACCEPT, 0}, {listener, FD_ACCEPT, 0}};  // the second waited
    }
    // A client procedure that closes its own socket and another ready one.
    Notes HandlerClosesItselfAndAnotherReadySocket() {
        const auto [a, aPeer] = Pair(FD_READ);
        const auto [b, bPeer] = Pair(FD_READ);
        winsock::send(aPeer, "1", 1, 0);
        winsock::send(bPeer, "1", 1, 0);
        std::this_thread::sleep_for(20ms);  // both ready in the same pass
        onNote = [&](const Note& note) {
            winsock::closesocket(a);
            winsock::closesocket(b);
            (void)note;
        };
        Pump(2, 200ms);
        // The other socket's notification was dropped.
        const SOCKET first = heard.empty() ? a : heard.front().socket;
        EXPECT_TRUE(first == a || first == b);
        Forget(a);
        Forget(b);
        return {{first, FD_READ, 0}};
    }
    // A datagram longer than the buffer: WSAEMSGSIZE, never a cut datagram.
    Notes DatagramLongerThanTheBuffer() {
        const SOCKET receiver = Open(SOCK_DGRAM);
        const sockaddr_in any = Loopback(0);
        winsock::bind(receiver, As(any), sizeof any);
        Select(receiver, FD_READ);
        const SOCKET sender = Open(SOCK_DGRAM);
        const sockaddr_in to = NameOf(receiver);
        const std::vector<char> big(2000, 'b');
        winsock::sendto(sender, big.data(), 2000, 0, As(to), sizeof to);
        winsock::sendto(sender, "ok", 2, 0, As(to), sizeof to);
        std::vector<int> answers;
        onNote = [&](const Note& note) {
            char buffer[1252];
            const int got =
                winsock::recvfrom(note.socket, buffer, sizeof buffer, 0, nullptr, nullptr);
            answers.push_back(got == SOCKET_ERROR ? -WSAGetLastError() : got);
        };
        Pump(2);
        EXPECT_EQ(answers, (std::vector<int>{-WSAEMSGSIZE, 2}));
        return {{receiver, FD_READ, 0}, {receiver, FD_READ, 0}};
    }
    // Events 0 deselect the socket and drop what was pending.
    Notes Deselected() {
        const auto [client, server] = Pair(FD_READ);
        winsock::send(server, "x", 1, 0);
        Select(client, FD_READ);
        EXPECT_EQ(WSAAsyncSelect(client, window_.ClientHandle(), kMessage, 0), 0);
        Pump(1, 100ms);
        return {};
    }

  protected:
    MessageWindow window_;

  private:
    std::vector<SOCKET> sockets_;
};

TEST_F(SelectLoop, NotificationsAreReEnabledAsWinSockDoes) {
    const struct {
        const char* name;
        Notes (SelectLoop::*scenario)();
    } scenarios[] = {
        {"refused connect", &SelectLoop::RefusedConnect},
        {"connect", &SelectLoop::Connect},
        {"send without room", &SelectLoop::SendWithoutRoom},
        {"orderly close with unread data", &SelectLoop::OrderlyCloseWithUnreadData},
        {"connection reset", &SelectLoop::ConnectionReset},
        {"reset before selection", &SelectLoop::ResetBeforeSelection},
        {"accept", &SelectLoop::AcceptOnceUntilAccept},
        {"handler closes sockets", &SelectLoop::HandlerClosesItselfAndAnotherReadySocket},
        {"datagram too long", &SelectLoop::DatagramLongerThanTheBuffer},
        {"deselected", &SelectLoop::Deselected},
    };
    for (const auto& row : scenarios) {
        SCOPED_TRACE(row.name);
        const Notes expected = (this->*row.scenario)();
        EXPECT_EQ(heard, expected);
        Reset();
    }
}

TEST_F(SelectLoop, OneShotTimerRunsOnceOnTheReactorsThreadAfterItsDelay) {
    std::vector<std::thread::id> ranOn;
    const auto asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran;
    std::thread other([&] {
        window_.OwnReactor().After(30ms, [&] {
            ranOn.push_back(std::this_thread::get_id());
            ran = std::chrono::steady_clock::now();
        });
    });
    other.join();
    const auto until = asked + 500ms;
    while (std::chrono::steady_clock::now() < until) window_.OwnReactor().RunOnce(20ms);
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn.front(), std::this_thread::get_id());
    EXPECT_GE(ran - asked, 30ms);
}

TEST_F(SelectLoop, WakeFromAnotherThreadEndsTheWait) {
    std::thread waker([this] {
        std::this_thread::sleep_for(50ms);
        window_.OwnReactor().Wake();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(window_.OwnReactor().RunOnce(std::nullopt));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    waker.join();
}

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(SelectLoop, UnreadAndIdleWritableSocketsCostNoCpu) {
    const auto [unread, unreadPeer] = Pair(FD_READ | FD_CLOSE);
    [[maybe_unused]] const auto [idle, idlePeer] = Pair(FD_CONNECT | FD_WRITE);
    winsock::send(unreadPeer, "never read", 10, 0);
    Pump(3);
    ASSERT_EQ(heard.size(), 3u);
    const double before = ThreadCpuSeconds();
    const auto until = std::chrono::steady_clock::now() + 2s;
    int passes = 0;
    while (std::chrono::steady_clock::now() < until) {
        window_.OwnReactor().RunOnce(
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
        ++passes;
    }
    EXPECT_LT(ThreadCpuSeconds() - before, 0.1);
    EXPECT_LT(passes, 5) << "the wait returned with nothing to do";
    EXPECT_EQ(heard.size(), 3u);
}

}  // namespace
}  // namespace oslayer
