// The simple sockets on loopback: round trips, closing, opens, ports, idle and closing
// time-outs, the message allocators and bounded reading.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/core/callback_window_handlers.h"
#include "net/core/net_options.h"
#include "net/sockets/simple_internal.h"
#include "net/tests/simple_sockets_fixture.h"
#include "runtime/threads.h"

namespace net {
namespace {

using testing::kClientId;
using testing::kPortId;
using testing::OpenDescriptors;
using testing::Pattern;

// The first answer of recv for one byte within a second that is not "nothing yet" (the byte
// count, 0 at the end, or SOCKET_ERROR with its error in WSAGetLastError).
int FirstReceive(oslayer::SOCKET socket) {
    // Polls a non-blocking recv for one byte. Only WSAEWOULDBLOCK counts as "nothing yet". If the
    // second runs out, the last answer, a would-block error, is returned.
    char byte = 0;
    int got = 0;
    // 500 tries 2 ms apart: about one second.
    for (int i = 0; i < 500; ++i) {
        got = oslayer::winsock::recv(socket, &byte, 1, 0);
        if (got >= 0 || oslayer::WSAGetLastError() != oslayer::WSAEWOULDBLOCK) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

// A plain listening socket on loopback that the test drives by hand.
class RawListener {
  public:
    // The socket is bound to loopback on a port the system picks and starts listening at once. A
    // positive receiveBuffer is set before listen, so the connections it accepts start with that
    // small buffer. The tests use this to make a peer fill up and hold our queue back.
    explicit RawListener(int backlog, int receiveBuffer = 0)
        : socket_(oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) {
            EXPECT_EQ(oslayer::winsock::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                                                   sizeof receiveBuffer),
                      0);
        }
        // Port 0 lets the system choose a free port; Port() reads back which one it chose.
        sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), 0);
        EXPECT_EQ(
            oslayer::winsock::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
        // A backlog of 0 is what FullListener uses to fill the queue with only a few connects.
        EXPECT_EQ(oslayer::winsock::listen(socket_, backlog), 0);
    }
    ~RawListener() { oslayer::winsock::closesocket(socket_); }
    // getsockname gives the port in network order; it is returned in host order for ClientParams.
    std::uint16_t Port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        EXPECT_EQ(
            oslayer::winsock::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length),
            0);
        return ntohs(address.sin_port);
    }
    // Retries every 2 ms, up to 1000 times, while accept answers INVALID_SOCKET. The result is
    // INVALID_SOCKET if no connection came in about two seconds.
    oslayer::SOCKET Accept() {
        oslayer::SOCKET accepted = oslayer::INVALID_SOCKET;
        for (int i = 0; i < 1000 && accepted == oslayer::INVALID_SOCKET; ++i) {
            accepted = oslayer::winsock::accept(socket_, nullptr, nullptr);
            if (accepted == oslayer::INVALID_SOCKET) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return accepted;
    }

  private:
    oslayer::SOCKET socket_;
};

// Adds ExpectReset, for tests where the library or a port limit aborts a connection it accepted.
class SimpleSocketsTest : public testing::SimpleSocketsFixture {
  protected:
    // The client was accepted and aborted: its open ends with a reset, told as record 5 after
    // record 7, or as record 8 when the reset overtook the connect's notification.
    void ExpectReset(std::int32_t sockId) {
        // Waits until exactly one of record 5 or 8 has come, whichever form the reset took.
        ASSERT_TRUE(TakeUntil(sockId, [&] { return Count(sockId, 5) + Count(sockId, 8) == 1; }))
            << ::testing::PrintToString(Types(sockId));
        // The last record is the one that ended the open, so it carries the reset's error.
        const SimpleInData& last = taken_[sockId].back();
        EXPECT_EQ(last.WINSOCKERROR, oslayer::WSAECONNRESET);
    }
};

// Sizes around 16384: empty, one byte, exactly 16384, one byte over, and five times 16384. Each
// size must arrive once, in order. The client sees records 7 then 6, and the port sees a new
// connection first and a clean close last.
TEST_F(SimpleSocketsTest, RoundTripsArriveInOrderAndCloseWithSixThenFive) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384},
                                   std::size_t{16385}, std::size_t{5 * 16384}}) {
        SCOPED_TRACE(size);
        // taken_ keeps records across rounds, so it is cleared for counts to start at zero.
        taken_.clear();
        const SimpleOpenedPort port = OpenPort();
        const oslayer::SOCKET client = Connect(port);
        // Pattern data, so a byte lost, doubled or moved changes the comparison.
        const std::string data = Pattern(size);
        ASSERT_EQ(SimpleSend(client, kClientId, data), 0);
        ASSERT_EQ(SimpleClose(client, kClientId), 0);
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketClosed) == 1; }));
        EXPECT_TRUE(
            TakeUntil(kClientId, [&] { return Count(kClientId, SimplePacketClosing) == 1; }));
        EXPECT_EQ(Data(kPortId), data) << "every byte once, in order";
        EXPECT_EQ(Types(kClientId), (std::vector<std::int32_t>{7, 6}));
        EXPECT_EQ(Types(kPortId).front(), SimplePacketNewConnection);
        EXPECT_EQ(Types(kPortId).back(), SimplePacketClosed);
        EXPECT_EQ(First(kPortId, SimplePacketClosed)->NETERROR, 0);
        // Phase two after record 6 ends the client. The port is then closed before the library is
        // restarted.
        EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), 0);
        ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
        // Close and Load give the next size a fresh library, as the fixture's constructor does.
        Close();
        ASSERT_EQ(Load(), 0);
    }
}

// User plus system CPU time of the whole process, in seconds, from getrusage.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Four MiB go to a peer with a 16 KiB receive buffer that reads at most 32 KiB every 2 ms. This
// runs with the injected send cap both off and at 700. Every byte must arrive once, and the
// process may use less CPU than half the wall time, so waiting to write must not spin.
TEST_F(SimpleSocketsTest, SlowReaderGetsEveryByteOnceAndTheWriterWaitsWithoutSpinning) {
    const std::string data = Pattern(4 << 20);
    for (const int cap : {0, 700}) {
        SCOPED_TRACE(cap);
        // The fault applies only within this round; 0 leaves sends uncapped.
        oslayer::ScopedWinSockFaults capped({.sendCap = cap});
        RawListener peer(1, 16384);
        oslayer::SOCKET client = 0;
        // A time-out of 0 opens synchronously, as the refused-port test shows, so the connection
        // is waiting at the listener when the call returns.
        ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
        const oslayer::SOCKET reader = peer.Accept();
        const auto wallStart = std::chrono::steady_clock::now();
        [[maybe_unused]] const double cpuStart = CpuSeconds();
        ASSERT_EQ(SimpleSend(client, kClientId, data), 0);
        std::string received;
        std::string buffer(65536, '\0');
        // Sixty seconds bound the loop, so a lost byte fails the comparison instead of hanging the
        // test.
        while (received.size() < data.size() &&
               std::chrono::steady_clock::now() - wallStart < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Reads at most 32768 bytes per pass, far less than the 4 MiB queued, so the library
            // keeps waiting for room.
            const int got = oslayer::winsock::recv(reader, buffer.data(), 32768, 0);
            if (got > 0) received.append(buffer.data(), static_cast<std::size_t>(got));
        }
        EXPECT_TRUE(received == data) << "every byte once, in order";
#ifndef __SANITIZE_THREAD__
        // Under ThreadSanitizer the copying itself costs that much CPU; the bound is the other
        // builds' to hold.
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        // The CPU bound is measured from the send onward, so the setup does not count toward it.
        EXPECT_LT(CpuSeconds() - cpuStart, wall / 2) << "no CPU spent waiting for FD_WRITE";
#endif
        // The reader is closed before Close and Load, so the next round starts with no connection
        // left.
        oslayer::winsock::closesocket(reader);
        Close();
        ASSERT_EQ(Load(), 0);
    }
}

// The port's side sends "last words" and closes first. The client must get that data before its
// record 5, with no error. After that a send answers -36. The first phase two deletes the client,
// and a second one cannot find it.
TEST_F(SimpleSocketsTest, PeerClosingFirstOrAbortingIsToldWithFive) {
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    // Copied, because later TakeUntil calls push onto taken_ and could move a record that a
    // pointer refers to.
    const SimpleInData accepted = *First(kPortId, SimplePacketNewConnection);
    // The accepted connection is addressed by the socket and id from its new-connection record.
    ASSERT_EQ(SimpleSend(accepted.ONSOCKET, accepted.SOCKID, "last words"), 0);
    ASSERT_EQ(SimpleClose(accepted.ONSOCKET, accepted.SOCKID), 0);
    EXPECT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, SimplePacketClosed) == 1; }));
    EXPECT_EQ(Data(kClientId), "last words") << "the rest is drained before record 5";
    EXPECT_EQ(First(kClientId, SimplePacketClosed)->WINSOCKERROR, 0);
    EXPECT_EQ(SimpleSend(client, kClientId, "too late"), -36);
    EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), 0);
    EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), -34) << "deleted";
}

// A peer that ends first (its end of sending, or a reset) while our queue still waits for it:
// what was queued cannot go any more, and the owner's record 5 says so (-10).
TEST_F(SimpleSocketsTest, PeerEndingWhileOurQueueWaitsIsToldWithMinusTen) {
    // The peer ends in two ways while 8 MiB still wait in our queue: by ending its sending, or by
    // a close that resets. In both cases the client's record 5 carries -10, and phase two then
    // ends it.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "end of sending");
        taken_.clear();
        // A small receive buffer, so the 8 MiB cannot all leave our queue before the peer ends.
        RawListener peer(1, 16384);
        oslayer::SOCKET client = 0;
        ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
        const oslayer::SOCKET reader = peer.Accept();
        ASSERT_EQ(SimpleSend(client, kClientId, Pattern(8 << 20)), 0);
        if (reset) {
            // With SO_DONTLINGER set to 0 the following close aborts the connection, which is the
            // reset case.
            const int dontLinger = 0;
            oslayer::winsock::setsockopt(reader, SOL_SOCKET, oslayer::SO_DONTLINGER, &dontLinger,
                                         sizeof dontLinger);
            oslayer::winsock::closesocket(reader);
        } else {
            // Only the peer's sending ends; it can still receive, so our queue is refused only by
            // the library's own rule.
            oslayer::winsock::shutdown(reader, SHUT_WR);
        }
        ASSERT_TRUE(
            TakeUntil(kClientId, [&] { return Count(kClientId, SimplePacketClosed) == 1; }));
        // In the end-of-sending case the reader stays open until record 5 has come, so nothing but
        // the shutdown tells the client the peer ended.
        if (!reset) oslayer::winsock::closesocket(reader);
        const SimpleInData& closed = *First(kClientId, SimplePacketClosed);
        EXPECT_EQ(closed.NETERROR, -10);
        EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), 0);
    }
}

