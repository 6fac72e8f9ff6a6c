// The stream transport with a running callback window: raw clients against this peer's stream
// port (framing, refused streams, the listener still serving afterwards) and a raw server that
// reads what the writer sends (order, acknowledgements first but never inside a packet, capped
// sends), and the limits of the sending connections.
#include "net/netauto/transport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/core/callback_window_handlers.h"
#include "net/netauto/socket_filter.h"
#include "net/netauto/stream_pacing.h"
#include "net/tests/netauto_fixture.h"
#include "runtime/clock.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

using namespace std::chrono_literals;

std::int32_t Get32(const std::uint8_t* at) {
    std::int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A listening socket on loopback that plays the other peer's stream port, and a datagram socket
// at the same address that plays its datagram port: once told its answer, it answers every probe
// with it, as the peer would.
class RawServer {
  public:
    // Bound to `ip` and `port` (0: any free one), its datagram socket to `dgPort` (0: any free
    // one); a server not listening refuses connections until Listen.
    explicit RawServer(const char* ip = "127.0.0.1", std::uint16_t port = 0, bool listening = true,
                       std::uint16_t dgPort = 0) {
        listener_ = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = oslayer::inet_addr(ip);
        EXPECT_EQ(oslayer::winsock::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at),
                  0);
        if (listening) Listen();
        socklen_t length = sizeof at;
        oslayer::winsock::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        datagram_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        at.sin_port = htons(dgPort);
        EXPECT_EQ(::bind(datagram_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        length = sizeof at;
        ::getsockname(datagram_, reinterpret_cast<sockaddr*>(&at), &length);
        dgPort_ = ntohs(at.sin_port);
    }
    // Answers every datagram that comes with `answer` from now on.
    void AnswerProbes(std::vector<std::uint8_t> answer) {
        answerer_ = std::jthread([this, answer = std::move(answer)](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd ready{datagram_, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0) continue;
                std::uint8_t probe[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                if (::recvfrom(datagram_, probe, sizeof probe, 0,
                               reinterpret_cast<sockaddr*>(&from), &length) <= 0) {
                    continue;
                }
                ::sendto(datagram_, answer.data(), answer.size(), 0,
                         reinterpret_cast<const sockaddr*>(&from), length);
            }
        });
    }
    void Listen() { EXPECT_EQ(oslayer::winsock::listen(listener_, 5), 0); }
    // Whether the connection it accepted was closed by the other side within 5 s.
    bool Closed() {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            std::uint8_t buffer[20000];
            if (connection_ != oslayer::INVALID_SOCKET &&
                oslayer::winsock::recv(connection_, buffer, sizeof buffer, 0) == 0) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    ~RawServer() {
        if (answerer_.joinable()) {
            answerer_.request_stop();
            answerer_.join();
        }
        ::close(datagram_);
        if (connection_ != oslayer::INVALID_SOCKET) oslayer::winsock::closesocket(connection_);
        oslayer::winsock::closesocket(listener_);
    }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::uint16_t datagramPort() const { return dgPort_; }

    // The packets received until `count` are whole or 5 s have passed.
    std::vector<std::vector<std::uint8_t>> Packets(std::size_t count) {
        std::vector<std::vector<std::uint8_t>> packets;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (packets.size() < count && std::chrono::steady_clock::now() < until) {
            if (connection_ == oslayer::INVALID_SOCKET)
                connection_ = oslayer::winsock::accept(listener_, nullptr, nullptr);
            std::uint8_t buffer[20000];
            const int got = connection_ == oslayer::INVALID_SOCKET
                                ? -1
                                : oslayer::winsock::recv(connection_, buffer, sizeof buffer, 0);
            if (got == 0 && stream_.empty()) {
                // Closed before any packet (a check that a program accepts here): the next one.
                oslayer::winsock::closesocket(connection_);
                connection_ = oslayer::INVALID_SOCKET;
            }
            if (got <= 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            stream_.insert(stream_.end(), buffer, buffer + got);
            while (stream_.size() >= 24 &&
                   stream_.size() >= static_cast<std::size_t>(Get32(stream_.data() + 8))) {
                const auto length = static_cast<std::size_t>(Get32(stream_.data() + 8));
                packets.emplace_back(stream_.begin(), stream_.begin() + length);
                stream_.erase(stream_.begin(), stream_.begin() + length);
            }
        }
        return packets;
    }

  private:
    oslayer::SOCKET listener_ = oslayer::INVALID_SOCKET;
    oslayer::SOCKET connection_ = oslayer::INVALID_SOCKET;
    std::uint16_t port_ = 0;
    int datagram_ = -1;
    std::uint16_t dgPort_ = 0;
    std::jthread answerer_;
    std::vector<std::uint8_t> stream_;
};

// What became of a flood beside a found peer's stream (FloodBesideAFoundPeer).
struct FloodOutcome {
    bool foundPeerWhole = false;
    bool floodClosed = false;
    std::ptrdiff_t floodTaken = 0;
};

class TransportTest : public testing::NetAutoFixture {
  protected:
    TransportTest() {
        EXPECT_EQ(Load(), 0);
        NetLockGuard lock;
        EXPECT_EQ(StartNetAutoListeningPorts(), 0);
        NetAuto().qAutoLocalServices.push_back({"Crew", self_, 2053, 0, 0});
        Core().CallBackWindowRunning = 1;
    }

    // A data packet of `peer_` for the local service, with `text` as its data.
    std::vector<std::uint8_t> Data(std::int32_t id, const std::string& text) {
        auto packet = std::make_unique<NetPacketType>();
        std::strcpy(packet->SERVICENAME, "Crew");
        std::strcpy(packet->TONETNAME, "HOME");
        std::memcpy(packet->BINDATA, text.data(), text.size());
        packet->BINDATALEN = static_cast<std::int32_t>(text.size());
        packet->TOTHREAD = self_;
        return DataFrom(peer_, "DECK", *packet, id);
    }
    // A client connected to this peer's stream port.
    oslayer::SOCKET Client() {
        const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(Core().OurNetID.SPORT);
        to.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
        (void)oslayer::winsock::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return s;
    }
    static void Write(oslayer::SOCKET s, std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int sent = oslayer::winsock::send(s, bytes.data() + done,
                                                    static_cast<int>(bytes.size() - done), 0);
            if (sent > 0) done += static_cast<std::size_t>(sent);
            if (sent <= 0) std::this_thread::sleep_for(1ms);
        }
    }
    // The texts of the packets filed for the local service, in order.
    std::vector<std::string> Filed() {
        NetLockGuard lock;
        std::vector<std::string> texts;
        for (const InMsgEntry& entry : NetAuto().qAutoInMsg) texts.push_back(entry.BINDATA);
        return texts;
    }
    // True once the server side closed the client's connection.
    static bool ClosedByPeer(oslayer::SOCKET s) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            std::uint8_t byte;
            const int got = oslayer::winsock::recv(s, &byte, 1, 0);
            if (got == 0 || (got < 0 && oslayer::WSAGetLastError() != oslayer::WSAEWOULDBLOCK))
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // The other peer, found in the directory, listening at `server` and answering its probes.
    NetId KnownPeer(RawServer& server, std::int32_t guid = 5) {
        const NetId peer{guid, 6, 3, server.port(), server.datagramPort()};
        server.AnswerProbes(ICanDoFrom(peer, "DECK", kICanDoBack, {"Crew"}));
        NetLockGuard lock;
        NetAuto().qAutoNetID.push_back({peer, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
        NetAuto().qAutoNetID.back().found = true;
        return peer;
    }

    // Queues packets 1 and 2 (first_ and second_) for `peer` on a new connection and writes the
    // first 100 bytes of packet 1 as the writer would before WinSock refused more: the connection
    // then waits for FD_WRITE.
    SendingSocketEntry& FirstPartlyWritten(const NetId& peer) {
        EXPECT_EQ(SendNetAutoAsyncTCPMsg(peer, 1, first_), 0);
        SendingSocketEntry& connection = Transport().qAutoSendingSockets.front();
        connection.WAITINGFORFD_WRITE = 1;
        EXPECT_EQ(SendNetAutoAsyncTCPMsg(peer, 2, second_), 0);
        EXPECT_TRUE(Eventually([&] {
            return oslayer::winsock::send(connection.SOCKET, first_.data(), 100, 0) == 100;
        }));
        Transport().qAutoOutGoingPacketsData[{1, 0}].BYTESSENT = 100;
        return connection;
    }

    // An acknowledgement of packet `id` in the name of `peer` (the library lock held).
    static std::vector<std::uint8_t> AckFrom(const NetId& peer, std::int32_t id) {
        std::vector<std::uint8_t> ack(packet_layout::kMaxAckPacketSize);
        const NetId own = Core().OurNetID;
        Core().OurNetID = peer;
        const std::vector<AckEntry> entries = {{kAckReceivedRange, id, id}};
        const std::int32_t length = MakeRawNetAutoAckPacket(
            std::span<std::uint8_t, packet_layout::kMaxAckPacketSize>(ack.data(), ack.size()),
            entries, -1);
        Core().OurNetID = own;
        ack.resize(static_cast<std::size_t>(length));
        return ack;
    }

    // A client connected to this peer's stream port from `from` (a loopback address).
    static oslayer::SOCKET ClientFrom(const char* from) {
        const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = oslayer::inet_addr(from);
        EXPECT_EQ(oslayer::winsock::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        at.sin_port = htons(Core().OurNetID.SPORT);
        at.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
        (void)oslayer::winsock::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
        return s;
    }
    // The made-up run a flooding host at 127.0.0.2 writes for.
    static constexpr NetId kHost{9, 9, 9, 4000, 4001};
    // `count` data packets of `run` for the local service, 16,000 bytes of '#' each, ids from
    // `first`.
    std::vector<std::uint8_t> FloodOf(const NetId& run, std::int32_t first, std::int32_t count) {
        auto packet = std::make_unique<NetPacketType>();
        std::strcpy(packet->SERVICENAME, "Crew");
        std::strcpy(packet->TONETNAME, "HOME");
        packet->BINDATALEN = 16000;
        std::memset(packet->BINDATA, '#', 16000);
        packet->TOTHREAD = self_;
        std::vector<std::uint8_t> flood;
        for (std::int32_t id = first; id < first + count; ++id) {
            const std::vector<std::uint8_t> one = DataFrom(run, "MADE", *packet, id);
            flood.insert(flood.end(), one.begin(), one.end());
        }
        return flood;
    }
    // A thread that writes `bytes` on `s` until they are written, the connection ends or `stop`.
    static std::thread Writer(oslayer::SOCKET s, const std::vector<std::uint8_t>& bytes,
                              const std::atomic<bool>& stop) {
        return std::thread([s, &bytes, &stop] {
            std::size_t done = 0;
            while (done < bytes.size() && !stop) {
                const int sent = oslayer::winsock::send(s, bytes.data() + done,
                                                        static_cast<int>(bytes.size() - done), 0);
                if (sent > 0) {
                    done += static_cast<std::size_t>(sent);
                } else if (oslayer::WSAGetLastError() == oslayer::WSAEWOULDBLOCK) {
                    std::this_thread::sleep_for(1ms);
                } else {
                    return;
                }
            }
        });
    }
    // A host at 127.0.0.2 streams 4 MB of large packets of its run while a found peer's megabyte
    // follows on a connection of its own (from 127.0.0.1), the host's run found (answering our
    // probes) or not: whether the found peer's packets were all taken, in order, and whether the
    // host's connection was closed, and how many of its packets were taken.
    FloodOutcome FloodBesideAFoundPeer(bool floodAnswers) {
        constexpr std::size_t kPackets = 64;  // 16,000 bytes of text each: about 1 MB
        std::vector<std::uint8_t> genuine;
        std::vector<std::string> texts;
        for (std::size_t id = 1; id <= kPackets; ++id) {
            texts.emplace_back(16000, static_cast<char>('a' + id % 26));
            const std::vector<std::uint8_t> packet =
                Data(static_cast<std::int32_t>(id), texts.back());
            genuine.insert(genuine.end(), packet.begin(), packet.end());
        }
        const std::vector<std::uint8_t> flood = FloodOf(kHost, 1, 256);
        {
            NetLockGuard lock;
            NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
            NetAuto().qAutoNetID.back().found = NetAuto().qAutoNetID.back().answered = true;
            if (floodAnswers) {
                NetAuto().qAutoNetID.push_back({kHost, oslayer::inet_addr("127.0.0.2"), "MADE", 0});
                NetAuto().qAutoNetID.back().found = NetAuto().qAutoNetID.back().answered = true;
            }
        }
        const auto floodTaken = [&] {
            const std::vector<std::string> filed = Filed();
            return std::count_if(filed.begin(), filed.end(),
                                 [](const std::string& text) { return text[0] == '#'; });
        };
        const oslayer::SOCKET stranger = ClientFrom("127.0.0.2");
        std::atomic<bool> stop{false};
        std::thread flooder = Writer(stranger, flood, stop);
        EXPECT_TRUE(Eventually([&] { return floodTaken() > 0; })) << "the flood is read at first";
        const oslayer::SOCKET found = Client();
        Write(found, genuine);
        FloodOutcome outcome;
        outcome.foundPeerWhole = Eventually([&] {
            std::vector<std::string> filed = Filed();
            std::erase_if(filed, [](const std::string& text) { return text[0] == '#'; });
            return filed == texts;
        });
        // A host that answers may hold what a peer may write unacknowledged: not waited for.
        outcome.floodClosed = !floodAnswers && ClosedByPeer(stranger);
        stop = true;
        flooder.join();
        outcome.floodTaken = floodTaken();
        oslayer::winsock::closesocket(stranger);
        oslayer::winsock::closesocket(found);
        return outcome;
    }

    runtime::WindowEvents ownWindow_;
    const int self_ = runtime::CurrentThreadNumber();
    const NetId peer_{5, 6, 3, 3000, 3001};
    const std::vector<std::uint8_t> first_ = Data(1, std::string(3000, 'a'));
    const std::vector<std::uint8_t> second_ = Data(2, "b");
};

TEST_F(TransportTest, StreamsAreCutIntoPacketsAndBadFramingClosesTheConnection) {
    struct Case {
        const char* name;
        std::int32_t version;
        std::int32_t length;  // 0: the packet's own
        bool closes;
    } cases[] = {
        {"version 11", 11, 0, true},
        {"PACKETLENGTH 0", 12, 0x0, true},
        {"PACKETLENGTH 23", 12, 23, true},
        {"PACKETLENGTH 16733", 12, 16733, true},
        {"PACKETLENGTH max", 12, 0x7FFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bad = Data(1, "bad");
        std::memcpy(bad.data(), &c.version, 4);
        std::memcpy(bad.data() + 8, &c.length, 4);
        if (c.version == 11) {
            const std::int32_t own = static_cast<std::int32_t>(bad.size());
            std::memcpy(bad.data() + 8, &own, 4);
        }
        const oslayer::SOCKET s = Client();
        Write(s, bad);
        EXPECT_TRUE(ClosedByPeer(s));
        oslayer::winsock::closesocket(s);
        EXPECT_TRUE(Filed().empty());
        EXPECT_TRUE(Eventually([] { return Transport().qAutoListeningSockets.empty(); }));
    }
    // Afterwards the listener still serves: framing cases on a new connection.
    std::int32_t id = 1;
    const auto packet = [&](const std::string& text) { return Data(id++, text); };
    std::vector<std::uint8_t> two = packet("one");
    const std::vector<std::uint8_t> second = packet("two");
    two.insert(two.end(), second.begin(), second.end());
    std::vector<std::uint8_t> bare(24, 0);
    const std::int32_t version = 12, type = 10, length = 24;
    std::memcpy(bare.data(), &version, 4);
    std::memcpy(bare.data() + 4, &type, 4);
    std::memcpy(bare.data() + 8, &length, 4);
    const std::vector<std::uint8_t> split = packet("three");
    const std::vector<std::uint8_t> after = packet("four");
    const oslayer::SOCKET s = Client();
    Write(s, two);
    EXPECT_TRUE(Eventually([&] { return NetAuto().qAutoInMsg.size() == 2; }))
        << "two packets in one write";
    Write(s, bare);
    const std::size_t third = split.size() / 3;
    Write(s, std::span(split).first(third));
    std::this_thread::sleep_for(20ms);
    Write(s, std::span(split).subspan(third, third));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Filed().size(), 2u) << "nothing before the last piece";
    Write(s, std::span(split).subspan(2 * third));
    Write(s, after);
    EXPECT_TRUE(Eventually([&] { return NetAuto().qAutoInMsg.size() == 4; }));
    EXPECT_EQ(Filed(), (std::vector<std::string>{"one", "two", "three", "four"}))
        << "the 24-byte packet is cut out (and refused) without ending the stream";
    oslayer::winsock::closesocket(s);
}

// A found peer's stream is read first, whole and in order, while a host nobody found streams
// without end; the host's connection, holding far more than it may while it waits for its turn,
// is closed rather than drained.
TEST_F(TransportTest, AFoundPeersStreamIsNotHeldByAFloodAndTheFloodIsNotDrained) {
    const FloodOutcome outcome = FloodBesideAFoundPeer(false);
    EXPECT_TRUE(outcome.foundPeerWhole) << "the found peer's packets, all of them, in order";
    EXPECT_TRUE(outcome.floodClosed) << "the flood's connection is closed";
    EXPECT_LT(outcome.floodTaken, 256) << "what it left unread is not drained";
}

// A host that answers our probes shares the found peers' part of the read window with them: the
// found peer's stream still goes through whole and in order beside it.
TEST_F(TransportTest, AFloodFromAHostThatAnswersDoesNotHoldAFoundPeer) {
    EXPECT_TRUE(FloodBesideAFoundPeer(true).foundPeerWhole);
}

// A run writes to us on one connection at a time: a host that answers our probes for its run and
// streams its packets over an older connection besides the run's newest one gets the older one
// read as anybody's, and closed once it holds too much unread.
TEST_F(TransportTest, AnOlderConnectionOfAFoundRunIsNotReadAsThePeers) {
    const std::vector<std::uint8_t> flood = FloodOf(kHost, 2, 256);
    {
        NetLockGuard lock;
        NetAuto().qAutoNetID.push_back({kHost, oslayer::inet_addr("127.0.0.2"), "MADE", 0});
        NetAuto().qAutoNetID.back().found = NetAuto().qAutoNetID.back().answered = true;
    }
    const oslayer::SOCKET older = ClientFrom("127.0.0.2");
    Write(older, FloodOf(kHost, 1, 1));
    ASSERT_TRUE(Eventually([&] { return Filed().size() == 1; }));
    const oslayer::SOCKET newer = ClientFrom("127.0.0.2");
    Write(newer, FloodOf(kHost, 1, 1));
    std::atomic<bool> stop{false};
    std::thread flooder = Writer(older, flood, stop);
    EXPECT_TRUE(ClosedByPeer(older));
    stop = true;
    flooder.join();
    oslayer::winsock::closesocket(older);
    oslayer::winsock::closesocket(newer);
}

// A host that makes up a run for each connection it opens gets no more of the directory from its
// address than one machine's programs that never answered: a further made-up run's packet is
// refused and its connection closed, be it of a new program or a new run of one that never
// answered, also once the runs before it have left (a made-up run that takes the ports of the one
// before replaces it); a new run of a program that answered our probe (a restart) is still taken.
TEST_F(TransportTest, RunsThatNeverAnsweredTakeOneMachinesShareOfAnAddress) {
    auto packet = std::make_unique<NetPacketType>();
    std::strcpy(packet->SERVICENAME, "Crew");
    std::strcpy(packet->TONETNAME, "HOME");
    packet->BINDATALEN = 4;
    std::strcpy(packet->BINDATA, "save");
    packet->TOTHREAD = self_;
    const std::uint32_t host = oslayer::inet_addr("127.0.0.3");
    // Made-up programs, each with ports of its own (two cannot share a port at one address).
    const auto Run = [](std::int32_t program, std::int32_t run) {
        const auto port = static_cast<std::uint16_t>(4000 + 2 * program);
        return NetId{program, 7, run, port, static_cast<std::uint16_t>(port + 1)};
    };
    const auto runsAtHost = [&] {
        NetLockGuard lock;
        const auto& directory = NetAuto().qAutoNetID;
        return std::count_if(directory.begin(), directory.end(),
                             [&](const NetIdEntry& e) { return e.IP == host; });
    };
    std::vector<oslayer::SOCKET> connections;
    const auto sendAs = [&](const NetId& run) {
        connections.push_back(ClientFrom("127.0.0.3"));
        Write(connections.back(), DataFrom(run, "MADE", *packet, 1));
        return connections.back();
    };
    for (std::int32_t guid = 1; guid <= static_cast<std::int32_t>(kMaxUnansweredRunsPerAddress);
         ++guid) {
        sendAs(Run(guid, 1));
    }
    EXPECT_TRUE(Eventually(
        [&] { return runsAtHost() == static_cast<std::ptrdiff_t>(kMaxUnansweredRunsPerAddress); }));
    EXPECT_TRUE(ClosedByPeer(sendAs(Run(20, 1)))) << "one more made-up run";
    EXPECT_EQ(runsAtHost(), static_cast<std::ptrdiff_t>(kMaxUnansweredRunsPerAddress));
    EXPECT_TRUE(ClosedByPeer(sendAs(Run(3, 2)))) << "a new run of a program that never answered";
    {
        NetLockGuard lock;
        NetAuto().FindPeer(Run(1, 1))->answered = true;
    }
    sendAs(Run(1, 2));
    EXPECT_TRUE(Eventually([&] {
        NetLockGuard lock;
        const auto& claims = NetAuto().contended;
        return NetAuto().FindPeer(Run(1, 2)) != nullptr ||
               std::any_of(claims.begin(), claims.end(),
                           [&](const ContendedPeer& c) { return c.claimed == Run(1, 2); });
    })) << "a new run of a program that answered reaches the directory";
    {
        NetLockGuard lock;
        for (std::int32_t program = 2; program <= 5; ++program) ClearNetAutoNetID(Run(program, 1));
    }
    EXPECT_TRUE(ClosedByPeer(sendAs(Run(30, 1)))) << "made up after the others left";
    for (const oslayer::SOCKET s : connections) oslayer::winsock::closesocket(s);
}

// Once many accepted connections were wasted in a window, the kernel lets in only connections
// from this machine and from the addresses of the directory's runs: another address's handshake
// is dropped before any accept, a found peer's still completes, and so does the check of a run
// waiting in the pool to be found (its check of our port is what finds it on its side), also one
// that announced itself after the door filter went on.
TEST_F(TransportTest, AfterManyWastedConnectionsOnlyTheDirectorysRunsGetIn) {
    const auto connectsFrom = [&](const char* from) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = oslayer::inet_addr(from);
        sockaddr_in to = at;
        to.sin_port = htons(Core().OurNetID.SPORT);
        to.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd done{s, POLLOUT, 0};
        const bool connected = ::poll(&done, 1, 500) == 1;
        ::close(s);
        return connected;
    };
    EXPECT_TRUE(connectsFrom("127.0.0.3")) << "anyone gets in while nothing is wasted";
    {
        NetLockGuard lock;
        NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.2"), "DECK", 0});
        NetAuto().qAutoNetID.back().found = true;
        NetAuto().qAutoNetID.push_back(
            {NetId{8, 8, 1, 4100, 4101}, oslayer::inet_addr("127.0.0.4"), "WAIT", 0});
        // A window that does not end during the test, its wasted accepts used up.
        Transport().wasteWindowStart = std::chrono::steady_clock::now() + 1h;
        Transport().wastedInWindow = kWastedAcceptsPerWindow;
        SSNetAuto_AsyncAccept(callback_message::kPeerListening, 0);
    }
    EXPECT_FALSE(connectsFrom("127.0.0.3"));
    EXPECT_TRUE(connectsFrom("127.0.0.2")) << "a found peer's address";
    EXPECT_TRUE(connectsFrom("127.0.0.4")) << "a run waiting in the pool";
    EXPECT_TRUE(connectsFrom("127.0.0.1")) << "this machine";
    EXPECT_FALSE(connectsFrom("127.0.0.5"));
    ASSERT_EQ(
        Receive(ICanDoFrom(NetId{7, 7, 1, 4200, 4201}, "LATE", kICanDo, {"Crew"}), "127.0.0.5"), 0);
    EXPECT_TRUE(connectsFrom("127.0.0.5")) << "a run that announced itself meanwhile";
}

// Peers meeting us check that a program accepts at our stream port: connections that end at once
// without a packet. An office started together checks us all within a few milliseconds, each peer
// about its new address and its run, and that is no flood: the door stays open to a newcomer. The
// same checks from addresses that hold no run of the directory, or from one address past its
// share, are wasted, and the door filter goes on.
TEST_F(TransportTest, AnOfficeCheckingOurPortTogetherIsNoFlood) {
    const auto addressOf = [](int host) { return "127.0.1." + std::to_string(host); };
    // Connects from `from` and resets the connection once it is made, as a peer's check does;
    // false when the handshake was not answered.
    const auto checkFrom = [](const std::string& from) {
        const oslayer::SOCKET s = ClientFrom(from.c_str());
        pollfd done{static_cast<int>(s), POLLOUT, 0};
        const bool connected = ::poll(&done, 1, 500) == 1 && (done.revents & POLLERR) == 0;
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        oslayer::winsock::closesocket(s);
        return connected;
    };
    struct Case {
        const char* name;
        int hosts;
        int checksEach;
        bool inTheDirectory;
        bool flood;
    } cases[] = {
        {"an office of 39 checks us twice each", 39, 2, true, false},
        {"39 addresses that hold no run", 39, 1, false, true},
        {"one peer's address checking without end", 1, 40, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            NetLockGuard lock;
            ClearTransportTables();
            DetachFilter(static_cast<int>(Core().SSocket));
            // A window that does not end during the test: its waste adds up however slow we are.
            Transport().wasteWindowStart = std::chrono::steady_clock::now() + 1h;
            NetAuto().qAutoNetID.clear();
            for (int host = 1; host <= c.hosts && c.inTheDirectory; ++host) {
                const auto port = static_cast<std::uint16_t>(5000 + 2 * host);
                NetAuto().qAutoNetID.push_back(
                    {NetId{host, 1, 1, port, static_cast<std::uint16_t>(port + 1)},
                     oslayer::inet_addr(addressOf(host).c_str()), "SHIP" + std::to_string(host),
                     0});
            }
        }
        // Until the door shuts (its checks are then unanswered).
        int made = 0;
        bool answered = true;
        for (int host = 1; host <= c.hosts && answered; ++host)
            for (int check = 0; check < c.checksEach && answered; ++check)
                made += (answered = checkFrom(addressOf(host))) ? 1 : 0;
        EXPECT_TRUE(Eventually([&] {
            int taken = 0;
            for (const auto& [address, checks] : Transport().checksFrom) taken += checks.first;
            const bool wasted = Transport().wastedInWindow >= kWastedAcceptsPerWindow;
            return Transport().qAutoListeningSockets.empty() && wasted == c.flood &&
                   (c.flood || taken == made);
        })) << "every check was accepted and ended";
        if (c.flood) continue;  // what waste does to the door: the test above
        EXPECT_EQ(made, c.hosts * c.checksEach);
        EXPECT_TRUE(checkFrom("127.0.2.1")) << "a newcomer's check";
        NetLockGuard lock;
        EXPECT_FALSE(Transport().doorFiltered);
    }
}

TEST_F(TransportTest, AFullTableMakesRoomByClosingTheLeastRecentlyUsedConnection) {
    {
        NetLockGuard lock;
        for (std::uint32_t m = 4096; m <= 5095; ++m) {
            ListeningSocketEntry taken;
            taken.WINMESSAGE = m;
            taken.FROMIP = oslayer::inet_addr("127.0.0.2") + m;
            taken.LASTUSED = runtime::CLOCK() - (m == 4700 ? 3000 : 100);
            Transport().qAutoListeningSockets.push_back(std::move(taken));
        }
    }
    const oslayer::SOCKET served = Client();
    Write(served, Data(1, "after"));
    EXPECT_TRUE(Eventually([] { return NetAuto().qAutoInMsg.size() == 1; }));
    NetLockGuard lock;
    const auto& table = Transport().qAutoListeningSockets;
    EXPECT_EQ(table.size(), 1000u);
    EXPECT_TRUE(std::none_of(table.begin(), table.end(), [](const ListeningSocketEntry& e) {
        return e.FROMIP == oslayer::inet_addr("127.0.0.2") + 4700;
    })) << "the one unused longest gave way";
    oslayer::winsock::closesocket(served);
}

TEST_F(TransportTest, AnAddressHoldsAFewConnectionsAndItsLeastRecentlyUsedGivesWay) {
    std::vector<oslayer::SOCKET> clients;
    for (std::size_t i = 0; i < kConnectionsPerAddress; ++i) {
        clients.push_back(Client());
        ASSERT_TRUE(Eventually([&] { return Transport().qAutoListeningSockets.size() == i + 1; }));
    }
    const oslayer::SOCKET last = Client();
    EXPECT_TRUE(ClosedByPeer(clients.front())) << "the first, used least recently";
    Write(last, Data(1, "served"));
    EXPECT_TRUE(Eventually([] { return NetAuto().qAutoInMsg.size() == 1; }));
    EXPECT_TRUE(Eventually(
        [] { return Transport().qAutoListeningSockets.size() == kConnectionsPerAddress; }));
    for (const oslayer::SOCKET s : clients) oslayer::winsock::closesocket(s);
    oslayer::winsock::closesocket(last);
}

TEST_F(TransportTest, AConnectionKeepsOnlyThePacketInProgressAndIsClosedWhenItStalls) {
    struct Case {
        const char* name;
        std::size_t written;  // bytes of a two-packet stream
        bool closes;
    } cases[] = {
        {"nothing written", 0, true},
        {"half a header", 12, true},
        {"half a packet", 100, true},
        {"one packet whole", 0, false},  // filled in below: the first packet's length
    };
    const std::vector<std::uint8_t> first = Data(1, std::string(400, 'x'));
    std::vector<std::uint8_t> stream = first;
    const std::vector<std::uint8_t> second = Data(2, "y");
    stream.insert(stream.end(), second.begin(), second.end());
    cases[3].written = first.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const oslayer::SOCKET s = Client();
        ASSERT_TRUE(Eventually([] { return Transport().qAutoListeningSockets.size() == 1; }));
        if (c.written > 0) Write(s, std::span(stream).first(c.written));
        const bool whole = c.written == first.size();
        ASSERT_TRUE(Eventually([&] {
            const ListeningSocketEntry& e = Transport().qAutoListeningSockets.front();
            return static_cast<std::size_t>(e.SIZE) == c.written % first.size() &&
                   NetAuto().qAutoInMsg.size() == (whole ? 1u : 0u);
        }));
        {
            NetLockGuard lock;
            const ListeningSocketEntry& e = Transport().qAutoListeningSockets.front();
            EXPECT_LE(e.RAWDATA.capacity(), first.size()) << "sized to the packet in progress";
            runtime::ScopedTestClock clock(runtime::TODAY(), runtime::CLOCK());
            clock.Advance(kPacketCompletionTime - 200);
            EXPECT_EQ(CloseStalledNetAutoConnections(), c.closes) << "in the middle of a packet";
            EXPECT_EQ(Transport().qAutoListeningSockets.size(), 1u) << "within the time";
            clock.Advance(300);
            CloseStalledNetAutoConnections();
            EXPECT_EQ(Transport().qAutoListeningSockets.empty(), c.closes);
        }
        if (c.closes) {
            EXPECT_TRUE(ClosedByPeer(s));
        }
        oslayer::winsock::closesocket(s);
        ASSERT_TRUE(Eventually([] { return Transport().qAutoListeningSockets.empty(); }));
        NetLockGuard lock;
        NetAuto().qAutoInMsg.clear();
    }
}

TEST_F(TransportTest, AcknowledgementsGoFirstButNeverInsideAPacketBegun) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    {
        NetLockGuard lock;
        SendingSocketEntry& connection = FirstPartlyWritten(peer);
        std::vector<std::uint8_t> acknowledgement(60, 0);
        const std::int32_t header[] = {12, 20, 60};
        std::memcpy(acknowledgement.data(), header, sizeof header);
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 0, acknowledgement), 0);
        connection.WAITINGFORFD_WRITE = 0;
        SendNetAutoAsyncTCPMsgWrite(0);
    }
    const auto packets = server.Packets(3);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0], first_) << "the packet begun is finished first";
    EXPECT_EQ(Get32(packets[1].data() + 4), 20) << "then the acknowledgement";
    EXPECT_EQ(packets[2], second_);
    NetLockGuard lock;
    EXPECT_EQ(Transport().qAutoOutGoingPacketsList.size(), 2u) << "data waits to be acknowledged";
    EXPECT_EQ(Core().Counters.AUTOACKPACKETSSENT, 1);
    EXPECT_EQ(Core().Counters.AUTODATAPACKETSSENT, 2);
}

