// Acknowledgements both ways, forgetting old ids, idle connections and the resend check, with a
// running callback window. The peers' stream ports refuse connections, so what is queued for
// them stays in the outgoing tables where the tests read it (under one hold of the lock).
#include "net/netauto/acknowledgements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "net/netauto/transport.h"
#include "net/tests/netauto_fixture.h"
#include "runtime/clock.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

using Ranges = std::vector<std::pair<std::int32_t, std::int32_t>>;

class AcknowledgementsTest : public testing::NetAutoFixture {
  protected:
    AcknowledgementsTest() {
        // Load must succeed before the tables are touched. A failure is recorded, but the
        // constructor still goes on to add the peers.
        EXPECT_EQ(Load(), 0);
        NetLockGuard lock;
        const std::uint32_t loopback = oslayer::inet_addr("127.0.0.1");
        NetAuto().qAutoNetID.push_back({deck_, loopback, "DECK", runtime::CLOCK()});
        NetAuto().qAutoNetID.push_back({bridge_, loopback, "BRIDGE", runtime::CLOCK()});
        // Peers that answered our probe: their packets are held as any peer's.
        for (NetIdEntry& peer : NetAuto().qAutoNetID) peer.answered = true;
    }

    // The acknowledgements queued for `peer`, each as its list of ranges.
    std::vector<Ranges> QueuedAcks(const NetId& peer) {
        std::vector<Ranges> packets;
        const TransportTables& t = Transport();
        for (const auto& [key, entry] : t.qAutoOutGoingPacketsList) {
            // Only entries whose first key is 0 are read as acknowledgements. Outgoing files data
            // packets under {id, 0}, whose first key is the id, so those are skipped, and so are
            // entries for other peers.
            if (key.first != 0 || !(entry.NETID == peer)) continue;
            AckPacketView view;
            const auto& data = t.qAutoOutGoingPacketsData.at(key);
            // Every entry queued for the peer must parse as an acknowledgement, and each of its
            // entries must be a received range. Anything else fails the test rather than being
            // left out.
            EXPECT_EQ(ReadNetAutoAckPacket(data.RAWDATA, &view), 0);
            Ranges ranges;
            for (const AckEntry& e : view.entries) {
                EXPECT_EQ(e.ACKTYPE, kAckReceivedRange);
                ranges.emplace_back(e.STARTPACKETID, e.ENDPACKETID);
            }
            packets.push_back(ranges);
        }
        return packets;
    }
    // An acknowledgement from `from` with `entries`, as it arrives.
    std::vector<std::uint8_t> AckFrom(const NetId& from, const std::vector<AckEntry>& entries,
                                      std::int32_t lowest = -1) {
        // The buffer is sized for the largest acknowledgement, then cut to the length the maker
        // answers.
        std::vector<std::uint8_t> packet(packet_layout::kMaxAckPacketSize);
        // The maker stamps the packet with OurNetID as its sender. The own id is swapped for
        // `from` while it builds and put back after, so the core is left as it was.
        const NetId own = Core().OurNetID;
        Core().OurNetID = from;
        const std::int32_t length = MakeRawNetAutoAckPacket(
            std::span<std::uint8_t, packet_layout::kMaxAckPacketSize>(packet.data(), packet.size()),
            entries, lowest);
        Core().OurNetID = own;
        packet.resize(static_cast<std::size_t>(length));
        return packet;
    }
    // A written data packet waiting for `to`'s acknowledgement.
    static void Outgoing(const NetId& to, std::int32_t id, std::int32_t lastSent = 0) {
        TransportTables& t = Transport();
        t.qAutoOutGoingPacketsList[{id, 0}] = {to, 1, lastSent, lastSent, true};
        OutgoingPacketData& data = t.qAutoOutGoingPacketsData[{id, 0}];
        // Each packet is 30 bytes with every byte sent (BYTESSENT equals SIZE). Tests change
        // BYTESSENT or written to model other states.
        data.RAWDATA.assign(30, 1);
        data.SIZE = data.BYTESSENT = 30;
    }
    static std::vector<std::int32_t> OutgoingIds() {
        // The table keeps its keys in order. In the acknowledgement test, 8 is added last yet
        // listed between 6 and 10.
        std::vector<std::int32_t> ids;
        for (const auto& [key, entry] : Transport().qAutoOutGoingPacketsList)
            ids.push_back(key.first);
        return ids;
    }

