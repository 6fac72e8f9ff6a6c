// The receiving path and the directory in one process, fed with the packets other peers send:
// unique names, ICanDo handling and its answers, data packets and their sets, the probing of
// inactive services and the long timer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "net/core/callback_timer.h"
#include "net/core/ip_helper_loader.h"
#include "net/netauto/datagram_resends.h"
#include "net/netauto/datagram_room.h"
#include "net/netauto/stream_checks.h"
#include "net/tests/netauto_fixture.h"
#include "runtime/clock.h"
#include "runtime/events.h"
#include "testsupport/bridged_hosts.h"

namespace net {
namespace {

using namespace std::chrono_literals;

class ReceiveTest : public testing::NetAutoFixture {
  protected:
    ReceiveTest() {
        // Where this instance answers from, and where the peer listens.
        datagram_ = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
        Core().DGSocket = datagram_;
        // The peer listens on every loopback address at the second instance port of the machine.
        peerSocket_ = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
        const auto port = static_cast<std::uint16_t>(Core().DatagramBasePort + 1);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        EXPECT_EQ(oslayer::winsock::bind(peerSocket_, reinterpret_cast<sockaddr*>(&at), sizeof at),
                  0);
        peer_ = NetId{5, 6, 3, 3000, port};
    }
    ~ReceiveTest() override {
        oslayer::winsock::closesocket(peerSocket_);
        Core().DGSocket = oslayer::INVALID_SOCKET;
        oslayer::winsock::closesocket(datagram_);
    }

    // The packet types the peer received from us since the last call.
    std::vector<std::int32_t> PeerHeard() {
        std::vector<std::int32_t> types;
        std::uint8_t buffer[2000];
        for (int i = 0; i < 20; ++i) {
            const int got =
                oslayer::winsock::recvfrom(peerSocket_, buffer, sizeof buffer, 0, nullptr, nullptr);
            if (got <= 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            std::int32_t type = 0;
            std::memcpy(&type, buffer + 4, 4);
            types.push_back(type);
        }
        return types;
    }
    std::vector<std::string> ServicesOf(const NetId& id) {
        std::vector<std::string> names;
        for (const NetServiceEntry& e : NetAuto().qAutoNetServices)
            if (e.NETID == id) names.push_back(e.SERVICENAME + (e.ACTIVE ? "" : " (inactive)"));
        return names;
    }
    void AddLocalService(const char* name, std::int32_t thread, std::int32_t event,
                         std::int32_t options = 0) {
        NetAuto().qAutoLocalServices.push_back({name, thread, event, options, 0});
    }

    oslayer::SOCKET datagram_ = oslayer::INVALID_SOCKET;
    oslayer::SOCKET peerSocket_ = oslayer::INVALID_SOCKET;
    NetId peer_;
};

TEST_F(ReceiveTest, UniqueNamesAddLettersAndStayWithinTheField) {
    const std::uint32_t ip = oslayer::inet_addr("127.0.0.2");
    const std::string long79(79, 'N');
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {{"PC", "PC"}, {"PC", "PCA"}, {"PC", "PCZ"}, {"PC", "PCY"}};
    std::int32_t run = 1;
    for (const Case& c : cases) {
        bool ignore = false;
        NetLockGuard lock;
        ProcessNetAutoqAutoNetID(NetId{run, run, 1, 1, 1}, ip, c.name, &ignore, true, false);
        EXPECT_EQ(NetAuto().qAutoNetID.back().UNIQUENETNAME, c.expected);
        ++run;
    }
    NetAuto().qAutoNetID.push_back({NetId{90, 90, 1, 1, 1}, ip, long79, 0});
    NetLockGuard lock;
    const std::string unique = MakeUniqueNetName(long79);
    EXPECT_EQ(unique.size(), 79u);
    EXPECT_EQ(unique, std::string(78, 'N') + "A");
}

TEST_F(ReceiveTest, ICanDoBuildsTheServicesAndIsAnsweredUnlessItIsAnAnswer) {
    runtime::WindowEvents ownWindow;
    NetAuto().qNotify.push_back({runtime::CurrentThreadNumber(), 2061, "", 0});
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDo, {"Crew", "Ships"})), 0);
    EXPECT_EQ(ServicesOf(peer_), (std::vector<std::string>{"Crew", "Ships"}));
    EXPECT_EQ(NetAuto().qAutoNetID.front().UNIQUENETNAME, "DECK");
    EXPECT_EQ(PeerHeard(), (std::vector<std::int32_t>{kICanDo, kICanDoBack}))
        << "a new peer is probed, to find it at its address, and answered";
    int notices = 0;
    while (runtime::WaitForEvent(0ms)) ++notices;
    EXPECT_EQ(notices, 1) << "one for the new services together";