TEST_F(TransportTest, ALateAcknowledgementLetsAPacketBeingWrittenAgainFinish) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    {
        NetLockGuard lock;
        // As if packet 1, written once before, had been marked for resending and 100 bytes of it
        // written on the new connection when the acknowledgement of its first copy came.
        SendingSocketEntry& connection = FirstPartlyWritten(peer);
        Transport().qAutoOutGoingPacketsList[{1, 0}].written = true;
        std::vector<std::uint8_t> ack = AckFrom(peer, 1);
        ASSERT_EQ(n_acceptNetAutoAckPacket(ack, oslayer::inet_addr("127.0.0.1")), 0);
        connection.WAITINGFORFD_WRITE = 0;
        SendNetAutoAsyncTCPMsgWrite(0);
    }
    EXPECT_EQ(server.Packets(2), (std::vector<std::vector<std::uint8_t>>{first_, second_}))
        << "the stream goes on at a packet's start";
    NetLockGuard lock;
    EXPECT_EQ(Transport().qAutoOutGoingPacketsList.count({1, 0}), 0u)
        << "deleted once written whole";
    EXPECT_EQ(Transport().qAutoOutGoingPacketsList.count({2, 0}), 1u);
}

TEST_F(TransportTest, CappedSendsDeliverEveryPacketWholeAndInOrder) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    oslayer::ScopedWinSockFaults faults({.sendCap = 700});
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::int32_t id = 1; id <= 5; ++id) {
        sent.push_back(Data(id, std::string(static_cast<std::size_t>(id) * 1500, 'p')));
        NetLockGuard lock;
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, id, sent.back()), 0);
    }
    EXPECT_EQ(server.Packets(5), sent);
}