    const NetId deck_{5, 6, 3, 1, 3001};    // stream port 1: refused
    const NetId bridge_{7, 8, 3, 2, 3002};  // a program of its own: a port of its own
};

TEST_F(AcknowledgementsTest, ReceivedIdsAreAcknowledgedInRangesPerSender) {
    NetLockGuard lock;
    // The ids arrive out of order, and the acknowledgement joins consecutive ones. So 1, 2, 3 and
    // 5, 6 make two ranges, and BRIDGE's lone 4 makes {4, 4} in a packet of its own.
    for (std::int32_t id : {5, 1, 3, 2, 6}) EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, id), 0);
    EXPECT_EQ(addToNetAutoReceivePacketsList(bridge_, 4), 0);
    EXPECT_EQ(SendNetAutoAcknowledges(), 0);
    EXPECT_EQ(QueuedAcks(deck_), (std::vector<Ranges>{{{1, 3}, {5, 6}}}));
    EXPECT_EQ(QueuedAcks(bridge_), (std::vector<Ranges>{{{4, 4}}}));
    // The second send finds nothing new, so DECK's single packet stays the only one.
    EXPECT_EQ(SendNetAutoAcknowledges(), 0);
    EXPECT_EQ(QueuedAcks(deck_).size(), 1u) << "nothing new to acknowledge";
}

TEST_F(AcknowledgementsTest, AThousandRangesFillOnePacket) {
    NetLockGuard lock;
    // The odd ids 1, 3, …, 2999 leave a gap after each, so none merge. That gives 1500 one-id
    // ranges, split at 1000 per packet into 1000 and 500; the last is {2999, 2999}.
    for (std::int32_t i = 0; i < 1500; ++i) addToNetAutoReceivePacketsList(deck_, 2 * i + 1);
    EXPECT_EQ(SendNetAutoAcknowledges(), 0);
    const auto packets = QueuedAcks(deck_);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 1000u);
    EXPECT_EQ(packets[1].size(), 500u);
    EXPECT_EQ(packets[1].back(), std::make_pair(2999, 2999));
}

TEST_F(AcknowledgementsTest, RepeatsAndIdsBelowTheBaseAreAcknowledgedAgainAtTheNextTick) {
    NetLockGuard lock;
    EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, 12), 0);
    EXPECT_EQ(SendNetAutoAcknowledges(), 0);
    // The counter is set to 7 so the reset can be seen. A repeated id answers 900 and brings the
    // acknowledgement forward by zeroing the counter.
    Core().Ticks.housekeeping = 7;
    EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, 12), 900);
    EXPECT_EQ(Core().Ticks.housekeeping, 0) << "acknowledged at the next tick";
    // Truncating to 10 raises the base. The later -1 and 8 leave it at 10, so the base only moves
    // up.
    TruncateNetAutoReceivedQueues(deck_, 10);
    TruncateNetAutoReceivedQueues(deck_, -1);
    TruncateNetAutoReceivedQueues(deck_, 8);
    EXPECT_EQ(Received().qAutoReceivedPacketsBase.at(deck_), 10)
        << "-1 and lower ids change nothing";
    EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, 4), 900) << "below the base";
    EXPECT_EQ(SendNetAutoAcknowledges(), 0);
    // One packet with two ranges, not a second packet: 4 and the repeated 12 are merged into the
    // acknowledgement already queued.
    EXPECT_EQ(QueuedAcks(deck_), (std::vector<Ranges>{{{4, 4}, {12, 12}}}))
        << "listed again, in the acknowledgement still waiting";
}