// Phase two before phase one is refused with -22. After SimpleClose, phase two answers 0 twice but
// the client stays listed until FD_CLOSE from the peer arrives. Closing the accepted end then
// deletes it.
TEST_F(SimpleSocketsTest, PhaseTwoBeforePhaseOneIsRefusedAndTwiceOnlyMarks) {
    RawListener peer(5);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port()), &client), 0);
    // Record 7 first, so the connection exists before the close phases are tried.
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 7) == 1; }));
    const oslayer::SOCKET accepted = peer.Accept();
    EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), -22);
    ASSERT_EQ(SimpleClose(client, kClientId), 0);
    // The second phase-two call only marks the client again; it is still listed, as the check
    // below shows.
    EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), 0);
    EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), 0);
    {
        NetLockGuard lock;
        ASSERT_EQ(SimpleSockets().qSimpleClientSockets.size(), 1u) << "waits for FD_CLOSE";
    }
    oslayer::winsock::closesocket(accepted);  // the peer answers: FD_CLOSE deletes the client
    EXPECT_TRUE(Eventually([] { return SimpleSockets().qSimpleClientSockets.empty(); }));
}

// A client closed while the port's side never answers is kept until one closing interval after
// phase one, here 30000 hundredths, and deleted at exactly that mark. The second round starts
// 12000 hundredths before the day's 8640000, so the deadline falls past midnight.
TEST_F(SimpleSocketsTest, PeerThatNeverAnswersIsDeletedOneClosingIntervalAfterPhaseOne) {
    for (const bool acrossMidnight : {false, true}) {
        SCOPED_TRACE(acrossMidnight);
        // 29 minutes before midnight, or 2 minutes before.
        clock_.Set(80000, acrossMidnight ? 8640000 - 12000 : 4000000);
        taken_.clear();
        const SimpleOpenedPort port = OpenPort();
        const oslayer::SOCKET client = Connect(port);
        ASSERT_EQ(SimpleClose(client, kClientId), 0);
        // Counts the client records under the lock, since the callback thread may be changing the
        // list.
        const auto clients = [] {
            NetLockGuard lock;
            return SimpleSockets().qSimpleClientSockets.size();
        };
        // The port's side never closes: no FD_CLOSE reaches the client.
        const std::int32_t interval = 30000;
        // 29900 hundredths: 100 short of the interval.
        clock_.Advance(interval - 100);
        {
            NetLockGuard lock;
            simple::CheckToCloseDadAzizizSockets();
        }
        EXPECT_EQ(clients(), 1u) << "not before the interval";
        // Exactly 30000 since the close: the deadline counts as reached.
        clock_.Advance(100);
        {
            NetLockGuard lock;
            simple::CheckToCloseDadAzizizSockets();
        }
        EXPECT_EQ(clients(), 0u);
        // A fresh library for the second round, so the first client cannot affect its count.
        Close();
        ASSERT_EQ(Load(), 0);
    }
}

// A live peer that stops reading holds a close up, before phase one (our queue waits) or after it
// (the system holds the bytes, record 6 told), also when the connection's port closes meanwhile:
// the closing time-out ends it one interval after the peer last took something, frees its socket
// and queue, and tells the owner with record 5 (-10: bytes did not go; WSAETIMEDOUT), unless the
// owner ran phase two after record 6 and is done with it. The peer sees a reset, not a clean end.
TEST_F(SimpleSocketsTest, StuckCloseEndsOneClosingIntervalAfterThePeerLastTookBytes) {
    // Each case sets how much is sent and whose connection it is. 8 MiB cannot all leave, so our
    // own queue waits and record 6 never comes. 48 KiB fits into the system's buffers, so phase
    // one completes and record 6 is told.
    struct Stuck {
        const char* name;
        int sent;
        bool afterSix;  // the system took everything: phase one ran
        bool onPort;    // ours is a port's connection, and the port is closed after the close
        bool phaseTwo;  // the owner runs phase two after record 6
    };
    // The 48 KiB cases need the kernel to take everything; the 8 MiB cases need it not to.
    const Stuck cases[] = {{"before phase one", 8 << 20, false, false, false},
                           {"after phase one", 48 << 10, true, false, false},
                           {"after phase one and phase two", 48 << 10, true, false, true},
                           {"before phase one, port closed", 8 << 20, false, true, false}};
    // A short interval of 500 hundredths, so the three checks below can cross it in steps of 400,
    // 400 and 500.
    Core().Recovery.SIMPLECLOSINGSOCKETSINTERVAL = 500;
    for (const Stuck& c : cases) {
        SCOPED_TRACE(c.name);
        taken_.clear();
        RawListener listener(1, 16384);
        // Counted after the listener exists and before the connection, so at the end only the
        // peer's end may be added.
        const int before = OpenDescriptors();
        std::optional<SimpleOpenedPort> port;
        oslayer::SOCKET socket = 0;
        std::int32_t sockId = kClientId;
        oslayer::SOCKET peer = oslayer::INVALID_SOCKET;
        if (c.onPort) {
            port = OpenPort();
            // The peer connects to our port, so the library's side is a port connection rather
            // than a client.
            peer = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
            const int small = 16384;
            // A small buffer on the peer, so the port's connection cannot empty its queue into it.
            oslayer::winsock::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in to = simple::InetAddress(htonl(INADDR_LOOPBACK), port->port);
            (void)oslayer::winsock::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
            // The connection's socket and id come from the port's new-connection record.
            socket = First(kPortId, 2)->ONSOCKET;
            sockId = First(kPortId, 2)->SOCKID;
        } else {
            ASSERT_EQ(SimpleOpenClient(ClientParams(listener.Port(), 0), &socket), 0);
            peer = listener.Accept();
        }
        const std::int32_t owner = c.onPort ? kPortId : kClientId;
        ASSERT_EQ(SimpleSend(socket, sockId, Pattern(c.sent)), 0);
        ASSERT_EQ(SimpleClose(socket, sockId), 0);
        if (port) {
            ASSERT_EQ(SimpleClosePort(port->SOCKET, kPortId), 0);
        }
        // Within 200 ms, record 6 must come in the after-phase-one cases and must not come in the
        // others.
        ASSERT_EQ(TakeUntil(
                      owner, [&] { return Count(owner, SimplePacketClosing) == 1; },
                      std::chrono::milliseconds(200)),
                  c.afterSix);
        if (c.phaseTwo) {
            ASSERT_EQ(SimpleClosePhaseTwo(socket, sockId), 0);
        }
        // What our queue and the system still hold for the peer (-1: the record is gone).
        const auto backlog = [&] {
            NetLockGuard lock;
            const auto held = [&](const auto& record) -> std::optional<std::int64_t> {
                // A record counts only while it is ours and still open; otherwise the search goes
                // on, and -1 means none was found.
                if (record.SOCKID != sockId || !record.SOCKETOPEN) return std::nullopt;
                return record.out.bytes + oslayer::UnsentBytes(socket);
            };
            for (const SimpleClient& client : SimpleSockets().qSimpleClientSockets) {
                if (const auto bytes = held(client)) return *bytes;
            }
            for (const SimpleConnection& connection : SimpleSockets().qSimpleServerConnections) {
                if (const auto bytes = held(connection)) return *bytes;
            }
            return std::int64_t{-1};
        };
        // Reads the backlog every 100 ms until two readings in a row agree, so the system has
        // stopped moving bytes before the count is used.
        const auto settled = [&] {
            std::int64_t last = -2;
            while (last != backlog()) {
                last = backlog();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return last;
        };
        // Advances the test clock and runs the closing check under the lock, as the timer would.
        const auto check = [&](std::int32_t hundredths) {
            clock_.Advance(hundredths);
            NetLockGuard lock;
            simple::CheckToCloseDadAzizizSockets();
        };
        // Takes whatever arrived and reports whether record 5 has come.
        const auto ended = [&] {
            TakeAll(owner);
            return Count(owner, SimplePacketClosed) == 1;
        };
        // 400 of the 500 hundredths since the close: nothing may end yet.
        check(400);
        // The peer takes a little: the close waits a whole interval again.
        const std::int64_t stuck = settled();
        std::string buffer(65536, '\0');
        // Reads 4096 bytes at a time until the backlog moves, which shows the peer took something.
        for (int i = 0; i < 2000 && backlog() == stuck; ++i) {
            (void)oslayer::winsock::recv(peer, buffer.data(), 4096, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The peer's read must have lowered the backlog, or the rest of the case would not be
        // testing a restart.
        ASSERT_LT(settled(), stuck);
        // At clock +800 the close is 800 hundredths old, but only 400 have passed since the peer
        // took bytes, so it is still pending.
        check(400);
        EXPECT_NE(backlog(), -1) << "800 after the close, 400 after the peer took bytes";
        // At 900 since the peer's last take, more than the 500 interval has passed, so the record
        // and its queue go.
        check(500);
        EXPECT_EQ(backlog(), -1) << "the record and its queue are gone";
        // After phase two the owner is done with the connection, so no further record may follow
        // record 6.
        if (c.phaseTwo) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            TakeAll(owner);
            EXPECT_EQ(Types(owner).back(), SimplePacketClosing) << "no record after phase two";
        } else {
            // Otherwise record 5 is told, with -10 because queued bytes never went and
            // WSAETIMEDOUT because time ran out.
            ASSERT_TRUE(TakeUntil(owner, ended));
            EXPECT_EQ(Types(owner).back(), SimplePacketClosed);
            const SimpleInData& closed = *First(owner, SimplePacketClosed);
            EXPECT_EQ(closed.NETERROR, -10);
            EXPECT_EQ(closed.WINSOCKERROR, oslayer::WSAETIMEDOUT);
        }
        // Our socket was freed, so only the peer's end adds to the count taken before the
        // connection.
        EXPECT_EQ(OpenDescriptors(), before + 1) << "only the peer's end is left";
        int got = 0;
        // Reads until end of stream or a real error. A reset shows as SOCKET_ERROR, an orderly end
        // as 0.
        for (int i = 0; i < 2000; ++i) {
            got = oslayer::winsock::recv(peer, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got == 0 || (got < 0 && oslayer::WSAGetLastError() != oslayer::WSAEWOULDBLOCK)) {
                break;
            }
            if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(got, oslayer::SOCKET_ERROR);
        EXPECT_EQ(oslayer::WSAGetLastError(), oslayer::WSAECONNRESET) << "a reset, not a clean end";
        // The peer's end is closed last, so the descriptor check above could still count it.
        oslayer::winsock::closesocket(peer);
    }
}

// A shut-down lets a close whose peer reads nothing try for its time, but other owners are not
// held up meanwhile: they get the library between its tries. What could not go is then logged.
TEST_F(SimpleSocketsTest, ShutDownThatWaitsForAPeerLetsOwnersIn) {
    // Eight MiB go to a peer that reads nothing, and the client is closed. Shutting the callback
    // window down then waits for that close. Meanwhile other threads still get the lock,
    // ClosedDown is still 0 and the client is still listed. Once the thread ends, the bytes that
    // could not go are logged.
    NetLogging().DLLLogErrorsOnly = 1;
    RawListener peer(1, 16384);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
    const oslayer::SOCKET reader = peer.Accept();
    ASSERT_EQ(SimpleSend(client, kClientId, Pattern(8 << 20)), 0);
    ASSERT_EQ(SimpleClose(client, kClientId), 0);
    // Taken before the shutdown starts, so its end can be waited for below.
    const int thread = CallbackThread();
    (void)NetCloseCallBackWindow();
    // The shutdown has reached its closing step before the state is inspected.
    ASSERT_TRUE(Eventually([&] { return Logged("Information: Closing All"); }));
    {
        NetLockGuard lock;
        // The lock is taken here while the shutdown is still under way, which is what shows owners
        // are let in.
        EXPECT_EQ(Core().ClosedDown, 0) << "in while the shut-down still waits for the peer";
        EXPECT_EQ(SimpleSockets().qSimpleClientSockets.size(), 1u);
    }
    runtime::WaitForThreadEnd(thread);
    EXPECT_TRUE(Logged("Dropped ")) << "what could not go is told";
    oslayer::winsock::closesocket(reader);
    // The shutdown left the library closed, so it is loaded again for the fixture's destructor.
    ASSERT_EQ(Load(), 0);
}

// Once the port is closed, an asynchronous open to its number is refused. The owner gets exactly
// one record 8 with WSAECONNREFUSED, and nothing follows in the next 100 ms. A synchronous open
// returns the refusal itself.
TEST_F(SimpleSocketsTest, RefusedPortGivesOneRecordEight) {
    const SimpleOpenedPort port = OpenPort();
    ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);  // nobody listens there any more
    oslayer::SOCKET socket = 0;
    // Default time-out 1000: an asynchronous open, so the refusal comes as a record.
    ASSERT_EQ(SimpleOpenClient(ClientParams(port.port), &socket), 0);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 8) == 1; }));
    EXPECT_EQ(First(kClientId, 8)->WINSOCKERROR, oslayer::WSAECONNREFUSED);
    // Gives any second record time to arrive, so the single record 8 is really the only one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TakeAll(kClientId);
    EXPECT_EQ(Types(kClientId), std::vector<std::int32_t>{8});
    // Time-out 0 gives the refusal as the return value, with no record.
    EXPECT_EQ(SimpleOpenClient(ClientParams(port.port, 0), &socket), oslayer::WSAECONNREFUSED)
        << "synchronous";
}