TEST_F(TransportTest, SendingConnectionsAreLimitedAndTheirMessagesWrap) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    NetLockGuard lock;
    TransportTables& t = Transport();
    t.nextSendingMessage = 6095;
    ASSERT_EQ(CreateNetAutoSendingSocket(peer), 0);
    ASSERT_EQ(CreateNetAutoSendingSocket(peer), 0);
    EXPECT_EQ(t.qAutoSendingSockets[0].WINMESSAGE, 6095u);
    EXPECT_EQ(t.qAutoSendingSockets[1].WINMESSAGE, 5096u) << "wrapped";
    for (std::uint32_t m = 5097; m <= 6094; ++m) {
        SendingSocketEntry taken;
        taken.WINMESSAGE = m;
        t.qAutoSendingSockets.push_back(taken);
    }
    EXPECT_EQ(CreateNetAutoSendingSocket(peer), -29) << "the 1001st";
    t.qAutoSendingSockets.resize(2);
    EXPECT_EQ(CheckForOutGoingNetAutoPackets(NetId{9, 9, 9, 1, 1}), -20) << "unknown peer";
}

// Every sending socket in use (a thousand peers being written to): a packet waits for one instead
// of failing, and goes once one is free.
TEST_F(TransportTest, APacketWaitsWhileEverySendingSocketIsInUse) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    {
        NetLockGuard lock;
        TransportTables& t = Transport();
        for (std::uint32_t m = 5096; m <= 6095; ++m) {
            SendingSocketEntry taken;
            taken.WINMESSAGE = m;
            t.qAutoSendingSockets.push_back(taken);
        }
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 1, first_), 0);
        EXPECT_EQ(OutgoingPacketsNotSent(), 1) << "queued";
        t.qAutoSendingSockets.clear();
    }
    EXPECT_TRUE(Eventually(
        [&] {
            NetLockGuard lock;
            return Core().Counters.AUTODATAPACKETSSENT == 1;
        },
        3s))
        << "written once a sending socket was free";
}

