// Stream checks against what a flood of forged sources makes them do: what each finds, how many
// run at once, and how an address where nobody answered stops costing anything until a host
// shows there. Runs inside a network namespace with loopback only: 10.x has no route.
#include "net/netauto/stream_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/ip_helper_loader.h"
#include "net/core/net_critical_section.h"
#include "net/tests/netauto_fixture.h"
#include "oslayer/network_parameters.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// A listener on every loopback address whose queue of connections not yet taken is full, so
// that further connection attempts are dropped unanswered.
class DeafListener {
  public:
    DeafListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::listen(listener_, 0), 0);
        socklen_t length = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        at.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
        for (int i = 0; i < 8; ++i) {
            fillers_.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            ::connect(fillers_.back(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
        }
    }
    ~DeafListener() {
        for (const int s : fillers_) ::close(s);
        ::close(listener_);
    }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Takes the connections waiting and makes room for more: connection attempts from now on
    // are answered.
    void StartHearing() {
        for (const int s : fillers_) ::close(s);
        fillers_.clear();
        ::listen(listener_, 64);
        const int flags = ::fcntl(listener_, F_GETFL);
        ::fcntl(listener_, F_SETFL, flags | O_NONBLOCK);
        TakeWaiting();
    }
    // Once hearing: whether a connection came within `within`; takes every one waiting.
    bool Heard(std::chrono::milliseconds within) {
        pollfd waiting{listener_, POLLIN, 0};
        const bool came = ::poll(&waiting, 1, static_cast<int>(within.count())) == 1;
        TakeWaiting();
        return came;
    }
    void TakeWaiting() {
        for (int taken = ::accept(listener_, nullptr, nullptr); taken >= 0;
             taken = ::accept(listener_, nullptr, nullptr)) {
            ::close(taken);
        }
    }

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class StreamChecksTest : public testing::NetAutoFixture {
  protected:
    StreamChecksTest() {
        EXPECT_EQ(Load(), 0);
        NetLockGuard lock;
        auto& accept = NetCallbackWindowHandlers().acceptDatagram;
        accept = [this, next = accept](std::span<std::uint8_t> buffer, std::int32_t length,
                                       const sockaddr_in& from) {
            if (from.sin_addr.s_addr != oslayer::inet_addr("127.0.0.1")) {
                ++read_;
                ++readFromBlock_[from.sin_addr.s_addr & oslayer::inet_addr("255.255.255.0")];
            }
            next(buffer, length, from);
        };
    }

    // Asks at `ip` and `port`; the result lands in results_[key].
    void Ask(const std::string& ip, std::uint16_t port, int key,
             CheckOf what = CheckOf::kAnsweredRun) {
        NetLockGuard lock;
        ASSERT_TRUE(AskStreamAt(
            oslayer::inet_addr(ip), port, [this, key](StreamCheckResult r) { results_[key] = r; },
            what));
    }
    std::optional<StreamCheckResult> Result(int key) {
        NetLockGuard lock;
        const auto it = results_.find(key);
        return it == results_.end() ? std::nullopt : std::optional(it->second);
    }
    std::size_t Done() {
        NetLockGuard lock;
        return results_.size();
    }
    // A datagram of 40 bytes (no packet) to our datagram port from loopback address `from`,
    // naming the instance `id` where a packet names its sender.
    static void SendFrom(const std::string& from, const NetId& id = {}) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = oslayer::inet_addr(from);
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        at.sin_port = htons(Core().OurNetID.DGPORT);
        at.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
        std::uint8_t garbage[40] = {};
        std::memcpy(garbage + 24, &id.GUID1, 4);
        std::memcpy(garbage + 28, &id.GUID2, 4);
        std::memcpy(garbage + 32, &id.RUNID, 4);
        std::memcpy(garbage + 36, &id.SPORT, 2);
        std::memcpy(garbage + 38, &id.DGPORT, 2);
        ::sendto(s, garbage, sizeof garbage, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::close(s);
    }
    // Twice a flood's number of datagrams from `from` within a second, in made-up names.
    static void FloodFrom(const std::string& from) {
        for (std::uint32_t i = 0; i < 2 * kAddressDatagramsOfAFlood; ++i) {
            SendFrom(from, {90, static_cast<std::int32_t>(i), 1, 3000, 3001});
            if (i % 50 == 49) std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(100ms);
    }
    static bool FloodLasts() {
        NetLockGuard lock;
        return NewcomersLeftUnread();
    }
    // The datagrams read, from any address but this machine's own.
    std::int64_t Received() {
        NetLockGuard lock;
        return read_;
    }

    // The datagrams read from the addresses `block`.1 to .255.
    std::int64_t ReceivedFrom(const std::string& block) {
        NetLockGuard lock;
        return readFromBlock_[oslayer::inet_addr(block + ".0")];
    }

    std::map<int, StreamCheckResult> results_;
    std::int64_t read_ = 0;
    std::map<std::uint32_t, std::int64_t> readFromBlock_;
};

// Accepted, refused (a host without that program) and nobody there: only the last makes the
// address absent, and a stream from it ends that; a port that refused is not asked again for a
// while.
TEST_F(StreamChecksTest, EachCheckTellsWhatItFoundAndOnlyNobodyMakesAnAddressAbsent) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    const std::uint16_t open = ntohs(at.sin_port);
    const DeafListener deaf;
    Ask("127.0.0.1", open, 1);
    Ask("127.0.0.2", 1, 2);
    Ask("10.9.9.9", 2376, 3);
    Ask("127.0.0.3", deaf.port(), 4);
    EXPECT_TRUE(Eventually([&] { return Done() == 4; }, 2s));
    EXPECT_EQ(Result(1), StreamCheckResult::kAccepted);
    EXPECT_EQ(Result(2), StreamCheckResult::kRefused);
    EXPECT_EQ(Result(3), StreamCheckResult::kNobodyThere) << "no route";
    EXPECT_EQ(Result(4), StreamCheckResult::kNobodyThere) << "no answer in time";
    NetLockGuard lock;
    EXPECT_FALSE(AddressAbsent(oslayer::inet_addr("127.0.0.1")));
    EXPECT_FALSE(AddressAbsent(oslayer::inet_addr("127.0.0.2")));
    EXPECT_TRUE(AddressAbsent(oslayer::inet_addr("10.9.9.9")));
    EXPECT_TRUE(AddressAbsent(oslayer::inet_addr("127.0.0.3")));
    NoteHostAt(oslayer::inet_addr("127.0.0.3"));
    EXPECT_FALSE(AddressAbsent(oslayer::inet_addr("127.0.0.3")));
    const auto ignored = [](StreamCheckResult) {};
    EXPECT_FALSE(AskStreamAt(oslayer::inet_addr("127.0.0.2"), 1, ignored))
        << "the port that refused is not asked again at once";
    EXPECT_TRUE(AskStreamAt(oslayer::inet_addr("127.0.0.2"), 2, ignored)) << "another port is";
    EXPECT_TRUE(AskStreamAt(oslayer::inet_addr("127.0.0.1"), open, ignored)) << "nor one accepted";
    ::close(listener);
}

// A flood's new addresses, 140 where nobody answers: at most kMaxNewAddressChecks (24)
// connections at once, so they end in six rounds of kStreamCheckTime, and a run that answered
// our probe meanwhile is checked at once. Then, as so many addresses are absent, three more at
// one of them do not run side by side: the first finds nobody, and the others end without a
// connection.
TEST_F(StreamChecksTest, ABoundedNumberRunAtOnceAndOneAtATimePerAddress) {
    const DeafListener deaf;
    const long before = OpenDescriptors();
    for (int i = 0; i < 140; ++i)
        Ask("127.0.1." + std::to_string(i + 1), deaf.port(), i, CheckOf::kNewAddress);
    const auto answered = std::chrono::steady_clock::now();
    Ask("127.0.0.2", deaf.port(), 2000);
    long most = 0;
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> answeredIn;
    while (Done() < 141 && std::chrono::steady_clock::now() - started < 5s) {
        if (!answeredIn && Result(2000)) answeredIn = std::chrono::steady_clock::now() - answered;
        most = std::max(most, OpenDescriptors() - before);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(Done(), 141u);
    EXPECT_LE(most, static_cast<long>(kMaxStreamChecks) + 2) << "the checks' sockets";
    ASSERT_TRUE(answeredIn.has_value());
    EXPECT_LT(*answeredIn, 2 * kStreamCheckTime) << "not behind the flood's";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4 * kStreamCheckTime);
    std::this_thread::sleep_for(kRefilterDelay + 50ms);  // the absent addresses are counted

    const auto oneAddress = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) Ask("127.0.2.1", deaf.port(), 1000 + i);
    EXPECT_TRUE(Eventually([&] { return Done() == 144; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - oneAddress, 2 * kStreamCheckTime)
        << "the first found nobody there: the others end at once";
}

// A run that answered our probe is found even when the first handshakes of its checks are lost
// (its accept queue drops them here, as a lossy link would): the check makes new connection
// requests, keeping the earlier ones, before nobody counts as there, and the check of its new
// address that found nobody meanwhile leaves it waiting. Where nobody ever answers, it leaves
// the pool.
TEST_F(StreamChecksTest, ARunThatAnsweredIsCheckedAgainWhenItsHandshakeIsLost) {
    struct Case {
        const char* name;
        const char* ip;
        bool hears;
    } cases[] = {{"the first handshakes lost", "127.0.0.2", true},
                 {"nobody ever accepts", "127.0.0.3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeafListener deaf;
        const NetId run{41, 42, 1, deaf.port(), 3001};
        const std::uint32_t ip = oslayer::inet_addr(c.ip);
        ASSERT_EQ(Receive(ICanDoFrom(run, "DECK", kICanDoNoReply, {"Crew"}), c.ip), 0);
        ASSERT_EQ(Receive(ICanDoFrom(run, "DECK", kICanDoBack, {"Crew"}), c.ip), 0) << "answer";
        std::this_thread::sleep_for(kStreamCheckTime + 300ms);
        if (c.hears) deaf.StartHearing();
        const auto found = [&] {
            const NetIdEntry* entry = NetAuto().FindPeer(run);
            return entry != nullptr && entry->found;
        };
        EXPECT_EQ(Eventually(found, 3s), c.hears);
        if (!c.hears) {
            EXPECT_TRUE(Eventually([&] { return NetAuto().FindPeer(run) == nullptr; }));
            NetLockGuard lock;
            EXPECT_TRUE(AddressAbsent(ip));
        }
    }
}

// An office started together announces at once: which senders share our subnet (and so get
// the pool places and checks of a genuine office) is known once the ports are open, before the
// first datagram is read, not only from the first timer step on.
TEST_F(StreamChecksTest, OurSubnetsAreKnownOnceThePortsAreOpen) {
    NetLockGuard lock;
    ASSERT_EQ(RunTimeLoadProcedures_IPHelper(), 0);
    void* const realTable = Core().fpGetIpAddrTable;
    oslayer::GetIpAddrTableProc office = [](std::vector<oslayer::IpAddrRow>* out) {
        out->push_back({oslayer::inet_addr("10.77.0.1"), oslayer::inet_addr("255.255.0.0"),
                        oslayer::inet_addr("10.77.255.255"), 2});
        return 0;
    };
    Core().fpGetIpAddrTable = reinterpret_cast<void*>(office);
    SetLocalSubnets({});
    const std::int32_t started = StartNetAutoListeningPorts();
    Core().fpGetIpAddrTable = realTable;
    ASSERT_EQ(started, 0);
    EXPECT_TRUE(OnLink(oslayer::inet_addr("10.77.20.9")));
    EXPECT_FALSE(OnLink(oslayer::inet_addr("10.78.0.1")));
}

// When this machine's addresses change, it connects to the stream port of each peer it found: the
// handshake from its new address shows the peer a host there, which the peer then asks at once,
// also while a flood of forged sources leaves our announcements unread there. It is made once, so
// a lost first connection request (the peer's accept queue drops it here, as a lossy link would)
// is followed by more.
TEST_F(StreamChecksTest, AChangedOwnAddressIsShownToFoundPeersByAHandshake) {
    DeafListener deaf;
    {
        NetLockGuard lock;
        ASSERT_EQ(StartNetAutoListeningPorts(), 0);
        NetIdEntry found{NetId{8, 8, 1, deaf.port(), 3001}, oslayer::inet_addr("127.0.0.2"), "P8"};
        found.found = true;
        NetAuto().qAutoNetID.push_back(found);
        Core().LocalIPs = {oslayer::inet_addr("10.9.9.9")};
        DirectoryTimerStep();
    }
    std::this_thread::sleep_for(kStreamCheckTime + 300ms);
    deaf.StartHearing();
    EXPECT_TRUE(deaf.Heard(2s)) << "the found peer's stream port, from our new address";
    std::this_thread::sleep_for(kStreamCheckTries * kStreamCheckTime);
    deaf.TakeWaiting();  // the handshake's later tries
    {
        NetLockGuard lock;
        DirectoryTimerStep();
    }
    EXPECT_FALSE(deaf.Heard(500ms)) << "unchanged addresses are not shown again";
}

// A few absent addresses are what a workstation whose own link was down finds: their datagrams
// are read, unless one sends more than ten a second. A flood of them is not even read: the
// datagram socket's filter drops them in the kernel, while datagrams from elsewhere still come,
// and once a host shows at an address its datagrams come again.
TEST_F(StreamChecksTest, DatagramsFromAbsentAddressesOfAFloodAreDroppedBeforeTheyAreRead) {
    {
        NetLockGuard lock;
        ASSERT_EQ(StartNetAutoListeningPorts(), 0);
    }
    const auto markAbsent = [](const std::vector<std::string>& addresses) {
        NetLockGuard lock;
        for (const std::string& address : addresses) NoteAbsentAt(oslayer::inet_addr(address));
    };
    const std::vector<std::string> tested = {"127.0.0.4", "127.0.0.5", "127.0.0.9"};
    markAbsent(tested);
    std::this_thread::sleep_for(kRefilterDelay + 50ms);
    auto before = Received();
    SendFrom("127.0.0.5");
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s)) << "a few: read";
    for (int i = 0; i < 40; ++i) SendFrom("127.0.0.5");  // more than ten a second
    std::this_thread::sleep_for(kRefilterDelay + 50ms);
    before = Received();
    for (int i = 0; i < 20; ++i) SendFrom("127.0.0.5");
    SendFrom("127.0.0.6");
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s))
        << "a flood's source: dropped before it is read";

    std::vector<std::string> flood;
    for (std::size_t i = 0; i < kAbsentAddressesOfAFlood; ++i)
        flood.push_back("127.0.3." + std::to_string(i + 1));
    markAbsent(flood);
    std::this_thread::sleep_for(kRefilterDelay + 50ms);
    before = Received();
    for (int i = 0; i < 100; ++i) {
        for (const std::string& absent : tested) SendFrom(absent);
    }
    SendFrom("127.0.3.7");
    SendFrom("127.0.0.6");
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s)) << "only the other";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Received(), before + 1);
    {
        NetLockGuard lock;
        NoteHostAt(oslayer::inet_addr("127.0.0.5"));
    }
    std::this_thread::sleep_for(kRefilterDelay + 50ms);
    SendFrom("127.0.0.5");
    EXPECT_TRUE(Eventually([&] { return Received() == before + 2; }, 1s)) << "a host there";
}

