// The service interface in one process: the event allocator, starting and stopping services,
// notification requests, the servers list and the refusals of a send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "net/tests/netauto_fixture.h"
#include "runtime/events.h"

namespace net {
namespace {

// Builds a service request for the tests. The comma-separated names are copied into SERVICENAME
// with one byte held back, so the terminating zero from the value-initialisation always survives.
// EVENT is fixed at 2053; the thread and options come from the caller.
NetServiceType Service(const char* names, std::int32_t options, std::int32_t thread = 1) {
    NetServiceType service{};
    std::strncpy(service.SERVICENAME, names, sizeof service.SERVICENAME - 1);
    service.THREAD = thread;
    service.EVENT = 2053;
    service.OPTIONS = options;
    return service;
}

// Both helpers read the library's own records. LocalNames copies the local service names while
// holding the net lock, so another thread cannot change the list mid-read. Broadcasts counts the
// log lines written when a broadcast ends, so each completed NetAutoSendBroadCast counts once.
class ServiceInterfaceTest : public testing::NetAutoFixture {
  protected:
    std::vector<std::string> LocalNames() {
        NetLockGuard lock;
        std::vector<std::string> names;
        for (const LocalServiceEntry& e : NetAuto().qAutoLocalServices)
            names.push_back(e.SERVICENAME);
        return names;
    }
    std::size_t Broadcasts() { return LinesWith("NetAutoSendBroadCast() : End").size(); }
};

// Event numbers come in blocks five apart, starting at 2053. Freed blocks are handed out again
// before any fresh one, oldest-freed first. Only when nothing freed is left does the allocator go
// past 3073, and then it warns. A number it never gave out is reported as an error.
TEST_F(ServiceInterfaceTest, EventBlocksGoUpwardThenComeBackInFreeingOrder) {
    // With errors-only logging, the warning and error lines checked below are still written.
    NetLogging().DLLLogErrorsOnly = 1;
    EXPECT_EQ(NetGetUniqueEvent(), 2053);
    EXPECT_EQ(NetGetUniqueEvent(), 2058);
    EXPECT_EQ(NetGetUniqueEvent(), 2063);
    // From 2063 each call moves up one block, so the loop stops exactly on 3073: (3073 - 2063) / 5
    // = 202 further calls.
    std::int32_t last = 0;
    while (last < 3073) last = NetGetUniqueEvent();
    EXPECT_EQ(last, 3073) << "the last block below the ceiling";
    // Freed in the order 2063, then 2058, so the next two allocations show whether reuse follows
    // freeing order or number order.
    NetFreeUniqueEvent(2063);
    NetFreeUniqueEvent(2058);
    EXPECT_EQ(NetGetUniqueEvent(), 2063) << "the block freed longest ago";
    EXPECT_EQ(NetGetUniqueEvent(), 2058);
    // Reusing freed blocks is ordinary, so no warning may appear before the allocator actually
    // runs past the ceiling.
    EXPECT_FALSE(Logged("More events requested"));
    EXPECT_EQ(NetGetUniqueEvent(), 3078) << "beyond the ceiling, with the warning";
    EXPECT_TRUE(Logged("Warning. More events requested than we bargained for."));
    // 4000 is not on the 2053 + 5k grid, so no allocation ever produced it.
    NetFreeUniqueEvent(4000);
    EXPECT_TRUE(Logged("Error event 4000 not found in UniqueEventsQueue"));
}

// One start request with "Crew,Ships" creates two local services and broadcasts once. Repeating it
// warns once per name and changes nothing, so there is no second broadcast. Stopping Ships removes
// only that name and broadcasts. After ClosedDown is set, a stop is only logged. A size argument
// other than the record's is refused.
TEST_F(ServiceInterfaceTest, StartsStopsAndBroadcastsOnlyOnChange) {
    // Full logging is needed because Broadcasts() and the "already exists" checks count ordinary
    // log lines.
    NetLogging().DLLLoggingOn = 1;
    EXPECT_EQ(NetAutoSetService(sizeof(NetServiceType), Service("Crew,Ships", kServiceStart)), 0);
    EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Crew", "Ships"}));
    EXPECT_EQ(Broadcasts(), 1u);
    EXPECT_EQ(NetAutoSetService(sizeof(NetServiceType), Service("Crew,Ships", kServiceStart)), 0);
    // Two warnings, one for each name in the repeated request.
    EXPECT_EQ(LinesWith("Warning!*!*!*! Service already exists").size(), 2u);
    EXPECT_EQ(Broadcasts(), 1u) << "nothing changed";
    // Docks is started with the no-broadcast option, so the broadcast count must not move.
    EXPECT_EQ(NetAutoSetService(sizeof(NetServiceType),
                                Service("Docks", kServiceStart | kServiceNoBroadcast)),
              0);
    EXPECT_EQ(Broadcasts(), 1u) << "16 never broadcasts";
    EXPECT_EQ(NetAutoSetService(sizeof(NetServiceType), Service("Ships", kServiceStop)), 0);
    // The remaining names keep their order of starting, with Ships taken out of the middle.
    EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Crew", "Docks"}));
    EXPECT_EQ(Broadcasts(), 2u);
    {
        // ClosedDown is written under the net lock, as every Core() change in these tests is while
        // library threads may run.
        NetLockGuard lock;
        Core().ClosedDown = 1;
    }
    EXPECT_EQ(NetAutoSetService(sizeof(NetServiceType), Service("Crew", kServiceStop)), 0);
    EXPECT_TRUE(Logged("DLL already shutdown. Ignoring StopService for ServiceName = Crew"));
    // The refused stop leaves Crew in the list.
    EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Crew", "Docks"}));
    // 347 is not sizeof(NetServiceType), so the call answers -4 without using the record.
    EXPECT_EQ(NetAutoSetService(347, Service("Crew", kServiceStart)), -4);
}

// With no services and nothing queued, a broadcast is skipped, logged, and leaves NetAutoInUse at
// 0. A single queued notification request is enough for the next broadcast to run. Emptying the
// queue again does not bring the skip back.
TEST_F(ServiceInterfaceTest, BroadcastIsSkippedWhileNothingIsInUse) {
    NetLogging().DLLLoggingOn = 1;
    EXPECT_EQ(NetAutoSendBroadCast(kICanDo, 0), 0);
    EXPECT_TRUE(Logged("Will skip NetAutoSendBroadCast as there are no NetAuto Services."));
    EXPECT_EQ(NetAuto().NetAutoInUse, 0);
    // The request is pushed straight into qNotify rather than through NetAutoNotify, so only the
    // queue's contents decide whether the broadcast runs.
    NetAuto().qNotify.push_back({1, 2056, "Crew", 1});
    // The skipped broadcast above wrote no end line.
    EXPECT_EQ(Broadcasts(), 0u);
    NetAutoSendBroadCast(kICanDo, 0);
    EXPECT_EQ(Broadcasts(), 1u);
    NetAuto().qNotify.clear();
    NetAutoSendBroadCast(kICanDo, 0);
    EXPECT_EQ(Broadcasts(), 2u) << "once anything was queued, broadcasts always run";
}

// Both ports of OurNetID are bound beforehand, as another instance would bind them. Starting a
// service must then move both the datagram and the stream port up by one, and the net name must
// become the expected HOME2.
TEST_F(ServiceInterfaceTest, SecondInstanceTakesTheNextPortsAndItsNameEndsInTwo) {
    // Another instance already holds our ports.
    const oslayer::SOCKET dg = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const oslayer::SOCKET st = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // Bound on any local address with the same port numbers the library will try first.
    at.sin_port = htons(Core().OurNetID.DGPORT);
    ASSERT_EQ(oslayer::winsock::bind(dg, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    at.sin_port = htons(Core().OurNetID.SPORT);
    ASSERT_EQ(oslayer::winsock::bind(st, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Copied before the start, so the +1 checks compare against the ports as they were.
    const NetId before = Core().OurNetID;
    ASSERT_EQ(NetAutoSetService(sizeof(NetServiceType), Service("Crew", kServiceStart)), 0);
    {
        NetLockGuard lock;
        // Read under the lock, because the start may have left library threads working on Core().
        EXPECT_EQ(Core().OurNetID.DGPORT, before.DGPORT + 1);
        EXPECT_EQ(Core().OurNetID.SPORT, before.SPORT + 1);
        EXPECT_EQ(Core().NetName, "HOME2");
    }
    // Closed only after the checks, so the ports stay taken while the library's choice is
    // inspected.
    oslayer::winsock::closesocket(dg);
    oslayer::winsock::closesocket(st);
}

// With MaxInstances at 1 and the first instance's datagram port already held, starting a service
// would need a second instance. The start is therefore refused with -3 and the limit is logged.
TEST_F(ServiceInterfaceTest, TooManyInstancesAreRefused) {
    Core().MaxInstances = 1;
    // Only the datagram port is held here; that is enough for the start to count as a further
    // instance.
    const oslayer::SOCKET dg = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(Core().OurNetID.DGPORT);
    ASSERT_EQ(oslayer::winsock::bind(dg, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    NetLogging().DLLLogErrorsOnly = 1;
    EXPECT_EQ(NetAutoSetService(sizeof(NetServiceType), Service("Crew", kServiceStart)), -3);
    EXPECT_TRUE(Logged("Error: Max Instances Reached! Up to 1 instances are allowed"));
    oslayer::winsock::closesocket(dg);
}

// Marks the callback window as running for each test, and fills the directory with two peers that
// both offer "Crew". The destructor clears the mark again.
class ServersTest : public testing::NetAutoFixture {
  protected:
    ServersTest() {
        Core().CallBackWindowRunning = 1;
        TwoPeers();
    }
    ~ServersTest() override { Core().CallBackWindowRunning = 0; }

    // DECK at 127.0.0.2 and ENGINE at 127.0.0.3, both found there and offering "Crew".
    void TwoPeers() {
        // The whole tables are replaced rather than edited. The row-driven test calls this again
        // before every row, so each row starts from the same two peers.
        NetAutoTables& tables = NetAuto();
        tables.qAutoNetID = {{peerA_, oslayer::inet_addr("127.0.0.2"), "DECK", 0},
                             {peerB_, oslayer::inet_addr("127.0.0.3"), "ENGINE", 0}};
        // found is not among the initialiser's fields and is set afterwards. A peer not found at
        // its address is left out of the server list, as the "no longer found" row shows.
        for (NetIdEntry& peer : tables.qAutoNetID) peer.found = true;
        // Both services are active (last field 1) and match the "Crew" request; only their
        // descriptions differ.
        tables.qAutoNetServices = {{peerA_, "Bridge", "Crew", 1}, {peerB_, "Hold", "Crew", 1}};
    }

    // The two peers differ only in their first two fields, which is what the NETID comparisons
    // below tell apart.
    NetId peerA_{5, 6, 1, 3000, 3001};
    NetId peerB_{7, 8, 1, 3000, 3001};
};

// Active servers come back in directory order, with net name, dotted IP and description. A service
// made inactive is dropped from the same vector on the next read. With none left the call answers
// -16 and empties the vector. A short record answers -4, and a null output -22.
TEST_F(ServersTest, ListKeepsActiveServersDropsInactiveOnesAndFailsWhenNoneIsLeft) {
    std::vector<NetPublicServicesQType> servers;
    // Options 0: a plain request used only for its name when asking for servers.
    const NetServiceType crew = Service("Crew", 0);
    ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_STREQ(servers[0].NETNAME, "DECK");
    EXPECT_STREQ(servers[0].IPSTR, "127.0.0.2");
    EXPECT_STREQ(servers[1].DESCRIPTION, "Hold");
    // The tables are changed directly between reads, so the second call must rebuild from the
    // directory's current state.
    NetAuto().qAutoNetServices[0].ACTIVE = 0;
    ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_STREQ(servers[0].NETNAME, "ENGINE");
    NetAuto().qAutoNetServices[1].ACTIVE = 0;
    // The vector is emptied even though the call fails, as the next line checks.
    EXPECT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), -16);
    EXPECT_TRUE(servers.empty());
    EXPECT_EQ(NetAutoGetServer(347, crew, &servers), -4) << "never read past a short record";
    // The null output is checked with an otherwise valid record, so -22 can only come from the
    // pointer.
    EXPECT_EQ(NetAutoGetServer(sizeof crew, crew, nullptr), -22);
}

// A server already in the caller's list takes what the directory says of its peer now: a peer
// that moved shows at its new address, and one that went is dropped, at the next read.
TEST_F(ServersTest, AListedServerFollowsItsPeerInTheDirectory) {
    // Each row changes DECK's entry after a first read. The second read into the same vector must
    // then show DECK as the directory now has it, or drop it, while ENGINE stays at its own
    // address.
    struct Row {
        const char* change;
        // apply receives the tables and DECK's id; only the row that clears the directory uses the
        // id.
        void (*apply)(NetAutoTables&, const NetId& peer);
        const char* netName;  // DECK's entry afterwards; null when it is gone
        const char* ip;
        const char* description;
    } rows[] = {
        {"moved to another address",
         [](NetAutoTables& t, const NetId&) {
             t.qAutoNetID[0].IP = oslayer::inet_addr("10.1.2.3");
         },
         "DECK", "10.1.2.3", "Bridge"},
        {"known under another name",
         [](NetAutoTables& t, const NetId&) { t.qAutoNetID[0].UNIQUENETNAME = "DECKA"; }, "DECKA",
         "127.0.0.2", "Bridge"},
        {"described anew",
         [](NetAutoTables& t, const NetId&) { t.qAutoNetServices[0].DESCRIPTION = "Wheelhouse"; },
         "DECK", "127.0.0.2", "Wheelhouse"},
        {"no longer found at its address",
         [](NetAutoTables& t, const NetId&) { t.qAutoNetID[0].found = false; }, nullptr, nullptr,
         nullptr},
        {"cleared from the directory",
         [](NetAutoTables&, const NetId& peer) {
             NetLockGuard lock;
             // ClearNetAutoNetID runs with the net lock held, as at the other call sites in this
             // file.
             ClearNetAutoNetID(peer);
         },
         nullptr, nullptr, nullptr},
    };
    const NetServiceType crew = Service("Crew", 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // Rebuilds both peers, because the previous row's change to DECK must not carry over.
        TwoPeers();
        std::vector<NetPublicServicesQType> servers;
        // The first read fills the vector, so the second read updates a list that already holds
        // DECK.
        ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
        ASSERT_EQ(servers.size(), 2u);
        row.apply(NetAuto(), peerA_);
        ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
        // DECK is looked up by NETID, not by position, because dropping an entry would shift the
        // rest.
        const auto deck = std::find_if(servers.begin(), servers.end(),
                                       [&](const auto& s) { return s.NETID == peerA_; });
        if (row.netName == nullptr) {
            EXPECT_EQ(deck, servers.end());
        } else {
            ASSERT_NE(deck, servers.end());
            EXPECT_STREQ(deck->NETNAME, row.netName);
            EXPECT_STREQ(deck->IPSTR, row.ip);
            EXPECT_STREQ(deck->DESCRIPTION, row.description);
        }
        // ENGINE is untouched by every row and must stay listed at 127.0.0.3.
        const auto engine = std::find_if(servers.begin(), servers.end(),
                                         [&](const auto& s) { return s.NETID == peerB_; });
        ASSERT_NE(engine, servers.end());
        EXPECT_STREQ(engine->IPSTR, "127.0.0.3");
    }
}

// However a peer run leaves the directory (a newer run, a silent peer forgotten, a claim taken),
// the threads whose services listed it are told to read their servers again.
TEST_F(ServersTest, APeerClearedFromTheDirectoryNotifiesItsServicesThreads) {
    // Gives this thread an event queue for the test's length, so the posted notification can be
    // taken with WaitForEvent.
    runtime::WindowEvents ownWindow;
    // Registers a notification request for "Crew" on thread 1, the test's thread.
    ASSERT_EQ(NetAutoNotify(sizeof(NetServiceType), Service("Crew", kServiceStart, 1)), 0);
    // The stored event number is overwritten after registration, so the posted event's number is
    // known to be 2056.
    NetAuto().qNotify.back().NOTIFYEVENT = 2056;
    {
        NetLockGuard lock;
        ClearNetAutoNetID(peerA_);
    }
    // A zero wait: the event must already be posted by the time ClearNetAutoNetID has returned
    // under the lock.
    const std::optional<runtime::Event> posted =
        runtime::WaitForEvent(std::chrono::milliseconds(0));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->number, 2056);
}

TEST_F(ServersTest, NotifyRefusesStartAndStopTogetherAndNotifiesByName) {
    runtime::WindowEvents ownWindow;
    // Options 3 ask for start and stop at once, which is refused with -22 and queues nothing.
    EXPECT_EQ(NetAutoNotify(sizeof(NetServiceType), Service("Crew", 3)), -22);
    EXPECT_TRUE(NetAuto().qNotify.empty());
    EXPECT_EQ(NetAutoNotify(sizeof(NetServiceType), Service("Crew", kServiceStart, 1)), 0);
    NetAuto().qNotify.back().NOTIFYEVENT = 2056;
    {
        NetLockGuard lock;
        // No request names "Ships", so this call posts nothing. The "Crew" call just after it
        // posts 2056.
        EXPECT_EQ(SendNetAutoNotify("Ships", peerA_, false), 0);
        EXPECT_EQ(SendNetAutoNotify("Crew", peerA_, false), 0);
    }
    const std::optional<runtime::Event> posted =
        runtime::WaitForEvent(std::chrono::milliseconds(0));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->number, 2056);
    // The queue must now be empty, so exactly one event came from the two calls.
    EXPECT_FALSE(runtime::WaitForEvent(std::chrono::milliseconds(0))) << "Ships was not asked for";
    // A stop with the same name and thread removes the request, leaving qNotify empty.
    EXPECT_EQ(NetAutoNotify(sizeof(NetServiceType), Service("Crew", kServiceStop, 1)), 0);
    EXPECT_TRUE(NetAuto().qNotify.empty());
}

// Each new peer changes the servers; a flood of them tells the service's thread once, and the
// next change after the thread read its servers tells it again.
TEST_F(ServersTest, ABurstOfChangesNotifiesOnceUntilTheServersAreRead) {
    // Five hundred notifications for "Crew" post one event. A second burst posts none while the
    // servers have not been read. After NetAutoGetServer reads them, the next burst posts one
    // event again.
    runtime::WindowEvents ownWindow;
    ASSERT_EQ(NetAutoNotify(sizeof(NetServiceType), Service("Crew", kServiceStart, 1)), 0);
    NetAuto().qNotify.back().NOTIFYEVENT = 2056;
    // Drains every event already posted without waiting, and returns how many there were.
    const auto notices = [] {
        int posted = 0;
        while (runtime::WaitForEvent(std::chrono::milliseconds(0))) ++posted;
        return posted;
    };
    const auto burst = [this] {
        NetLockGuard lock;
        // All 500 calls run under a single hold of the lock, so the thread cannot run between
        // them.
        for (int peer = 0; peer < 500; ++peer) SendNetAutoNotify("Crew", peerA_, false);
    };
    burst();
    EXPECT_EQ(notices(), 1);
    burst();
    EXPECT_EQ(notices(), 0) << "the thread has not read its servers yet";
    std::vector<NetPublicServicesQType> servers;
    const NetServiceType crew = Service("Crew", 0);
    // Reading the servers is what re-arms the notification for the next burst.
    ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
    burst();
    EXPECT_EQ(notices(), 1);
}

// The list keeps the entries it had, in their places, adds the new ones after them and drops
// those that went, however many servers there are.
TEST_F(ServersTest, ListIsUpdatedInPlaceForManyServers) {
    auto& services = NetAuto().qAutoNetServices;
    // Cleared so DECK and ENGINE from the fixture do not join the list.
    services.clear();
    const auto add = [&](std::int32_t peer) {
        const NetId id{peer, 1, 1, 3000, 3001};
        services.push_back({id, "Desk", "Crew", 1});
        NetAuto().qAutoNetID.push_back({id, oslayer::inet_addr("127.0.0.4"), "P", 0});
        // Every peer is marked found; an unfound peer would not be listed.
        NetAuto().qAutoNetID.back().found = true;
    };
    for (int peer = 0; peer < 2000; ++peer) add(peer);
    std::vector<NetPublicServicesQType> servers;
    const NetServiceType crew = Service("Crew", 0);
    ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
    ASSERT_EQ(servers.size(), 2000u);
    // Removes peer 0's service only; its directory entry stays, so it is the service that makes it
    // leave the list.
    services.erase(services.begin());
    add(5000);
    ASSERT_EQ(NetAutoGetServer(sizeof crew, crew, &servers), 0);
    ASSERT_EQ(servers.size(), 2000u);
    EXPECT_EQ(servers.front().NETID.GUID1, 1);
    EXPECT_EQ(servers[1998].NETID.GUID1, 1999);
    EXPECT_EQ(servers.back().NETID.GUID1, 5000);
}

// Each refusal is reached by changing one field of the same packet. A reply whose DIRECTRESPONSE
// has 0 in its fourth field answers -18. An unknown TONETNAME answers -12. A known name answers
// WSAEINVAL here. A BINDATALEN of 16385 or a size of 100 answers -4, and a synchronous send of the
// oversized packet answers -38.
TEST_F(ServersTest, SendRefusals) {
    // make_unique value-initialises the packet, so every field not set here is zero.
    auto packet = std::make_unique<NetPacketType>();
    packet->OPTIONS = kPacketReply;
    packet->DIRECTRESPONSE = NetId{5, 6, 1, 0, 3001};
    EXPECT_EQ(NetAutoSendAsync(sizeof *packet, *packet), -18) << "a reply to SPORT 0";
    packet->OPTIONS = 0;
    // No peer of the fixture is named NOBODY.
    std::strcpy(packet->TONETNAME, "NOBODY");
    EXPECT_EQ(NetAutoSendAsync(sizeof *packet, *packet), -12);
    // DECK is in the directory and found, so the send goes further than the name check.
    std::strcpy(packet->TONETNAME, "DECK");
    EXPECT_EQ(NetAutoSendAsync(sizeof *packet, *packet), oslayer::WSAEINVAL)
        << "no callback window to report the connection to";
    // One byte over 16384, with the record size itself correct.
    packet->BINDATALEN = 16385;
    EXPECT_EQ(NetAutoSendAsync(sizeof *packet, *packet), -4);
    // The packet is valid in size but the size argument is not the record's, which again answers
    // -4.
    EXPECT_EQ(NetAutoSendAsync(100, *packet), -4);
    EXPECT_EQ(NetAutoSendSync(sizeof *packet, *packet), -38);
}

}  // namespace
}  // namespace net