// A peer that refuses connections is tried again after a second, then two, never at once; once
// a connection succeeds and writes everything, the next one is made at once again.
TEST_F(TransportTest, ARefusedPeerIsTriedAgainAtGrowingIntervals) {
    RawServer server("127.0.0.1", 0, false);
    const NetId peer = KnownPeer(server);
    {
        NetLockGuard lock;
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 0, second_), 0);
    }
    const auto waited = [&] {
        const auto it = Transport().backoff.find(peer);
        return it == Transport().backoff.end() ? 0ms : it->second.interval;
    };
    EXPECT_TRUE(Eventually([&] { return waited() == 1000ms; }));
    EXPECT_TRUE(Eventually([&] { return waited() == 2000ms; }, 3s)) << "tried again after 1 s";
    {
        NetLockGuard lock;
        EXPECT_EQ(waited(), 2000ms) << "and not again at once";
        EXPECT_EQ(CheckForOutGoingNetAutoPackets(peer), 0);
        EXPECT_TRUE(Transport().qAutoSendingSockets.empty()) << "no attempt while it waits";
    }
    server.Listen();
    EXPECT_EQ(server.Packets(1), std::vector<std::vector<std::uint8_t>>{second_});
    EXPECT_TRUE(Eventually([&] { return waited() == 0ms; })) << "written whole: reset";
}

