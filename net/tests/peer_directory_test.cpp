// The directory of peers against packets from anybody on the network: whose address and run it
// believes, whom it offers as a server, what a flood of made-up peers and services may make it
// hold, how peers that went silent leave it, and how this machine announces a new address.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/host_lookup.h"
#include "net/netauto/stream_checks.h"
#include "net/tests/netauto_fixture.h"

namespace net {
namespace {

using namespace std::chrono_literals;

class PeerDirectoryTest : public testing::NetAutoFixture {
  protected:
    PeerDirectoryTest() {
        Core().CallBackWindowRunning = 1;
        std::strcpy(crew_->SERVICENAME, "Crew");
        std::strcpy(crew_->TONETNAME, "HOME");
        std::strcpy(crew_->BINDATA, "|Dol|");
        crew_->BINDATALEN = 5;
    }
    ~PeerDirectoryTest() override { Core().CallBackWindowRunning = 0; }

    // A peer heard from `at`, probed there and heard again: found at that address.
    void MakeFound(const NetId& id, const std::string& at) {
        ASSERT_EQ(Announce(id, at), 0);
        ASSERT_EQ(Announce(id, at), 0);
        ASSERT_NE(NetAuto().FindPeer(id), nullptr);
        ASSERT_TRUE(NetAuto().FindPeer(id)->found);
    }
    // The addresses at which the servers of "Crew" are offered.
    static std::vector<std::string> CrewServers() {
        std::vector<NetPublicServicesQType> servers;
        NetServiceType crew{};
        std::strcpy(crew.SERVICENAME, "Crew");
        (void)NetAutoGetServer(sizeof crew, crew, &servers);
        std::vector<std::string> at;
        for (const NetPublicServicesQType& server : servers) at.emplace_back(server.IPSTR);
        return at;
    }
    // Made-up programs at the address of a peer {5, 6, run, 3000, 3001}, on one of its ports.
    static constexpr NetId kMadeUpOnItsStreamPort{90, 1, 1, 3000, 3005};
    static constexpr NetId kMadeUpOnItsDatagramPort{91, 1, 1, 3007, 3001};
    // A run heard at a peer's address, and whether it stays there (or keeps the peer there).
    struct RunRow {
        const char* name;
        NetId run;
        bool overAStream;  // it reached us over a stream from there
        bool stays;
        std::string from = "127.0.0.2";  // the address it is heard from
    };

    // Longer than both addresses have to answer in a contest's round.
    static void WaitOutTheRound() { std::this_thread::sleep_for(kContestRound + 100ms); }
    static void SettleAfterTheRound(std::chrono::milliseconds wait = kContestRound + 100ms) {
        std::this_thread::sleep_for(wait);
        NetLockGuard lock;
        SettleContestedPeers();
    }
    // A connection that the run's host opened from `at` and wrote the run's packets on.
    static void OpenStreamOf(const NetId& run, const std::string& at) {
        NetLockGuard lock;
        ListeningSocketEntry connection;
        connection.FROMIP = oslayer::inet_addr(at);
        connection.lastRun = run;
        Transport().qAutoListeningSockets.push_back(std::move(connection));
    }
    static void CloseStreamsOf(const std::string& at) {
        NetLockGuard lock;
        std::erase_if(Transport().qAutoListeningSockets, [&](const ListeningSocketEntry& e) {
            return e.FROMIP == oslayer::inet_addr(at);
        });
    }
    static void SettleListsAfterTheRound() {
        WaitOutTheRound();
        NetLockGuard lock;
        SettleServiceLists();
    }
    // The services held for a run, in name order.
    static std::vector<std::string> ServicesOf(const NetId& id) {
        std::vector<std::string> names;
        for (const NetServiceEntry& e : NetAuto().qAutoNetServices)
            if (e.NETID == id) names.push_back(e.SERVICENAME);
        return names;
    }
    static std::size_t Unconfirmed() {
        const auto& directory = NetAuto().qAutoNetID;
        return static_cast<std::size_t>(std::count_if(
            directory.begin(), directory.end(), [](const NetIdEntry& e) { return !e.found; }));
    }

    static std::size_t PeersAt(const std::string& dotted) {
        const std::uint32_t ip = oslayer::inet_addr(dotted);
        const auto& directory = NetAuto().qAutoNetID;
        return static_cast<std::size_t>(std::count_if(
            directory.begin(), directory.end(), [&](const NetIdEntry& e) { return e.IP == ip; }));
    }
    // An answer to an ICanDo: it asks for nothing back, so the flood sends nothing.
    std::int32_t Announce(const NetId& id, const std::string& from,
                          const std::vector<std::string>& services = {"Crew"}) {
        return Receive(ICanDoFrom(id, "P" + std::to_string(id.GUID1), kICanDoBack, services),
                       from.c_str());
    }

