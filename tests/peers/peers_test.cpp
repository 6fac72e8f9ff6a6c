// Several real peers (net_peer processes) on loopback: they take consecutive ports and names,
// list each other as servers, see a stopped service go, and see a killed and restarted peer
// replace its old run. Each test moves its ports (options 14 and 17) so that suites run side by
// side. Run only inside the test phase's network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/bridged_hosts.h"
#include "testsupport/child_process.h"
#include "testsupport/port_lease.h"
#include "testsupport/scoped_folders.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kService = "PyaDzdktwgvswdps";

using Peer = testsupport::ChildProcess;

// A net_peer process with this registry folder; `command` (its first word found on the PATH)
// ends by starting net_peer.
std::unique_ptr<Peer> SpawnPeer(const std::string& registry,
                                std::vector<std::string> command = {NET_PEER_PROGRAM},
                                std::vector<std::string> environment = {}) {
    environment.push_back("TESSIK_REGISTRY_DIR=" + registry);
    return std::make_unique<Peer>(
        testsupport::ChildCommand{std::move(command), std::move(environment), {}});
}

// Waits until `peer` lists exactly `expected` (sorted NETNAME@IP) as servers of the service;
// `last` keeps the last reply.
bool ListsServers(Peer& peer, const std::string& expected, std::string* last) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        *last = peer.Ask(std::string("servers ") + kService);
        if (*last == expected) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class PeersTest : public ::testing::Test {
  protected:
    // A peer on this test's ports, its service started.
    std::unique_ptr<Peer> StartPeer(const std::string& extraOption = "") {
        auto peer = SpawnPeer(registry_.Path().string());
        EXPECT_EQ(peer->Ask("option 14 " + std::to_string(datagramPort_)).substr(0, 8), "result 0");
        EXPECT_EQ(peer->Ask("option 17 " + std::to_string(streamPort_)).substr(0, 8), "result 0");
        if (!extraOption.empty()) peer->Ask(extraOption);
        started_ = peer->Ask(std::string("start ") + kService);
        return peer;
    }
    bool Lists(Peer& peer, const std::string& expected) {
        return ListsServers(peer, expected, &last_);
    }
    std::string NameOf(Peer& peer) { return peer.Ask("netname").substr(8); }
    // The reply that lists these peers on this machine.
    static std::string ServersReply(std::vector<std::string> names) {
        for (std::string& name : names) name += "@127.0.0.1";
        std::sort(names.begin(), names.end());
        std::string reply = "servers 0";
        for (const std::string& name : names) reply += " " + name;
        return reply;
    }

    // First of the members: leased until every peer of the test has gone. The datagram ports of
    // five instances, then their stream ports.
    testsupport::PortLease ports_{10};
    testsupport::ScopedTemporaryFolder registry_{"tessik-peers"};
    const int datagramPort_ = ports_.First();
    const int streamPort_ = datagramPort_ + 5;
    std::string started_;
    std::string last_;
};

TEST_F(PeersTest, PeersTakeConsecutivePortsAndNamesListEachOtherAndLeaveWhenTheyStop) {
    auto first = StartPeer();
    ASSERT_EQ(started_, "result 0");
    auto second = StartPeer();
    auto third = StartPeer();
    const std::string a = NameOf(*first), b = NameOf(*second), c = NameOf(*third);
    EXPECT_EQ(b, a + "2");
    EXPECT_EQ(c, a + "3");
    EXPECT_TRUE(Lists(*first, ServersReply({b, c}))) << last_;
    EXPECT_TRUE(Lists(*second, ServersReply({a, c}))) << last_;
    EXPECT_TRUE(Lists(*third, ServersReply({a, b}))) << last_;

    auto fourth = StartPeer();
    auto fifth = StartPeer();
    EXPECT_EQ(started_, "result 0");
    auto sixth = StartPeer();
    EXPECT_EQ(started_, "result -3") << "five instances are allowed on one machine";
    sixth.reset();
    fifth.reset();
    fourth.reset();

    EXPECT_EQ(third->Ask(std::string("stop ") + kService), "result 0");
    EXPECT_TRUE(Lists(*first, ServersReply({b})))
        << last_ << " (a stopped service leaves the list)";
    second.reset();
    EXPECT_TRUE(Lists(*first, "servers -16")) << last_ << " (a peer that quits leaves the list)";
}