TEST_F(AcknowledgementsTest, DataPacketsAreDroppedWhenRepeatedAndAcknowledgedEveryFiftieth) {
    runtime::WindowEvents ownWindow;
    const int self = runtime::CurrentThreadNumber();
    auto packet = std::make_unique<NetPacketType>();
    std::strcpy(packet->SERVICENAME, "Crew");
    std::strcpy(packet->TONETNAME, "HOME");
    packet->BINDATALEN = 0;
    packet->TOTHREAD = self;
    {
        NetLockGuard lock;
        // Crew is registered for this thread, so the data packets addressed to it are delivered
        // here.
        NetAuto().qAutoLocalServices.push_back({"Crew", self, 2053, 0, 0});
        // DECK already has ids 1 to 5 received when id 9 arrives.
        for (std::int32_t id = 1; id <= 5; ++id) addToNetAutoReceivePacketsList(deck_, id);
    }
    // Built while nothing waits for DECK: the packet reports -1, so every id before it is gone.
    EXPECT_EQ(ReceiveOnStream(DataFrom(deck_, "DECK", *packet, 9)), 0);
    {
        NetLockGuard lock;
        // Six ids were known (1 to 5 and 9), and forgetting 1 to 5 leaves one.
        EXPECT_EQ(Received().qAutoReceivedPacketsList.at(deck_).size(), 1u);
    }
    // The same id 9 again: it is counted as a duplicate and not delivered.
    EXPECT_EQ(ReceiveOnStream(DataFrom(deck_, "DECK", *packet, 9)), 0);
    NetLockGuard lock;
    EXPECT_EQ(NetAuto().qAutoInMsg.size(), 1u) << "the second copy is dropped";
    EXPECT_EQ(Core().Counters.AUTODATAPACKETSDUPLICATESRECEIVED, 1);
    // Ids 10 to 56 are 47 packets. With the two copies of 9, that makes 49 received, one short of
    // the fiftieth, so nothing is queued yet.
    for (std::int32_t id = 10; id < 57; ++id) {
        EXPECT_EQ(ReceiveOnStream(DataFrom(deck_, "DECK", *packet, id)), 0);
        EXPECT_TRUE(QueuedAcks(deck_).empty()) << id;
    }
    EXPECT_EQ(ReceiveOnStream(DataFrom(deck_, "DECK", *packet, 57)), 0);
    EXPECT_EQ(QueuedAcks(deck_), (std::vector<Ranges>{{{57, 57}}}))
        << "the 50th received (the repeat counts) at once; each packet reported -1, so the "
           "earlier ids were forgotten";
}