    std::unique_ptr<NetPacketType> crew_ = std::make_unique<NetPacketType>();
    std::int32_t id_ = 1;
};

// An impostor answering in a peer's name from its own address, with a name of its own, found
// first: it keeps the place only while it answers; once the place goes back to the genuine peer,
// the peer's next answer gives the entry its own name and description again.
TEST_F(PeerDirectoryTest, AnImpostorKeepsAPlaceItGotFirstOnlyWhileItAnswers) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const auto answer = [&](const std::string& name, const std::string& from) {
        return Receive(ICanDoFrom(genuine, name, kICanDoBack, {"Crew"}, name + " desk"),
                       from.c_str());
    };
    ASSERT_EQ(answer("attacker", "127.0.0.9"), 0);
    ASSERT_EQ(answer("attacker", "127.0.0.9"), 0);
    ASSERT_TRUE(NetAuto().FindPeer(genuine)->found);
    EXPECT_EQ(answer("deck", "127.0.0.2"), 0);
    EXPECT_EQ(answer("attacker", "127.0.0.9"), 0) << "the impostor answers";
    EXPECT_EQ(answer("deck", "127.0.0.2"), 0) << "so does the genuine peer";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    EXPECT_EQ(NetAuto().FindPeer(genuine)->IP, oslayer::inet_addr("127.0.0.9"));
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();  // the next round's probes
    }
    EXPECT_EQ(answer("deck", "127.0.0.2"), 0) << "only the genuine peer answers now";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    const NetIdEntry* peer = NetAuto().FindPeer(genuine);
    EXPECT_EQ(peer->IP, oslayer::inet_addr("127.0.0.2"));
    EXPECT_EQ(peer->UNIQUENETNAME, "attacker") << "until the peer answers where it now is";
    EXPECT_EQ(answer("deck", "127.0.0.2"), 0);
    EXPECT_EQ(peer->UNIQUENETNAME, "deck");
    for (const NetServiceEntry& service : NetAuto().qAutoNetServices)
        EXPECT_EQ(service.DESCRIPTION, "deck desk");
}

// A found peer's list round, answered only with another list: taken when that answer is all the
// peer's address sent; kept when a flood from that address is filtered, since the filter may
// have dropped the peer's own answer behind a forger's copies naming another list.
TEST_F(PeerDirectoryTest, AListRoundDuringAFloodFromThePeersAddressKeepsTheHeldList) {
    const std::vector<std::string> held = {"Crew"};
    struct Case {
        NetId peer;
        const char* at;
        bool flooded;
    } cases[] = {{{5, 6, 3, 3000, 3001}, "127.0.0.2", false},
                 {{7, 6, 3, 3000, 3001}, "127.0.0.3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flooded ? "flooded" : "not flooded");
        MakeFound(c.peer, c.at);
        ASSERT_EQ(ServicesOf(c.peer), held);
        if (c.flooded) {
            NetLockGuard lock;
            const std::vector<std::uint8_t> copy(40);
            for (std::uint32_t i = 0; i <= kAddressDatagramsOfAFlood; ++i)
                (void)FloodDatagramDropped(oslayer::inet_addr(c.at), copy);
            ASSERT_TRUE(AddressFloodFiltered(oslayer::inet_addr(c.at)));
        }
        EXPECT_EQ(Announce(c.peer, c.at, {}), 0) << "another list: a round";
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(Announce(c.peer, c.at, {}), 0) << "only it answers the round";
        SettleListsAfterTheRound();
        EXPECT_EQ(ServicesOf(c.peer), c.flooded ? held : std::vector<std::string>{});
    }
}

// A made-up program announced on a found peer's stream port, and the peer restarted: both claim
// the place once the old run is silent, and the peer's new run takes it (the made-up one's
// claim goes with the run it contested), whichever claim came first.
TEST_F(PeerDirectoryTest, ARestartedRunTakesItsPlaceBeforeAProgramAnnouncedOnItsPorts) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const NetId madeUp{90, 1, 1, 3000, 3005};
    const NetId restarted{5, 6, 4, 3000, 3001};
    MakeFound(genuine, "127.0.0.2");
    EXPECT_EQ(Announce(madeUp, "127.0.0.2"), 0);
    EXPECT_EQ(Announce(madeUp, "127.0.0.2"), 0) << "a claim on the peer's port";
    std::this_thread::sleep_for(1s);  // a peer is contested at most once a second
    EXPECT_EQ(Announce(restarted, "127.0.0.2"), 0) << "the restart's claim";
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Announce(madeUp, "127.0.0.2"), 0);
    EXPECT_EQ(Announce(restarted, "127.0.0.2"), 0) << "both answer, the old run does not";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    EXPECT_EQ(NetAuto().FindPeer(genuine), nullptr);
    ASSERT_NE(NetAuto().FindPeer(restarted), nullptr);
    EXPECT_TRUE(NetAuto().FindPeer(restarted)->found);
    EXPECT_FALSE(NetAuto().FindPeer(madeUp) != nullptr && NetAuto().FindPeer(madeUp)->found);
}

