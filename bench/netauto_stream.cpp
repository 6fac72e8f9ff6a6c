// Data packets per second from this peer's core to another peer on loopback, acknowledgements
// included: NetAutoSendAsync queues and writes each packet on the core's sending connection, and
// the batch ends when the other peer has read every packet and the core has read its
// acknowledgements (one per 50 packets, over the other peer's own connection) and emptied its
// queue. The other peer is played by a thread with plain sockets that cuts the stream into
// packets and acknowledges their ids. Baseline, in the same run: a bare TCP stream of the same
// bytes with one 60-byte reply per 50 packets, read by the writer. The sender waits while 64
// packets are queued and not yet written, as a blocking write would. Texts of 100 and 16384 bytes;
// 2,000 packets each, TESSIK_BENCH_SIZE=full gives 200,000. Prints the ratio per text size.
// Run only inside a network namespace of its own (as the test phase does).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/ratio_timer.h"
#include "net/core/callback_window.h"
#include "net/core/core_state.h"
#include "net/core/host_lookup.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_join.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/transport.h"
#include "oslayer/winsock.h"
#include "runtime/clock.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"
#include "testsupport/port_lease.h"

namespace {

using namespace net;

constexpr std::int32_t kPerReply = 50;
constexpr std::size_t kUnwrittenLimit = 64;
constexpr std::uint32_t kLoopback = 0x0100007F;

std::int64_t Packets() {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    return size != nullptr && std::strcmp(size, "full") == 0 ? 200000 : 2000;
}

std::int32_t Get32(const std::uint8_t* at) {
    std::int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

int Listener(std::uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = kLoopback;
    ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(s, 4);
    socklen_t length = sizeof at;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
    *port = ntohs(at.sin_port);
    return s;
}

int ConnectTo(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = kLoopback;
    ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return s;
}

void WriteAll(int s, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(s, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// Reads a stream of framed packets and calls `packet` for each (its first bytes).
template <typename OnPacket>
void ReadPackets(int s, std::int64_t count, OnPacket packet) {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> buffer(65536);
    std::int64_t seen = 0;
    while (seen < count) {
        const ssize_t got = ::recv(s, buffer.data(), buffer.size(), 0);
        if (got <= 0) return;
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + got);
        std::size_t at = 0;
        while (stream.size() - at >= 24 &&
               stream.size() - at >= static_cast<std::size_t>(Get32(stream.data() + at + 8))) {
            const auto length = static_cast<std::size_t>(Get32(stream.data() + at + 8));
            if (packet(stream.data() + at)) ++seen;
            at += length;
        }
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// This process's core with its callback window and stream port, and the other peer's entry.
class RunningCore {
    // First of the members: leased until the destructor has closed the window and its sockets.
    // The stream port, then the datagram ports of five instances.
    testsupport::PortLease ports_{6};

  public:
    explicit RunningCore(std::uint16_t peerPort) {
        self_ = runtime::AcquireThreadNumber(/*programThread=*/true);
        ClearCoreState();
        ClearNetAutoTables();
        ClearTransportTables();
        ClearReceivedTables();
        (void)oslayer::WSAStartup(oslayer::MAKEWORD(2, 0), nullptr);
        CoreState& core = Core();
        core.WinSockStarted = 1;
        core.NetName = "HOME";
        // The machine's addresses, as the core's start-up learns them: otherwise the first timer
        // step takes them for a change of address and makes the connection anew, which the
        // played peer, accepting one, never reads.
        (void)GetOurHostNameAndIP(1);
        const std::uint16_t port = ports_.First();
        core.OurNetID = NetId{1, 2, 3, port, static_cast<std::uint16_t>(port + 1)};
        core.DatagramBasePort = core.OurNetID.DGPORT;
        JoinNetAutoToTheCore();
        ConstructCallbackWindowObject();
        NetLockGuard lock;
        (void)LoadCallBackWindow();
        (void)StartNetAutoListeningPorts();
        peer = NetId{5, 6, 7, peerPort, 1};
        NetAuto().qAutoNetID.push_back({peer, kLoopback, "DECK", runtime::CLOCK()});
        NetAuto().qAutoNetID.back().found = true;  // as if it had answered at its address
        NetAuto().qAutoNetID.back().answered = true;
        NetAuto().qAutoNetServices.push_back({peer, "Deck", "Crew", 1});
    }
    ~RunningCore() {
        const int thread = [] {
            NetLockGuard lock;
            return Core().CallBackThread;
        }();
        (void)NetCloseCallBackWindow();
        if (thread != 0) runtime::WaitForThreadEnd(thread);
        DisposeCallbackWindowObject();
        oslayer::WSACleanup();
        runtime::ReleaseThreadNumber(self_);
    }
    static bool Drained() {
        NetLockGuard lock;
        return Transport().qAutoOutGoingPacketsList.empty();
    }
    static std::size_t Unwritten() {
        NetLockGuard lock;
        return Transport().unsent.size();
    }

    NetId peer;

  private:
    int self_ = 0;
};

// The other peer: reads our data packets and acknowledges every 50 ids over its own connection.
// The core writes a run's packets on a connection only once the run was heard at its address
// after the connection opened (its answer to the probe the connection sends); the played peer
// answers no probe, so this stands in for that answer once the connection is up.
void AnswerTheConnectionsProbe(const NetId& peer) {
    for (;;) {
        {
            NetLockGuard lock;
            RunConfirmedAt(peer, kLoopback);
            const SendingSocketEntry* connection = ConnectionOf(peer);
            if (connection != nullptr && connection->confirmed) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PlayPeer(int listener, const NetId& peer, std::uint16_t ourPort, std::int64_t count,
              std::atomic<std::int64_t>& received) {
    const int in = ::accept(listener, nullptr, nullptr);
    AnswerTheConnectionsProbe(peer);
    const int out = ConnectTo(ourPort);
    std::int32_t first = 0;
    std::int64_t pending = 0;
    // One acknowledgement is built, in the peer's name, and each one sent is that one with its
    // range written in: the peer reads on while the core and the sender hold the library lock.
    std::array<std::uint8_t, packet_layout::kMaxAckPacketSize> ack{};
    std::int32_t length = 0;
    {
        NetLockGuard lock;
        const NetId own = Core().OurNetID;
        Core().OurNetID = peer;
        const AckEntry range{kAckReceivedRange, 0, 0};
        length = MakeRawNetAutoAckPacket(ack, std::span(&range, 1), -1);
        Core().OurNetID = own;
    }
    constexpr std::size_t kRangeAt = 61;  // after the header and the entry's type
    const auto acknowledge = [&](std::int32_t last) {
        std::memcpy(ack.data() + kRangeAt, &first, sizeof first);
        std::memcpy(ack.data() + kRangeAt + sizeof first, &last, sizeof last);
        WriteAll(out, ack.data(), static_cast<std::size_t>(length));
        pending = 0;
    };
    ReadPackets(in, count, [&](const std::uint8_t* packet) {
        if (Get32(packet + 4) != packet_layout::kTypeData) return false;
        const std::int32_t id = Get32(packet + 76);
        if (pending == 0) first = id;
        if (++pending == kPerReply || received + 1 == count) acknowledge(id);
        ++received;
        return true;
    });
    ::close(out);
    ::close(in);
}

void BM_PeerToPeerPackets(benchmark::State& state) {
    const std::int64_t count = Packets();
    std::uint16_t peerPort = 0;
    const int listener = Listener(&peerPort);
    RunningCore core(peerPort);
    auto packet = std::make_unique<NetPacketType>();
    std::strcpy(packet->SERVICENAME, "Crew");
    std::strcpy(packet->TONETNAME, "DECK");
    packet->BINDATALEN = static_cast<std::int32_t>(state.range(0));
    std::memset(packet->BINDATA, 'D', static_cast<std::size_t>(packet->BINDATALEN));
    std::vector<std::uint8_t> bytes(packet_layout::kMaxDataPacketSize);
    {
        NetLockGuard lock;
        bytes.resize(static_cast<std::size_t>(MakeRawNetAutoDataPacket(
            std::span<std::uint8_t, packet_layout::kMaxDataPacketSize>(bytes.data(), bytes.size()),
            *packet, 0, core.peer)));
    }
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration(
            [&] {
                std::uint16_t port = 0;
                const int baseListener = Listener(&port);
                std::thread reader([&] {
                    const int in = ::accept(baseListener, nullptr, nullptr);
                    const std::array<std::uint8_t, 60> reply{};
                    std::int64_t seen = 0;
                    ReadPackets(in, count, [&](const std::uint8_t*) {
                        if (++seen % kPerReply == 0 || seen == count)
                            WriteAll(in, reply.data(), reply.size());
                        return true;
                    });
                    ::shutdown(in, SHUT_WR);
                    ::close(in);
                });
                const int s = ConnectTo(port);
                std::array<std::uint8_t, 4096> replies{};
                for (std::int64_t i = 0; i < count; ++i) {
                    WriteAll(s, bytes.data(), bytes.size());
                    (void)::recv(s, replies.data(), replies.size(), MSG_DONTWAIT);
                }
                while (::recv(s, replies.data(), replies.size(), 0) > 0) {
                }
                reader.join();
                ::close(s);
                ::close(baseListener);
            },
            [&] {
                std::atomic<std::int64_t> received{0};
                std::thread peer(PlayPeer, listener, core.peer, Core().OurNetID.SPORT, count,
                                 std::ref(received));
                for (std::int64_t i = 0; i < count; ++i) {
                    // Like a blocking write: a full socket holds the sender back.
                    while (RunningCore::Unwritten() >= kUnwrittenLimit) std::this_thread::yield();
                    if (NetAutoSendAsync(sizeof *packet, *packet) != 0) {
                        state.SkipWithError("send refused");
                        // The peer waits for our connection: one that ends at once lets it go.
                        if (i == 0) ::close(ConnectTo(peerPort));
                        break;
                    }
                }
                peer.join();
                while (!RunningCore::Drained())
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            });
    }
    state.SetItemsProcessed(state.iterations() * count);
    ::close(listener);
}
BENCHMARK(BM_PeerToPeerPackets)->Arg(100)->Arg(16384)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