TEST_F(AcknowledgementsTest, AcknowledgementsDeleteWhatTheyListAndRefuseBadLayouts) {
    NetLockGuard lock;
    // DECK has 6, 7, 9 and 10 outstanding, and BRIDGE has 8.
    for (std::int32_t id : {6, 7, 9, 10}) Outgoing(deck_, id);
    Outgoing(bridge_, 8);
    std::vector<std::uint8_t> ack = AckFrom(deck_, {{kAckReceivedRange, 7, 9}});
    ASSERT_EQ(ack.size(), 69u);
    const std::uint32_t from = oslayer::inet_addr("127.0.0.1");
    // The range 7 to 9 removes DECK's 7 and 9. It keeps 8, which is BRIDGE's, yet the counter
    // still grows by the range's width, 3.
    EXPECT_EQ(n_acceptNetAutoAckPacket(ack, from), 0);
    EXPECT_EQ(OutgoingIds(), (std::vector<std::int32_t>{6, 8, 10})) << "only DECK's 7..9";
    EXPECT_EQ(Core().Counters.AUTODATAPACKETSACKED, 3) << "8 counts though it is not DECK's";
    EXPECT_EQ(Core().Counters.AUTOACKPACKETSRECEIVED, 1);

    std::vector<std::uint8_t> longer = ack;
    longer.push_back(0);
    const std::int32_t length = 70;
    std::memcpy(longer.data() + 8, &length, 4);
    // The 70-byte packet with 70 written into the four bytes at offset 8 is refused with -11. Its
    // first 60 bytes alone are refused with -7.
    EXPECT_EQ(n_acceptNetAutoAckPacket(longer, from), -11);
    std::vector<std::uint8_t> header(ack.begin(), ack.begin() + 60);
    EXPECT_EQ(n_acceptNetAutoAckPacket(header, from), -7);

    // The range 1 to 0x7FFFFFFF must be handled without walking every id, so the call is timed
    // against one second.
    const auto start = std::chrono::steady_clock::now();
    // {5, 4} ends before it starts, making an empty range.
    ack = AckFrom(deck_, {{kAckReceivedRange, 1, 0x7FFFFFFF}, {kAckReceivedRange, 5, 4}});
    EXPECT_EQ(n_acceptNetAutoAckPacket(ack, from), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(OutgoingIds(), (std::vector<std::int32_t>{8}));
    // The expected sum, 3 + 0x7FFFFFFF, is formed in 64 bits and cast to 32. The comparison is
    // therefore with its wrapped value.
    EXPECT_EQ(Core().Counters.AUTODATAPACKETSACKED, static_cast<std::int32_t>(3 + 0x7FFFFFFFLL))
        << "counted in 64 bits; an empty range counts nothing";
}

// What was written for a run at an address and its stream port, acknowledged by a run of another
// program that says it listens on that port: the reader lives there, the run it was written for
// does not. An acknowledgement of it by a program on another port proves nothing and is refused.
TEST_F(AcknowledgementsTest, PacketsReadByAnotherProgramShowTheirRunDoesNotLiveThere) {
    NetLockGuard lock;
    const std::uint32_t loopback = oslayer::inet_addr("127.0.0.1");
    // reader shares madeUp's 3 and 4, while elsewhere has 5 where they have 4.
    const NetId madeUp{9, 9, 3, 4, 3009};
    const NetId reader{11, 12, 3, 4, 3011};
    const NetId elsewhere{13, 14, 3, 5, 3013};
    NetAuto().qAutoNetID.push_back({madeUp, loopback, "MADEUP", runtime::CLOCK()});
    NetAuto().qAutoNetID.back().found = true;
    Outgoing(madeUp, 20);
    Outgoing(madeUp, 21);

    std::vector<std::uint8_t> ack = AckFrom(elsewhere, {{kAckReceivedRange, 20, 20}});
    // The ack from elsewhere is refused with -20, and the directory is left unchanged either way.
    EXPECT_EQ(n_acceptNetAutoAckPacket(ack, loopback), -20);
    EXPECT_NE(NetAuto().FindPeer(madeUp), nullptr);
    EXPECT_EQ(NetAuto().FindPeer(elsewhere), nullptr);

    ack = AckFrom(reader, {{kAckReceivedRange, 20, 20}});
    // Accepted from reader: madeUp goes with both 20 and 21, though only 20 was listed, and reader
    // is taken in as found.
    EXPECT_EQ(n_acceptNetAutoAckPacket(ack, loopback), 0);
    EXPECT_EQ(NetAuto().FindPeer(madeUp), nullptr);
    EXPECT_EQ(OutgoingIds(), std::vector<std::int32_t>{}) << "its queue goes with it";
    ASSERT_NE(NetAuto().FindPeer(reader), nullptr);
    EXPECT_TRUE(NetAuto().FindPeer(reader)->found);
}

TEST_F(AcknowledgementsTest, TheLowestUnacknowledgedIdIsThePeersFirstEntry) {
    NetLockGuard lock;
    // -1 is the answer when nothing is queued for the peer.
    EXPECT_EQ(GetLowestUnAckNetAutoPacketID(deck_), -1);
    Outgoing(deck_, 7);
    Outgoing(deck_, 4);
    Outgoing(bridge_, 2);
    // 4, not 7, because the peer's first entry in key order wins; BRIDGE's 2 is ignored.
    EXPECT_EQ(GetLowestUnAckNetAutoPacketID(deck_), 4);
    // An acknowledgement is filed under a first key of 0 (as QueuedAcks reads it), so it heads
    // DECK's entries and the lowest becomes 0.
    ASSERT_EQ(SendNetAutoAsyncTCPMsg(deck_, 0, AckFrom(bridge_, {{kAckReceivedRange, 1, 1}})), 0);
    EXPECT_EQ(GetLowestUnAckNetAutoPacketID(deck_), 0) << "an acknowledgement at the head";
}

TEST_F(AcknowledgementsTest, AnAcknowledgementDeletesOnlyPacketsWrittenWhole) {
    struct Case {
        const char* name;
        bool written;            // written whole at least once
        std::int32_t bytesSent;  // of 30 on the current connection
        bool deleted;
    } cases[] = {
        {"written whole", true, 30, true},
        {"marked for resending", true, 0, true},
        {"never written", false, 0, false},
        {"being written the first time", false, 12, false},
        {"being written again", true, 12, false},
    };
    NetLockGuard lock;
    const std::uint32_t from = oslayer::inet_addr("127.0.0.1");
    std::int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own id, acknowledged alone, so no case touches another's entry.
        Outgoing(deck_, id);
        Transport().qAutoOutGoingPacketsList[{id, 0}].written = c.written;
        Transport().qAutoOutGoingPacketsData[{id, 0}].BYTESSENT = c.bytesSent;
        std::vector<std::uint8_t> ack = AckFrom(deck_, {{kAckReceivedRange, id, id}});
        EXPECT_EQ(n_acceptNetAutoAckPacket(ack, from), 0);
        EXPECT_EQ(Transport().qAutoOutGoingPacketsList.count({id, 0}) == 0, c.deleted);
        ++id;
    }
    // Id 5 is the last case, being written again: it is kept but marked.
    EXPECT_TRUE(Transport().qAutoOutGoingPacketsList.at({5, 0}).acknowledged)
        << "deleted once its last byte is written";
}