    // Answers to one address go at most once a kDatagramSpacing.
    std::this_thread::sleep_for(kDatagramSpacing);
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDo, {"Crew", "Ships"})), 0);
    EXPECT_EQ(PeerHeard(), std::vector<std::int32_t>{kICanDoBack}) << "the same list is answered";
    EXPECT_FALSE(runtime::WaitForEvent(0ms)) << "and changes nothing";

    // Found at its address by now (it was heard after the probe): a changed list is asked for
    // first, and the ICanDoNRN that brought it is answered.
    std::this_thread::sleep_for(kDatagramSpacing);
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoNoReply, {"Crew"})), 0);
    EXPECT_EQ(ServicesOf(peer_), (std::vector<std::string>{"Crew", "Ships"}));
    EXPECT_EQ(PeerHeard(), (std::vector<std::int32_t>{kICanDo, kICanDoBack}));
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoBack, {"Crew"})), 0) << "its answer";
    std::this_thread::sleep_for(kContestRound + 100ms);
    {
        NetLockGuard lock;
        SettleServiceLists();
    }
    EXPECT_EQ(ServicesOf(peer_), std::vector<std::string>{"Crew"});
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoNoReply, {"Crew"})), 0);
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoBack, {"Crew"})), 0);
    EXPECT_TRUE(PeerHeard().empty()) << "an unchanged ICanDoNRN and an ICanDoBack get no answer";
}

// No host sends from 0.0.0.0, a broadcast or a multicast address: an ICanDo that claims one as
// its source (of a made-up run, or in this machine's own identity) makes no entry, and is neither
// answered nor probed, where either would reach every host of the subnet, or none.
TEST_F(ReceiveTest, AnICanDoFromAnAddressThatNamesNoHostIsIgnored) {
    const NetId ours = Core().OurNetID;
    const NetId ourNewerRun{ours.GUID1, ours.GUID2, ours.RUNID + 1, ours.SPORT, ours.DGPORT};
    struct Case {
        const char* from;
        bool answered;
    } cases[] = {
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"10.66.255.255", false},
        {"224.0.0.251", false},
        {"239.255.255.250", false},
        {"10.66.255.254", true},
        {"127.0.0.2", true},
        // The other end of a point-to-point subnet, which has no broadcast address.
        {"10.67.0.3", true},
    };
    for (const Case& c : cases) {
        for (const NetId& id : {peer_, ourNewerRun}) {
            SCOPED_TRACE(std::string(c.from) + (id == peer_ ? " a made-up run" : " our identity"));
            ClearTables();
            SetLocalSubnets(
                {{oslayer::inet_addr("10.66.0.1"), oslayer::inet_addr("255.255.0.0")},
                 {oslayer::inet_addr("10.67.0.2"), oslayer::inet_addr("255.255.255.254")}});
            EXPECT_EQ(Receive(ICanDoFrom(id, "DECK", kICanDo, {"Crew"}), c.from), 0);
            NetLockGuard lock;
            EXPECT_TRUE(c.answered || !NetAuto().AnyRunAt(oslayer::inet_addr(c.from)))
                << "no entry";
            EXPECT_EQ(!NetAuto().pacedDatagrams.empty() || !NetAuto().answersScheduled.empty(),
                      c.answered);
        }
    }
    ClearTables();
}