// A peer that closed our stream (as it does while it takes us for another address) and then
// sends us a packet over its own is tried again within a second, however long the wait had
// grown; one that refuses connections keeps its wait.
TEST_F(TransportTest, APacketFromAPeerThatClosedOurStreamShortensTheWait) {
    struct Case {
        const char* name;
        ConnectEnd ended;
        bool shortened;
    } cases[] = {{"closed by the peer", ConnectEnd::kClosedByPeer, true},
                 {"refused", ConnectEnd::kFailed, false}};
    std::int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetLockGuard lock;
        ClearTransportTables();
        NetAuto().qAutoNetID = {{peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0}};
        NetAuto().qAutoNetID.back().found = true;
        for (int failure = 0; failure < 4; ++failure) ConnectFailed(peer_, c.ended);
        ASSERT_EQ(ReceiveOnStream(Data(id++, "x")), 0);
        const auto wait =
            Transport().backoff.at(peer_).notBefore - std::chrono::steady_clock::now();
        EXPECT_EQ(wait <= kFirstConnectBackoff, c.shortened);
    }
}

// A run heard only by datagram that answers our probe is offered as a server only when a program
// also accepts a stream connection at its stream port: datagrams that merely follow the probe (a
// forger's, sent blind) find nothing.
TEST_F(TransportTest, ARunAnsweringByDatagramIsFoundOnlyWhereItsStreamPortAccepts) {
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "its stream port accepts" : "nothing accepts at its stream port");
        RawServer server("127.0.0.1", 0, listening);
        const NetId peer{static_cast<std::int32_t>(listening ? 41 : 40), 6, 3, server.port(),
                         server.datagramPort()};
        server.AnswerProbes(ICanDoFrom(peer, "DECK", kICanDoBack, {"Crew"}));
        ASSERT_EQ(Receive(ICanDoFrom(peer, "DECK", kICanDoNoReply, {"Crew"})), 0);
        std::this_thread::sleep_for(1s);  // the answer, and the stream tried after it
        NetLockGuard lock;
        ASSERT_NE(NetAuto().FindPeer(peer), nullptr);
        EXPECT_EQ(NetAuto().FindPeer(peer)->found, listening);
    }
}