TEST_F(AcknowledgementsTest, AcknowledgementsCountOnlyOnAStreamFromThePeersAddress) {
    struct Case {
        const char* name;
        const char* fromIP;
        const char* localSocket;
        std::int32_t result;
        bool deleted;
    } cases[] = {
        {"datagram from the peer's address", "127.0.0.1", "DataGram", -9, false},
        {"stream from another address", "127.0.0.9", "12", kRefusedNotAtItsAddress, false},
        {"stream from the peer's address", "127.0.0.1", "12", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            NetLockGuard lock;
            // Outgoing overwrites entry 4, so each case starts with it queued again, whatever the
            // case before did.
            Outgoing(deck_, 4);
        }
        const auto ack = AckFrom(deck_, {{kAckReceivedRange, 1, 0x7FFFFFFF}});
        // Receive takes the sender's address and the local socket; per the case names, "DataGram"
        // receives as a datagram and "12" on a stream.
        EXPECT_EQ(Receive(ack, c.fromIP, c.localSocket), c.result);
        NetLockGuard lock;
        EXPECT_EQ(Transport().qAutoOutGoingPacketsList.count({4, 0}) == 0, c.deleted);
    }
    // A run we never sent to acknowledges nothing, and is not taken into the directory for it.
    const NetId madeUp{0x0BAD, 0x0BAD, 1, 3000, 3001};
    EXPECT_EQ(Receive(AckFrom(madeUp, {{kAckReceivedRange, 1, 0x7FFFFFFF}}), "127.0.0.5", "12"),
              -20);
    NetLockGuard lock;
    EXPECT_EQ(NetAuto().FindPeer(madeUp), nullptr);
}

TEST_F(AcknowledgementsTest, AReportedLowestIdMovesTheBaseOnlyWithinTheIdsSeen) {
    struct Case {
        const char* name;
        bool inData;  // reported in a data packet with id 7, else in an acknowledgement
        // The lowest unacknowledged id the sender reports.
        std::int32_t lowest;
        // The base expected once the report has been taken.
        std::int32_t base;
        std::int32_t next;  // a later id of the sender, still taken
    } cases[] = {
        {"data packet, far ahead", true, 0x7FFFFFFF, 7, 8},
        {"data packet, behind its own id", true, 6, 6, 8},
        {"acknowledgement, far ahead", false, 0x7FFFFFFF, 5 + 1000, 1006},
        {"acknowledgement, within the window", false, 900, 900, 901},
    };
    runtime::WindowEvents ownWindow;
    auto packet = std::make_unique<NetPacketType>();
    std::strcpy(packet->SERVICENAME, "Crew");
    std::strcpy(packet->TONETNAME, "HOME");
    packet->BINDATALEN = 0;
    packet->TOTHREAD = runtime::CurrentThreadNumber();
    // A data packet's report is capped at its own id, 7. An acknowledgement's is capped at 1000
    // above the highest id seen, 5, so 0x7FFFFFFF gives 1005, while 900 lies below that cap and is
    // taken as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            NetLockGuard lock;
            // Each case starts afresh: only id 5 received from DECK, no messages, and Crew
            // listening on this thread.
            ClearReceivedTables();
            NetAuto().qAutoInMsg.clear();
            NetAuto().qAutoLocalServices = {{"Crew", runtime::CurrentThreadNumber(), 2053, 0, 0}};
            EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, 5), 0);
        }
        if (c.inData) {
            NetLockGuard lock;  // the seams are the callback window's too
            const PacketWriterSeams saved = NetPacketWriterSeams();
            // The seam sets the lowest id written into the data packet. It is replaced only while
            // that packet is built and restored at once, so later sends report the real value.
            NetPacketWriterSeams().lowestUnackPacketId = [&](const NetId&) { return c.lowest; };
            const auto data = DataFrom(deck_, "DECK", *packet, 7);
            NetPacketWriterSeams() = saved;
            EXPECT_EQ(ReceiveOnStream(data), 0);
        } else {
            // A base entry that carries only the reported lowest id.
            EXPECT_EQ(ReceiveOnStream(AckFrom(deck_, {{kAckReceivedBase, 0, 0}}, c.lowest)), 0);
        }
        NetLockGuard lock;
        EXPECT_EQ(Received().qAutoReceivedPacketsBase.at(deck_), c.base);
        // `next` must be taken (0, not 900), which shows it lies above the new base.
        EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, c.next), 0);
    }
}