// A point-to-point link (a /31 subnet) has no broadcast address: an announcement to its subnet
// goes to the other end, from either end (the subnet of the end with the odd address ends with
// that address, its own).
TEST_F(ReceiveTest, AnAnnouncementOnAPointToPointLinkReachesItsOtherEnd) {
    struct Case {
        const char* name;
        const char* ours;
        const char* other;
    } cases[] = {{"the even end", "127.0.0.2", "127.0.0.3"},
                 {"the odd end", "127.0.0.3", "127.0.0.2"}};
    static oslayer::IpAddrRow link;  // the one row of the table below, which captures nothing
    oslayer::GetIpAddrTableProc pointToPoint = [](std::vector<oslayer::IpAddrRow>* out) {
        out->push_back(link);
        return 0;
    };
    NetLockGuard lock;
    ASSERT_EQ(RunTimeLoadProcedures_IPHelper(), 0);
    void* const realTable = Core().fpGetIpAddrTable;
    Core().fpGetIpAddrTable = reinterpret_cast<void*>(pointToPoint);
    NetAuto().NetAutoInUse = 1;  // a service started: the announcement goes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link = {oslayer::inet_addr(c.ours), oslayer::inet_addr("255.255.255.254"), 0, 2};
        const oslayer::SOCKET otherEnd = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(Core().DatagramBasePort + 2));
        at.sin_addr.s_addr = oslayer::inet_addr(c.other);
        ASSERT_EQ(oslayer::winsock::bind(otherEnd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        NetAutoSendBroadCast(kICanDo, 0);
        std::uint8_t buffer[2000];
        int got = 0;
        for (int i = 0; i < 20 && got <= 0; ++i) {
            got = oslayer::winsock::recvfrom(otherEnd, buffer, sizeof buffer, 0, nullptr, nullptr);
            if (got <= 0) std::this_thread::sleep_for(5ms);
        }
        EXPECT_GT(got, 0) << "the other end heard nothing";
        oslayer::winsock::closesocket(otherEnd);
    }
    Core().fpGetIpAddrTable = realTable;
}

// The paths that answer the network: a failed send probes the peer, its answer restores its
// services and probes again, its ICanDo is answered. However often they run, the peer hears at
// most one packet of each type within a kDatagramSpacing.
TEST_F(ReceiveTest, NoPathSendsAPeerMoreThanOneDatagramOfATypeAtATime) {
    NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
    NetAuto().qAutoNetID.back().found = true;
    NetAuto().qAutoNetServices.push_back({peer_, "Bridge", "Crew", 1});
    struct Case {
        const char* name;
        std::function<void()> path;
        std::vector<std::int32_t> heard;
    } cases[] = {
        {"a refused connection and the answer to its probe",
         [&] {
             {
                 NetLockGuard lock;
                 HandleSendErr(10061, peer_);
             }
             Receive(ICanDoFrom(peer_, "DECK", kICanDoBack, {"Crew"}));
         },
         {kICanDo}},
        {"ICanDos of the peer",
         [&] { Receive(ICanDoFrom(peer_, "DECK", kICanDo, {"Crew"})); },
         {kICanDoBack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::this_thread::sleep_for(kDatagramSpacing);
        for (int i = 0; i < 200; ++i) c.path();
        EXPECT_EQ(PeerHeard(), c.heard);
    }
}

TEST_F(ReceiveTest, RunFirstHeardWithoutANameTakesTheNameOfItsNextPacket) {
    bool ignore = false;
    {
        NetLockGuard lock;
        // An acknowledgement carries no name; its sender is probed.
        ProcessNetAutoqAutoNetID(peer_, oslayer::inet_addr("127.0.0.1"), "", &ignore, false, true);
    }
    EXPECT_EQ(NetAuto().qAutoNetID.front().UNIQUENETNAME, "");
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoBack, {"Crew"})), 0) << "its answer";
    EXPECT_EQ(NetAuto().qAutoNetID.front().UNIQUENETNAME, "DECK");
}

TEST_F(ReceiveTest, PacketFromAnInactivePeerProbesItAtEveryTick) {
    NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
    NetAuto().qAutoNetServices.push_back({peer_, "Bridge", "Crew", 0});
    Core().Ticks.InactiveServicesTimerCurr = 5000;
    NetLockGuard lock;
    CheckIfNetAutoServiceIsInActive(peer_);
    EXPECT_EQ(Core().Ticks.InactiveServicesTimerCurr, 0);
    EXPECT_EQ(Core().Ticks.inactiveServices, 1) << "the next tick probes";
    SendICanDoToInactiveNetAutoServices();
    EXPECT_EQ(Core().Ticks.InactiveServicesTimerCurr, 0) << "an interval of 0 stays 0";
}

TEST_F(ReceiveTest, WithTheWindowRunningTheAnswerComesFromItsThreadsTimer) {
    NetLogging().DLLLoggingOn = 1;
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDo, {"Crew"})), 0);
    EXPECT_EQ(PeerHeard(), (std::vector<std::int32_t>{kICanDo, kICanDoBack}));
    EXPECT_TRUE(Eventually([this] {
        return Logged("n_acceptNetAutoCanDoTypePacket() : End Sleep");
    })) << "sent by the one-shot timer";
}

TEST_F(ReceiveTest, OurOwnICanDoListsOnlyServicesFlaggedForIt) {
    AddLocalService("Crew", 1, 2053);
    AddLocalService("Ships", 1, 2058, kServiceStoredFlag);
    const NetId self = Core().OurNetID;
    ASSERT_EQ(Receive(ICanDoFrom(self, "HOME", kICanDoBack, {"Crew", "Ships", "Docks"})), 0);
    EXPECT_EQ(ServicesOf(self), (std::vector<std::string>{"Docks", "Ships"}));
}