// After a contest gave a peer its place back, a forger sending in its name from its address may
// win the first answer and name it; the checks that follow let the peer's own answers name it
// again, until its stream brings its name, which no answer changes.
TEST_F(PeerDirectoryTest, ANameAForgerWonAfterAContestGoesBackAtTheNextCheck) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const auto answer = [&](const std::string& name, const std::string& from) {
        std::this_thread::sleep_for(2ms);  // after the probe it answers
        return Receive(ICanDoFrom(genuine, name, kICanDoBack, {"Crew"}), from.c_str());
    };
    const auto nameNow = [&] { return NetAuto().FindPeer(genuine)->UNIQUENETNAME; };
    const auto check = [&] {
        NetLockGuard lock;
        NetAuto().FindPeer(genuine)->listCheckAt = std::chrono::steady_clock::now();
        SettleServiceLists();
    };
    ASSERT_EQ(answer("attacker", "127.0.0.9"), 0);
    ASSERT_EQ(answer("attacker", "127.0.0.9"), 0);
    ASSERT_EQ(answer("deck", "127.0.0.2"), 0);
    ASSERT_EQ(answer("deck", "127.0.0.2"), 0) << "only the peer answers the round";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    ASSERT_EQ(NetAuto().FindPeer(genuine)->IP, oslayer::inet_addr("127.0.0.2"));
    EXPECT_EQ(answer("forged", "127.0.0.2"), 0);
    EXPECT_EQ(nameNow(), "forged") << "the forger won the first answer";
    check();
    EXPECT_EQ(answer("deck", "127.0.0.2"), 0);
    EXPECT_EQ(nameNow(), "deck") << "the peer's answer to the next check";
    ReceiveOnStream(DataFrom(genuine, "deck", *crew_, 1), "127.0.0.2");
    check();
    EXPECT_EQ(answer("forged", "127.0.0.2"), 0);
    EXPECT_EQ(nameNow(), "deck") << "named by its stream";
}

// A name taken from a datagram (a forger's may win the answer after a contest) gives way to the
// one the run's own stream brings; a name made unique from that one stays.
TEST_F(PeerDirectoryTest, TheNameARunsStreamBringsIsTheOneItKeeps) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const NetId namesake{7, 6, 3, 3000, 3001};
    MakeFound(namesake, "127.0.0.3");
    MakeFound(genuine, "127.0.0.2");
    ASSERT_EQ(NetAuto().FindPeer(genuine)->UNIQUENETNAME, "P5");
    ReceiveOnStream(DataFrom(genuine, "P7", *crew_, 1), "127.0.0.2");
    EXPECT_EQ(NetAuto().FindPeer(genuine)->UNIQUENETNAME, "P7A") << "unique beside its namesake";
    ReceiveOnStream(DataFrom(genuine, "P7", *crew_, 2), "127.0.0.2");
    EXPECT_EQ(NetAuto().FindPeer(genuine)->UNIQUENETNAME, "P7A") << "and kept so";
}

// Announcements from a found peer's address in the names of made-up programs with its stream
// port (which its listener accepts) or its datagram port: while the peer answers there, none of
// them is found. Another program that really took those ports (the peer is gone) is found once a
// round shows the peer silent.
TEST_F(PeerDirectoryTest, AProgramOnTheStreamOrDatagramPortOfAFoundPeerIsFoundOnlyWhenItIsGone) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    MakeFound(genuine, "127.0.0.2");
    const std::vector<NetId> madeUp = {
        {90, 1, 1, 3000, 3005}, {91, 1, 1, 3000, 3006}, {92, 1, 1, 3007, 3001}};
    for (const NetId& id : madeUp) {
        EXPECT_EQ(Announce(id, "127.0.0.2"), 0);
        EXPECT_EQ(Announce(id, "127.0.0.2"), 0) << "after the probe";
        EXPECT_FALSE(NetAuto().FindPeer(id) != nullptr && NetAuto().FindPeer(id)->found);
    }
    EXPECT_EQ(Announce(genuine, "127.0.0.2"), 0) << "the peer answers the round";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.2"});
    for (const NetId& id : madeUp)
        EXPECT_FALSE(NetAuto().FindPeer(id) != nullptr && NetAuto().FindPeer(id)->found);

    std::this_thread::sleep_for(1s);  // a peer is contested at most once a second
    const NetId successor{93, 1, 1, 3000, 3001};
    EXPECT_EQ(Announce(successor, "127.0.0.2"), 0);
    EXPECT_EQ(Announce(successor, "127.0.0.2"), 0);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Announce(successor, "127.0.0.2"), 0) << "it answers the round, the peer does not";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    EXPECT_EQ(NetAuto().FindPeer(genuine), nullptr) << "gone: silent for a round";
    ASSERT_NE(NetAuto().FindPeer(successor), nullptr);
    EXPECT_TRUE(NetAuto().FindPeer(successor)->found);
}