TEST_F(PeersTest, RestartedPeerReplacesItsOldRun) {
    auto first = StartPeer();
    auto second = StartPeer();
    const std::string b = NameOf(*second);
    ASSERT_TRUE(Lists(*first, ServersReply({b}))) << last_;
    // The directory holds the first peer's own run (its ICanDo comes back) and the second's.
    EXPECT_EQ(first->Ask("stats").substr(0, 8), "stats 2 ");
    first->Ask("events");
    second->Kill();
    second = StartPeer();  // the killed peer's ports are free again
    EXPECT_EQ(NameOf(*second), b);
    // The new run's first packet replaces the old run and tells the service (E+3).
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::string events;
    while (std::chrono::steady_clock::now() < until && events.find("2056") == std::string::npos) {
        events += first->Ask("events");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(events.find("2056"), std::string::npos) << "E+3 posted";
    EXPECT_EQ(first->Ask("stats").substr(0, 8), "stats 2 ") << "the new run replaced the old one";
    EXPECT_TRUE(Lists(*first, ServersReply({b}))) << last_;
}

// Two peers with short timings (a 0.1 s tick, resends after 1 s) that send each other data
// packets under faults of the sender's sockets or of the processes.
class DeliveryTest : public PeersTest {
  protected:
    // The peers are started immune to hangups, as with nohup: a receiver the test stops is a
    // stopped job, which the kernel hangs up whenever the test's process group is orphaned and
    // another of its processes ends (as in a job left running in the background).
    DeliveryTest() { hangUp_ = ::signal(SIGHUP, SIG_IGN); }
    ~DeliveryTest() override { ::signal(SIGHUP, hangUp_); }

    static constexpr const char* kRecovery =
        "recovery 100 360000 35 30000 360000 50 10 20 2000 120000 100 4500 30000 1 1";

    void StartBoth() {
        sender_ = StartPeer(kRecovery);
        receiver_ = StartPeer(kRecovery);
        receiverName_ = NameOf(*receiver_);
        ASSERT_TRUE(Lists(*sender_, ServersReply({receiverName_}))) << last_;
        ASSERT_TRUE(Lists(*receiver_, ServersReply({NameOf(*sender_)}))) << last_;
    }
    void Send(int first, int last) {
        for (int i = first; i <= last; ++i) {
            EXPECT_EQ(
                sender_->Ask("send " + receiverName_ + " " + kService + " p" + std::to_string(i)),
                "result 0");
        }
    }
    // The texts the receiver's service takes until `count` arrived or 30 s passed, and one
    // more look afterwards.
    std::vector<std::string> Received(std::size_t count) {
        std::vector<std::string> texts;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string reply = receiver_->Ask("receive");
            if (reply.rfind("packet 0 ", 0) == 0) {
                texts.push_back(reply.substr(reply.rfind(' ') + 1));
            } else if (texts.size() >= count) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return texts;
    }
    static std::vector<std::string> Texts(int first, int last) {
        std::vector<std::string> texts;
        for (int i = first; i <= last; ++i) texts.push_back("p" + std::to_string(i));
        return texts;
    }
    // Figures of a "traffic" reply.
    static std::vector<long> Figures(const std::string& reply) {
        std::istringstream words(reply.substr(8));
        std::vector<long> figures;
        for (long value = 0; words >> value;) figures.push_back(value);
        return figures;
    }
    // Waits until the sender's outgoing queue is empty; answers its last "traffic" reply.
    std::string SenderDrained() {
        std::string reply;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            reply = sender_->Ask("traffic");
            if (reply.rfind("traffic 0 ", 0) == 0) break;
            std::this_thread::sleep_for(50ms);
        }
        return reply;
    }

    std::unique_ptr<Peer> sender_, receiver_;
    std::string receiverName_;
    sighandler_t hangUp_ = SIG_DFL;
};

TEST_F(DeliveryTest, EveryPacketArrivesOnceAndInOrderUnderSocketFaults) {
    struct Case {
        const char* name;
        const char* fault;
    } cases[] = {
        {"sends capped at 700 bytes", "fault 700 0 0"},
        {"the connection reset inside the first packet", "fault 0 100 0"},
        {"connects refused for a while", "fault 0 0 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBoth();
        ASSERT_EQ(sender_->Ask(c.fault), "fault");
        Send(1, 60);
        EXPECT_EQ(Received(60), Texts(1, 60));
        const std::vector<long> sent = Figures(SenderDrained());
        const std::vector<long> received = Figures(receiver_->Ask("traffic"));
        ASSERT_EQ(sent.size(), 7u);
        ASSERT_EQ(received.size(), 7u);
        EXPECT_EQ(sent[0], 0) << "nothing left to send";
        EXPECT_EQ(received[2] - received[3], 60) << "received less duplicates";
        EXPECT_EQ(sent[1], received[2]) << "every packet written arrived";
        EXPECT_GE(sent[4], 60) << "acknowledged";
        sender_.reset();
        receiver_.reset();
    }
}

// A stopped receiver cannot show on a new connection that its run is there, so nothing is written
// on it until the receiver runs again; then everything goes, once.
TEST_F(DeliveryTest, AStoppedReceiverGetsEverythingOnceItRunsAgain) {
    StartBoth();
    ASSERT_EQ(::kill(receiver_->Pid(), SIGSTOP), 0);
    Send(1, 20);
    std::this_thread::sleep_for(2500ms);  // past the resend interval, twice
    ASSERT_EQ(::kill(receiver_->Pid(), SIGCONT), 0);
    EXPECT_EQ(Received(20), Texts(1, 20));
    const std::vector<long> sent = Figures(SenderDrained());
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], 0);
    const std::vector<long> received = Figures(receiver_->Ask("traffic"));
    EXPECT_EQ(received[2] - received[3], 20);
    EXPECT_EQ(received[3], 0) << "nothing arrived twice";
}