// A listener that never accepts, with its backlog filled by `fillers`: a connect to it waits
// until room is made.
struct FullListener {
    // Backlog 0 and never accepted, so the four fillers leave no room for a further connect.
    RawListener listener{0};
    std::vector<oslayer::SOCKET> fillers;

    FullListener() {
        const sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), listener.Port());
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0));
            (void)oslayer::winsock::connect(
                fillers.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        // Lets the fillers' connects settle into the listener's queue before anyone else connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Room for one more connect: the fillers go and the one queued is accepted.
    void MakeRoom() {
        // With the fillers gone the waiting connect can complete, and the single accept takes it.
        for (const oslayer::SOCKET filler : fillers) oslayer::winsock::closesocket(filler);
        fillers.clear();
        accepted = listener.Accept();
    }
    // Fillers and the accepted socket are closed even if MakeRoom never ran.
    ~FullListener() {
        for (const oslayer::SOCKET filler : fillers) oslayer::winsock::closesocket(filler);
        oslayer::winsock::closesocket(accepted);
    }
    oslayer::SOCKET accepted = oslayer::INVALID_SOCKET;
};

// A synchronous open to a full listener runs on its own thread and waits there. Meanwhile this
// thread's client sends, and the port's owner receives the data. The wait therefore does not hold
// the callback thread or other owners. Once the listener has room the open returns 0.
TEST_F(SimpleSocketsTest, SynchronousOpenThatWaitsBlocksOnlyItsCaller) {
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    FullListener full;
    // Atomic, because the opener writes it while this thread reads it.
    std::atomic<bool> opened{false};
    // Written by the opener and read only after join, which orders the two accesses.
    std::int32_t result = -1;
    std::thread opener([&] {
        // Attached first, as RunOwners does for every std::thread that calls the library.
        runtime::AttachForeignThread();
        oslayer::SOCKET socket = 0;
        // Time-out 0 makes it synchronous, and a different id keeps it apart from the connected
        // client.
        result = SimpleOpenClient(ClientParams(full.listener.Port(), 0, kClientId + 1), &socket);
        opened = true;
    });
    // 200 ms is long enough for a connect with room to have finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened) << "its connect waits";
    // Meanwhile another owner sends, and the callback thread reads what it sent.
    ASSERT_EQ(SimpleSend(client, kClientId, "while it waits"), 0);
    // The port's owner received what was sent while the open waited.
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Data(kPortId) == "while it waits"; }));
    EXPECT_FALSE(opened) << "still waiting: the listener has no room";
    full.MakeRoom();
    opener.join();
    // The open is checked after MakeRoom and join, so the listener had room when it connected.
    EXPECT_EQ(result, 0) << "it connects once the listener has room";
}

// A time-out of 0 asks for a synchronous open. With SSL on, both the plain and the by-name call
// refuse it with -22.
TEST_F(SimpleSocketsTest, SynchronousOpenWithSslIsRefused) {
    SimpleOpenParams params = ClientParams(1, 0);
    params.SSL = 1;
    oslayer::SOCKET socket = 0;
    EXPECT_EQ(SimpleOpenClient(params, &socket), -22);
    EXPECT_EQ(SimpleOpenClientByName(params), -22);
}

// The peer reads nothing at first. Pieces of about 100000 bytes are queued until the bound refuses
// one with WSAENOBUFS. Then the peer reads until the owner's event says there is room, and a last
// piece is sent. Every accepted byte must arrive once, in order.
TEST_F(SimpleSocketsTest, FullQueueRefusesWithTenThousandFiftyFiveAndLosesNothing) {
    RawListener peer(1, 16384);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
    const oslayer::SOCKET reader = peer.Accept();
    // out.bytes is read under the lock, since the callback thread drains the queue.
    const auto queuedBytes = [] {
        NetLockGuard lock;
        return SimpleSockets().qSimpleClientSockets.front().out.bytes;
    };
    // The peer reads nothing yet: pieces are taken up to the bound, then refused.
    std::string expected;
    std::int32_t result = 0;
    // The loop stops at the first refusal; the 1000-piece limit only bounds it.
    for (int piece = 0; result == 0 && piece < 1000; ++piece) {
        // The piece number in front makes each piece different, so a lost, doubled or reordered
        // piece changes the comparison. A piece is at most 100003 bytes.
        const std::string data = std::to_string(piece) + Pattern(100000);
        result = SimpleSend(client, kClientId, data);
        if (result == 0) expected += data;
    }
    ASSERT_EQ(result, oslayer::WSAENOBUFS);
    const std::int64_t queued = queuedBytes();
    EXPECT_LE(queued, kMaxQueuedBytes);
    // Refused only when the next piece would not fit, so at most one piece's worth short of the
    // bound: 100010 covers the largest piece of 100003.
    EXPECT_GT(queued, kMaxQueuedBytes - 100010) << "refused only past the bound";
    // A 200000-byte piece is refused too, and leaves the queued count as it was.
    EXPECT_EQ(SimpleSend(client, kClientId, Pattern(200000)), oslayer::WSAENOBUFS);
    EXPECT_EQ(queuedBytes(), queued) << "a refused send queues nothing";
    // The peer reads: the owner's event says when there is room again.
    std::string received;
    std::string buffer(65536, '\0');
    bool told = false;
    // Up to 5000 rounds of one read of up to 64 KiB and a 2 ms wait for the owner's event.
    for (int round = 0; round < 5000 && !told; ++round) {
        const int got = oslayer::winsock::recv(reader, buffer.data(), 65536, 0);
        if (got > 0) received.append(buffer.data(), static_cast<std::size_t>(got));
        const std::optional<runtime::Event> event =
            runtime::WaitForEvent(std::chrono::milliseconds(2));
        told = event && event->number == testing::kOwnerEvent;
    }
    ASSERT_TRUE(told);
    SimpleInData record;
    // The event comes with no record for the client: it only says there is room.
    EXPECT_EQ(SimpleTakeInData(kClientId, &record), -34) << "no record comes with it";
    // The event is posted once the queue has fallen to half the bound or less.
    EXPECT_LE(queuedBytes(), kMaxQueuedBytes / 2);
    const std::string last = "last" + Pattern(100000);
    // After the room event a send is accepted again.
    ASSERT_EQ(SimpleSend(client, kClientId, last), 0);
    expected += last;
    // Up to 20000 reads, each 1 ms apart when nothing came, until everything expected is in.
    for (int round = 0; round < 20000 && received.size() < expected.size(); ++round) {
        const int got = oslayer::winsock::recv(reader, buffer.data(), 65536, 0);
        if (got > 0) {
            received.append(buffer.data(), static_cast<std::size_t>(got));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_TRUE(received == expected) << "every byte taken arrives once, in order";
    oslayer::winsock::closesocket(reader);
}

// A closed client whose queue is still waiting refuses further sends with -36. Closing a port
// closes its connections at once and tells the owner. A send on such a connection also answers
// -36. The peer's client sees record 5 with no error, an orderly close.
TEST_F(SimpleSocketsTest, SendsOnClosingConnectionsAnswerMinusThirtySix) {
    // A client whose close waits for its queue to be sent.
    RawListener peer(1, 16384);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
    const oslayer::SOCKET reader = peer.Accept();
    // Two MiB against a small buffer, so the close below has to wait for the queue.
    ASSERT_EQ(SimpleSend(client, kClientId, Pattern(2 << 20)), 0);
    ASSERT_EQ(SimpleClose(client, kClientId), 0);
    EXPECT_EQ(SimpleSend(client, kClientId, "after the close"), -36);
    oslayer::winsock::closesocket(reader);
    // A connection of a port that closed: it is closed with the port, its owner told at once.
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET second = [&] {
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(ClientParams(port.port, 0, kClientId + 1), &socket), 0);
        return socket;
    }();
    // The port's new-connection record gives the accepted connection's socket and id.
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
    const SimpleInData accepted = *First(kPortId, SimplePacketNewConnection);
    ASSERT_EQ(SimpleSend(second, kClientId + 1, "unread at the close"), 0);
    // Waits until the port has read the data, so unread bytes are in the library's records when
    // the port closes.
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) > 0; }));
    ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    // Taken right after SimpleClosePort with no waiting, which shows record 5 was told at once.
    TakeAll(kPortId);
    EXPECT_EQ(Count(kPortId, SimplePacketClosed), 1) << "at once";
    EXPECT_EQ(SimpleSend(accepted.ONSOCKET, accepted.SOCKID, "after the port"), -36);
    EXPECT_TRUE(TakeUntil(kClientId + 1, [&] { return Count(kClientId + 1, 5) == 1; }));
    EXPECT_EQ(First(kClientId + 1, SimplePacketClosed)->WINSOCKERROR, 0) << "closed, not reset";
}