// A made-up program announced from a workstation's address on one of the ports the workstation's
// program holds, found there first (before the listener came up, or while its old run
// restarted), or a made-up newer run of the workstation's program that took its place while it
// restarted: the program's first packet over its stream shows who lives on those ports, and the
// run heard only by datagram goes, with what was queued for it, whatever its number. Runs on
// other ports (a second program on that machine) and runs that reached us over a stream
// themselves stay.
TEST_F(PeerDirectoryTest, ARunHeardOverAStreamTakesItsPortsFromRunsHeardOnlyByDatagram) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const RunRow cases[] = {
        {"made up on its stream port", kMadeUpOnItsStreamPort, false, false},
        {"made up on its datagram port", kMadeUpOnItsDatagramPort, false, false},
        {"a newer run of its program", {5, 6, 1700, 3000, 3001}, false, false},
        {"another program on other ports", {92, 1, 1, 3010, 3011}, false, true},
        {"another program heard over its own stream", {93, 1, 1, 3000, 3012}, true, true},
        {"a newer run of its program heard over its stream", {5, 6, 1700, 3000, 3001}, true, true},
    };
    std::int32_t packetId = 1;
    for (const RunRow& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFound(c.run, "127.0.0.2");
        if (c.overAStream)
            ReceiveOnStream(DataFrom(c.run, "OTHER", *crew_, packetId++), "127.0.0.2");
        {
            NetLockGuard lock;
            Transport().qAutoOutGoingPacketsList[{50, 0}] = {c.run, 1, 0, 0, true};
            ASSERT_NE(GetLowestUnAckNetAutoPacketID(c.run), -1);
        }
        ReceiveOnStream(DataFrom(genuine, "DECK", *crew_, packetId++), "127.0.0.2");
        // An older run's packet gives way to its program's newer run heard over a stream.
        const bool genuineTaken = !c.stays || !SameInstance(genuine, c.run);
        ASSERT_EQ(NetAuto().FindPeer(genuine) != nullptr, genuineTaken);
        if (genuineTaken) {
            EXPECT_TRUE(NetAuto().FindPeer(genuine)->found);
        }
        EXPECT_EQ(NetAuto().FindPeer(c.run) != nullptr, c.stays);
        NetLockGuard lock;
        EXPECT_EQ(GetLowestUnAckNetAutoPacketID(c.run) != -1, c.stays) << "its queue with it";
        ClearNetAutoNetID(c.run);
        ClearNetAutoNetID(genuine);
    }
}

// A found run whose packets came over a connection from its address that is still open lives
// there, stopped or not (a laptop asleep): claims on its place made by datagrams alone (a made-up
// program on its ports, a made-up newer run of it, its own identity answering elsewhere), or by
// packets written in its name from another address, wait while the connection stays, however
// silent the run is, and are decided by the answers once it closes (the process ended, or
// another machine took the address). A newer run whose packets come over a stream from its
// address takes the place at once.
TEST_F(PeerDirectoryTest, ARunWhoseStreamIsOpenKeepsItsPlaceAgainstDatagramClaims) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const RunRow cases[] = {
        {"made up on its stream port", kMadeUpOnItsStreamPort, false, true},
        {"made up on its datagram port", kMadeUpOnItsDatagramPort, false, true},
        {"a newer run of its program", {5, 6, 9, 3000, 3001}, false, true},
        {"its run answering at another address", genuine, false, true, "127.0.0.9"},
        {"its run writing over a stream from another address", genuine, true, true, "127.0.0.9"},
        {"a newer run over its stream", {5, 6, 4, 3000, 3001}, true, false},
    };
    // Where the genuine run is known, if anywhere.
    const auto genuineAt = [&]() -> std::uint32_t {
        const NetIdEntry* entry = NetAuto().FindPeer(genuine);
        return entry == nullptr ? 0 : entry->IP;
    };
    std::int32_t packetId = 1;
    for (const RunRow& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFound(genuine, "127.0.0.2");
        ReceiveOnStream(DataFrom(genuine, "DECK", *crew_, packetId++), "127.0.0.2");
        OpenStreamOf(genuine, "127.0.0.2");
        const auto claimOnce = [&] {
            if (c.overAStream) {
                ReceiveOnStream(DataFrom(c.run, "DECK", *crew_, 1), c.from.c_str());
            } else {
                EXPECT_EQ(Announce(c.run, c.from), 0);
            }
        };
        // Heard, answers the probe (a made-up program is then asked on the ports a found run
        // holds), answers the contest's probe; the genuine run is silent.
        for (int i = 0; i < 3; ++i) {
            claimOnce();
            std::this_thread::sleep_for(10ms);
        }
        SettleAfterTheRound();
        EXPECT_EQ(genuineAt() == oslayer::inet_addr("127.0.0.2"), c.stays);
        CloseStreamsOf("127.0.0.2");
        if (c.stays) {
            std::this_thread::sleep_for(200ms);  // the next round, a second after the first
            SettleAfterTheRound(0ms);
            claimOnce();
            SettleAfterTheRound();
            EXPECT_NE(genuineAt(), oslayer::inet_addr("127.0.0.2"))
                << "decided once the stream closed";
        }
        const NetIdEntry* taken = NetAuto().FindPeer(c.run);
        ASSERT_NE(taken, nullptr);
        EXPECT_TRUE(taken->found);
        EXPECT_EQ(taken->IP, oslayer::inet_addr(c.from));
        NetLockGuard lock;
        NetAuto().contended.clear();
        ClearNetAutoNetID(c.run);
        ClearNetAutoNetID(genuine);
    }
}