TEST_F(AcknowledgementsTest, IdsOfASenderThatNeverRaisesItsBaseStayBounded) {
    NetLockGuard lock;
    // Truncating to the lowest int32 leaves DECK's base below every id it will send.
    TruncateNetAutoReceivedQueues(deck_, std::numeric_limits<std::int32_t>::min(), 1);
    // Three times the per-sender cap, acknowledged after every 50 ids to match the fiftieth-packet
    // rule.
    constexpr std::int32_t kSent = 3 * static_cast<std::int32_t>(kMaxReceivedIdsPerSender);
    for (std::int32_t id = 1; id <= kSent; ++id) {
        ASSERT_EQ(addToNetAutoReceivePacketsList(deck_, id), 0);
        if (id % 50 == 0) {
            ASSERT_EQ(SendNetAutoAcknowledges(), 0);
        }
    }
    // The count must stay within the cap plus one batch of 50 not yet acknowledged.
    EXPECT_LE(ReceivedPacketsCount(), static_cast<std::int32_t>(kMaxReceivedIdsPerSender) + 50);
    EXPECT_EQ(addToNetAutoReceivePacketsList(deck_, kSent), 900) << "recent ids are still known";
}

class IdleAndResendTest : public AcknowledgementsTest {
  protected:
    // A sending connection entry with a real socket, last used at `lastUsed`.
    static void SendingSocket(std::int32_t lastUsed, const NetId& peer) {
        SendingSocketEntry entry;
        // A real socket, so closing the idle entry closes something real.
        entry.SOCKET = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
        entry.NETID = peer;
        // Each entry takes the next message number from 5096, so the entries stay distinct.
        entry.WINMESSAGE =
            5096 + static_cast<std::uint32_t>(Transport().qAutoSendingSockets.size());
        entry.ADDR.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
        entry.ADDR.sin_port = htons(peer.SPORT);
        entry.LASTUSED = lastUsed;
        Transport().qAutoSendingSockets.push_back(entry);
    }
    static std::vector<std::int32_t> LastUsed() {
        std::vector<std::int32_t> times;
        for (const auto& s : Transport().qAutoSendingSockets) times.push_back(s.LASTUSED);
        return times;
    }
};

TEST_F(IdleAndResendTest, IdleConnectionsCloseAfterFortyFiveSecondsAndNotJustAfterMidnight) {
    // 4320001 hundredths is just past noon; by the same count, 8639001 is 23:59:50 below.
    constexpr std::int32_t kNoon = 4320001;
    runtime::ScopedTestClock clock(80000, kNoon);
    NetLockGuard lock;
    // Idle for 4400 hundredths (44 s), DECK stays; at 4600 (46 s), BRIDGE passes the 45-second
    // limit and closes.
    SendingSocket(kNoon - 4400, deck_);
    SendingSocket(kNoon - 4600, bridge_);
    CloseInActiveNetAutoConnections();
    EXPECT_EQ(LastUsed(), (std::vector<std::int32_t>{kNoon - 4400}));
    Transport().qAutoSendingSockets.front().LASTUSED = 8639001;  // 23:59:50
    // 999 + 4400 hundredths, about 54 s, have passed across midnight. Still nothing closes while
    // the time of day is under 45 s, and at 46 s it closes.
    clock.Set(80001, 4400);
    CloseInActiveNetAutoConnections();
    EXPECT_EQ(LastUsed().size(), 1u) << "nothing closes in the first 45 seconds";
    clock.Set(80001, 4600);
    CloseInActiveNetAutoConnections();
    EXPECT_TRUE(LastUsed().empty());
}

