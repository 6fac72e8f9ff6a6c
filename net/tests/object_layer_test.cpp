/*
 * Drives the object layer's client, server and NetAll_ objects against FakeCore, with no network
 * involved. The ServiceOnThisThread fixture makes the test's thread a runtime thread with a
 * window. Events that the client or the test post with runtime::PostEvent are then waited for with
 * a zero timeout and handed to the client's TakeEvent one at a time, so a test can follow each
 * step of the event loop. Results are checked in three places: FakeCore's recorded calls, the
 * message boxes captured by ScopedMessageBoxScript, and the debug lines caught by ScopedDebugSink.
 * Tests that depend on switches set the command line first, then call ForgetProcessSettings, and
 * only then build the object. The standalone tests cover error texts, logging switches, tracing
 * and the clock under changed time zones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/core/fixed_fields.h"
#include "net/netauto/service_interface.h"
#include "net/object/net_client.h"
#include "net/tests/object_fixture.h"
#include "oslayer/debug_output.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"
#include "runtime/events.h"
#include "runtime/message_box.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::FakeCore;

// The service name the client registers; the expected box and log texts below contain it
// literally.
constexpr char kService[] = "PyaDzdktwgvswdps";
// As the tests below expect, E announces an arrival, E + 1 takes it, E + 2 sends the next packet
// of a reply set, and E + 3 rereads the servers list.
constexpr std::int32_t E = FakeCore::kEvent;

// A client whose hooks count their calls; Process can ask for a reply set of `replyPackets`.
class CountingClient : public NetClient {
  public:
    using NetClient::NetClient;
    // Asks for a reply only when the test set replyPackets, so processing alone sends nothing.
    void Process() override {
        ++processed;
        if (replyPackets > 0) SetSendReply(1);
    }
    // Each reply packet is marked as continuing its set, and every replyPackets-th one is also
    // marked last. With replyPackets 3, prepared counts 1 and 2 continue, 3 ends the first set,
    // and 6 ends the second.
    void PrepareReply() override {
        NetPacketType packet = Packet();
        packet.OPTIONS |= kPacketSetContinues;
        if (++prepared % replyPackets == 0) packet.OPTIONS |= kPacketLastOfSet;
        SetPacket(packet);
    }
    void ServersChanged() override { ++serversChanged; }

    int processed = 0;
    int prepared = 0;
    int serversChanged = 0;
    int replyPackets = 0;
};

// The test's thread as runtime thread with a window, running a started client.
class ServiceOnThisThread : public ::testing::Test {
  protected:
    // The thread number is taken before the window is made. ForgetProcessSettings makes the
    // settings come from this test's command line rather than an earlier one.
    ServiceOnThisThread()
        : number_(runtime::AcquireThreadNumber()),
          window_(std::make_unique<runtime::WindowEvents>()) {
        NetAll_::ForgetProcessSettings();
    }
    // Undoes construction in reverse: the window is closed while the thread number is still held.
    ~ServiceOnThisThread() override {
        window_.reset();
        runtime::ReleaseThreadNumber(number_);
    }
    // 17 is the options value that InitRegisters... checks arrives at SetService.
    void Start() { client_.Init(kService, 17); }
    // Makes `event` the current event, as the window's loop would, and hands it to the client.
    void Deliver(int event) {
        // WaitForEvent must then answer this very event, so the queue has to be empty beforehand.
        // A failed ASSERT here leaves only Deliver, not the calling test.
        runtime::PostEvent(event, 0, 0, true);
        ASSERT_EQ(runtime::WaitForEvent(0ms)->number, event);
        client_.TakeEvent();
    }
    // Hands the next queued event to the client; answers its number.
    int Step() {
        // The zero timeout answers 0 on an empty queue instead of blocking.
        const std::optional<runtime::Event> event = runtime::WaitForEvent(0ms);
        if (!event) return 0;
        client_.TakeEvent();
        return event->number;
    }
    // Hands every queued event to the client, in queue order; answers their numbers.
    std::vector<int> Pump() {
        std::vector<int> events;
        // Events the client posts while taking one are drained too, because the loop only stops
        // when the queue is empty.
        while (std::optional<runtime::Event> event = runtime::WaitForEvent(0ms)) {
            events.push_back(event->number);
            client_.TakeEvent();
        }
        return events;
    }

    // client_ is declared last, so it is built after the core it is given and destroyed before it.
    runtime::ScopedMessageBoxScript boxes_;
    FakeCore core_;
    int number_;
    std::unique_ptr<runtime::WindowEvents> window_;
    CountingClient client_{core_};
};

// Init registers with the block's first number E and asks for list changes on E + 3. A non-empty
// list at start already counts as one change.
TEST_F(ServiceOnThisThread, InitRegistersTheServiceOnThisThreadAndAsksForServerChanges) {
    core_.SetServers({"A"});
    Start();
    const FakeCore::Calls calls = core_.Recorded();
    ASSERT_EQ(calls.setService.size(), 1u);
    EXPECT_EQ(FieldValue(calls.setService[0].SERVICENAME), kService);
    EXPECT_EQ(calls.setService[0].OPTIONS, 17);
    EXPECT_EQ(calls.setService[0].THREAD, number_);
    EXPECT_EQ(calls.setService[0].EVENT, E);
    ASSERT_EQ(calls.notify.size(), 1u);
    EXPECT_EQ(calls.notify[0].EVENT, E + 3);
    EXPECT_EQ(client_.ServiceState().SERVICE.EVENT, E) << "the block's first number is kept";
    EXPECT_EQ(client_.ServiceState().RUNNINGSTATE_, 1);
    EXPECT_EQ(client_.ServersList()->size(), 1u);
    EXPECT_EQ(client_.serversChanged, 1);
    EXPECT_TRUE(calls.options.empty());
    EXPECT_TRUE(boxes_.Shown().empty());
}

// The -16 that the fake answers for an empty list shows no box. A second client on the same core
// then meets -27 from SetService, which leaves it not running and shows one box.
TEST_F(ServiceOnThisThread, NoServersIsNoErrorButAFailedStartIsTrapped) {
    Start();
    EXPECT_TRUE(boxes_.Shown().empty()) << "-16 from the servers list";
    EXPECT_EQ(client_.serversChanged, 0);

    CountingClient failing(core_);
    core_.setServiceResult = -27;
    failing.Init(kService, 17);
    EXPECT_EQ(failing.ServiceState().RUNNINGSTATE_, 0);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].request.caption, "Quorrel Object Error");
    EXPECT_NE(boxes_.Shown()[0].request.text.find(
                  "An error occurred while attempting to Start the PyaDzdktwgvswdps Service."),
              std::string::npos);
}

// The /quorrelwindow switch makes Init set six options; the order is checked exactly.
TEST_F(ServiceOnThisThread, QuorrelWindowSwitchSetsTheSixWindowOptions) {
    runtime::ScopedCommandLine line({"tessik", "/quorrelwindow"});
    Start();
    EXPECT_EQ(core_.Recorded().options, (std::vector<std::int32_t>{201, 202, 206, 204, 205, 203}));
}

// All three arrivals are handled before the first take, because each take is queued behind the
// arrivals already posted. Packet() keeps the last packet taken.
TEST_F(ServiceOnThisThread, ThreeArrivalsAreThreeTakes) {
    Start();
    for (const char* text : {"|Dol|", "|FIO|", "|Suda|"}) core_.QueueIncoming(text);
    for (int i = 0; i < 3; ++i) runtime::PostEvent(E, 0, 0);
    EXPECT_EQ(Pump(), (std::vector<int>{E, E, E, E + 1, E + 1, E + 1}));
    EXPECT_EQ(core_.Recorded().receives, 3);
    EXPECT_EQ(client_.processed, 3);
    EXPECT_EQ(client_.ServiceState().WAITINGSTATE_, 0);
    EXPECT_EQ(client_.ServiceState().RUNNINGSTATE_, 1);
    EXPECT_EQ(FieldValue(client_.Packet().BINDATA), "|Suda|");
}

// The first take makes Process ask for a three-packet reply, and its first E + 2 sends packet 0
// with running state 2. The E and E + 1 delivered after that must not take anything until the set
// is done.
TEST_F(ServiceOnThisThread, ReplySetOfThreeIsOneSetAndATakeMeanwhileWaits) {
    Start();
    client_.replyPackets = 3;
    core_.QueueIncoming("question");
    core_.QueueIncoming("second");
    Deliver(E);
    EXPECT_EQ(Step(), E + 1);
    EXPECT_EQ(Step(), E + 2);  // the set's first packet is sent
    EXPECT_EQ(client_.ServiceState().RUNNINGSTATE_, 2);

    Deliver(E);      // a second packet arrives during the reply set
    Deliver(E + 1);  // and its take comes before the set is sent
    EXPECT_EQ(core_.Recorded().receives, 1) << "nothing is taken while the set is sent";
    // The rest of the set, the take put back, the second answer, and the first packet's own
    // take, which finds nothing announced any more.
    EXPECT_EQ(Pump(), (std::vector<int>{E + 2, E + 2, E + 1, E + 2, E + 2, E + 2, E + 1}));

    const std::vector<NetPacketType> sent = core_.Recorded().sent;
    ASSERT_EQ(sent.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Packet numbers count from 0 within a set, and the first answer is set 0.
        EXPECT_EQ(+sent[i].PACKETNUMBER, i);
        EXPECT_EQ(+sent[i].SETNUMBER, 0);
        EXPECT_EQ(sent[i].OPTIONS & (kPacketReply | kPacketSetContinues),
                  kPacketReply | kPacketSetContinues);
        // Only the third packet has prepared % 3 == 0, so only it carries kPacketLastOfSet.
        EXPECT_EQ((sent[i].OPTIONS & kPacketLastOfSet) != 0, i == 2);
        EXPECT_EQ(+sent[3 + i].SETNUMBER, 1) << "the second answer is a set of its own";
    }
    EXPECT_EQ(client_.processed, 2);
    EXPECT_EQ(client_.ServiceState().RUNNINGSTATE_, 1);
    EXPECT_EQ(client_.ServiceState().WAITINGSTATE_, 0);
}

// This test uses its own client so that Init runs after the /neterrors switch is read. E + 1
// arrives without an E before it, and the client logs the assertion with the thread number and
// both states.
TEST_F(ServiceOnThisThread, TakeWithNothingAnnouncedLogsAnAssertion) {
    runtime::ScopedCommandLine line({"tessik", "/neterrors"});
    NetAll_::ForgetProcessSettings();
    CountingClient client(core_);
    client.Init(kService, 17);
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    runtime::PostEvent(E + 1, 0, 0);
    ASSERT_TRUE(runtime::WaitForEvent(0ms));
    client.TakeEvent();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Net] [" + std::to_string(number_) +
                            "] NetServer.TakeEvent - Assert failed. ServiceName = "
                            "PyaDzdktwgvswdps self.waitingState = 0 self.runningState = 1");
    EXPECT_EQ(core_.Recorded().receives, 0);
}

// A packet announced to the service can be gone when the service asks for it (it left with its
// sender's run): that is no error, no box opens (its window would take the thread's events, and
// the next packets' announcements with them), and the next announced packet is taken.
TEST_F(ServiceOnThisThread, AnAnnouncedPacketThatIsGoneIsNoErrorAndTheNextIsTaken) {
    // Nothing is queued, so the take gets -13 from the fake.
    Start();
    Deliver(E);
    EXPECT_EQ(Pump(), std::vector<int>{E + 1});
    EXPECT_TRUE(boxes_.Shown().empty());
    core_.QueueIncoming("|Dol|");
    Deliver(E);
    EXPECT_EQ(Pump(), std::vector<int>{E + 1});
    EXPECT_EQ(client_.processed, 1);
    EXPECT_EQ(client_.ServiceState().RUNNINGSTATE_, 1);
    EXPECT_EQ(client_.ServiceState().WAITINGSTATE_, 0);
}

// Init found no servers and counted nothing, so the one change seen comes from E + 3.
TEST_F(ServiceOnThisThread, ServerChangeEventRereadsTheList) {
    Start();
    core_.SetServers({"A", "B"});
    Deliver(E + 3);
    EXPECT_EQ(client_.ServersList()->size(), 2u);
    EXPECT_EQ(client_.serversChanged, 1);
}

// With no event block, events 1 and 2 are delivered but none of them is the service's: nothing is
// taken and nothing is posted.
TEST_F(ServiceOnThisThread, WithoutAnEventBlockNoEventIsTheServices) {
    core_.uniqueEvent = 0;
    Start();
    Deliver(1);
    Deliver(2);
    EXPECT_TRUE(Pump().empty());
    EXPECT_EQ(core_.Recorded().receives, 0);
}

// Each Send makes one set per server, and set numbers keep counting across sends. Packet i goes to
// 'A' + i % 3 with set i, for example i = 4 goes to B with set 4. FROMNETNAME comes from the
// core's LocalNetName.
TEST_F(ServiceOnThisThread, BroadcastGivesEachServerASetOfItsOwn) {
    core_.SetServers({"A", "B", "C"});
    Start();
    client_.SetBroadcast(1);
    client_.Send();
    client_.Send();
    const std::vector<NetPacketType> sent = core_.Recorded().sent;
    ASSERT_EQ(sent.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Each server gets a set of its own: six packets for two sends to three servers.
        EXPECT_EQ(FieldValue(sent[i].TONETNAME), std::string(1, static_cast<char>('A' + i % 3)));
        EXPECT_EQ(+sent[i].SETNUMBER, i);
        EXPECT_EQ(+sent[i].PACKETNUMBER, 0);
        EXPECT_EQ(FieldValue(sent[i].FROMNETNAME), "HERE");
        EXPECT_EQ(+sent[i].FROMTHREAD, number_);
        EXPECT_EQ(FieldValue(sent[i].SERVICENAME), kService);
    }
}

// Every send answers -20. Both servers are still tried, and each failure shows its own box.
TEST_F(ServiceOnThisThread, SendFailuresAreTrappedAndTheLoopGoesOn) {
    core_.SetServers({"A", "B"});
    Start();
    client_.SetBroadcast(1);
    core_.sendResult = -20;
    client_.Send();
    EXPECT_EQ(core_.Recorded().sent.size(), 2u);
    ASSERT_EQ(boxes_.Shown().size(), 2u);
    EXPECT_EQ(boxes_.Shown()[0].request.text,
              "A quorrel network communication error has occurred.||Error = An error occurred "
              "while attempting to send a packet from service PyaDzdktwgvswdps.||The error "
              "number was -20 which means Address not found.||Error occurred in function "
              "(parent) NetClient.Send|ServiceName = PyaDzdktwgvswdps");
    // The error field holds the message without the function and service lines, with its padding
    // clipped.
    EXPECT_EQ(runtime::Clip(client_.ErrorFields().ERRORSTRING),
              "An error occurred while attempting to send a packet from service "
              "PyaDzdktwgvswdps. The error number was -20 which means Address not found.");
}

// Between the reading of the list and the send, A quit and B was renamed B2 (its place went back
// from an impostor's name): B's packet goes to B2, A is skipped with a log line, C gets its own,
// and no box holds the save. A name the list never held is still an error.
TEST_F(ServiceOnThisThread, AServerThatLeftTheListSinceItWasReadIsNoError) {
    // Init reads A, B and C; then the core's list becomes B2 and C. The fake refuses A and B with
    // -12 and records them anyway. B's packet is sent again to B2, the entry with the same GUID1
    // 2, while A is skipped with one log line, which explains the four recorded names.
    const auto served = net::testing::Server;
    runtime::ScopedCommandLine line({"tessik", "/quorrellogerrors"});
    NetAll_::ForgetProcessSettings();
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) {
        if (l.find("NetClient.Send - ") != std::string_view::npos) lines.emplace_back(l);
    });
    core_.SetServerEntries({served("A", 1), served("B", 2), served("C", 3)});
    core_.unknownServersRefused = true;
    CountingClient client(core_);
    client.Init(kService, 17);
    core_.SetServerEntries({served("B2", 2), served("C", 3)});
    client.SetBroadcast(1);
    client.Send();
    std::vector<std::string> to;
    for (const NetPacketType& packet : core_.Recorded().sent)
        to.push_back(FieldValue(packet.TONETNAME));
    EXPECT_EQ(to, (std::vector<std::string>{"A", "B", "B2", "C"}));
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_EQ(client.ErrorFields().ERROR, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Server A is no longer in the servers list. Skipped it."),
              std::string::npos)
        << lines[0];

    // A single send to Z, a name no list held, still gets -12 and shows a box.
    client.SetBroadcast(0);
    NetPacketType packet = client.Packet();
    SetField(packet.TONETNAME, "Z");
    client.SetPacket(packet);
    client.Send();
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_NE(boxes_.Shown()[0].request.text.find("The error number was -12"), std::string::npos);
}

TEST_F(ServiceOnThisThread, TooMuchDataSendsNothing) {
    core_.SetServers({"A"});
    Start();
    client_.SetBroadcast(1);
    NetPacketType packet = client_.Packet();
    // One more than the limit of 16384 named in the expected text.
    packet.BINDATALEN = 16385;
    client_.SetPacket(packet);
    client_.Send();
    EXPECT_TRUE(core_.Recorded().sent.empty());
    EXPECT_EQ(client_.ErrorFields().ERROR, -4);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_NE(boxes_.Shown()[0].request.text.find(
                  "Size of self.packet.binDataLen (16385) is larger than allowed (16384)."),
              std::string::npos);
}

// This client is made after /quorrellog is read, and the sink keeps only send lines. Options are
// checked only up to its label, since their value is not fixed here.
TEST_F(ServiceOnThisThread, SendLogsWhereThePacketGoesAndWhatItCarries) {
    runtime::ScopedCommandLine line({"tessik", "/quorrellog"});
    NetAll_::ForgetProcessSettings();
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) {
        if (l.find("NetClient.Send - ") != std::string_view::npos) lines.emplace_back(l);
    });
    core_.SetServers({"A"});
    CountingClient logging(core_);
    logging.Init(kService, 17);
    NetPacketType packet = logging.Packet();
    packet.COMMAND = 7;
    packet.BINDATALEN = 3;
    logging.SetPacket(packet);
    logging.Send();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(
        lines[0].find("ServiceName = PyaDzdktwgvswdps Sending Packet ToNetName = A "
                      "ToThread = 0 FromNetName = HERE FromThread = " +
                      std::to_string(number_) +
                      " DataLength = 3 Command = 7 SetNumber = 0 PacketNumber = 0 Options = "),
        std::string::npos)
        << lines[0];
}

// The first send picks a server at random, and the pick stays in TONETNAME for the next send.
TEST_F(ServiceOnThisThread, SingleSendGoesToItsServerOrOneAtRandom) {
    core_.SetServers({"A", "B"});
    Start();
    client_.Send();
    const std::string first = FieldValue(core_.Recorded().sent.at(0).TONETNAME);
    EXPECT_TRUE(first == "A" || first == "B");
    client_.Send();
    EXPECT_EQ(FieldValue(core_.Recorded().sent.at(1).TONETNAME), first) << "kept for the next";
}

// With two servers, every call must switch, over 40 rounds. The later steps expect UseNextServer
// to use the list the core answers now: with only A it stays on A, and with none it sets error
// -15.
TEST_F(ServiceOnThisThread, UseNextServerAlwaysEndsOnAnotherServer) {
    core_.SetServers({"A", "B"});
    Start();
    for (int i = 0; i < 40; ++i) {
        const std::string before = FieldValue(client_.Packet().TONETNAME);
        client_.UseNextServer();
        const std::string after = FieldValue(client_.Packet().TONETNAME);
        EXPECT_NE(after, before);
        EXPECT_TRUE(after == "A" || after == "B");
    }
    core_.SetServers({"A"});
    client_.UseNextServer();
    EXPECT_EQ(FieldValue(client_.Packet().TONETNAME), "A") << "the only one";
    core_.SetServers({});
    client_.UseNextServer();
    EXPECT_EQ(client_.ErrorFields().ERROR, -15);
}

// Kill calls SetService a second time with options 18 and frees block E. After that it drops the
// list, ignores a repeated Kill, and takes no more events.
TEST_F(ServiceOnThisThread, KillStopsTheServiceAndFreesItsBlock) {
    Start();
    client_.Kill(18);
    const FakeCore::Calls calls = core_.Recorded();
    ASSERT_EQ(calls.setService.size(), 2u);
    EXPECT_EQ(calls.setService[1].OPTIONS, 18);
    EXPECT_EQ(calls.freed, std::vector<std::int32_t>{E});
    EXPECT_FALSE(client_.ServersList().has_value());
    EXPECT_EQ(client_.ServiceState().INITALISED_, 0);
    client_.Kill(18);
    EXPECT_EQ(core_.Recorded().setService.size(), 2u) << "a second Kill does nothing";
    Deliver(E);
    EXPECT_TRUE(Pump().empty()) << "a killed service takes no events";
}

// A second BroadcastICanDo(1) before Kill sends nothing, but an argument of 0 does broadcast.
// After Kill, 1 broadcasts again.
TEST_F(ServiceOnThisThread, BroadcastICanDoOncePerThreadBetweenInitAndKill) {
    Start();
    client_.BroadcastICanDo(1);
    client_.BroadcastICanDo(1);
    EXPECT_EQ(core_.Recorded().broadcasts, 1);
    client_.BroadcastICanDo(0);
    EXPECT_EQ(core_.Recorded().broadcasts, 2);
    client_.Kill(18);
    client_.BroadcastICanDo(1);
    EXPECT_EQ(core_.Recorded().broadcasts, 3);
}

// Error 0 gives a box without the error-number line; -56 and a suppressed -3 give none. The
// trailing blanks of "Text   " and "F  " are clipped out of the box text. The error string keeps
// its fixed length in every case.
TEST(ObjectErrorTrap, BoxTextsAndWhenThereIsNone) {
    struct Case {
        std::int32_t error;
        std::int32_t suppress;
        std::string box;  // empty: no box
    } cases[] = {
        {0, 0,
         "A quorrel network communication error has occurred.||Error = Text.||Error occurred "
         "in function F|ServiceName = "},
        {-3, 0,
         "A quorrel network communication error has occurred.||Error = Text.||The error "
         "number was -3 which means Too many Quorrel NetAuto Instances on one machine.||Error "
         "occurred in function F|ServiceName = "},
        {-56, 0, ""},
        {-3, 1, ""},
    };
    FakeCore core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        runtime::ScopedMessageBoxScript boxes;
        NetServer server(core);
        server.SetErrors(c.error);
        server.SetSuppressErrorMsg(c.suppress);
        server.ErrorTrap("Text   ", "F  ");
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.Shown().empty());
        } else {
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].request.text, c.box);
            EXPECT_EQ(boxes.Shown()[0].request.caption, "Quorrel Object Error");
        }
        EXPECT_EQ(server.ErrorFields().ERRORSTRING.size(), NetAll_::kErrorStringLength);
    }
}

TEST(ObjectInterpretError, ObjectTextsNumbersAndTheCoresTexts) {
    FakeCore core;
    NetAll_ object(core);
    // Checks the padded length, then compares the clipped text.
    const auto text = [&](std::int32_t error, std::int32_t winsock = 0, std::int32_t ssl = 0) {
        object.SetErrors(error, winsock, ssl);
        const std::string padded = object.InterpretError();
        EXPECT_EQ(padded.size(), NetAll_::kInterpretedErrorLength);
        return std::string(runtime::Clip(padded));
    };
    EXPECT_EQ(text(-91), "Quorrel WinSock Error (0)");
    EXPECT_EQ(text(-92, 0, 7), "Quorrel SSL Error (7)");
    // 10061 and -76 take the core's text, with its trailing blanks dropped, before the suffix.
    EXPECT_EQ(text(10061), "core text 10061 [listed by NetErrorStr]");
    EXPECT_EQ(text(-76), "core text -76 [listed by NetErrorStr]");
    EXPECT_EQ(text(-33),
              "Host or Socket not specified. Please set the <object>.packet.ToIp and "
              "<object>.packet.OnSocket before sending data.");
    EXPECT_EQ(text(-75), "SSL Read Failed");
    EXPECT_EQ(text(-90), "Quorrel Object and DLL versions do not match");
}

// Lines a fresh object writes with the given switches: its set-up, then one line of each level.
std::vector<std::string> LinesWith(std::vector<std::string> commandLine) {
    runtime::ScopedCommandLine line(std::move(commandLine));
    NetAll_::ForgetProcessSettings();
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    FakeCore core;
    NetAll_ object(core);
    object.Log("P", "information", 0);
    object.Log("P", "error", 1);
    return lines;
}

// The banner shows "/WORK/Tessik  " as "/work/tessik": lower-cased and trimmed. /netnolog silences
// both other switches. /neterrors writes a header and only the level-1 line.
TEST(ObjectLogging, SwitchTable) {
    const std::vector<std::string> banner = {
        "[Net] [0]  - Using Quorrel (Object) version 8.71 in application /work/tessik",
        "[Net] [0]  - Quorrel (Object) Information: Net:MaxBinData = 16384 "
        "Size(Net:PacketType) = 17001 Size(Net:PublicServicesQType) = 596 "
        "Size(Net:ServiceType) = 348 Size(Net:RemoteType) = 148",
        "[Net] [0]  - Quorrel (Object) using Veltran 10"};
    std::vector<std::string> all = banner;
    all.insert(all.end(), {"[Net] [0] _NetAll._LoggingSetup - Initialisation",
                           "[Net] [0] P - information", "[Net] [0] P - error"});
    struct Case {
        std::vector<std::string> switches;
        std::vector<std::string> lines;
    } cases[] = {
        {{"/quorrellog"}, all},
        {{"/netall"}, all},
        {{"/netnolog", "/quorrellog"}, {}},
        {{"/netnolog", "/neterrors"}, {}},
        {{"/neterrors"},
         {"[Net] [0]  - ======== Object Logging : Errors only (/quorrellogerrors) ========",
          "[Net] [0] P - error"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.empty() ? "none" : c.switches.back());
        std::vector<std::string> commandLine = {"/WORK/Tessik  "};
        commandLine.insert(commandLine.end(), c.switches.begin(), c.switches.end());
        EXPECT_EQ(LinesWith(commandLine), c.lines);
    }
}

// With no switch, a 1000-char level-2 line is still written, in one piece.
TEST(ObjectLogging, LongLinesAreWrittenWholeAndLevelTwoAlways) {
    NetAll_::ForgetProcessSettings();
    runtime::ScopedCommandLine line({"tessik"});
    FakeCore core;
    NetAll_ object(core);
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    const std::string text(1000, 'x');
    object.Log("P", text, 2);
    EXPECT_EQ(lines, std::vector<std::string>{"[Net] [0] P - " + text})
        << "the banner's lines are information, not written with logging off";
}

// Without a critical section, only the first Wait logs. A second object that calls Release before
// Wait logs its own error.
TEST(ObjectLogging, MissingLockIsLoggedOnceAndNothingLocks) {
    runtime::ScopedCommandLine line({"tessik", "/neterrors"});
    NetAll_::ForgetProcessSettings();
    FakeCore core;
    core.lockRefused = true;
    NetAll_ object(core);
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    object.Wait();
    object.Release();
    object.Wait();
    EXPECT_EQ(lines, std::vector<std::string>{"[Net] [0] _NetAll.Wait - Error. Could not get "
                                              "address of Critical Section from the Quorrel "
                                              "DLL."});
    NetAll_ unlocked(core);
    unlocked.Release();
    EXPECT_EQ(lines.back(),
              "[Net] [0] _NetAll.Release - Error. Calling _NetAll._Release() before calling "
              "Wait().");
}

// Trace writes even under /netnolog, tags lines with the calling thread's number, and an all-blank
// text leaves an empty tail.
TEST(ObjectTrace, TaggedWithTheThreadWhateverTheSwitches) {
    runtime::ScopedCommandLine line({"tessik", "/netnolog"});
    NetAll_::ForgetProcessSettings();
    FakeCore core;
    NetAll_ object(core);
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    int thread = 0;
    const int number = runtime::StartThread(
        [&] {
            thread = runtime::CurrentThreadNumber();
            object.Trace("hello");
            object.Trace("   ");
        },
        50000);
    runtime::WaitForThreadEnd(number);
    ASSERT_EQ(thread, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"[st] [quorrel][thread=2] hello",
                                               "[st] [quorrel][thread=2] "}));
}

// Sets TZ for the life of the object and puts the old value back.
class ScopedTimeZone {
  public:
    // The old TZ is kept only if one was set. tzset makes the C library read the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts the old value back, or unsets TZ if there was none, and has tzset read it again.
    ~ScopedTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> old_;
};

// Far east and far west of UTC the local date differs from the UTC date for most of the day,
// so between them every run meets a zone where the two disagree.
TEST(ObjectClock, MillisecondsSinceMidnightUtcOnTheLocalBaseDay) {
    // In POSIX TZ strings the sign is inverted, so UTC-14 is fourteen hours east and UTC+12 twelve
    // hours west.
    for (const char* zone : {"UTC", "UTC-14", "UTC+12", "UTC-5:30"}) {
        SCOPED_TRACE(zone);
        const ScopedTimeZone timeZone(zone);
        FakeCore core;
        NetAll_ object(core);
        const auto now = std::chrono::system_clock::now();
        const runtime::DayNumber today = runtime::TODAY();
        const double sinceMidnight = object.ClockMilliseconds(today);
        const double expected =
            static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    now - std::chrono::floor<std::chrono::days>(now))
                                    .count());
        // now is taken before the call, so the result cannot be smaller; the 5000 ms margin allows
        // for a slow run.
        EXPECT_GE(sinceMidnight, expected);
        EXPECT_LT(sinceMidnight, expected + 5000);
        // A base day one earlier adds 86,400,000 ms, a full day.
        EXPECT_NEAR(object.ClockMilliseconds(today - 1) - sinceMidnight, 86400000.0, 5000);
    }
}

}  // namespace
}  // namespace net