// A peer that said goodbye, or whose connection was refused (killed), just before its new run
// claims its place is offered again until the claim is decided, and a connection refused meanwhile
// does not take it out: a save made meanwhile waits for the new run, which takes it with the
// place. When the old run answers instead of the new one, its goodbye stands.
TEST_F(PeerDirectoryTest, ASaveMadeBetweenAGoodbyeAndTheRestartWaitsForTheNewRun) {
    const NetId peer{5, 6, 3, 3000, 3001};
    const NetId restarted{5, 6, 4, 3000, 3001};
    const struct Case {
        const char* name;
        bool saidGoodbye;
        NetId answering;
        bool restartTaken;
    } cases[] = {
        {"a goodbye, the new run answers", true, restarted, true},
        {"a goodbye, only the old run answers", true, peer, false},
        {"killed, the new run answers", false, restarted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTables();
        MakeFound(peer, "127.0.0.2");
        if (c.saidGoodbye) {
            ASSERT_EQ(Announce(peer, "127.0.0.2", {}), 0);
            ASSERT_EQ(Announce(peer, "127.0.0.2", {}), 0) << "its goodbye answers the round";
            SettleListsAfterTheRound();
        } else {
            NetLockGuard lock;
            HandleSendErr(oslayer::WSAECONNREFUSED, peer);
        }
        ASSERT_TRUE(CrewServers().empty());
        ASSERT_EQ(Announce(restarted, "127.0.0.2"), 0) << "the new run's claim";
        EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.2"});
        {
            NetLockGuard lock;
            HandleSendErr(oslayer::WSAECONNREFUSED, peer);
        }
        EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.2"}) << "while it restarts";
        {
            NetLockGuard lock;
            // Nothing listens there: what is queued waits for the next connection attempt.
            ConnectFailed(peer);
            ConnectFailed(restarted);
            OutgoingPacketData reload;
            reload.reloadKey = "Crew|Dol|";
            (void)SendNetAutoAsyncTCPMsg(peer, 7, DataFrom(peer, "P5", *crew_, 7),
                                         std::move(reload));
            ASSERT_NE(GetLowestUnAckNetAutoPacketID(peer), -1) << "a save waits for the peer";
        }
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(Announce(c.answering, "127.0.0.2",
                           c.restartTaken ? std::vector<std::string>{"Crew"}
                                          : std::vector<std::string>{}),
                  0);
        SettleAfterTheRound();
        const NetIdEntry* taken = NetAuto().FindPeer(restarted);
        EXPECT_EQ(taken != nullptr && taken->found, c.restartTaken);
        EXPECT_EQ(CrewServers().size(), c.restartTaken ? 1u : 0u);
        if (c.restartTaken) {
            NetLockGuard lock;
            EXPECT_NE(GetLowestUnAckNetAutoPacketID(restarted), -1) << "the save waits for it";
        }
    }
}

// A place an impostor took while the peer was away goes back once the impostor is quiet, even
// when the peer has nothing to send: the address it left is asked again when its new one fails,
// on a failed send or on the probe of its inactive services.
TEST_F(PeerDirectoryTest, APlaceTakenWhileThePeerWasAwayIsAskedBackWhenTheTakerFails) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    const auto sendFails = [&] { HandleSendErr(oslayer::WSAECONNREFUSED, genuine); };
    const auto inactiveProbed = [&] {
        for (NetServiceEntry& service : NetAuto().qAutoNetServices) service.ACTIVE = 0;
        SendICanDoToInactiveNetAutoServices();
    };
    struct Case {
        const char* name;
        std::function<void()> fail;
    } cases[] = {{"a send to the taker fails", sendFails},
                 {"the taker's inactive services are probed", inactiveProbed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTables();
        MakeFound(genuine, "127.0.0.2");
        EXPECT_EQ(Announce(genuine, "127.0.0.9"), 0);
        EXPECT_EQ(Announce(genuine, "127.0.0.9"), 0) << "the impostor answers, the peer is away";
        WaitOutTheRound();
        {
            NetLockGuard lock;
            SettleContestedPeers();
        }
        ASSERT_EQ(NetAuto().FindPeer(genuine)->IP, oslayer::inet_addr("127.0.0.9"));
        WaitOutTheRound();  // the impostor is quiet from now on
        {
            NetLockGuard lock;
            c.fail();
        }
        ASSERT_EQ(NetAuto().contended.size(), 1u) << "the address it left is probed";
        EXPECT_EQ(NetAuto().contended.front().ip, oslayer::inet_addr("127.0.0.2"));
        EXPECT_EQ(Announce(genuine, "127.0.0.2"), 0) << "the peer answers the probe";
        WaitOutTheRound();
        {
            NetLockGuard lock;
            SettleContestedPeers();
        }
        EXPECT_EQ(NetAuto().FindPeer(genuine)->IP, oslayer::inet_addr("127.0.0.2"));
        EXPECT_EQ(Announce(genuine, "127.0.0.2"), 0) << "its answer to the next probe";
        EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.2"});
    }
}

// A workstation that started while an impostor answered in a peer's name found the impostor first;
// the genuine peer's claim lost while the impostor answered. Once the impostor is quiet, the first
// failed send asks the genuine address again, without waiting for the genuine peer to send.
TEST_F(PeerDirectoryTest, AnAddressThatClaimedAPeerIsAskedAgainWhenThePeerFailsWhereItIs) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    MakeFound(genuine, "127.0.0.9");
    EXPECT_EQ(Announce(genuine, "127.0.0.2"), 0) << "the genuine peer's claim";
    EXPECT_EQ(Announce(genuine, "127.0.0.9"), 0) << "the impostor answers the round";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    ASSERT_TRUE(NetAuto().contended.empty());
    ASSERT_EQ(NetAuto().FindPeer(genuine)->IP, oslayer::inet_addr("127.0.0.9"));
    WaitOutTheRound();  // the impostor is quiet from now on
    {
        NetLockGuard lock;
        HandleSendErr(oslayer::WSAECONNREFUSED, genuine);
    }
    ASSERT_EQ(NetAuto().contended.size(), 1u) << "the claiming address is asked again";
    EXPECT_EQ(Announce(genuine, "127.0.0.2"), 0) << "the genuine peer answers";
    WaitOutTheRound();
    {
        NetLockGuard lock;
        SettleContestedPeers();
    }
    EXPECT_EQ(NetAuto().FindPeer(genuine)->IP, oslayer::inet_addr("127.0.0.2"));
}