// A close issued while the open is still connecting lets the connect finish first. The owner then
// hears record 7 and record 6, in that order.
TEST_F(SimpleSocketsTest, CloseWhileOpeningEndsWithConnectedThenClosing) {
    RawListener peer(5);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port()), &client), 0);
    // Called at once, before any record of the open has been taken.
    ASSERT_EQ(SimpleClose(client, kClientId), 0);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, SimplePacketClosing) == 1; }));
    EXPECT_EQ(Types(kClientId), (std::vector<std::int32_t>{7, 6}));
}

// The listener never accepts and its backlog is full, so the asynchronous open cannot complete.
// With a time-out of 100 hundredths starting 50 before the day's end, no record comes after 99. At
// 100 the owner gets record 8 with -53 and the socket the open returned.
TEST_F(SimpleSocketsTest, FullBacklogTimesOutWithMinusFiftyThree) {
    // A listener that never accepts, its backlog filled.
    RawListener listener(0);
    // The fillers connect to this address; its port is reused for the open below.
    const sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), listener.Port());
    std::vector<oslayer::SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0));
        (void)oslayer::winsock::connect(fillers.back(), reinterpret_cast<const sockaddr*>(&address),
                                        sizeof address);
    }
    // Lets the fillers' connects settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 8640000 - 50 plus 100 puts the deadline 50 hundredths into the next day.
    clock_.Set(80000, 8640000 - 50);  // the time-out passes midnight
    oslayer::SOCKET socket = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(ntohs(address.sin_port), 100), &socket), 0);
    clock_.Advance(99);
    // The time-out is found by the timer routine, run here by hand under the lock.
    Ticks(1);
    TakeAll(kClientId);
    EXPECT_EQ(Count(kClientId, 8), 0) << "not before its time-out";
    clock_.Advance(1);
    Ticks(1);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 8) == 1; }));
    EXPECT_EQ(First(kClientId, 8)->NETERROR, -53);
    // The record names the socket SimpleOpenClient returned.
    EXPECT_EQ(First(kClientId, 8)->ONSOCKET, socket);
    for (const oslayer::SOCKET filler : fillers) oslayer::winsock::closesocket(filler);
}

// By-name opens use the fixture's host database. A name that resolves to loopback gives record 7.
// An unknown name gives record 8 with -53 and WSAHOST_NOT_FOUND. A name with no addresses gives
// record 8 with -53 and WSANO_DATA. Afterwards no look-up is still counted.
TEST_F(SimpleSocketsTest, OpensByName) {
    const SimpleOpenedPort port = OpenPort();
    struct Case {
        const char* name;
        bool resolves;
        std::vector<std::uint32_t> addresses;
        std::int32_t type, netError, winsockError;
    };
    const Case cases[] = {
        {"ship.example", true, {htonl(INADDR_LOOPBACK)}, 7, 0, 0},
        {"nowhere.example", false, {}, 8, -53, oslayer::WSAHOST_NOT_FOUND},
        {"empty.example", true, {}, 8, -53, oslayer::WSANO_DATA},
    };
    std::int32_t sockId = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_->resolves = c.resolves;
        host_->addresses = c.addresses;
        // Each case takes the next id from 201, so its records are read apart from the others'.
        SimpleOpenParams params = ClientParams(port.port, 1000, ++sockId);
        params.SERVER = c.name;
        ASSERT_EQ(SimpleOpenClientByName(params), 0);
        // The first record of the open decides the case.
        ASSERT_TRUE(TakeUntil(sockId, [&] { return !taken_[sockId].empty(); }));
        const SimpleInData& record = taken_[sockId].front();
        EXPECT_EQ(record.PACKETTYPE, c.type);
        EXPECT_EQ(record.NETERROR, c.netError);
        EXPECT_EQ(record.WINSOCKERROR, c.winsockError);
    }
    NetLockGuard lock;
    EXPECT_EQ(SimpleSockets().CountSimpleAsyncDNS, 0);
}

// Holds every look-up until released, so that a look-up can time out.
class SlowHostDatabase final : public oslayer::HostDatabase {
  public:
    // ByName blocks until Release; the other look-ups answer at once, and ByAddress finds nothing.
    std::optional<std::string> HostName() override { return "crewhost"; }
    std::optional<oslayer::HostEntry> ByName(std::string_view name) override {
        std::unique_lock guard(lock);
        // The predicate keeps a spurious wake-up from ending the wait early.
        released.wait(guard, [this] { return release; });
        return oslayer::HostEntry{std::string(name), {htonl(INADDR_LOOPBACK)}};
    }
    std::optional<oslayer::HostEntry> ByAddress(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> ComputerName() override { return "CREWHOST"; }
    // The flag is set under the mutex before notify_all, so a waiter cannot miss it.
    void Release() {
        {
            std::lock_guard guard(lock);
            release = true;
        }
        released.notify_all();
    }

  private:
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
};

// The look-up hangs, so the open's time-out of 100 hundredths ends it. Record 8 comes with -53 and
// ONSOCKET 0, because no socket was made yet. When the look-up is released afterwards its answer
// is dropped: no second record, and the count of look-ups is 0.
TEST_F(SimpleSocketsTest, LookUpWithoutAnswerTimesOutAndItsLateReplyIsIgnored) {
    auto database = std::make_unique<SlowHostDatabase>();
    SlowHostDatabase* slow = database.get();
    // The slow database serves the library while hosts lives; slow keeps a pointer for Release.
    oslayer::ScopedHostDatabase hosts(std::move(database));
    // Port 1 is never reached, because the open ends at the look-up.
    SimpleOpenParams params = ClientParams(1, 100);
    params.SERVER = "slow.example";
    ASSERT_EQ(SimpleOpenClientByName(params), 0);
    clock_.Advance(100);
    Ticks(1);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 8) == 1; }));
    EXPECT_EQ(First(kClientId, 8)->NETERROR, -53);
    EXPECT_EQ(First(kClientId, 8)->ONSOCKET, 0);
    slow->Release();
    // Gives the released look-up time to answer, so a record it produced would already be there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TakeAll(kClientId);
    EXPECT_EQ(Types(kClientId), std::vector<std::int32_t>{8});
    NetLockGuard lock;
    EXPECT_EQ(SimpleSockets().CountSimpleAsyncDNS, 0);
}

// A by-name open that reuses a connected client's id resets the old connection. The client list
// keeps one entry, and one look-up is pending. A plain open with the same id then cancels that
// look-up. Its later answer adds nothing, so the owner sees exactly two records 7.
TEST_F(SimpleSocketsTest, ReusedIdClosesTheOldSocketAndCancelsItsLookUp) {
    RawListener peer(5);
    oslayer::SOCKET first = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port()), &first), 0);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 7) == 1; }));
    const oslayer::SOCKET accepted = peer.Accept();

    // The first client connected before this database was installed; only the second open uses it.
    auto database = std::make_unique<SlowHostDatabase>();
    SlowHostDatabase* slow = database.get();
    oslayer::ScopedHostDatabase hosts(std::move(database));
    SimpleOpenParams byName = ClientParams(peer.Port());
    byName.SERVER = "slow.example";
    ASSERT_EQ(SimpleOpenClientByName(byName), 0);
    {
        NetLockGuard lock;
        // The old client was replaced, not added to: one record for the id, waiting on its
        // look-up.
        EXPECT_EQ(SimpleSockets().qSimpleClientSockets.size(), 1u);
        EXPECT_EQ(SimpleSockets().CountSimpleAsyncDNS, 1);
    }
    // The peer of the first connection reads a reset, not an orderly end.
    const int got = FirstReceive(accepted);
    EXPECT_EQ(got, oslayer::SOCKET_ERROR);
    EXPECT_EQ(oslayer::WSAGetLastError(), oslayer::WSAECONNRESET) << "the old connection was reset";

    oslayer::SOCKET second = 0;
    // The id is reused once more, with a plain open this time.
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port()), &second), 0);
    {
        NetLockGuard lock;
        EXPECT_EQ(SimpleSockets().qSimpleClientSockets.size(), 1u);
        EXPECT_EQ(SimpleSockets().CountSimpleAsyncDNS, 0) << "the look-up was cancelled";
    }
    // Released only after the cancel, so the late answer can be seen to be ignored.
    slow->Release();
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 7) == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TakeAll(kClientId);
    // The 100 ms pause above gives a late reply time to show.
    EXPECT_EQ(Types(kClientId), (std::vector<std::int32_t>{7, 7})) << "no late look-up reply";
    NetLockGuard lock;
    EXPECT_EQ(SimpleSockets().CountSimpleAsyncOpens, 0);
    oslayer::winsock::closesocket(accepted);
}