// A host that drops connection attempts silently (a firewall, or a taker of the peer's address
// that went quiet) fails as one that refuses them: after kConnectTime the attempt is closed, the
// peer's services are marked inactive and it is tried again at growing intervals.
TEST_F(TransportTest, AConnectNeverAnsweredFailsAsARefusedOneDoes) {
    RawServer server;
    // A listener whose queue of connections not yet taken is full drops further attempts
    // unanswered.
    std::vector<int> fillers;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
    for (int i = 0; i < 8; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    const NetId peer = KnownPeer(server);
    {
        NetLockGuard lock;
        NetAuto().qAutoNetServices.push_back({peer, "DECK", "Crew", 1});
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 0, second_), 0);
    }
    std::this_thread::sleep_for(100ms);  // an answered connect would be known by now
    {
        NetLockGuard lock;
        ASSERT_EQ(Transport().qAutoSendingSockets.size(), 1u);
        runtime::ScopedTestClock clock(runtime::TODAY(), runtime::CLOCK());
        clock.Advance(kConnectTime - 100);
        EXPECT_TRUE(CloseStalledNetAutoConnections()) << "still connecting";
        EXPECT_EQ(Transport().qAutoSendingSockets.size(), 1u) << "within the time";
        clock.Advance(200);
        EXPECT_FALSE(CloseStalledNetAutoConnections());
        EXPECT_TRUE(Transport().qAutoSendingSockets.empty());
        EXPECT_EQ(NetAuto().qAutoNetServices.front().ACTIVE, 0);
        ASSERT_NE(Transport().backoff.find(peer), Transport().backoff.end());
        EXPECT_EQ(Transport().backoff.find(peer)->second.interval, 1000ms);
    }
    for (const int s : fillers) ::close(s);
}

// A peer that lets more than kMaxQueuedBytesPerPeer wait loses its queue and its connections;
// others are not touched.
TEST_F(TransportTest, APeerThatLetsTooMuchWaitIsTreatedAsNotReading) {
    NetLogging().DLLLoggingOn = 1;
    RawServer silent("127.0.0.1", 0, false);
    RawServer other;
    const NetId peer = KnownPeer(silent);
    const NetId reader = KnownPeer(other, 7);
    const std::vector<std::uint8_t> big = Data(1, std::string(16000, 'x'));
    NetLockGuard lock;
    ASSERT_EQ(SendNetAutoAsyncTCPMsg(reader, 1, second_), 0);
    std::int32_t id = 2;
    std::int32_t result = 0;
    while ((result = SendNetAutoAsyncTCPMsg(peer, id, big)) == 0) ++id;
    EXPECT_EQ(result, -30);
    EXPECT_EQ(static_cast<std::size_t>(id - 2), kMaxQueuedBytesPerPeer / big.size());
    EXPECT_TRUE(Logged("does not read"));
    const auto& list = Transport().qAutoOutGoingPacketsList;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->second.NETID, reader);
    EXPECT_EQ(Transport().qAutoSendingSockets.size(), 1u);
    EXPECT_EQ(SendNetAutoAsyncTCPMsg(peer, id, big), 0) << "an empty queue takes packets again";
}

// A peer that reads everything but acknowledges later than we write: what is written and not
// acknowledged stays within the send window, the rest waits unwritten, and each acknowledgement
// lets more go, so a queue larger than the window still crosses whole.
TEST_F(TransportTest, WrittenPacketsWaitForAcknowledgementsBeyondTheSendWindow) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    const std::vector<std::uint8_t> big = Data(1, std::string(16000, 'w'));
    const std::size_t inWindow = kSendWindow / big.size();
    {
        NetLockGuard lock;
        // This machine's addresses are known from now on: no timer step makes the connections
        // anew midway.
        DirectoryTimerStep();
        for (std::size_t id = 1; id <= inWindow + 10; ++id)
            ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, static_cast<std::int32_t>(id), big), 0);
    }
    EXPECT_EQ(server.Packets(inWindow).size(), inWindow);
    {
        NetLockGuard lock;
        EXPECT_EQ(OutgoingPacketsNotSent(), 10) << "a window's worth written, no more";
        std::vector<std::uint8_t> ack = AckFrom(peer, 1);
        ASSERT_EQ(n_acceptNetAutoAckPacket(ack, oslayer::inet_addr("127.0.0.1")), 0);
        EXPECT_EQ(OutgoingPacketsNotSent(), 9) << "one acknowledged, one more written";
    }
    EXPECT_EQ(server.Packets(1).size(), 1u);
}