// However many claims come, a contest about one entry starts at most once a second.
TEST_F(PeerDirectoryTest, ClaimsStartAtMostOneContestASecondPerPeer) {
    const NetId genuine{5, 6, 3, 3000, 3001};
    MakeFound(genuine, "127.0.0.2");
    for (std::int32_t i = 0; i < 200; ++i) {
        NetId claimed = genuine;
        claimed.RUNID = 10 + i;
        Announce(claimed, "127.0.3." + std::to_string(1 + i % 100));
    }
    EXPECT_EQ(NetAuto().contended.size(), 1u);
}

// A datagram names its sender's address and stream port; the run is offered as a server (and
// so connected to) only once it answered a probe at that address.
TEST_F(PeerDirectoryTest, ANewPeerIsOfferedAsAServerOnlyOnceFoundAtItsAddress) {
    const NetId named{8, 8, 1, 4444, 3001};
    ASSERT_EQ(Announce(named, "127.0.0.4"), 0);
    EXPECT_TRUE(CrewServers().empty());
    auto packet = std::make_unique<NetPacketType>();
    std::strcpy(packet->SERVICENAME, "Crew");
    std::strcpy(packet->TONETNAME, "P8");
    EXPECT_EQ(NetAutoSendAsync(sizeof *packet, *packet), -12) << "not sent, not connected to";
    ASSERT_EQ(Announce(named, "127.0.0.4"), 0);
    EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.4"});
}