// The new run's datagram asks the address who is there; it answers, the old run does not.
TEST_F(ReceiveTest, NewerRunReplacesTheOldOneAndAnOlderRunIsIgnored) {
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoBack, {"Crew"})), 0);
    NetId newer = peer_;
    newer.RUNID = 4;
    ASSERT_EQ(Receive(ICanDoFrom(newer, "DECK", kICanDoBack, {"Crew"})), 0);
    EXPECT_EQ(NetAuto().qAutoNetID.front().NETID.RUNID, 3) << "not on one datagram";
    std::this_thread::sleep_for(kContestRound + 100ms);
    ASSERT_EQ(Receive(ICanDoFrom(newer, "DECK", kICanDoBack, {"Crew"})), 0);
    ASSERT_EQ(NetAuto().qAutoNetID.size(), 1u);
    EXPECT_EQ(NetAuto().qAutoNetID.front().NETID.RUNID, 4);
    EXPECT_EQ(NetAuto().qAutoNetID.front().UNIQUENETNAME, "DECK") << "the old run's name is free";
    EXPECT_TRUE(ServicesOf(peer_).empty());
    ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoBack, {"Ships"})), 0);
    EXPECT_EQ(NetAuto().qAutoNetID.size(), 1u);
    EXPECT_EQ(ServicesOf(newer), std::vector<std::string>{"Crew"});
}

NetPacketType DataPacket(const char* service, std::int32_t toThread, std::int32_t options = 0,
                         std::int32_t number = 0) {
    NetPacketType packet{};
    std::strcpy(packet.SERVICENAME, service);
    std::strcpy(packet.TONETNAME, "HOME");
    std::strcpy(packet.BINDATA, "refresh DOL");
    packet.BINDATALEN = 11;
    packet.TOTHREAD = toThread;
    packet.FROMTHREAD = 2;
    packet.OPTIONS = options;
    packet.PACKETNUMBER = number;
    packet.SETNUMBER = 9;
    return packet;
}

TEST_F(ReceiveTest, DataPacketsReachTheServiceTheyAreAddressedTo) {
    runtime::WindowEvents ownWindow;
    const int self = runtime::CurrentThreadNumber();
    AddLocalService("Crew", 3, 2070);
    AddLocalService("Crew", self, 2080, kServicePrivate);
    AddLocalService("Crew", self + 10, 2090);
    std::sort(NetAuto().qAutoLocalServices.begin(), NetAuto().qAutoLocalServices.end(),
              [](const auto& a, const auto& b) { return a.SERVICENAME < b.SERVICENAME; });
    struct Case {
        std::int32_t toThread;
        std::int32_t localThread;  // 0: refused
    } cases[] = {{0, 3}, {3, 3}, {self, self}, {40, 0}};
    std::int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toThread);
        NetPacketType packet = DataPacket("Crew", c.toThread);
        const std::int32_t result = ReceiveOnStream(DataFrom(peer_, "DECK", packet, id++));
        if (c.localThread == 0) {
            EXPECT_EQ(result, -17);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(NetAuto().qAutoInMsg.back().LOCALTHREAD, c.localThread);
    }
    EXPECT_EQ(Core().Counters.AUTODATAPACKETSRECEIVED, 4);
}

TEST_F(ReceiveTest, PacketsOfASetAreAnnouncedInOrder) {
    runtime::WindowEvents ownWindow;
    const int self = runtime::CurrentThreadNumber();
    AddLocalService("Crew", self, 2053);
    Core().CallBackWindowRunning = 1;
    const auto arrive = [&](std::int32_t number, std::int32_t id) {
        NetPacketType packet = DataPacket(
            "Crew", self, kPacketSetContinues | (number == 2 ? kPacketLastOfSet : 0), number);
        std::snprintf(packet.BINDATA, sizeof packet.BINDATA, "part %d", number);
        packet.BINDATALEN = 6;
        ASSERT_EQ(ReceiveOnStream(DataFrom(peer_, "DECK", packet, id)), 0);
    };
    const auto take = [&]() -> std::string {
        NetPacketType packet{};
        if (NetAutoReceive(sizeof packet, packet) != 0) return "none";
        return std::string(packet.BINDATA, 6);
    };
    NetLogging().DLLLoggingOn = 1;
    arrive(0, 1);
    EXPECT_TRUE(Logged("Added to qOrderInfo[1]: ServiceName = Crew ExpectedPacketNumber = 1"));
    arrive(2, 2);
    EXPECT_EQ(take(), "part 0");
    EXPECT_EQ(take(), "none") << "2 waits for 1";
    arrive(1, 3);
    EXPECT_EQ(take(), "part 1");
    EXPECT_EQ(take(), "part 2");
    EXPECT_TRUE(NetAuto().qAutoOrderInfo.empty()) << "the last of the set ends it";
    Core().CallBackWindowRunning = 0;
}