// Thousands of forged sources on our own subnet are never all absent: past a flood's number of
// strangers' datagrams in a second, only known runs' and shown programs' addresses are read (and
// a small sample of the rest, a host that only refused a check among them: it may hold many
// addresses), until a second's sample shows the flood over.
TEST_F(StreamChecksTest, AFloodOfStrangersLetsInOnlyKnownAndShownHostsUntilItEnds) {
    {
        NetLockGuard lock;
        ASSERT_EQ(StartNetAutoListeningPorts(), 0);
        NoteHostAt(oslayer::inet_addr("127.0.6.1"));
    }
    Ask("127.0.6.2", 1, 1);
    ASSERT_TRUE(Eventually([&] { return Result(1).has_value(); }, 1s));
    ASSERT_EQ(Result(1), StreamCheckResult::kRefused);
    auto before = Received();
    for (int i = 0; i < 50; ++i) SendFrom("127.0.5." + std::to_string(i + 1));
    EXPECT_TRUE(Eventually([&] { return Received() == before + 50; }, 1s))
        << "fewer than a flood: all read";
    EXPECT_FALSE(FloodLasts());

    for (std::uint32_t i = 0; i < 2 * kStrangerDatagramsOfAFlood && !FloodLasts(); ++i) {
        SendFrom("127.0.4." + std::to_string(i % 250 + 1));
        if (i % 50 == 49) std::this_thread::sleep_for(10ms);  // within the socket's buffer
    }
    ASSERT_TRUE(Eventually([] { return FloodLasts(); }, 1s));
    std::this_thread::sleep_for(100ms);
    before = Received();
    for (int i = 0; i < 50; ++i) SendFrom("127.0.7." + std::to_string(i + 1));
    for (int i = 0; i < 20; ++i) SendFrom("127.0.6.2");
    SendFrom("127.0.6.1");
    SendFrom("127.0.0.1");
    EXPECT_TRUE(Eventually([&] { return Received() >= before + 1; }, 1s)) << "the shown program";
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(Received(), before + 5) << "strangers and the refusing host: a sample at most";

    EXPECT_TRUE(Eventually([] { return !FloodLasts(); }, 3s)) << "a quiet second ends it";
    std::this_thread::sleep_for(50ms);
    before = Received();
    SendFrom("127.0.7.1");
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s));
}