// A re-open with the same id cancels the earlier look-up while its answer may be landing: the
// answer must never be written into the freed client (the sanitizer builds catch it).
TEST_F(SimpleSocketsTest, ReOpenByNameWhileTheLookUpAnswersLeavesOneClient) {
    // For one second, each round opens by name and, after a pause of 0 to 200 microseconds, opens
    // by name again with the same id. The second open cancels the first's look-up at varying
    // moments. In the end one client and no pending look-up must remain.
    const SimpleOpenedPort port = OpenPort();
    SimpleOpenParams params = ClientParams(port.port);
    params.SERVER = "ship.example";
    // A fixed seed, so every run uses the same pauses.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> pause(0, 200);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(SimpleOpenClientByName(params), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ASSERT_EQ(SimpleOpenClientByName(params), 0);
        // Records are taken every round, so they do not pile up unread.
        TakeAll(kClientId);
        TakeAll(kPortId);
    }
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return !taken_[kClientId].empty(); }));
    // Eventually gives the callback thread time to settle the last pair of opens.
    EXPECT_TRUE(Eventually([] {
        return SimpleSockets().CountSimpleAsyncDNS == 0 &&
               SimpleSockets().qSimpleClientSockets.size() == 1;
    }));
}

// A finished client and a live connection of the port that answer to one socket number and id
// (Linux gives a closed number out again at once; connection ids 1, 2, 3 may be clients' ids).
struct Namesake {
    // The shared socket number the client had and the connection received.
    oslayer::SOCKET socket = 0;
    std::int32_t sockId = 0;
    // The peer's socket is made while the client still holds its number, so the new socket cannot
    // take it.
    oslayer::SOCKET peer = 0;  // the connection's other end
};

class ReusedNumbersTest : public SimpleSocketsTest {
  protected:
    // Picks the id one past LastSimpleServerSockID, the id the port's next connection is expected
    // to get, and opens a client under it. The listener's end closes, so the client gets record 5.
    // Then a fresh peer connects to the port, and the checks confirm that the new connection got
    // both the client's socket number and its id.
    Namesake MakeNamesake(const SimpleOpenedPort& port, RawListener& listener) {
        Namesake made;
        {
            NetLockGuard lock;
            made.sockId = SimpleSockets().LastSimpleServerSockID + 1;
        }
        EXPECT_EQ(SimpleOpenClient(ClientParams(listener.Port(), 1000, made.sockId), &made.socket),
                  0);
        EXPECT_TRUE(TakeUntil(made.sockId, [&] { return Count(made.sockId, 7) == 1; }));
        const oslayer::SOCKET accepted = listener.Accept();
        made.peer = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);  // before the number is free
        oslayer::winsock::closesocket(accepted);
        // Record 5 shows the client is finished before its number can be given out again.
        EXPECT_TRUE(TakeUntil(made.sockId, [&] { return Count(made.sockId, 5) == 1; }));
        sockaddr_in to = simple::InetAddress(htonl(INADDR_LOOPBACK), port.port);
        (void)oslayer::winsock::connect(made.peer, reinterpret_cast<sockaddr*>(&to), sizeof to);
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
        const SimpleInData* connection = First(kPortId, 2);
        EXPECT_EQ(connection->ONSOCKET, made.socket) << "the connection got the client's number";
        EXPECT_EQ(connection->SOCKID, made.sockId);
        return made;
    }
    // The peer's bytes wait unread for the port's owner.
    void PeerSendsUnread(const Namesake& names, std::string_view text) {
        // The peer's text must be written whole in one send.
        ASSERT_EQ(oslayer::winsock::send(names.peer, text.data(), static_cast<int>(text.size()), 0),
                  static_cast<int>(text.size()));
        // The bytes have reached the library's records for the port but have not been taken by its
        // owner.
        ASSERT_TRUE(Eventually([] {
            const auto& records = SimpleSockets().qSimpleInData;
            return std::any_of(records.begin(), records.end(), [](const SimpleInData& r) {
                return r.PACKETTYPE == SimplePacketData && r.SERVERSOCKID == kPortId;
            });
        }));
    }
    // What reaches the peer within a second, until its end.
    static std::string PeerReads(oslayer::SOCKET peer, bool* ended) {
        // Up to 500 reads 2 ms apart, about a second. A recv answering 0 marks the end and stops.
        std::string got;
        char buffer[64];
        for (int i = 0; i < 500; ++i) {
            const int n = oslayer::winsock::recv(peer, buffer, sizeof buffer, 0);
            if (n == 0) {
                *ended = true;
                break;
            }
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }

  public:
    // --- The cases: each sets its names up and checks that the operation reached its record.
    void PhaseTwoOfTheClient(const SimpleOpenedPort& port, RawListener& listener) {
        // Phase two under the shared names must delete the finished client, while the connection's
        // unread "hello" still reaches the port's owner.
        const Namesake names = MakeNamesake(port, listener);
        PeerSendsUnread(names, "hello");
        EXPECT_EQ(SimpleClosePhaseTwo(names.socket, names.sockId), 0);
        EXPECT_TRUE(Eventually([] { return SimpleSockets().qSimpleClientSockets.empty(); }))
            << "the client went";
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Data(kPortId) == "hello"; }));
        oslayer::winsock::closesocket(names.peer);
    }
    void ClosingTimeOutOfTheClient(const SimpleOpenedPort& port, RawListener& listener) {
        const Namesake names = MakeNamesake(port, listener);
        PeerSendsUnread(names, "hello");
        // Advances exactly one closing interval, which the earlier test shows is enough to end a
        // closed client.
        clock_.Advance(Core().Recovery.SIMPLECLOSINGSOCKETSINTERVAL);
        {
            NetLockGuard lock;
            simple::CheckToCloseDadAzizizSockets();
            EXPECT_TRUE(SimpleSockets().qSimpleClientSockets.empty());
        }
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Data(kPortId) == "hello"; }));
        oslayer::winsock::closesocket(names.peer);
    }
    void SendToTheConnection(const SimpleOpenedPort& port, RawListener& listener) {
        const Namesake names = MakeNamesake(port, listener);
        // Under the shared names the send must reach the live connection, not the finished client.
        EXPECT_EQ(SimpleSend(names.socket, names.sockId, "to the peer"), 0);
        bool ended = false;
        EXPECT_EQ(PeerReads(names.peer, &ended), "to the peer");
        oslayer::winsock::closesocket(names.peer);
    }
    void CloseOfTheConnection(const SimpleOpenedPort& port, RawListener& listener) {
        const Namesake names = MakeNamesake(port, listener);
        // The close must shut the live connection down, which the peer sees as an end and the
        // port's owner as record 6.
        EXPECT_EQ(SimpleClose(names.socket, names.sockId), 0);
        bool ended = false;
        (void)PeerReads(names.peer, &ended);
        EXPECT_TRUE(ended) << "the connection was shut down";
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 6) == 1; }));
        oslayer::winsock::closesocket(names.peer);
    }
    void PortReOpenedAndClosed(const SimpleOpenedPort& port, RawListener&) {
        // The port is closed and opened again with the same id. The system gives the same socket
        // number back, and closing it again must leave every port record marked closed and not
        // open.
        ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
        const SimpleOpenedPort again = OpenPort();
        ASSERT_EQ(again.SOCKET, port.SOCKET) << "the number was given out again";
        EXPECT_EQ(SimpleClosePort(again.SOCKET, kPortId), 0);
        NetLockGuard lock;
        const auto& ports = SimpleSockets().qSimpleServerListeningPorts;
        EXPECT_TRUE(std::all_of(ports.begin(), ports.end(), [](const SimplePort& p) {
            return p.PHASEONECLOSECALLED != 0 && !p.SOCKETOPEN;
        }));
    }
};

// Each case runs with its own listener, a fresh port and, at the end, a restarted library, so the
// names of one case cannot meet another's.
TEST_F(ReusedNumbersTest, CleanUpsAndOwnerOperationsReachTheRecordTheyMean) {
    const struct {
        const char* name;
        void (ReusedNumbersTest::*run)(const SimpleOpenedPort& port, RawListener& listener);
    } cases[] = {
        {"the client's phase two leaves the connection's unread data",
         &ReusedNumbersTest::PhaseTwoOfTheClient},
        {"the client's closing time-out leaves the connection's unread data",
         &ReusedNumbersTest::ClosingTimeOutOfTheClient},
        {"a send reaches the connection", &ReusedNumbersTest::SendToTheConnection},
        {"a close reaches the connection", &ReusedNumbersTest::CloseOfTheConnection},
        {"a port re-opened with the same id and number closes",
         &ReusedNumbersTest::PortReOpenedAndClosed},
    };
    // taken_ is cleared per case, so counts start at zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taken_.clear();
        RawListener listener(5);
        const SimpleOpenedPort port = OpenPort();
        (this->*c.run)(port, listener);
        Close();
        ASSERT_EQ(Load(), 0);
    }
}

// A connection whose port is gone cannot know whether it runs under SSL: nothing goes out in
// plain text, the connection is closed instead.
TEST_F(SimpleSocketsTest, SendOnAConnectionWithoutItsPortIsDroppedAndTheConnectionClosed) {
    // The connection's SIMPLESERVERID is set to -1, so it belongs to no port. A send on it answers
    // -30, nothing reaches the peer, the connection is closed and its out queue is empty.
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET peer = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = simple::InetAddress(htonl(INADDR_LOOPBACK), port.port);
    (void)oslayer::winsock::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
    const SimpleInData accepted = *First(kPortId, 2);
    {
        NetLockGuard lock;
        // The only connection is the one just accepted.
        SimpleSockets().qSimpleServerConnections.front().SIMPLESERVERID = -1;
    }
    EXPECT_EQ(SimpleSend(accepted.ONSOCKET, accepted.SOCKID, "secret"), -30);
    const int got = FirstReceive(peer);
    // 0 or an error: no byte of "secret" arrived.
    EXPECT_LE(got, 0) << "nothing was sent";
    oslayer::winsock::closesocket(peer);
    NetLockGuard lock;
    EXPECT_FALSE(SimpleSockets().qSimpleServerConnections.front().SOCKETOPEN);
    EXPECT_TRUE(SimpleSockets().qSimpleServerConnections.front().out.packets.empty());
}

// The open that follows a look-up fails (here the SSL set-up, for want of its CA file): the
// owner hears of it once and the client is deleted at once.
TEST_F(SimpleSocketsTest, ContinuedOpenThatFailsDeletesItsClient) {
    // By name with SSL and a CA file that does not exist: the look-up succeeds and the open that
    // follows fails. The owner gets one record 8 with a negative NETERROR. The client is removed,
    // and no open is still counted.
    const SimpleOpenedPort port = OpenPort();
    SimpleOpenParams params = ClientParams(port.port);
    params.SERVER = "ship.example";
    params.SSL = 1;
    params.SSL_CAFILE = "/nonexistent/ca.pem";
    ASSERT_EQ(SimpleOpenClientByName(params), 0);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 8) == 1; }));
    EXPECT_LT(First(kClientId, 8)->NETERROR, 0);
    NetLockGuard lock;
    EXPECT_TRUE(SimpleSockets().qSimpleClientSockets.empty());
    EXPECT_EQ(SimpleSockets().CountSimpleAsyncOpens, 0);
}