TEST_F(ReceiveTest, EachKindOfPacketIsTakenOnlyTheWayPeersSendIt) {
    runtime::WindowEvents ownWindow;
    AddLocalService("Crew", runtime::CurrentThreadNumber(), 2053);
    NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
    struct Case {
        const char* name;
        bool data;  // a data packet, else an ICanDo
        const char* fromIP;
        bool onStream;
        std::int32_t result;
        bool taken;
    } cases[] = {
        {"data on a stream from the peer's address", true, "127.0.0.1", true, 0, true},
        {"data as a datagram from the peer's address", true, "127.0.0.1", false, -9, false},
        {"data on a stream from another address", true, "127.0.0.7", true, kRefusedNotAtItsAddress,
         false},
        {"ICanDo on a stream", false, "127.0.0.1", true, -9, false},
        {"ICanDo as a datagram", false, "127.0.0.1", false, 0, true},
    };
    std::int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetAuto().qAutoInMsg.clear();
        NetAuto().qAutoNetServices.clear();
        NetPacketType packet = DataPacket("Crew", 0);
        auto bytes = c.data ? DataFrom(peer_, "DECK", packet, id++)
                            : ICanDoFrom(peer_, "DECK", kICanDoBack, {"Crew"});
        EXPECT_EQ(c.onStream ? ReceiveOnStream(bytes, c.fromIP) : Receive(bytes, c.fromIP),
                  c.result);
        EXPECT_EQ(c.data ? NetAuto().qAutoInMsg.size() : NetAuto().qAutoNetServices.size(),
                  c.taken ? 1u : 0u);
    }
    EXPECT_EQ(ReceivedPacketsCount(), 1) << "only the packet taken is acknowledged";
}

TEST_F(ReceiveTest, PacketsWaitingForAMissingOneAreBoundedPerSenderAndExpire) {
    runtime::WindowEvents ownWindow;
    runtime::ScopedTestClock clock(80000, 4320001);
    AddLocalService("Crew", runtime::CurrentThreadNumber(), 2053);
    const NetId other{15, 16, 3, 3010, peer_.DGPORT};
    NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
    NetAuto().qAutoNetID.back().found = NetAuto().qAutoNetID.back().answered = true;
    std::int32_t id = 1;
    // Packets 1, 2, ... of set 9 whose packet 0 never comes.
    const auto waiting = [&](const NetId& from, std::int32_t number) {
        NetPacketType packet = DataPacket("Crew", 0, kPacketSetContinues, number);
        return ReceiveOnStream(DataFrom(from, "DECK", packet, id++));
    };
    for (std::int32_t number = 1; number <= static_cast<std::int32_t>(kMaxHeldPacketsPerSender);
         ++number) {
        ASSERT_EQ(waiting(peer_, number), 0);
    }
    EXPECT_EQ(waiting(peer_, 1000), -30) << "over the sender's share";
    EXPECT_EQ(addToNetAutoReceivePacketsList(peer_, id - 1), 0) << "and not acknowledged";
    EXPECT_EQ(waiting(other, 1), 0) << "another sender still gets through";
    // Sets opened by one sender.
    NetAuto().qAutoInMsg.clear();
    for (std::size_t set = 0; set <= kMaxOpenSetsPerSender; ++set) {
        NetPacketType packet = DataPacket("Crew", 0, kPacketSetContinues, 0);
        packet.SETNUMBER = static_cast<std::int32_t>(set);
        const std::int32_t result = ReceiveOnStream(DataFrom(peer_, "DECK", packet, id++));
        EXPECT_EQ(result, set < kMaxOpenSetsPerSender ? 0 : -30) << set;
    }
    ASSERT_EQ(waiting(peer_, 5), 0);
    clock.Advance(kIncompletePacketLifetime - 100);
    ExpireIncompletePackets();
    EXPECT_EQ(NetAuto().qAutoOrderInfo.size(), kMaxOpenSetsPerSender);
    clock.Advance(200);
    ExpireIncompletePackets();
    EXPECT_TRUE(NetAuto().qAutoOrderInfo.empty());
    const auto& queue = NetAuto().qAutoInMsg;
    EXPECT_TRUE(std::all_of(queue.begin(), queue.end(), [](const InMsgEntry& e) {
        return e.READYFORCOLLECT != 0;
    })) << "packets ready for their service stay";
    EXPECT_EQ(queue.size(), kMaxOpenSetsPerSender);
}