// A newer run in a peer's name takes the peer's place from another address while the peer is away,
// and a packet queued for it is written there. Once the host there is quiet and the peer's own
// run answers again, the place goes back, and the packet goes to the peer's run: runs only grow,
// so the newer one was no restart of it.
TEST_F(TransportTest, AnOlderRunTakingItsPlaceBackGetsWhatWasWrittenForTheNewerOne) {
    RawServer home;
    const NetId genuine{5, 6, 3, home.port(), home.datagramPort()};
    NetId newer = genuine;
    ++newer.RUNID;
    {
        NetLockGuard lock;
        NetAuto().qAutoNetID.push_back({genuine, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
        NetAuto().qAutoNetID.back().found = true;
    }
    auto taker = std::make_unique<RawServer>("127.0.0.2", home.port(), true, home.datagramPort());
    taker->AnswerProbes(ICanDoFrom(newer, "DECK", kICanDoBack, {"Crew"}));
    ASSERT_EQ(Receive(ICanDoFrom(newer, "DECK", kICanDoBack, {"Crew"}), "127.0.0.2"), 0);
    EXPECT_TRUE(Eventually([&] { return NetAuto().FindPeer(newer) != nullptr; }))
        << "the peer is away: the claim takes its place";
    {
        NetLockGuard lock;
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(newer, 7, first_), 0);
    }
    EXPECT_EQ(taker->Packets(1), std::vector<std::vector<std::uint8_t>>{first_});
    taker.reset();
    home.AnswerProbes(ICanDoFrom(genuine, "DECK", kICanDoBack, {"Crew"}));
    ASSERT_EQ(Receive(ICanDoFrom(genuine, "DECK", kICanDoBack, {"Crew"})), 0);
    EXPECT_TRUE(Eventually([&] { return NetAuto().FindPeer(genuine) != nullptr; }));
    EXPECT_EQ(home.Packets(1), std::vector<std::vector<std::uint8_t>>{first_});
}

// The refresh object's texts only ask for a reload: one still waiting unsent for a peer is not
// queued again; other services' packets, and other texts, keep their count.
TEST_F(TransportTest, ARefreshStillWaitingIsNotQueuedTwice) {
    RawServer server("127.0.0.1", 0, false);
    const NetId peer = KnownPeer(server);
    NetAutoSetReloadService("Refresh");
    {
        NetLockGuard lock;
        NetAuto().qAutoNetServices.push_back({peer, "Bridge", "Crew", 1});
        NetAuto().qAutoNetServices.push_back({peer, "Bridge", "Refresh", 1});
        NetAuto().nextPacketId = 1;
    }
    const auto send = [](const char* service, const std::string& text) {
        auto packet = std::make_unique<NetPacketType>();
        std::strcpy(packet->SERVICENAME, service);
        std::strcpy(packet->TONETNAME, "DECK");
        std::memcpy(packet->BINDATA, text.data(), text.size());
        packet->BINDATALEN = static_cast<std::int32_t>(text.size());
        return NetAutoSendAsync(sizeof *packet, *packet);
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send("Refresh", "|Dol|"), 0);
    EXPECT_EQ(send("Refresh", "|FIO|"), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send("Crew", "|Dol|"), 0);
    NetLockGuard lock;
    EXPECT_EQ(Transport().qAutoOutGoingPacketsList.size(), 5u);
}

// Another program now answers at the address where the directory has the peer (a machine that
// took a gone peer's address): the connection opens, but nothing queued for the peer is written
// on it; the program there is found, and the peer, which no longer answers at its address,
// leaves with its queue and its connection.
TEST_F(TransportTest, PacketsGoOnlyOnAConnectionWhereTheirRunWasHeardSinceItOpened) {
    RawServer server;
    const NetId peer = KnownPeer(server);
    const NetId taker{77, 78, 1, server.port(), server.datagramPort()};
    server.AnswerProbes(ICanDoFrom(taker, "TAKER", kICanDoBack, {"Crew"}));
    {
        NetLockGuard lock;
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 1, first_), 0);
    }
    EXPECT_TRUE(server.Packets(1).empty()) << "not written to another program";
    EXPECT_TRUE(Eventually([] { return Transport().qAutoSendingSockets.empty(); }))
        << "closed with the peer that left";
    NetLockGuard lock;
    EXPECT_NE(NetAuto().FindPeer(taker), nullptr) << "the program there is found";
    EXPECT_EQ(NetAuto().FindPeer(peer), nullptr) << "the run that no longer answers there leaves";
    EXPECT_TRUE(Transport().qAutoOutGoingPacketsList.empty()) << "with its queue";
}

// A newer run of a peer replaces its old run (its packet came over a stream from the known
// address): the reload request still waiting for the old run goes to the new one; other packets
// leave with the old run.
TEST_F(TransportTest, AReloadStillWaitingForARunGoesToTheRunThatReplacesIt) {
    RawServer server("127.0.0.1", 0, false);
    const NetId peer = KnownPeer(server);
    NetId restarted = peer;
    ++restarted.RUNID;
    {
        NetLockGuard lock;
        OutgoingPacketData reload;
        reload.reloadKey = "Refresh|Dol|";
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 7, second_, std::move(reload)), 0);
        ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 8, first_), 0);
    }
    auto packet = std::make_unique<NetPacketType>();
    std::strcpy(packet->SERVICENAME, "Crew");
    std::strcpy(packet->TONETNAME, "HOME");
    packet->TOTHREAD = self_;
    ASSERT_EQ(ReceiveOnStream(DataFrom(restarted, "DECK", *packet, 1)), 0);
    NetLockGuard lock;
    EXPECT_EQ(NetAuto().FindPeer(peer), nullptr);
    const auto& list = Transport().qAutoOutGoingPacketsList;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->first, (PacketKey{7, 0}));
    EXPECT_EQ(list.begin()->second.NETID, restarted);
    EXPECT_EQ(Transport().qAutoOutGoingPacketsData.at({7, 0}).RAWDATA, second_);
}

// A peer that quits says so (it answers with no services): it stays offered for the few seconds a
// program takes to start again, so that a save made meanwhile waits for its new run, which offers
// what the old one offered until its own list comes. When no new run comes, the goodbye stands.
TEST_F(TransportTest, ARestartedRunOffersWhatItsOldRunOfferedBeforeItSaidGoodbye) {
    const auto servicesOf = [](const NetId& run) {
        NetLockGuard lock;
        std::vector<std::string> names;
        for (const NetServiceEntry& service : NetAuto().qAutoNetServices)
            if (service.NETID == run) names.push_back(service.SERVICENAME);
        return names;
    };
    const struct Row {
        const char* name;
        bool restarts;
        bool stillAccepts;  // its program runs on (it stopped its service) and accepts connections
    } rows[] = {
        {"a new run comes", true, false},
        {"no new run comes, nothing accepts", false, false},
        {"no new run comes, its program still runs", false, true},
    };
    std::int32_t guid = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool restarts = row.restarts;
        RawServer server("127.0.0.1", 0, row.stillAccepts);
        const NetId peer = KnownPeer(server, guid++);
        NetId restarted = peer;
        ++restarted.RUNID;
        {
            NetLockGuard lock;
            NetAuto().qAutoNetServices.push_back({peer, "Bridge", "Crew", 1});
        }
        server.AnswerProbes(ICanDoFrom(peer, "DECK", kICanDoBack, {}));
        ASSERT_EQ(Receive(ICanDoFrom(peer, "DECK", kICanDoNoReply, {})), 0);
        ASSERT_TRUE(Eventually([&] {
            return !NetAuto().FindPeer(peer)->offeredBeforeGoodbye.empty();
        })) << "it said goodbye";
        EXPECT_EQ(servicesOf(peer), std::vector<std::string>{"Crew"}) << "offered for a new run";
        if (!restarts) {
            EXPECT_TRUE(Eventually([&] { return servicesOf(peer).empty(); }, 8s));
            continue;
        }
        auto packet = std::make_unique<NetPacketType>();
        std::strcpy(packet->SERVICENAME, "Crew");
        std::strcpy(packet->TONETNAME, "HOME");
        packet->TOTHREAD = self_;
        ASSERT_EQ(ReceiveOnStream(DataFrom(restarted, "DECK", *packet, 1)), 0);
        EXPECT_EQ(servicesOf(restarted), std::vector<std::string>{"Crew"});
    }
}