// The byte counters pass 2 GiB without overflowing.
TEST_F(SimpleSocketsTest, ByteCountersPassTwoGibibytes) {
    // 0x7FFFFFF0 is 2147483632; adding 100 gives 2147483732, past the 2147483647 a signed 32-bit
    // counter could hold.
    constexpr std::uint64_t kNearTheTop = 0x7FFFFFF0;
    {
        NetLockGuard lock;
        // Set under the lock, as the callback thread updates the same counters.
        Core().ALLBYTESSENT = kNearTheTop;
        Core().ALLBYTESRECEIVED = kNearTheTop;
    }
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    const std::string data = Pattern(100);
    ASSERT_EQ(SimpleSend(client, kClientId, data), 0);
    // Waits until the port has received all 100 bytes, so both counters have been updated.
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) == data.size(); }));
    NetLockGuard lock;
    // Both counters move by 100, since the same process sends and receives.
    EXPECT_EQ(Core().ALLBYTESSENT, kNearTheTop + 100);
    EXPECT_EQ(Core().ALLBYTESRECEIVED, kNearTheTop + 100);
}

// With every logging switch on, a session of two pairs (one closed gracefully, one left to the
// close-down) writes the lines of each step; with the switches off, none of them.
TEST_F(SimpleSocketsTest, LogLinesOfEachStepFollowTheSwitches) {
    // One session: a port and two clients, each with an idle time-out of 100. Each pair sends
    // "ping" and "pong". One idle check runs after 100 hundredths. The first client is closed
    // gracefully with both phases, and Close() takes down the second. The same session runs with
    // logging on and then off.
    const auto session = [this] {
        const SimpleOpenedPort port = OpenPort(0, 0, 100);
        for (const std::int32_t sockId : {kClientId, kClientId + 1}) {
            SimpleOpenParams params = ClientParams(port.port, 1000, sockId);
            // The client has its own idle time-out, so both the client and the server idle lines
            // can appear.
            params.INACTIVETIMEOUT = 100;
            oslayer::SOCKET socket = 0;
            ASSERT_EQ(SimpleOpenClient(params, &socket), 0);
            ASSERT_TRUE(TakeUntil(sockId, [&] { return Count(sockId, 7) == 1; }));
            // sockId - 99 is 1 for id 100 and 2 for id 101: the port's count of type-2 records
            // after each client.
            ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == sockId - 99; }));
            ASSERT_EQ(SimpleSend(socket, sockId, "ping"), 0);
            // The port's last record is the new connection just counted; its socket and id answer
            // the client.
            const SimpleInData accepted = taken_[kPortId].back();
            ASSERT_EQ(SimpleSend(accepted.ONSOCKET, accepted.SOCKID, "pong"), 0);
            ASSERT_TRUE(TakeUntil(sockId, [&] { return Data(sockId) == "pong"; }));
            // Waits for the port's type-3 record for this pair before the next client starts.
            ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 3) == sockId - 99; }));
        }
        // 100 hundredths is exactly the idle time-out of both sides.
        clock_.Advance(100);
        {
            NetLockGuard lock;
            simple::Timer_CheckForSimpleIdleConnections();
        }
        // The first client's socket, from its record 7.
        const oslayer::SOCKET first = First(kClientId, 7)->ONSOCKET;
        ASSERT_EQ(SimpleClose(first, kClientId), 0);
        ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketClosed) == 1; }));
        // The second phase clears the client's queues only once the peer's close has come back
        // to it: before, it leaves them to the clean-up.
        ASSERT_TRUE(Eventually([&] {
            NetLockGuard lock;
            std::int32_t result = 0;
            const SimpleClient* client =
                simple::lookupSimpleClientSocket(0, first, kClientId, &result);
            return client != nullptr && client->FD_CLOSE_RECEIVED != 0;
        }));
        // Phase two runs only once FD_CLOSE has been received, so it clears the client's queues
        // itself.
        ASSERT_EQ(SimpleClosePhaseTwo(first, kClientId), 0);
        Close();
    };
    const char* const lines[] = {
        "FD_CONNECT  Socket = ",
        "FD_READ  Socket = ",
        "Server FD_ACCEPT ------",
        "Server FD_WRITE. Bytes Written = ",
        "Server FD_READ. on Socket = ",
        "Posted Notification to Thread = ",
        "Sending packet on SimpleServerID = ",
        "Writing from packet. qSimpleOutData.BinDataLen=4 loc:ret = 4",
        "Sent via non-SSL",
        " Sent now = 4 Sent total (packet size) = 4",
        "Sent 1 times records (qSimpleOutList) = ",
        " Bytes sent now = 4 Bytes sent total of this packet = 4",
        "Number of writes = 1",
        "Idle (Server) Connection on Socket  = ",
        " Orginal Listening Server Port = ",
        "Idle (Client) Connection on Socket = ",
        " Last Active at 11:06:39 Time now is 11:06:40",
        "Calling SetSockOpt. Linger = 1 3",
        "Calling SetSockOpt. Linger = 0 0",
        " Local IP = 127.0.0.1:",
        " Remote IP = 127.0.0.1:",
        "Client FD_READ. Message = ",
        "Server FD_READ. Total bytes read = 4 _DebugPacketNumber = ",
        "Server FD_CLOSE. Connection closed (gracefully) from remote side",
        "Created a SocketClosed packet for the object to receive. _DebugPacketNumber = ",
        "Posted Socket Closed Packet Notification to Thread = ",
        "About to accepted new connection on current listening server port socket using = ",
        "Posted Notification of new connection. _DebugPacketNumber = ",
        "(Second Phase). Called.  Socket = ",
        "SimpleClearInQueue() : Start of function. IP = 127.0.0.1 Socket = ",
        "SimpleClearOutQueues() : Start of function. IP = 127.0.0.1 Socket = ",
        "Normal check. (Nothing deleted)",
        "Deleting a socket that was previously closed from qSimpleServerConnections Connection "
        "Socket = ",
    };
    // Every switch on, so each line of the list must appear.
    NetLogging().DLLLoggingOn = 1;
    NetLogging().DLLLogAll = 1;
    session();
    for (const char* line : lines) EXPECT_TRUE(Logged(line)) << line;

    // The session ended with Close, so the library is loaded again before the second run.
    ASSERT_EQ(Load(), 0);
    taken_.clear();
    NetLogging().DLLLoggingOn = 0;
    NetLogging().DLLLogAll = 0;
    // Lines from the first run are cleared, so the checks below see only the run with logging off.
    ClearLines();
    session();
    for (const char* line : lines) EXPECT_FALSE(Logged(line)) << line;
    // No linger line either, in any wording.
    EXPECT_FALSE(Logged("SO_LINGER"));
    ASSERT_EQ(Load(), 0);
}

// WSAEWOULDBLOCK ends a write with 10035, whether or not part of a packet went out first, and
// the first packet's line differs from a later one's.
TEST_F(SimpleSocketsTest, WouldBlockAnswersTenThousandThirtyFive) {
    // The test drives SimpleClientWrite by hand while the peer reads 5000 bytes at a time. Every
    // answer must be 0 or WSAEWOULDBLOCK. Both the first-packet and the later-packet would-block
    // lines must appear.
    NetLogging().DLLLoggingOn = 1;
    NetLogging().DLLLogAll = 1;
    RawListener peer(1, 16384);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
    const oslayer::SOCKET reader = peer.Accept();
    // More than the kernel buffers can hold, so writes must meet WSAEWOULDBLOCK.
    const std::string data = Pattern(8 << 20);  // more than the kernel buffers
    ASSERT_EQ(SimpleSend(client, kClientId, data), 0);
    std::set<std::int32_t> results;
    std::string buffer(65536, '\0');
    std::size_t received = 0;
    // Up to 20000 rounds, until the peer has received everything.
    for (int round = 0; round < 20000 && received < data.size(); ++round) {
        const int got = oslayer::winsock::recv(reader, buffer.data(), 5000, 0);
        if (got > 0) received += static_cast<std::size_t>(got);
        NetLockGuard lock;
        // The client may already be gone, so the write is only called while it is listed.
        if (!SimpleSockets().qSimpleClientSockets.empty()) {
            results.insert(simple::SimpleClientWrite(SimpleSockets().qSimpleClientSockets.front()));
        }
    }
    EXPECT_TRUE(results.count(oslayer::WSAEWOULDBLOCK));
    results.erase(oslayer::WSAEWOULDBLOCK);
    results.erase(0);
    // Anything other than 0 or 10035, -10 included, fails here.
    EXPECT_TRUE(results.empty()) << "only 10035 or 0, never -10";
    EXPECT_TRUE(Logged("WinSock reported 10035 WSAEWOULDBLOCK. ie We can't send the first packet"));
    EXPECT_TRUE(Logged("10035 WSAEWOULDBLOCK. ie More data will be sent later."));
    oslayer::winsock::closesocket(reader);
}

// Closing a connected pair gives every descriptor back. After the client's socket is freed,
// library calls with the stale number and id must leave alone a file opened on that number. Send
// answers -36, close and both phase twos answer 0, and the file is still open.
TEST_F(SimpleSocketsTest, DescriptorsAreGivenBackAndAFileOnAFreedNumberIsLeftAlone) {
    // Counted before the port exists, so the end count must come back to exactly this.
    const int before = OpenDescriptors();
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    ASSERT_EQ(SimpleClose(client, kClientId), 0);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketClosed) == 1; }));
    // Copied, because later takes could move the record.
    const SimpleInData closed = *First(kPortId, SimplePacketClosed);
    // The client's socket is closed or the client is gone before the file is opened.
    EXPECT_TRUE(Eventually([] {
        return SimpleSockets().qSimpleClientSockets.empty() ||
               !SimpleSockets().qSimpleClientSockets.front().SOCKETOPEN;
    }));
    // The client's number is free: a data file takes it; nothing the library does touches it.
    const int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The send is refused without writing to the descriptor.
    EXPECT_EQ(SimpleSend(client, kClientId, "stray"), -36);
    EXPECT_EQ(SimpleClose(client, kClientId), 0);
    EXPECT_EQ(SimpleClosePhaseTwo(client, kClientId), 0);
    EXPECT_EQ(SimpleClosePhaseTwo(closed.ONSOCKET, closed.SOCKID), 0);
    // F_GETFD answers -1 only for a closed descriptor, so the file is still open.
    EXPECT_NE(::fcntl(file, F_GETFD), -1);
    ::close(file);
    ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    // The port's close was the last; every descriptor the library opened is closed again.
    EXPECT_EQ(OpenDescriptors(), before);
}