// When this machine's addresses change, the next timer step announces it to everybody.
TEST_F(PeerDirectoryTest, AChangedOwnAddressIsAnnouncedAtTheNextTimerStep) {
    const oslayer::SOCKET listener = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(Core().DatagramBasePort + 1));
    ASSERT_EQ(oslayer::winsock::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const auto heard = [&] {
        int packets = 0;
        std::uint8_t buffer[2000];
        for (int i = 0; i < 10; ++i) {
            if (oslayer::winsock::recvfrom(listener, buffer, sizeof buffer, 0, nullptr, nullptr) >
                0) {
                ++packets;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return packets;
    };
    NetAuto().portsStarted = true;
    NetAuto().NetAutoInUse = 1;
    Core().LocalIPs = {oslayer::inet_addr("10.9.9.9")};
    {
        NetLockGuard lock;
        DirectoryTimerStep();
    }
    EXPECT_GE(heard(), 1);
    EXPECT_NE(Core().LocalIPs, std::vector<std::uint32_t>{oslayer::inet_addr("10.9.9.9")});
    {
        NetLockGuard lock;
        DirectoryTimerStep();
    }
    EXPECT_EQ(heard(), 0) << "unchanged addresses are not announced again";
    NetAuto().portsStarted = false;
    oslayer::winsock::closesocket(listener);
}

// Announcements from forged addresses fill only the small pool of entries not yet found, whose
// entries give way once they had their time to answer and leave it within seconds; a peer found
// at its address, or reaching us over a stream, gets in.
TEST_F(PeerDirectoryTest, MadeUpPeersFillOnlyASmallPoolThatEmptiesWithinSeconds) {
    const NetId known{424242, 1, 1, 3000, 3001};
    MakeFound(known, "127.0.0.2");
    for (std::int32_t i = 0; i < 200; ++i) Announce(NetId{i, 1, 1, 3000, 3001}, "127.0.9.9");
    EXPECT_EQ(PeersAt("127.0.9.9"), kMaxUnconfirmedPeersPerAddress) << "a machine's share";
    for (std::int32_t i = 0; i < 3000; ++i) {
        const std::string from =
            "127.1." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200);
        Announce(NetId{1000 + i, 2, 1, 3000, 3001}, from);
    }
    EXPECT_EQ(Unconfirmed(), kMaxUnconfirmedPeers);
    EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.2"}) << "the known peer stays";

    const NetId late{777, 7, 1, 3000, 3001};
    Announce(late, "127.0.0.5");
    EXPECT_EQ(NetAuto().FindPeer(late), nullptr) << "a full pool refuses";
    ReceiveOnStream(DataFrom(late, "P777", *crew_, 1), "127.0.0.5");
    ASSERT_NE(NetAuto().FindPeer(late), nullptr) << "a stream confirms: it gets in";
    EXPECT_TRUE(NetAuto().FindPeer(late)->found);

    // Entries that had their time to answer give way to new ones.
    for (NetIdEntry& entry : NetAuto().qAutoNetID) entry.added -= 2 * kUnconfirmedAnswerTime;
    const NetId next{999, 9, 1, 3000, 3001};
    Announce(next, "127.0.0.7");
    EXPECT_NE(NetAuto().FindPeer(next), nullptr);
    EXPECT_EQ(Unconfirmed(), kMaxUnconfirmedPeers);

    for (NetIdEntry& entry : NetAuto().qAutoNetID) entry.added -= kUnconfirmedLifetime;
    {
        NetLockGuard lock;
        DirectoryTimerStep();
    }
    EXPECT_EQ(Unconfirmed(), 0u);
    EXPECT_EQ(NetAuto().qAutoNetID.size(), 2u);
    const NetId later{888, 8, 1, 3000, 3001};
    Announce(later, "127.0.0.6");
    EXPECT_NE(NetAuto().FindPeer(later), nullptr);
}

TEST_F(PeerDirectoryTest, OneAnnouncementAddsAtMostAFewServices) {
    std::vector<std::string> many;
    for (char a = 'a'; a <= 'k'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) many.push_back(std::string{a, b});
    many.resize(281);
    const NetId peer{7, 7, 1, 3000, 3001};
    ASSERT_EQ(Announce(peer, "127.0.0.2", many), 0);
    EXPECT_EQ(NetAuto().qAutoNetServices.size(), kMaxServicesPerPeer);
}

TEST_F(PeerDirectoryTest, PeersNotHeardForThreeLongTimersAreForgotten) {
    NetAuto().NetAutoInUse = 1;
    const NetId silent{1, 1, 1, 3000, 3001};
    const NetId heard{2, 2, 1, 3000, 3001};
    ASSERT_EQ(Announce(silent, "127.0.0.2"), 0);
    ASSERT_EQ(Announce(heard, "127.0.0.3"), 0);
    const auto period = std::chrono::milliseconds(Core().Recovery.LONGTIMERINTERVAL * 10);
    NetAuto().FindPeer(silent)->lastHeard -=
        period * kForgetAfterLongTimers + std::chrono::seconds(1);
    NetAuto().FindPeer(heard)->lastHeard -= period * (kForgetAfterLongTimers - 1);
    {
        NetLockGuard lock;
        ReSendCanDoPackets();
    }
    EXPECT_EQ(NetAuto().FindPeer(silent), nullptr);
    EXPECT_NE(NetAuto().FindPeer(heard), nullptr);
    const auto& services = NetAuto().qAutoNetServices;
    EXPECT_TRUE(std::none_of(services.begin(), services.end(),
                             [&](const NetServiceEntry& e) { return e.NETID == silent; }));
    ASSERT_EQ(Announce(heard, "127.0.0.3"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - NetAuto().FindPeer(heard)->lastHeard,
              std::chrono::seconds(5))
        << "every packet of a known run counts as hearing it";
}

// A datagram from a found run's own address (sent there, or to the subnet's broadcast address:
// both arrive alike) that lists other services changes nothing by itself: the run is asked, and
// the round decides. Whoever sends it, the run's answer with its own list keeps the list; an
// answer with the new list alone takes it; a run that answers nothing for three rounds (one that
// quit and said so) is cleared with what waits for it, unless its stream shows it is alive.
TEST_F(PeerDirectoryTest, AFoundRunsServicesChangeOnlyOnItsAnswerWithTheChange) {
    const NetId peer{5, 6, 3, 3000, 3001};
    struct Case {
        const char* name;
        std::vector<std::string> announced;
        std::optional<std::vector<std::string>> answer;  // none: it answers nothing
        bool streamAlive;
        std::optional<std::vector<std::string>> held;  // none: the run is cleared
        // A connection the run wrote its packets on stays open (a stopped run, whose answers
        // are a forger's).
        bool connectionOpen = false;
    } cases[] = {
        {"an empty list, the run answers with its own", {}, {{"Crew"}}, false, {{"Crew"}}},
        {"another list, the run answers with its own", {"Forged"}, {{"Crew"}}, false, {{"Crew"}}},
        {"a change the run answers with",
         {"Crew", "Ships"},
         {{"Crew", "Ships"}},
         false,
         {{"Crew", "Ships"}}},
        {"a goodbye, then silence", {}, std::nullopt, false, std::nullopt},
        {"silence, but its stream brings packets", {}, std::nullopt, true, {{"Crew"}}},
        {"another list answered, its connection open",
         {"Forged"},
         {{"Forged"}},
         false,
         {{"Crew"}},
         true},
        {"a goodbye, then silence, its connection open", {}, std::nullopt, false, {{"Crew"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTables();
        MakeFound(peer, "127.0.0.2");
        if (c.connectionOpen) {
            ReceiveOnStream(DataFrom(peer, "P5", *crew_, id_++), "127.0.0.2");
            OpenStreamOf(peer, "127.0.0.2");
        }
        ASSERT_EQ(Announce(peer, "127.0.0.2", c.announced), 0);
        EXPECT_EQ(ServicesOf(peer), std::vector<std::string>{"Crew"}) << "not on one datagram";
        EXPECT_EQ(CrewServers(), std::vector<std::string>{"127.0.0.2"});
        if (c.answer) {
            ASSERT_EQ(Announce(peer, "127.0.0.2", *c.answer), 0);
        }
        for (int round = 0; round < kSilentRounds; ++round) {
            if (c.streamAlive) ReceiveOnStream(DataFrom(peer, "P5", *crew_, id_++), "127.0.0.2");
            SettleListsAfterTheRound();
        }
        if (c.held) {
            ASSERT_NE(NetAuto().FindPeer(peer), nullptr);
            EXPECT_EQ(ServicesOf(peer), *c.held);
        } else {
            EXPECT_EQ(NetAuto().FindPeer(peer), nullptr);
            EXPECT_TRUE(NetAuto().qAutoNetServices.empty());
        }
        if (!c.connectionOpen) continue;
        CloseStreamsOf("127.0.0.2");
        if (c.answer) {
            ASSERT_EQ(Announce(peer, "127.0.0.2", *c.answer), 0);
        }
        SettleListsAfterTheRound();
        if (c.answer) {
            ASSERT_NE(NetAuto().FindPeer(peer), nullptr);
            EXPECT_EQ(ServicesOf(peer), *c.answer) << "an answer decides once it closed";
        } else {
            EXPECT_EQ(NetAuto().FindPeer(peer), nullptr) << "silence decides once it closed";
        }
    }
}

// A forger that kept sending while the run's answers were lost wins a round; the taken list is
// asked for again a few seconds later, and the run's answer brings its own list back.
TEST_F(PeerDirectoryTest, AListTakenFromARoundIsAskedForAgainLater) {
    const NetId peer{5, 6, 3, 3000, 3001};
    MakeFound(peer, "127.0.0.2");
    ASSERT_EQ(Announce(peer, "127.0.0.2", {}), 0);
    ASSERT_EQ(Announce(peer, "127.0.0.2", {}), 0) << "the forger again, after the probe";
    SettleListsAfterTheRound();
    ASSERT_TRUE(ServicesOf(peer).empty()) << "it won the round";
    ASSERT_TRUE(NetAuto().FindPeer(peer)->listCheckAt.has_value());
    NetAuto().FindPeer(peer)->listCheckAt = std::chrono::steady_clock::now();
    {
        NetLockGuard lock;
        SettleServiceLists();  // the check is due: the run is probed
    }
    ASSERT_EQ(Announce(peer, "127.0.0.2", {"Crew"}), 0) << "the run's answer";
    EXPECT_EQ(ServicesOf(peer), std::vector<std::string>{"Crew"});
}

// Datagrams with this run's identity from another machine's address, the second after the probe
// they caused (as a forger sends them blind), do not make it give up its identity: a copy is
// proven only where a program also accepts a stream connection at our stream port (here nothing
// does: 10.9.9.9 is nowhere). Copies that do are in the attack tests.
TEST_F(PeerDirectoryTest, AnIdentityHeardFromElsewhereIsKeptUnlessAProgramThereAcceptsAStream) {
    const NetId own = Core().OurNetID;
    NetId copy = own;  // a copy counts its own run from the copied number
    ++copy.RUNID;
    for (const std::int32_t type : {kICanDoNoReply, kICanDoBack}) {
        ASSERT_EQ(Receive(ICanDoFrom(copy, "HOME", type, {"Crew"}), "10.9.9.9"), 0);
    }
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(Core().OurNetID, own);
    EXPECT_EQ(NetAuto().FindPeer(copy), nullptr) << "nor entered as a peer";
}

}  // namespace
}  // namespace net