// Runs that reached us over streams and never answered our probe (made up, as far as we can
// tell) hold few packets all together, so that a found peer's packet never waits behind
// hundreds of theirs; a found peer's still gets in.
TEST_F(ReceiveTest, RunsThatNeverAnsweredHoldAFewPacketsAllTogether) {
    runtime::WindowEvents ownWindow;
    AddLocalService("Crew", runtime::CurrentThreadNumber(), 2053);
    NetPacketType packet = DataPacket("Crew", 0, kPacketSetContinues, 1);
    // Each at an address of its own: one address holds only a few such runs.
    const auto made = [&](std::int32_t n) {
        const std::string at = "127.0.1." + std::to_string(n);
        return ReceiveOnStream(DataFrom(NetId{100 + n, 7, 1, 4000, 4001}, "MADE", packet, 1),
                               at.c_str());
    };
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(kMaxHeldPacketsOfUnansweredRuns); ++n)
        ASSERT_EQ(made(n), 0) << n;
    EXPECT_EQ(made(200), -30);
    NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
    NetAuto().qAutoNetID.back().found = NetAuto().qAutoNetID.back().answered = true;
    EXPECT_EQ(ReceiveOnStream(DataFrom(peer_, "DECK", packet, 1)), 0) << "a found peer's";
}

TEST_F(ReceiveTest, ProbesOfInactiveServicesComeAfterTwoTwoTwoThreeFourFiveTicks) {
    NetAuto().qAutoNetID.push_back({peer_, oslayer::inet_addr("127.0.0.1"), "DECK", 0});
    NetAuto().qAutoNetServices.push_back({peer_, "Bridge", "Crew", 0});
    ArmCallbackCounters();  // as the window's opening does
    std::vector<int> probes;
    for (int tick = 1; tick <= 18; ++tick) {
        NetAuto().pacedDatagrams.clear();  // each tick stands for a second
        ClearLines();
        CallbackTimerRoutine();
        if (!PeerHeard().empty()) probes.push_back(tick);
    }
    std::vector<int> gaps;
    for (std::size_t i = 0; i < probes.size(); ++i)
        gaps.push_back(probes[i] - (i ? probes[i - 1] : 0));
    EXPECT_EQ(gaps, (std::vector<int>{2, 2, 2, 3, 4, 5}));
}

// A datagram that finds no room to leave this machine (the kernel's neighbour table full while an
// office starting together resolves its addresses, a device's queue full, a full socket) goes
// again a moment later, once; another failure is not sent again.
TEST_F(ReceiveTest, ADatagramThatFindsNoRoomToLeaveGoesAgainShortly) {
    ASSERT_EQ(Load(), 0);
    struct Case {
        const char* name;
        int error;
        std::vector<std::int32_t> heard;
    } cases[] = {
        {"no buffer", oslayer::WSAENOBUFS, {kICanDo}},
        {"a full socket", oslayer::WSAEWOULDBLOCK, {kICanDo}},
        {"not allowed", oslayer::WSAEACCES, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            NetLockGuard lock;
            NetAuto().pacedDatagrams.clear();
            oslayer::ScopedWinSockFaults faults({.sendtoError = c.error, .sendtoFailures = 2});
            // Twice: the same datagram waits once.
            for (int i = 0; i < 2; ++i) {
                NetAuto().pacedDatagrams.clear();
                EXPECT_EQ(SendPacedICanDo(oslayer::inet_addr("127.0.0.1"), peer_.DGPORT, kICanDo),
                          c.error);
            }
        }
        EXPECT_TRUE(Eventually([] { return WaitingResends() == 0; })) << "sent, or dropped";
        EXPECT_EQ(PeerHeard(), c.heard);
    }
}