// A port limited to two connections accepts the first two. The third client is reset, and the
// owner hears of only two. After one connection has closed and its record shows the socket shut, a
// fourth client is served.
TEST_F(SimpleSocketsTest, PortLimitAbortsTheThirdConnectionUnheard) {
    const SimpleOpenedPort port = OpenPort(0, 2);
    std::vector<oslayer::SOCKET> clients(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SimpleOpenClient(ClientParams(port.port, 1000, kClientId + i), &clients[i]), 0);
        // Waits for each client's first record, so the three opens reach the port one after
        // another.
        ASSERT_TRUE(TakeUntil(kClientId + i, [&] { return !taken_[kClientId + i].empty(); }));
    }
    // The third, over the limit, is accepted and aborted.
    ExpectReset(kClientId + 2);
    TakeAll(kPortId);
    EXPECT_EQ(Count(kPortId, SimplePacketNewConnection), 2) << "the owner hears of two";
    // After one closes, a new connection is served again.
    ASSERT_EQ(SimpleClose(clients[0], kClientId), 0);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketClosed) == 1; }));
    const SimpleInData* closed = First(kPortId, SimplePacketClosed);
    // The closed connection's record must show its socket shut before the port counts room for
    // another.
    EXPECT_TRUE(Eventually([&] {
        std::int32_t result = 0;
        const SimpleConnection* c =
            simple::lookupSimpleServerConnection(0, closed->ONSOCKET, closed->SOCKID, &result);
        return c != nullptr && !c->SOCKETOPEN;
    }));
    oslayer::SOCKET fourth = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(port.port, 1000, kClientId + 3), &fourth), 0);
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketNewConnection) == 3; }));
}

// Every connection message number from 10180 to 11179 is planted, 1000 in all. An accepted
// connection then cannot get one and is aborted, and the client sees a reset. The port keeps
// accepting, so once 11179 is free again the next client is served.
TEST_F(SimpleSocketsTest, NoFreeConnectionNumberAbortsButThePortKeepsAccepting) {
    const SimpleOpenedPort port = OpenPort();
    {
        NetLockGuard lock;
        for (std::uint32_t m = 10180; m <= 11179; ++m) {
            SimpleConnection planted;
            planted.ASYNCMESSAGE = m;
            // -1 ties the planted records to no port.
            planted.SIMPLESERVERID = -1;
            SimpleSockets().qSimpleServerConnections.push_back(planted);
        }
    }
    oslayer::SOCKET socket = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(port.port), &socket), 0);
    ExpectReset(kClientId);
    {
        NetLockGuard lock;
        // Removes the last planted record, the one with 11179.
        SimpleSockets().qSimpleServerConnections.pop_back();  // 11179 is free again
    }
    ASSERT_EQ(SimpleOpenClient(ClientParams(port.port, 1000, kClientId + 1), &socket), 0);
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketNewConnection) == 1; }));
}

// A connection that cannot be accepted for want of a descriptor stays pending without the port
// asking again at once for as long as that lasts (the callback thread would spin and log an
// error line each time); the timer's next second asks again, and it is served.
TEST_F(SimpleSocketsTest, AcceptWithoutAFreeDescriptorWaitsForTheTimer) {
    // Every accept fails with WSAEMFILE while the faults hold. The port must not ask again at
    // once: at most two "Accept Error" lines in 100 ms, and no new connection. When the faults
    // end, one timer tick asks again and the connection is served.
    const SimpleOpenedPort port = OpenPort();
    NetLogging().DLLLogErrorsOnly = 1;
    // The peer is a plain system socket, connected with the system's own connect.
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        // Up to 1000 accept failures, more than the port could meet if it asked again at once.
        const oslayer::ScopedWinSockFaults noDescriptor(
            {.acceptError = oslayer::WSAEMFILE, .acceptFailures = 1000});
        const sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), port.port);
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(Eventually([&] { return Logged("Accept Error - Invalid Socket 10024"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // More than two lines in the 100 ms would mean the port asks again without waiting for the
        // timer.
        EXPECT_LE(LinesWith("Accept Error").size(), 2U) << "asked again at once";
        TakeAll(kPortId);
        EXPECT_EQ(Count(kPortId, SimplePacketNewConnection), 0);
    }
    // Normal logging again before the tick.
    NetLogging().DLLLogErrorsOnly = 0;
    Ticks(1);
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketNewConnection) == 1; }));
    ::close(peer);
}

// NextMessageNumber starts after current and wraps within the range, skipping numbers in use. From
// 7179, the top of 6180..7179, it wraps and skips 6180 and 6181 to give 6182. From 11179 with
// nothing used it gives 10180. With all 1000 numbers used there is none, and SimpleClientOpenB
// answers -29.
TEST_F(SimpleSocketsTest, MessageNumbersWrapAndSkipNumbersInUse) {
    NetLockGuard lock;
    SimpleSocketsState& state = SimpleSockets();
    // Turns a list of numbers into the "is this number in use" predicate NextMessageNumber takes.
    const auto usedBy = [&](const std::vector<std::uint32_t>& used) {
        return [used](std::uint32_t m) {
            return std::find(used.begin(), used.end(), m) != used.end();
        };
    };
    std::uint32_t current = 7179;
    EXPECT_EQ(simple::NextMessageNumber(current, 6180, 7179, usedBy({6180, 6181})), 6182u);
    current = 11179;
    EXPECT_EQ(simple::NextMessageNumber(current, 10180, 11179, usedBy({})), 10180u);
    std::vector<std::uint32_t> all;
    for (std::uint32_t m = 6180; m <= 7179; ++m) {
        all.push_back(m);
        SimpleClient planted;
        planted.ASYNCMESSAGE = m;
        // Each planted client gets its own negative id, apart from the ids the tests open.
        planted.SOCKID = -static_cast<std::int32_t>(m);
        state.qSimpleClientSockets.push_back(std::move(planted));
    }
    EXPECT_EQ(simple::NextMessageNumber(current, 6180, 7179, usedBy(all)), std::nullopt);
    SimpleOpenParams params = ClientParams(1);
    // The open is refused before any socket is made, which is why null outputs are enough.
    EXPECT_EQ(simple::SimpleClientOpenB(1, params, nullptr, nullptr), -29);
    // The planted clients are removed while the lock is still held.
    state.qSimpleClientSockets.clear();
}

// On a UDP port, each datagram gives one data record, the empty ones too, in the order sent, and
// an empty one reports BINDATALEN 0.
TEST_F(SimpleSocketsTest, EveryDatagramGivesARecordEmptyOnesToo) {
    const SimpleOpenedPort port = OpenPort(1);
    const oslayer::SOCKET sender = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = simple::InetAddress(htonl(INADDR_LOOPBACK), port.port);
    // Two empty datagrams, so an empty record at the start and in the middle are both checked.
    const std::vector<std::string> datagrams = {"", "a", "", "crew!"};
    for (const std::string& data : datagrams) {
        ASSERT_EQ(oslayer::winsock::sendto(sender, data.data(), static_cast<int>(data.size()), 0,
                                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<int>(data.size()));
    }
    // The count is printed on failure, to show how many records came.
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketData) == 4; }))
        << Count(kPortId, SimplePacketData);
    std::vector<std::string> received;
    for (const SimpleInData& record : taken_[kPortId]) received.push_back(record.BINDATA);
    EXPECT_EQ(received, datagrams);
    EXPECT_EQ(taken_[kPortId][0].BINDATALEN, 0);
    oslayer::winsock::closesocket(sender);
}

// A 16385-byte datagram gives no record and an error line with 10040. A read that fails once with
// WSAECONNRESET gives no record and no error line. The following 16384-byte datagram arrives
// whole, with SERVERPORT set to the port's number.
TEST_F(SimpleSocketsTest, UdpDatagramsWholeTooLongAndResetGiveNoRecord) {
    const SimpleOpenedPort port = OpenPort(1);
    const oslayer::SOCKET sender = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = simple::InetAddress(htonl(INADDR_LOOPBACK), port.port);
    const auto send = [&](const std::string& data) {
        ASSERT_EQ(oslayer::winsock::sendto(sender, data.data(), static_cast<int>(data.size()), 0,
                                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<int>(data.size()));
    };
    NetLogging().DLLLogErrorsOnly = 1;
    // Sent before the reset fault, so it is the first datagram the port reads.
    send(Pattern(16385));
    {
        // The reset fault is limited to one recvfrom and to this scope.
        oslayer::ScopedWinSockFaults reset(
            {.recvfromError = oslayer::WSAECONNRESET, .recvfromFailures = 1});
        // Exactly 16384 bytes, one under the one refused above.
        send(Pattern(16384));
        ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, SimplePacketData) == 1; }));
    }
    EXPECT_EQ(Data(kPortId), Pattern(16384));
    EXPECT_EQ(First(kPortId, SimplePacketData)->SERVERPORT, port.port);
    EXPECT_TRUE(Logged("UDP Read Error (maybe error from previous send) = 10040"));
    EXPECT_FALSE(Logged("= 10054")) << "a reset is no error line";
    oslayer::winsock::closesocket(sender);
}

// Closing a port with one connection tells its owner record 5 at once, and the client gets record
// 5 too. After 30000 hundredths the closing check removes the port and its connection from the
// lists.
TEST_F(SimpleSocketsTest, ClosingAPortAbortsItsConnectionsEachToldWithFive) {
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    TakeAll(kPortId);
    // Taken with no waiting after the close: the record was told at once.
    EXPECT_EQ(Count(kPortId, SimplePacketClosed), 1) << "told at once";
    EXPECT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 5) == 1; }))
        << ::testing::PrintToString(Types(kClientId));
    // The interval the closing check uses by default, as in the earlier closing test.
    clock_.Advance(30000);
    {
        NetLockGuard lock;
        simple::CheckToCloseDadAzizizSockets();
        EXPECT_TRUE(SimpleSockets().qSimpleServerListeningPorts.empty());
        EXPECT_TRUE(SimpleSockets().qSimpleServerConnections.empty());
    }
    (void)client;
}