// A flood of strangers that goes on at about a thousand datagrams a second, from addresses where
// nobody was checked yet and from addresses a check found empty: the filter keeps about 32 a
// second of the first (a newcomer's announcement is as likely among them as its share of the
// flood), not one in 256, and none of the second.
TEST_F(StreamChecksTest, AFloodOfStrangersIsSampledByItsRateWithoutTheAddressesFoundEmpty) {
    {
        NetLockGuard lock;
        ASSERT_EQ(StartNetAutoListeningPorts(), 0);
        for (int i = 1; i <= 250; ++i)
            NoteAbsentAt(oslayer::inet_addr("127.0.9." + std::to_string(i)));
    }
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        for (int i = 0; flooding; ++i) {
            for (int k = 0; k < 50; ++k) {
                SendFrom("127.0.4." + std::to_string((i * 50 + k) % 250 + 1));
                SendFrom("127.0.9." + std::to_string((i * 50 + k) % 250 + 1));
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    ASSERT_TRUE(Eventually([] { return FloodLasts(); }, 1s));
    std::this_thread::sleep_for(1500ms);  // a second's sample sets the next
    const std::int64_t strangers = ReceivedFrom("127.0.4");
    const std::int64_t empty = ReceivedFrom("127.0.9");
    std::this_thread::sleep_for(3s);
    flooding = false;
    flood.join();
    EXPECT_TRUE(FloodLasts());
    RecordProperty("strangers_read_in_3_s", static_cast<int>(ReceivedFrom("127.0.4") - strangers));
    EXPECT_GE(ReceivedFrom("127.0.4") - strangers, 24) << "a sample by the flood's rate";
    EXPECT_EQ(ReceivedFrom("127.0.9") - empty, 0) << "the addresses found empty: none";
}

// A known peer's address forged in the names of made-up instances or runs, or in its own: past a
// flood's number of its datagrams in a second, a small sample of them is read, and the run known
// there while its answer to our probe is due, a few datagrams per probe; once the flood's hold is
// over, everything from there is read again.
TEST_F(StreamChecksTest, AFloodFromAKnownAddressLetsInOnlyItsKnownInstances) {
    const std::string peer = "127.0.8.1";
    const NetId known{41, 42, 3, 3000, 3001};
    {
        NetLockGuard lock;
        ASSERT_EQ(StartNetAutoListeningPorts(), 0);
        NetAuto().qAutoNetID.push_back({known, oslayer::inet_addr(peer), "KNOWN", 0});
        NetAuto().qAutoLocalServices.clear();  // no announcement of ours comes back meanwhile
    }
    FloodFrom(peer);
    auto before = Received();
    const std::vector<NetId> others = {{known.GUID1, known.GUID2, 4, known.SPORT, known.DGPORT},
                                       {known.GUID1, known.GUID2, 3, known.SPORT, 3005}};
    for (int i = 0; i < 50; ++i) SendFrom(peer, {91, i, 1, 3000, 3001});
    for (int i = 0; i < 20; ++i) SendFrom(peer, others[i % 2]);
    for (int i = 0; i < 20; ++i) SendFrom(peer, known);
    SendFrom("127.0.8.2");
    EXPECT_TRUE(Eventually([&] { return Received() >= before + 1; }, 1s)) << "another address";
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(Received(), before + 6) << "made-up instances, another run or other ports of the "
                                         "known one, copies of the known run unasked: a sample";
    {
        NetLockGuard lock;
        AnswerAwaitedFrom(oslayer::inet_addr(peer));
    }
    before = Received();
    SendFrom(peer, others[0]);
    SendFrom(peer, known);
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s))
        << "the known run's answer to our probe";
    for (int i = 0; i < 60; ++i) {
        SendFrom(peer, known);
        if (i % 5 == 4) std::this_thread::sleep_for(20ms);  // each group after the last is read
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(Received(), before + 2 * kCopiesReadPerProbe + 5)
        << "copies of the known run after the answer: a few per probe, not a second's flood";
    {
        NetLockGuard lock;
        AnswerAwaitedFrom(oslayer::inet_addr(peer));
    }
    before = Received();
    SendFrom(peer, known);
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s)) << "the next probe's";

    const std::string host = "127.0.9.1";  // a host that connected: no stranger, no peer there
    {
        NetLockGuard lock;
        NoteHostAt(oslayer::inet_addr(host));
    }
    FloodFrom(host);
    before = Received();
    for (int i = 0; i < 50; ++i) SendFrom(host, {92, i, 1, 3000, 3001});
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(Received(), before + 5) << "a shown host's flood: a sample at most";

    std::this_thread::sleep_for(kAddressFloodHold);  // quiet: the flood's hold ends
    before = Received();
    SendFrom(host, {92, 0, 1, 3000, 3001});
    EXPECT_TRUE(Eventually([&] { return Received() == before + 1; }, 1s))
        << "read again once the hold is over, with nothing more from there meanwhile";
}

}  // namespace
}  // namespace net