// A link of the test's network namespace where only its own address answers: a datagram to any
// other address of its subnet waits in the kernel (15 s here) while the kernel asks who has the
// address, and meanwhile holds its part of the sending socket's buffer, as datagrams to a flood's
// forged sources do. Needs root and `ip`.
class ScopedUnansweredLink {
  public:
    ScopedUnansweredLink()
        : name_("un" + std::to_string(::getpid() % 100000)),
          subnet_("10.99." + std::to_string(::getpid() % 250) + ".") {
        made_ = ::geteuid() == 0 &&
                Run("ip link add " + name_ + "a type veth peer name " + name_ + "b") &&
                Run("ip addr add " + subnet_ + "1/24 dev " + name_ + "a") &&
                std::ofstream("/proc/sys/net/ipv4/neigh/" + name_ + "a/retrans_time_ms")
                    << "5000" << std::flush &&
                Run("ip link set " + name_ + "b up") && Run("ip link set " + name_ + "a up");
    }
    ~ScopedUnansweredLink() { Run("ip link del " + name_ + "a"); }
    ScopedUnansweredLink(const ScopedUnansweredLink&) = delete;
    ScopedUnansweredLink& operator=(const ScopedUnansweredLink&) = delete;

    [[nodiscard]] bool Made() const { return made_; }
    [[nodiscard]] std::string Address(int host) const { return subnet_ + std::to_string(host); }

  private:
    static bool Run(const std::string& command) {
        return testsupport::ScopedBridgedHosts::Run(command);
    }
    std::string name_;
    std::string subnet_;
    bool made_ = false;
};

// Answers to a flood's forged sources, which no host resolves, must not take the room of the
// datagram socket that our announcements and our answers to the peers we know need: before, they
// held all of it and those sends failed (WSAEWOULDBLOCK) for seconds. Nor may a host that made a
// handshake from many addresses, or runs found at addresses that stop resolving, take it all: the
// less was shown about an address, the less of the buffer its datagrams may find held.
TEST_F(ReceiveTest, DatagramsToUnresolvedAddressesLeaveRoomForAnnouncementsAndKnownPeers) {
    ScopedUnansweredLink link;
    if (!link.Made()) GTEST_SKIP() << "needs root and ip to make a link of its own";
    NetLockGuard lock;
    const int on = 1;
    ASSERT_EQ(oslayer::winsock::setsockopt(datagram_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    SetLocalSubnets({{oslayer::inet_addr(link.Address(1)), oslayer::inet_addr("255.255.255.0")}});
    std::int32_t runs = 0;
    const auto foundAt = [&](const std::string& ip) {
        NetIdEntry found{NetId{peer_.GUID1, peer_.GUID2, ++runs, peer_.SPORT, peer_.DGPORT},
                         oslayer::inet_addr(ip), "BRIDGE" + std::to_string(runs)};
        found.found = true;
        NetAuto().qAutoNetID.push_back(found);
    };
    foundAt("127.0.0.2");
    NoteHostAt(oslayer::inet_addr("127.0.0.3"));
    const std::vector<std::string> remotes = std::exchange(Core().RemoteIPs, {"127.0.0.4"});
    const std::uint16_t peerPort = peer_.DGPORT;
    const auto heldPerCent = [&] {
        const std::optional<oslayer::SendBufferUse> use = oslayer::SendBufferOf(datagram_);
        return use ? use->held * 100 / use->size : -1;
    };
    const auto answered = [&](const std::string& ip) {
        SendBackNetAutoICanDo(oslayer::inet_addr(ip), 0, peerPort);
        return PeerHeard() == std::vector<std::int32_t>{kICanDoBack};
    };

    struct Step {
        const char* sender;  // whoever is at the unresolved addresses answered
        std::function<void(const std::string&)> mark;
        int share;
        std::vector<std::string> stillAnswered;
    } steps[] = {
        {"strangers",
         [](const std::string&) {},
         kStrangersShareOfSendBuffer,
         {"127.0.0.2", "127.0.0.3"}},
        {"programs shown",
         [](const std::string& ip) { NoteHostAt(oslayer::inet_addr(ip)); },
         kShownProgramsShareOfSendBuffer,
         {"127.0.0.2"}},
        {"found runs", foundAt, kFoundRunsShareOfSendBuffer, {}},
    };
    int firstHost = 10;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sender);
        // A few addresses, many ports each: the kernel's one table of neighbours for every network
        // namespace of the machine may be nearly full of other labs' entries.
        for (int host = firstHost; host < firstHost + 4; ++host) {
            step.mark(link.Address(host));
            for (int port = 0; port < 100; ++port)
                SendBackNetAutoICanDo(oslayer::inet_addr(link.Address(host)), 0,
                                      static_cast<std::uint16_t>(peerPort + 10 + port));
        }
        firstHost += 4;
        EXPECT_GE(heldPerCent(), step.share - 5) << "their share taken";
        EXPECT_LE(heldPerCent(), step.share + 1) << "and no more";
        for (const std::string& ip : step.stillAnswered) EXPECT_TRUE(answered(ip)) << ip;
    }
    EXPECT_GT(DatagramsSkippedForRoom(), 0U);
    EXPECT_EQ(WaitingResends(), 0U) << "a skipped answer is not sent again";
    EXPECT_FALSE(answered("127.0.0.2")) << "a found run's share is taken";

    struct Case {
        const char* name;
        std::string ip;
    } ours[] = {
        {"this machine", "127.0.0.1"},
        {"the subnet's broadcast address", link.Address(255)},
        {"a configured remote machine", "127.0.0.4"},
    };
    for (const Case& c : ours) {
        SCOPED_TRACE(c.name);
        SendRemoteNetAuto(c.ip, kICanDoNoReply);
        EXPECT_EQ(PeerHeard(), std::vector<std::int32_t>{kICanDoNoReply});
        EXPECT_EQ(WaitingResends(), 0U);
    }
    Core().RemoteIPs = remotes;
}