// With an idle time-out of 200 hundredths and five ticks 100 apart, 500 hundredths pass: two and a
// half time-outs. The port's owner gets exactly two idle records.
TEST_F(SimpleSocketsTest, IdleForTwoAndAHalfTimeOutsGivesTwoRecordsNine) {
    const SimpleOpenedPort port = OpenPort(0, 0, 200);
    // The connected pair stays silent, so nothing resets its idle time.
    Connect(port);
    for (int i = 0; i < 5; ++i) {
        clock_.Advance(100);
        Ticks(1);
    }
    TakeAll(kPortId);
    EXPECT_EQ(Count(kPortId, SimplePacketIdle), 2);
}

// One hundred MiB are sent while the port's owner takes nothing. After 500 ms the unread records
// are at most 66 and the client's queue still holds packets, so reading has stopped. Taking the
// records lets reading resume until every byte has arrived.
TEST_F(SimpleSocketsTest, UnreadRecordsStayBoundedAndReadingResumesOnTake) {
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    const std::string data = Pattern(100 << 20);
    ASSERT_EQ(SimpleSend(client, kClientId, data), 0);
    // Half a second for the reading to hit its bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        NetLockGuard lock;
        // Sixty-four records plus 2 of slack.
        EXPECT_LE(SimpleSockets().qSimpleInData.size(), 64u + 2u) << "memory stays bounded";
        EXPECT_FALSE(SimpleSockets().qSimpleClientSockets.front().out.packets.empty())
            << "the sender is held back";
    }
    EXPECT_TRUE(TakeUntil(
        kPortId, [&] { return Bytes(kPortId) >= data.size(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(Data(kPortId) == data);
}

// Three owners on their own threads, 256 KiB each, opening synchronously to the same port.
TEST_F(SimpleSocketsTest, ThreeOwnersSendAndTakeWhileTheCallbackThreadWorks) {
    constexpr int kOwners = 3;
    constexpr std::size_t kBytes = 256 * 1024;
    const SimpleOpenedPort port = OpenPort();
    // Each owner's id comes from RunOwners as 300 plus its index.
    RunOwners(kOwners, kBytes, [&](std::int32_t sockId) {
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(ClientParams(port.port, 0, sockId), &socket), 0);
        return socket;
    });
}

// Shared blocks by name; a block asked for and not there cannot be had.
class FakeSharedBlocks final : public SharedBlocks {
  public:
    // Hands out a pointer into the stored string and its length; the map must not change while the
    // pointer is in use.
    bool Address(const std::string& name, const char** data, std::int32_t* length) override {
        std::lock_guard guard(lock_);
        const auto it = blocks.find(name);
        if (it == blocks.end()) return false;
        *data = it->second.data();
        *length = static_cast<std::int32_t>(it->second.size());
        return true;
    }
    // Records each release in order, so the test can see which blocks were let go.
    void Release(const std::string& name) override {
        std::lock_guard guard(lock_);
        released.push_back(name);
    }
    std::map<std::string, std::string> blocks;
    std::vector<std::string> released;

  private:
    std::mutex lock_;
};

// A shared block that cannot be found is logged, released and dropped. The block sent after it
// still goes, and both names are released in the order sent.
TEST_F(SimpleSocketsTest, SharedBlockThatIsGoneIsDroppedAndReleasedNotBlocking) {
    auto blocks = std::make_shared<FakeSharedBlocks>();
    blocks->blocks["crew.list"] = Pattern(40000);
    // The library holds the fake from here until the reset at the end.
    SetSimpleSharedBlocks(blocks);
    NetLogging().DLLLogErrorsOnly = 1;
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    // "gone.list" is not in the fake, so Address fails for it.
    ASSERT_EQ(SimpleSendShared(client, kClientId, "gone.list"), 0);
    ASSERT_EQ(SimpleSendShared(client, kClientId, "crew.list"), 0);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) >= 40000; }));
    EXPECT_EQ(Data(kPortId), Pattern(40000)) << "the later packet is not held up";
    EXPECT_TRUE(Logged("Failed to get address strAdr = 0 strlen=0 name=gone.list"));
    NetLockGuard lock;
    // Read under the lock, since the callback thread may call Release.
    EXPECT_EQ(blocks->released, (std::vector<std::string>{"gone.list", "crew.list"}));
    // Reset so the library holds no reference to the fake after the test.
    SimpleSockets().sharedBlocks.reset();
}

// NetOptions 37 takes a socket and id pair in 8 bytes and writes two figures back. The second must
// be positive and the first exactly 16384 times the second while nothing is read. NetOptions 30
// fills a 460-byte record, whose two int32 values at byte 144 must read 1 and 1436.
TEST_F(SimpleSocketsTest, QueueFiguresReachTheCoreOptions) {
    // A 4096-byte buffer, so the 16 MiB stay in our queue.
    RawListener peer(1, 4096);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0), &client), 0);
    const oslayer::SOCKET reader = peer.Accept();
    ASSERT_EQ(SimpleSend(client, kClientId, Pattern(1024 * 16384)), 0);  // the peer reads nothing
    std::int32_t pair[2] = {client, kClientId};
    std::vector<char> buffer(8);
    // The pair is copied in byte by byte, the way NetOptions reads its buffer.
    std::memcpy(buffer.data(), pair, sizeof pair);
    ASSERT_EQ(NetOptions(37, buffer), 0);
    std::memcpy(pair, buffer.data(), sizeof pair);
    EXPECT_GT(pair[1], 0);
    EXPECT_EQ(pair[0], pair[1] * 16384) << "bytes of the packets still queued";
    std::vector<char> record(460);
    ASSERT_EQ(NetOptions(30, record), 0);
    std::int32_t clients[2] = {};
    // Read with memcpy, since byte 144 of a char vector need not be aligned for int32.
    std::memcpy(clients, record.data() + 144, sizeof clients);
    EXPECT_EQ(clients[0], 1);
    EXPECT_EQ(clients[1], 1436);
    oslayer::winsock::closesocket(reader);
}

// All 1000 port message numbers from 8180 to 9179 are planted, so opening a port finds none free
// and answers -23.
TEST_F(SimpleSocketsTest, NoFreePortNumberGivesMinusTwentyThree) {
    {
        NetLockGuard lock;
        for (std::uint32_t m = 8180; m <= 9179; ++m) {
            SimplePort planted;
            planted.ASYNCMESSAGE = m;
            SimpleSockets().qSimpleServerListeningPorts.push_back(planted);
        }
    }
    SimplePortParams params;
    SimpleOpenedPort opened;
    // Default port parameters, since the refusal comes before they are used.
    EXPECT_EQ(SimpleOpenPort(params, &opened), -23);
    NetLockGuard lock;
    // Cleared while the lock is held, so no planted port outlives the test.
    SimpleSockets().qSimpleServerListeningPorts.clear();
}

// Notifications for message numbers that no record uses answer -24. The FD_WRITE one is only
// logged as a warning, and none of them creates an in-data record.
TEST_F(SimpleSocketsTest, NotificationsForNoRecordAnswerMinusTwentyFourAndOnlyWarn) {
    NetLogging().DLLLoggingOn = 1;
    NetLockGuard lock;
    using oslayer::WSAMAKESELECTREPLY;
    // Client message 6500 falls in the client range 6180..7179 of another test, but no client
    // exists here.
    EXPECT_EQ(simple::SimpleClient_Async(6500, WSAMAKESELECTREPLY(oslayer::FD_WRITE, 0)), -24);
    EXPECT_TRUE(
        Logged("Got a FD_WRITE message for a socket that is no longer in "
               "qSimpleClientSockets. (ie The connection was closed before the package "
               "could be sent).Message = 6500"));
    EXPECT_EQ(simple::SimpleServer_Async(10500, WSAMAKESELECTREPLY(oslayer::FD_READ, 0)), -24);
    EXPECT_EQ(simple::SimpleServer_Accept(8500, WSAMAKESELECTREPLY(oslayer::FD_ACCEPT, 0)), -24);
    EXPECT_EQ(simple::SimpleServer_UDP_Read(8500, WSAMAKESELECTREPLY(oslayer::FD_READ, 0)), -24);
    // None of the four calls left a record for an owner.
    EXPECT_TRUE(SimpleSockets().qSimpleInData.empty());
}

// Close-down with a connected pair, a client stuck behind 16 MiB, and a by-name open held in a
// slow look-up. Afterwards all lists and the in-data queue are empty and no look-up is counted.
// Only the listener's descriptor is added to the count from the start.
TEST_F(SimpleSocketsTest, CloseDownClosesEverySocketAndEmptiesTheQueues) {
    // Counted before the listener, which is why one descriptor is allowed at the end.
    const int before = OpenDescriptors();
    auto database = std::make_unique<SlowHostDatabase>();
    SlowHostDatabase* slow = database.get();
    oslayer::ScopedHostDatabase hosts(std::move(database));
    RawListener peer(1, 4096);
    const SimpleOpenedPort port = OpenPort();
    const oslayer::SOCKET client = Connect(port);
    oslayer::SOCKET stuck = 0;
    ASSERT_EQ(SimpleOpenClient(ClientParams(peer.Port(), 0, kClientId + 1), &stuck), 0);
    const oslayer::SOCKET reader = peer.Accept();
    // Sixteen MiB into a 4 KiB buffer that is never read: this client cannot finish its close.
    ASSERT_EQ(SimpleSend(stuck, kClientId + 1, Pattern(1024 * 16384)), 0);
    SimpleOpenParams byName = ClientParams(port.port, 0, kClientId + 2);
    byName.ASYNCOPENTIMEOUT = 1000;
    byName.SERVER = "slow.example";
    ASSERT_EQ(SimpleOpenClientByName(byName), 0);
    // The look-up is still held when the close-down runs; released afterwards, its answer must not
    // bring a client back.
    Close();  // CloseAll on the callback thread
    slow->Release();
    // Gives the released look-up time to answer before the lists are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        NetLockGuard lock;
        const SimpleSocketsState& state = SimpleSockets();
        EXPECT_TRUE(state.qSimpleClientSockets.empty());
        EXPECT_TRUE(state.qSimpleServerConnections.empty());
        EXPECT_TRUE(state.qSimpleServerListeningPorts.empty());
        EXPECT_TRUE(state.qSimpleInData.empty());
        EXPECT_EQ(state.CountSimpleAsyncDNS, 0);
    }
    oslayer::winsock::closesocket(reader);
    (void)client;
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(OpenDescriptors(), before + 1) << "only the test's own listener is left";
}

}  // namespace
}  // namespace net