TEST_F(IdleAndResendTest, DuePacketsAreMarkedAndTheirConnectionRenewedOncePerPeer) {
    runtime::ScopedTestClock clock(80000, 4320001);
    NetLockGuard lock;
    // DECK was heard from 1 s ago, so it is resent to rather than removed.
    NetAuto().FindPeer(deck_)->LASTTIMEOFCANDORECEIVED = 4320001 - 100;
    // Packets 3 and 4, last sent 46 s ago, are due; 5, sent 1 s ago, is not.
    Outgoing(deck_, 3, 4320001 - 4600);
    Outgoing(deck_, 4, 4320001 - 4600);
    Outgoing(deck_, 5, 4320001 - 100);
    SendingSocket(4320001 - 100, deck_);
    // Packet 3 is half written, 12 bytes. Being due, its byte count goes back to 0.
    Transport().qAutoOutGoingPacketsData[{3, 0}].BYTESSENT = 12;
    // The renewed connection takes this message number, which the last check reads as 5200.
    Transport().nextSendingMessage = 5200;
    CheckForNetAutoResends();
    const TransportTables& t = Transport();
    EXPECT_EQ(t.qAutoOutGoingPacketsList.at({3, 0}).ALLSENT, 0);
    EXPECT_EQ(t.qAutoOutGoingPacketsList.at({4, 0}).ALLSENT, 0);
    EXPECT_EQ(t.qAutoOutGoingPacketsList.at({5, 0}).ALLSENT, 1) << "not due";
    EXPECT_EQ(t.qAutoOutGoingPacketsData.at({3, 0}).BYTESSENT, 0);
    EXPECT_EQ(Core().Counters.AUTORESENTOUTGOINGPACKETS, 2);
    ASSERT_EQ(t.qAutoSendingSockets.size(), 1u) << "closed and opened again, once";
    EXPECT_EQ(t.qAutoSendingSockets.front().WINMESSAGE, 5200u);
}

TEST_F(IdleAndResendTest, APeerSilentPastTheDeleteTimeIsRemovedWithEverythingItHad) {
    runtime::WindowEvents ownWindow;
    const int self = runtime::CurrentThreadNumber();
    runtime::ScopedTestClock clock(80000, 4320001);
    {
        NetLockGuard lock;
        NetAuto().qNotify.push_back({self, 2056, "Crew", 1});
        NetAuto().qAutoNetServices.push_back({deck_, "Deck", "Crew", 1});
        // DECK has been silent 3600.01 s and BRIDGE 310 s, so only DECK is past the delete time.
        NetAuto().FindPeer(deck_)->LASTTIMEOFCANDORECEIVED = 4320001 - 360001;
        NetAuto().FindPeer(bridge_)->LASTTIMEOFCANDORECEIVED = 4320001 - 31000;
        Outgoing(deck_, 3, 4320001 - 4600);
        Outgoing(bridge_, 4, 4320001 - 4600);
        SendingSocket(4320001, deck_);
        addToNetAutoReceivePacketsList(deck_, 8);
        // Removing DECK takes its service, its queued packet, its sending socket and its received
        // ids. BRIDGE's packet, though 46 s old, keeps ALLSENT 1.
        CheckForNetAutoResends();
        EXPECT_EQ(NetAuto().FindPeer(deck_), nullptr);
        EXPECT_TRUE(NetAuto().qAutoNetServices.empty());
        EXPECT_EQ(OutgoingIds(), (std::vector<std::int32_t>{4})) << "BRIDGE is only waited for";
        EXPECT_EQ(Transport().qAutoOutGoingPacketsList.at({4, 0}).ALLSENT, 1);
        EXPECT_TRUE(Transport().qAutoSendingSockets.empty());
        EXPECT_EQ(ReceivedPacketsCount(), 0);
    }
    // The change of servers arrives as the event registered in qNotify for this thread, so it is
    // waited for after the lock is released.
    const auto event = runtime::WaitForEvent(std::chrono::milliseconds(500));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->number, 2056) << "E+3: the servers changed";
}

}  // namespace
}  // namespace net