TEST_F(DeliveryTest, ARestartedSenderStartsAfreshWithTheReceiver) {
    StartBoth();
    Send(1, 10);
    EXPECT_EQ(Received(10), Texts(1, 10));
    sender_->Kill();
    sender_ = StartPeer(kRecovery);
    ASSERT_TRUE(Lists(*sender_, ServersReply({receiverName_}))) << last_;
    Send(11, 20);
    EXPECT_EQ(Received(10), Texts(11, 20));
    EXPECT_EQ(SenderDrained().rfind("traffic 0 ", 0), 0u);
}

// Peers in network namespaces of their own on one bridge, each with its own host name and
// registry: they find each other by broadcast alone. Needs root (skipped otherwise).
class NamespacePeersTest : public ::testing::Test {
  protected:
    bool MakeHosts(int count) { return hosts_.Make(count); }
    // The peer of `host`, its service not started yet.
    std::unique_ptr<Peer> SpawnOn(int host, std::vector<std::string> environment = {}) {
        const std::string registry = folder_.Path().string() + "/host" + std::to_string(host);
        std::filesystem::create_directories(registry);
        return SpawnPeer(registry,
                         hosts_.CommandOn(host, "ship" + std::to_string(host), {NET_PEER_PROGRAM}),
                         std::move(environment));
    }
    std::unique_ptr<Peer> StartPeer(int host, const std::string& option = "") {
        auto peer = SpawnOn(host);
        if (!option.empty()) peer->Ask(option);
        EXPECT_EQ(peer->Ask(std::string("start ") + kService), "result 0");
        return peer;
    }
    bool Lists(Peer& peer, const std::string& expected) {
        return ListsServers(peer, expected, &last_);
    }
    // Whether `peer`'s service takes a packet whose data is `text` within 5 s.
    static bool Receives(Peer& peer, const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string reply = peer.Ask("receive");
            if (reply.rfind("packet 0 ", 0) == 0 && reply.substr(reply.rfind(' ') + 1) == text)
                return true;
            if (reply.rfind("packet 0 ", 0) != 0) std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    testsupport::ScopedBridgedHosts hosts_{"tp" + std::to_string(::getpid() % 100000)};
    testsupport::ScopedTemporaryFolder folder_{"tessik-hosts"};
    std::string last_;
};

TEST_F(NamespacePeersTest, ThreeHostsFindEachOtherByDirectedBroadcast) {
    if (!MakeHosts(3)) GTEST_SKIP() << "network namespaces need root";
    auto first = StartPeer(1);
    auto second = StartPeer(2);
    auto third = StartPeer(3);
    EXPECT_TRUE(Lists(*first, "servers 0 ship2@10.77.0.2 ship3@10.77.0.3")) << last_;
    EXPECT_TRUE(Lists(*third, "servers 0 ship1@10.77.0.1 ship2@10.77.0.2")) << last_;
    // A moved address is followed: the entry keeps its name.
    const std::string inSecond = "ip netns exec " + hosts_.Namespace(2) + " ";
    hosts_.Run(inSecond + "ip addr del 10.77.0.2/24 dev " + hosts_.Interface(2));
    hosts_.Run(inSecond + "ip addr add 10.77.0.12/24 dev " + hosts_.Interface(2));
    first->Ask("events");
    EXPECT_EQ(second->Ask("start Docks"), "result 0");
    EXPECT_TRUE(Lists(*first, "servers 0 ship2@10.77.0.12 ship3@10.77.0.3")) << last_;
    EXPECT_NE(first->Ask("events").find("2056"), std::string::npos) << "E+3 posted";
}

// An office of forty workstations switched on together: their start announcements, the answers,
// the probes and the checks of each other's stream ports all come within the same moment. That is
// no flood: each lists every other within a couple of seconds, and a packet from any reaches
// every other.
TEST_F(NamespacePeersTest, AnOfficeOfFortyStartedTogetherMeetsWithinSeconds) {
    constexpr int kOffice = 40;
    if (!MakeHosts(kOffice)) GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(hosts_.PinNeighbours());
    std::vector<std::unique_ptr<Peer>> office;
    for (int host = 1; host <= kOffice; ++host) office.push_back(SpawnOn(host));
    for (auto& peer : office) EXPECT_EQ(peer->Ask("netname").substr(0, 8), "netname ");
    // Every start is asked for before any answer is read.
    for (auto& peer : office) peer->Say(std::string("start ") + kService);
    const auto started = std::chrono::steady_clock::now();
    for (auto& peer : office) EXPECT_EQ(peer->ReadLine(), "result 0");
    std::vector<std::string> everyone;
    for (int host = 1; host <= kOffice; ++host) {
        everyone.push_back("ship" + std::to_string(host) + "@" +
                           testsupport::ScopedBridgedHosts::Address(host));
    }
    std::sort(everyone.begin(), everyone.end());
    for (int host = 1; host <= kOffice; ++host) {
        std::string others = "servers 0";
        const std::string self = "ship" + std::to_string(host) + "@";
        for (const std::string& peer : everyone)
            if (peer.rfind(self, 0) != 0) others += " " + peer;
        EXPECT_TRUE(Lists(*office[host - 1], others)) << "ship" << host << ": " << last_;
    }
    const auto met = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    RecordProperty("office_of_40_met_ms", static_cast<int>(met.count()));
    EXPECT_LE(met, 3s);
    for (const int from : {1, kOffice / 2, kOffice}) {
        for (int to = 1; to <= kOffice; ++to) {
            if (to == from) continue;
            const std::string text = "from" + std::to_string(from);
            EXPECT_EQ(office[from - 1]->Ask("send ship" + std::to_string(to) + " " + kService +
                                            " " + text),
                      "result 0");
            EXPECT_TRUE(Receives(*office[to - 1], text)) << "ship" << to;
        }
    }
}

// Two workstations meeting over a link that loses the first two connection requests of each
// one's checks of the other's stream port (the kernel sends a lost one again only after a
// second): the checks are made again at once, so the pair meets within a couple of seconds, not
// at the next repeated announcement (5 s apart here).
TEST_F(NamespacePeersTest, APairWhoseFirstHandshakesAreLostMeetsWithinSeconds) {
    if (!MakeHosts(2)) GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(hosts_.PinNeighbours());
    for (const int host : {1, 2}) {
        const std::string nft = "ip netns exec " + hosts_.Namespace(host) + " nft ";
        const std::string other = testsupport::ScopedBridgedHosts::Address(3 - host);
        // A connection request of the checks is 60 bytes long.
        ASSERT_TRUE(hosts_.Run(nft + "add table inet loss") &&
                    hosts_.Run(nft + "add chain inet loss out "
                                     "'{ type filter hook output priority 0; }'") &&
                    hosts_.Run(nft + "add rule inet loss out ip daddr " + other +
                               " tcp dport 2376 'tcp flags & (syn|ack) == syn' "
                               "quota until 120 bytes drop"))
            << "nftables needed";
    }
    const std::vector<std::string> slowRepeats = {"TESSIK_ANNOUNCE_STEP_MS=5000"};
    auto first = SpawnOn(1, slowRepeats);
    auto second = SpawnOn(2, slowRepeats);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(first->Ask(std::string("start ") + kService), "result 0");
    EXPECT_EQ(second->Ask(std::string("start ") + kService), "result 0");
    EXPECT_TRUE(Lists(*first, "servers 0 ship2@10.77.0.2")) << last_;
    EXPECT_TRUE(Lists(*second, "servers 0 ship1@10.77.0.1")) << last_;
    const auto met = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    RecordProperty("met_after_lost_handshakes_ms", static_cast<int>(met.count()));
    EXPECT_LT(met, 4s) << "before the first repeat";
}

TEST_F(NamespacePeersTest, TwoHostsFindEachOtherByTheLimitedBroadcast) {
    if (!MakeHosts(2)) GTEST_SKIP() << "network namespaces need root";
    auto first = StartPeer(1, "option 49 1");
    auto second = StartPeer(2, "option 49 1");
    EXPECT_TRUE(Lists(*first, "servers 0 ship2@10.77.0.2")) << last_;
    EXPECT_TRUE(Lists(*second, "servers 0 ship1@10.77.0.1")) << last_;
}

}  // namespace