// A newcomer in the pool whose probe went unanswered (the probe or its answer lost on the way)
// is asked again at the next timer steps, a few times, once a host at its address connected to
// our stream port (a newcomer checks us); a lone datagram forged from an address whose host never
// did (a listener of any kind that only accepted our check), or in a made-up program's name from
// a found workstation's address, gets its one probe only, and one that answered is not asked
// again.
TEST_F(ReceiveTest, AnUnansweredNewcomerIsAskedAgainOnlyWhenItsHostReachedUs) {
    const std::uint32_t ip = oslayer::inet_addr("127.0.0.2");
    const auto heard = [&] {
        ClearNetAutoTables();
        ASSERT_EQ(Receive(ICanDoFrom(peer_, "DECK", kICanDoNoReply, {"Crew"}), "127.0.0.2"), 0);
        EXPECT_EQ(PeerHeard(), (std::vector<std::int32_t>{kICanDo, kICanDoBack}))
            << "the first probe, and the answer to what is new";
    };
    const auto stepAfterARound = [&] {
        NetLockGuard lock;
        NetAuto().pacedDatagrams.clear();
        if (NetIdEntry* entry = NetAuto().FindPeer(peer_))
            entry->probedAt = std::chrono::steady_clock::now() - kContestRound;
        DirectoryTimerStep();
        return PeerHeard();
    };
    heard();
    EXPECT_TRUE(stepAfterARound().empty()) << "its host never connected to us";
    {
        NetLockGuard lock;
        NoteHostAt(ip);
    }
    for (int i = 0; i < kProbesAgain; ++i)
        EXPECT_EQ(stepAfterARound(), std::vector<std::int32_t>{kICanDo}) << "asked again " << i;
    EXPECT_TRUE(stepAfterARound().empty()) << "a few times only";

    heard();
    NetAuto().FindPeer(peer_)->answered = true;
    EXPECT_TRUE(stepAfterARound().empty()) << "it answered";

    heard();
    NetAuto().qAutoNetID.push_back({NetId{8, 9, 1, 4000, 4001}, ip, "LIVE", 0});
    NetAuto().qAutoNetID.back().found = true;
    EXPECT_TRUE(stepAfterARound().empty()) << "a found workstation lives there";
}

TEST_F(ReceiveTest, LongTimerCorrectsMidnightAndProbesSilentPeers) {
    runtime::ScopedTestClock clock(80000, 100 * 60 * 30);  // 00:30
    NetAutoTables& tables = NetAuto();
    tables.NetAutoInUse = 1;
    const NetId silent{9, 9, 1, 3000, peer_.DGPORT};
    tables.qAutoNetID.push_back(
        {silent, oslayer::inet_addr("127.0.0.2"), "HOLD", 8000000});  // 22:13
    tables.qAutoNetServices.push_back({silent, "Hold", "Crew", 1});
    ReSendCanDoPackets();
    EXPECT_EQ(tables.qAutoNetID.front().LASTTIMEOFCANDORECEIVED, 8000000 - 8640000);
    EXPECT_EQ(ServicesOf(silent), std::vector<std::string>{"Crew (inactive)"})
        << "silent for more than five minutes";
    // This machine gets the type asked for, the silent peer an ICanDo that asks for an answer.
    EXPECT_EQ(PeerHeard(), (std::vector<std::int32_t>{kICanDoNoReply, kICanDo}));
}

}  // namespace
}  // namespace net