// A peer announces another list (a goodbye) and then answers nothing: it is taken as gone, with
// what waits for it, only once nothing accepts a connection at its stream port. A program still
// accepting there (its answers lost on the way, or stopped and the goodbye forged) keeps its place
// and its list.
TEST_F(TransportTest, APeerSilentAfterAGoodbyeIsGoneOnlyWhenNothingAcceptsAtItsPort) {
    std::int32_t guid = 30;
    for (const bool accepting : {true, false}) {
        SCOPED_TRACE(accepting ? "a program accepts" : "nothing accepts");
        RawServer server("127.0.0.1", 0, accepting);
        const NetId peer = KnownPeer(server, guid++);
        {
            NetLockGuard lock;
            NetAuto().qAutoNetServices.push_back({peer, "Bridge", "Crew", 1});
        }
        server.AnswerProbes({});  // what it sends is lost on the way
        ASSERT_EQ(Receive(ICanDoFrom(peer, "DECK", kICanDoNoReply, {})), 0);
        std::this_thread::sleep_for(kContestRound * (kSilentRounds + 1) + 1s);
        NetLockGuard lock;
        EXPECT_EQ(NetAuto().FindPeer(peer) != nullptr, accepting);
        const auto& services = NetAuto().qAutoNetServices;
        EXPECT_EQ(std::any_of(services.begin(), services.end(),
                              [&](const NetServiceEntry& e) { return e.NETID == peer; }),
                  accepting);
    }
}

// When a peer's entry moves, what was written to the old address and not acknowledged goes at once
// to the new one, the acknowledgement still owed for what came from the old address is dropped,
// and the old connection is closed. What was acknowledged from the old address goes again only
// when the run returns to the place a contest moved it from (a host there may have acknowledged
// what it never passed on); to a new address, nothing the run took before goes.
TEST_F(TransportTest, AMovedPeerGetsWhatItDidNotAcknowledgeAtItsOldAddressAtOnce) {
    struct Row {
        const char* name;
        Move move;
        std::vector<std::int32_t> sentAgain;
    } rows[] = {{"to a new address", Move::kToNewAddress, {2}},
                {"back to its place", Move::kBackToItsPlace, {1, 2}}};
    std::int32_t guid = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawServer old;
        RawServer moved("127.0.0.2", old.port(), true, old.datagramPort());
        const NetId peer = KnownPeer(old, guid++);
        moved.AnswerProbes(ICanDoFrom(peer, "DECK", kICanDoBack, {"Crew"}));
        {
            NetLockGuard lock;
            // A contest moved the run here from the other address.
            NetAuto().FindPeer(peer)->formerIP = oslayer::inet_addr("127.0.0.2");
            ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 1, first_), 0);
        }
        EXPECT_EQ(old.Packets(1), std::vector<std::vector<std::uint8_t>>{first_});
        {
            NetLockGuard lock;
            std::vector<std::uint8_t> ack = AckFrom(peer, 1);
            ASSERT_EQ(n_acceptNetAutoAckPacket(ack, oslayer::inet_addr("127.0.0.1")), 0);
            ASSERT_EQ(Transport().qAutoOutGoingPacketsList.count({1, 0}), 0u);
            ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 2, second_), 0);
        }
        EXPECT_EQ(old.Packets(1), std::vector<std::vector<std::uint8_t>>{second_});
        {
            NetLockGuard lock;
            ConnectionOf(peer)->WAITINGFORFD_WRITE = 1;
            ASSERT_EQ(SendNetAutoAsyncTCPMsg(peer, 0, AckFrom(Core().OurNetID, 9)), 0);
            NetAuto().FindPeer(peer)->IP = oslayer::inet_addr("127.0.0.2");
            FollowMovedPeer(peer, row.move);
            std::vector<std::int32_t> queued;
            for (const auto& [key, entry] : Transport().qAutoOutGoingPacketsList)
                if (entry.NETID == peer) queued.push_back(key.first);
            EXPECT_EQ(queued, row.sentAgain) << "no acknowledgement owed for the old address";
        }
        EXPECT_EQ(moved.Packets(row.sentAgain.size()).size(), row.sentAgain.size());
        EXPECT_TRUE(old.Closed());
    }
}

}  // namespace
}  // namespace net

namespace net {
namespace {

class PortStartTest : public testing::NetAutoFixture {
  protected:
    PortStartTest() { EXPECT_EQ(Load(), 0); }
    // Whether a socket of `type` binds to `port` now.
    static bool PortFree(int type, std::uint16_t port) {
        const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, type, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        const bool bound =
            oslayer::winsock::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        oslayer::winsock::closesocket(s);
        return bound;
    }
};

TEST_F(PortStartTest, AFailedStartLeavesNoSocketOpenAndTheInstanceIsNamedOnce) {
    // The stream port taken: this instance is the second and gets the next port.
    const std::uint16_t streamPort = Core().OurNetID.SPORT;
    const oslayer::SOCKET holder = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    oslayer::winsock::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(streamPort);
    ASSERT_EQ(oslayer::winsock::bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(oslayer::winsock::listen(holder, 1), 0);
    NetLockGuard lock;
    CoreState& core = Core();
    const std::uint16_t datagramPort = core.OurNetID.DGPORT;
    core.SockVersion = oslayer::MAKEWORD(1, 0);  // listening then fails
    EXPECT_EQ(StartNetAutoListeningPorts(), -21);
    EXPECT_EQ(core.DGSocket, oslayer::INVALID_SOCKET);
    EXPECT_EQ(core.SSocket, oslayer::INVALID_SOCKET);
    EXPECT_TRUE(PortFree(SOCK_DGRAM, datagramPort)) << "the datagram socket was closed";
    EXPECT_TRUE(PortFree(SOCK_STREAM, static_cast<std::uint16_t>(streamPort + 1)));
    EXPECT_EQ(core.NetName, "HOME");
    core.SockVersion = oslayer::MAKEWORD(2, 0);
    for (int start = 0; start < 2; ++start) {
        core.OurNetID.DGPORT = datagramPort;
        core.OurNetID.SPORT = streamPort;
        ASSERT_EQ(StartNetAutoListeningPorts(), 0);
        EXPECT_EQ(core.NetName, "HOME2") << start;
        CloseAllPeerStreams();
        oslayer::winsock::closesocket(core.DGSocket);
        oslayer::winsock::closesocket(core.SSocket);
        NetAuto().portsStarted = false;
    }
    oslayer::winsock::closesocket(holder);
}

}  // namespace
}  // namespace net
