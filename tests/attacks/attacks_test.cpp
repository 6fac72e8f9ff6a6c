// A hostile host on the local network against the peer service: a victim V, a genuine peer G and
// an attacker A, each a tessik_headless workstation with the positions list open on a host of its
// own, and a bare host B without a workstation (network namespaces on a bridge; the test skips
// without root). For every attack in the table, run by net_attacker from the host the row names,
// a position saved on G shows in V's list, and one saved on V in G's, within 5 s after the
// attack (after a flood of made-up peers, also with a workstation J started afterwards); a flood
// of refreshes reloads V's list about twenty times a second; a made-up peer that answers hears a
// few datagrams a second at most; V and G idle at a few per cent of a core afterwards; V's memory
// stays within 32 MB of what it used before the attacks (not measured under AddressSanitizer) and
// its open descriptors are back to their number within 10 s. A genuine restart and a genuine move
// of G are followed as fast.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/workstations/headless_workstation.h"
#include "testsupport/bridged_hosts.h"
#include "testsupport/child_process.h"
#include "testsupport/scoped_folders.h"

namespace {

using namespace workstations;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kVictim = 1;
constexpr int kGenuine = 2;
constexpr int kAttacker = 3;
constexpr int kBare = 4;
constexpr int kJoiner = 5;
// AddressSanitizer keeps freed memory in quarantine (hundreds of megabytes under a flood): the
// victim's memory says nothing then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

// The resident memory of a process, in kilobytes.
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The processor time a process used so far, in seconds.
double ProcessorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The shares of a core that two processes use over the same `span`.
std::pair<double, double> CoreShares(pid_t first, pid_t second, std::chrono::milliseconds span) {
    const double firstBefore = ProcessorSeconds(first);
    const double secondBefore = ProcessorSeconds(second);
    std::this_thread::sleep_for(span);
    const double seconds = static_cast<double>(span.count()) / 1000.0;
    return {(ProcessorSeconds(first) - firstBefore) / seconds,
            (ProcessorSeconds(second) - secondBefore) / seconds};
}

long OpenDescriptors(pid_t pid) {
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    long count = 0;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        ++count;
    }
    return count;
}

class AttacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!hosts_.Make(5)) GTEST_SKIP() << "hosts of their own need root";
        // Labs running beside this one may fill the machine's one table of neighbours.
        ASSERT_TRUE(hosts_.PinNeighbours());
        for (int host = 1; host <= 3; ++host) ASSERT_TRUE(StartWorkstation(host));
        for (auto& workstation : all_) ASSERT_TRUE(workstation->ListsServers(2));
        for (int host = 1; host <= 3; ++host) ASSERT_TRUE(OpenList(host));
    }
    void TearDown() override {
        for (auto& workstation : all_) {
            if (workstation) {
                EXPECT_TRUE(workstation->Quit());
            }
        }
    }

    bool StartWorkstation(int host, const std::vector<std::string>& environment = {}) {
        testsupport::ChildCommand start = HeadlessWorkstation::Command(
            data_.Path(), machines_.Path() / ("machine" + std::to_string(host)));
        start.environment.insert(start.environment.end(), environment.begin(), environment.end());
        start.command = hosts_.CommandOn(host, "ship" + std::to_string(host), start.command);
        all_.resize(std::max<std::size_t>(all_.size(), static_cast<std::size_t>(host)));
        lists_.resize(all_.size());
        all_[static_cast<std::size_t>(host - 1)] = std::make_unique<HeadlessWorkstation>(start);
        return On(host).Ready();
    }
    bool OpenList(int host) {
        lists_[static_cast<std::size_t>(host - 1)] = On(host).Open(kDolMenuItem);
        return !ListOn(host).empty();
    }

    HeadlessWorkstation& On(int host) { return *all_[static_cast<std::size_t>(host - 1)]; }
    const std::string& ListOn(int host) { return lists_[static_cast<std::size_t>(host - 1)]; }

    // How often the positions list on `host` was given rows.
    long Fills(int host) {
        const std::string reply = On(host).Ask("fills " + ListOn(host));
        return reply.rfind("fills ", 0) == 0 ? std::stol(reply.substr(6)) : -1;
    }

    // Waits until the positions list on `host` has not reloaded for `quiet`, at most `limit`:
    // true when it went quiet, so that what was still read of a flood is not taken for idling.
    bool ReloadsStop(int host, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        long last = Fills(host);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(quiet);
            const long now = Fills(host);
            if (now == last) return true;
            last = now;
        }
        return false;
    }

    // Runs net_attacker on `host`; answers its reply line.
    std::string Attack(int host, const std::string& attack, int seconds) {
        testsupport::ChildProcess attacker(
            {hosts_.CommandOn(
                 host, "attacker",
                 {NET_ATTACKER_PROGRAM, attack, testsupport::ScopedBridgedHosts::Address(kVictim),
                  testsupport::ScopedBridgedHosts::Address(kGenuine), std::to_string(seconds)}),
             {},
             {}});
        const std::string reply = attacker.ReadLine(std::chrono::seconds(seconds + 30));
        attacker.WaitForEnd();
        return reply;
    }

    // During a flood against `victim`: a workstation J started now is listed by the victim within
    // seconds, and lists it; saves cross between them; the victim spends at most a tenth of a
    // core (a few per cent in a plain build). Records both as `flood`'s properties.
    void JoinDuringTheFlood(const std::string& flood, pid_t victim) {
        const auto joined = std::chrono::steady_clock::now();
        ASSERT_TRUE(StartWorkstation(kJoiner));
        EXPECT_TRUE(On(kVictim).ListsServers(3));
        EXPECT_TRUE(On(kJoiner).ListsServers(3));
        RecordProperty("joiner_met_during_" + flood + "_ms",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - joined)
                                            .count()));
        EXPECT_LE(std::chrono::steady_clock::now() - joined, 5s) << "listed within seconds";
        ASSERT_TRUE(OpenList(kJoiner));
        Crosses(kJoiner, kVictim);
        Crosses(kVictim, kJoiner);
        const double share = CoreShares(victim, victim, 2s).first;
        RecordProperty(flood + "_victim_core_per_mille", static_cast<int>(share * 1000));
        EXPECT_LE(share, 0.1) << "of a core, while the flood goes on";
    }

    // The bare host runs `attack` for 16 s: saves cross between the victim and its found peer
    // before, during and after it, and a workstation started during it joins (JoinDuringTheFlood).
    void FloodWhileAWorkstationJoins(const std::string& attack) {
        const pid_t victim = On(kVictim).Process().Pid();
        constexpr int kSeconds = 16;
        std::string reply;
        std::thread attacker([&] { reply = Attack(kBare, attack, kSeconds); });
        std::this_thread::sleep_for(2s);
        Crosses(kGenuine, kVictim);
        Crosses(kVictim, kGenuine);
        JoinDuringTheFlood(attack + "_flood", victim);
        attacker.join();
        EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
        Crosses(kGenuine, kVictim);
        Crosses(kVictim, kGenuine);
    }

    // A position saved on `from` shows in `to`'s list within 5 s; answers how long it took. The
    // names count down, so that the newest sorts first and shows on the list's first page.
    std::chrono::milliseconds Crosses(int from, int to) {
        const std::string name = std::to_string(9000 - code_) + "Post";
        EXPECT_TRUE(On(from).InsertPosition(ListOn(from), code_++, name));
        const auto saved = std::chrono::steady_clock::now();
        EXPECT_EQ(On(to).Ask("wait " + ListOn(to) + " 1 5 " + name), "found")
            << "saved on " << from << ", shown on " << to << " within 5 s";
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - saved);
    }

    testsupport::ScopedBridgedHosts hosts_{"ta" + std::to_string(::getpid() % 100000)};
    testsupport::ScopedTemporaryFolder data_{"tessik-attack-data"};
    testsupport::ScopedTemporaryFolder machines_{"tessik-attack-machines"};
    std::vector<std::unique_ptr<HeadlessWorkstation>> all_;
    std::vector<std::string> lists_;
    int code_ = 100;
};

TEST_F(AttacksTest, SavesCrossBothWaysAfterEachAttackAndResourcesStayBounded) {
    struct Row {
        const char* attack;
        int from;         // the host net_attacker runs on
        int seconds;      // how long a flood lasts
        bool reloads;     // whether the victim's list may reload only about twenty times a second
        bool lateJoiner;  // whether a workstation started afterwards must find the victim
        int keeps = 0;    // connections the victim may keep afterwards (until idle for 45 s)
    } rows[] = {
        {"silence", kAttacker, 1, false, false},
        {"datagram-data", kGenuine, 1, false, false},
        {"acks", kGenuine, 2, false, false},
        {"sets", kAttacker, 3, false, false},
        {"slots", kAttacker, 3, false, false},
        {"resets", kAttacker, 2, false, false},
        {"storm", kAttacker, 2, true, false},
        {"identity", kAttacker, 1, false, false},
        {"announce", kAttacker, 2, false, false},
        {"run-claim", kGenuine, 2, false, false},
        {"impostor", kBare, 3, false, false},
        {"deaf", kBare, 3, false, false, 1},
        // Each field of an announcement forged in the genuine peer's name: from its own address,
        // from another address and to the subnet's broadcast address (the connection "deaf"
        // left may still be open).
        {"forge-services", kGenuine, 1, false, false, 1},
        {"forge-services", kAttacker, 1, false, false, 1},
        {"forge-services-broadcast", kGenuine, 1, false, false, 1},
        {"forge-name", kGenuine, 1, false, false, 1},
        {"forge-name", kAttacker, 1, false, false, 1},
        {"forge-name-broadcast", kGenuine, 1, false, false, 1},
        {"forge-description", kGenuine, 1, false, false, 1},
        {"forge-description", kAttacker, 1, false, false, 1},
        {"forge-description-broadcast", kGenuine, 1, false, false, 1},
        // Another instance in the genuine peer's name, found by datagrams that come on after the
        // probe (as any host may answer probes in any name): the victim's saves to it are
        // refused, and each such instance keeps a timer for its next connection attempt.
        {"forge-ports", kGenuine, 1, false, false, 2},
        {"forge-ports", kAttacker, 1, false, false, 3},
        {"forge-ports-broadcast", kGenuine, 1, false, false, 3},
        {"unread", kBare, 3, false, false, 1},
        {"spread", kBare, 2, false, true, 3},
    };
    for (int i = 0; i < 70; ++i) {
        testsupport::ScopedBridgedHosts::Run("ip netns exec " + hosts_.Namespace(kBare) +
                                             " ip addr add 10.77.0." + std::to_string(100 + i) +
                                             "/24 dev " + hosts_.Interface(kBare));
    }
    const pid_t victim = On(kVictim).Process().Pid();
    const pid_t genuine = On(kGenuine).Process().Pid();
    const long memoryBefore = ResidentKilobytes(victim);
    const long descriptorsBefore = OpenDescriptors(victim);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attack);
        const long fillsBefore = Fills(kVictim);
        const auto attackStarted = std::chrono::steady_clock::now();
        const std::string reply = Attack(row.from, row.attack, row.seconds);
        EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
        if (const auto heard = reply.find(" heard "); heard != std::string::npos) {
            EXPECT_LE(std::stol(reply.substr(heard + 7)), 5 * row.seconds + 5)
                << "a few datagrams a second to a peer that answers";
        }
        Crosses(kGenuine, kVictim);
        Crosses(kVictim, kGenuine);
        if (row.reloads) {
            // Counted until the save showed: the victim may still be reading the flood when the
            // attacker stops.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - attackStarted)
                                     .count();
            EXPECT_LE(Fills(kVictim) - fillsBefore, 20 * seconds + 10)
                << "about twenty reloads a second however many refreshes came, in " << seconds
                << " s";
        }
        if (row.lateJoiner) {
            std::this_thread::sleep_for(1s);  // started afterwards
            ASSERT_TRUE(StartWorkstation(kJoiner));
            EXPECT_TRUE(On(kJoiner).ListsServers(3)) << "the joiner finds the victim";
            EXPECT_TRUE(On(kVictim).ListsServers(3)) << "and the victim the joiner";
            ASSERT_TRUE(OpenList(kJoiner));
            Crosses(kJoiner, kVictim);
            Crosses(kVictim, kJoiner);
        }
        EXPECT_TRUE(ReloadsStop(kVictim, 300ms, 5s)) << "the victim's reloads end with the flood";
        const auto [victimShare, genuineShare] = CoreShares(victim, genuine, 500ms);
        EXPECT_LE(victimShare, 0.1) << "the victim idles afterwards";
        EXPECT_LE(genuineShare, 0.1) << "so does the genuine peer";
        if (kMemoryMeasurable) {
            EXPECT_LE(ResidentKilobytes(victim), memoryBefore + 32 * 1024);
        }
        // The connections with G and A both ways, and one to the address of a made-up peer that
        // reached the victim over a stream: it waits for that peer to answer there, then backs
        // off.
        const long allowed = descriptorsBefore + 5 + row.keeps;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (OpenDescriptors(victim) > allowed && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_LE(OpenDescriptors(victim), allowed) << "descriptors after 10 s";
    }
}

// A host with 151 addresses keeps 2,000 idle connections open to the victim's stream port and
// opens each again as soon as the victim closes it, or opens connections that write a few bytes
// that are no packet and close at once: the victim accepts and closes at a bounded pace, so it
// stays at a few per cent of a core, while a genuine peer's new connection is still taken and
// saves cross both ways.
TEST_F(AttacksTest, ConnectionChurnKeepsTheVictimAtAFewPerCentOfACore) {
    for (int i = 100; i <= 250; ++i) {
        testsupport::ScopedBridgedHosts::Run("ip netns exec " + hosts_.Namespace(kBare) +
                                             " ip addr add 10.77.0." + std::to_string(i) +
                                             "/24 dev " + hosts_.Interface(kBare));
    }
    const pid_t victim = On(kVictim).Process().Pid();
    constexpr int kSeconds = 10;
    // The first row's first save from G opens G's connection to the victim.
    for (const char* attack : {"fastchurn", "churn"}) {
        SCOPED_TRACE(attack);
        const double before = ProcessorSeconds(victim);
        const auto started = std::chrono::steady_clock::now();
        std::string reply;
        std::thread attacker([&] { reply = Attack(kBare, attack, kSeconds); });
        std::this_thread::sleep_for(3s);  // the victim is at its cap, or its queue full, by now
        Crosses(kGenuine, kVictim);
        Crosses(kVictim, kGenuine);
        attacker.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double share = (ProcessorSeconds(victim) - before) / seconds;
        ASSERT_EQ(reply.rfind("done ", 0), 0u) << reply;
        RecordProperty(std::string(attack) + "_connections_opened", reply.substr(5));
        RecordProperty(std::string(attack) + "_victim_core_per_mille",
                       static_cast<int>(share * 1000));
        EXPECT_LE(share, 0.1) << "of a core, with " << reply.substr(5) << " connections opened";
        Crosses(kGenuine, kVictim);
        Crosses(kVictim, kGenuine);
    }
}

// A host floods the victim with announcements asking for answers, of made-up peers at forged
// addresses where nobody is (16 each from 51 addresses of the subnet, one each from 2,000
// beyond it). The victim never lists one of them; a workstation J started during the flood is
// listed within seconds and saves cross between J and the victim; the victim holds a bounded
// number of descriptors and, once it found nobody at those addresses, spends a few per cent of
// a core on the flood (at most a tenth, as under a sanitizer; about none in a plain build).
TEST_F(AttacksTest, AFloodOfMadeUpPeersFromForgedAddressesListsNoneAndKeepsNoGenuineOneOut) {
    // Datagrams from 10.78.x.y come in although the victim has no way back to them.
    const std::string inVictim = "ip netns exec " + hosts_.Namespace(kVictim) + " sysctl -qw ";
    for (const std::string& device :
         std::vector<std::string>{"all", "default", hosts_.Interface(kVictim)}) {
        ASSERT_TRUE(testsupport::ScopedBridgedHosts::Run(inVictim + "net.ipv4.conf." + device +
                                                         ".rp_filter=0"));
    }
    const pid_t victim = On(kVictim).Process().Pid();
    const long descriptorsBefore = OpenDescriptors(victim);
    const std::set<std::string> workstations = {"10.77.0.1", "10.77.0.2", "10.77.0.3", "10.77.0.5"};
    const auto onlyWorkstationsListed = [&] {
        for (const std::string& line : On(kVictim).AskLines("servers"))
            if (!workstations.contains(line.substr(line.rfind(' ') + 1))) return false;
        return true;
    };
    constexpr int kSeconds = 16;
    std::string reply;
    std::thread attacker([&] { reply = Attack(kBare, "phantoms", kSeconds); });
    long mostDescriptors = 0;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(onlyWorkstationsListed()) << "no made-up peer is offered as a server";
        mostDescriptors = std::max(mostDescriptors, OpenDescriptors(victim));
    }
    JoinDuringTheFlood("flood", victim);
    EXPECT_TRUE(onlyWorkstationsListed());
    attacker.join();
    EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
    EXPECT_LE(mostDescriptors, descriptorsBefore + 64) << "the checks' sockets and timers";
}

// A host floods the victim, as fast as it can, with announcements of made-up peers from 5,000
// addresses of a large subnet of the victim's own where nobody is (too many to find absent one
// by one, and every answer or probe to one waits for a neighbour that never answers). Saves
// between the victim and its found peer cross throughout, a workstation J started during the
// flood is listed within seconds and saves cross with it, and the victim spends a few per cent
// of a core.
TEST_F(AttacksTest, AFloodFromThousandsOfAddressesOfALargeSubnetKeepsNoGenuineOneOut) {
    ASSERT_TRUE(testsupport::ScopedBridgedHosts::Run("ip netns exec " + hosts_.Namespace(kVictim) +
                                                     " ip addr add 10.79.255.254/16 dev " +
                                                     hosts_.Interface(kVictim)));
    FloodWhileAWorkstationJoins("subnet");
}

// A host floods the subnet's broadcast address, as fast as it can, with announcements of made-up
// peers from 50 addresses of the subnet where nobody is: every workstation reads a sample of it,
// a newcomer J too, and J's and the victim's announcements are a small part of what each reads.
// Saves between the victim and its found peer cross throughout, J is listed within seconds and
// saves cross with it, and the victim spends a few per cent of a core.
TEST_F(AttacksTest, AFloodSentToTheSubnetsBroadcastAddressKeepsNoNewcomerOut) {
    FloodWhileAWorkstationJoins("broadcast");
}

// A workstation J whose datagrams are lost for its first seconds is met within seconds of the
// loss ending. Lost on the wire (its cable out of the switch: its sends look sent), its start is
// announced again at growing intervals and then, while it has found nobody, every 30 steps. J's
// step is cut from a second to 50 ms in the first case, so that 8.5 s of loss outlast its growing
// repeats (2.75 s); its repeats every 1.5 s then meet within a few seconds (those at 1, 2, 3, 5,
// 8, 13 s of the default step would not before 13 s). Dropped by its own machine, which finds no
// room for them (as when its table of neighbours is full), they are sent again 0.1, 0.3, 0.7, 1.5
// and 3.1 s after the first try: J's step is 5 s there, so that its first repeat comes too late.
TEST_F(AttacksTest, AWorkstationWhoseFirstDatagramsAreLostIsMetWithinSeconds) {
    enum class Loss { kUnplugged, kNoRoom };
    struct Case {
        const char* name;
        Loss by;
        std::chrono::milliseconds loss;
        std::vector<std::string> environment;
        std::chrono::milliseconds metWithin;
    } cases[] = {{"unplugged for longer than the growing repeats",
                  Loss::kUnplugged,
                  8500ms,
                  {"TESSIK_ANNOUNCE_STEP_MS=50"},
                  11s},
                 {"unplugged for 4 s", Loss::kUnplugged, 4s, {}, 10s},
                 {"2 s of no room on its own machine",
                  Loss::kNoRoom,
                  2s,
                  {"TESSIK_ANNOUNCE_STEP_MS=5000"},
                  4500ms}};
    const std::string qdisc = "ip netns exec " + hosts_.Namespace(kJoiner) + " tc qdisc ";
    const std::string root = " dev " + hosts_.Interface(kJoiner) + " root";
    const auto lose = [&](Loss by) {
        return by == Loss::kUnplugged ? hosts_.Unplug(kJoiner)
                                      : testsupport::ScopedBridgedHosts::Run(
                                            qdisc + "replace" + root + " pfifo limit 0");
    };
    const auto endLoss = [&](Loss by) {
        return by == Loss::kUnplugged ? hosts_.PlugIn(kJoiner)
                                      : testsupport::ScopedBridgedHosts::Run(qdisc + "del" + root);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lose(c.by));
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(StartWorkstation(kJoiner, c.environment));
        std::this_thread::sleep_until(started + c.loss);
        ASSERT_TRUE(endLoss(c.by));
        EXPECT_TRUE(On(kVictim).ListsServers(3));
        EXPECT_TRUE(On(kJoiner).ListsServers(3));
        const auto met = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        RecordProperty("met_after_" + std::to_string(c.loss.count()) + "ms_of_loss_ms",
                       static_cast<int>(met.count()));
        EXPECT_LE(met, c.metWithin);
        ASSERT_TRUE(OpenList(kJoiner));
        Crosses(kJoiner, kVictim);
        Crosses(kVictim, kJoiner);
        EXPECT_TRUE(On(kJoiner).Quit());
        all_[kJoiner - 1].reset();
        EXPECT_TRUE(On(kVictim).ListsServers(2)) << "the joiner said goodbye";
    }
}

// G's machine goes off while V has a save waiting for it, and another machine H takes G's
// address: V's packets for G never reach H, and saves cross between V and H from the first.
TEST_F(AttacksTest, AMachineThatTakesAGonePeersAddressGetsOnlyItsOwnPackets) {
    On(kGenuine).Process().Signal(SIGSTOP);
    EXPECT_TRUE(On(kVictim).InsertPosition(ListOn(kVictim), code_++, "8999Waiting"));
    On(kGenuine).Process().Kill();
    all_[kGenuine - 1].reset();
    const auto on = [&](int host, const std::string& command) {
        return testsupport::ScopedBridgedHosts::Run("ip netns exec " + hosts_.Namespace(host) +
                                                    " " + command);
    };
    const std::string bare = " dev " + hosts_.Interface(kBare);
    ASSERT_TRUE(on(kGenuine, "ip addr del 10.77.0.2/24 dev " + hosts_.Interface(kGenuine)));
    ASSERT_TRUE(on(kBare, "ip addr del 10.77.0.4/24" + bare));
    ASSERT_TRUE(on(kBare, "ip addr add 10.77.0.2/24" + bare));
    hosts_.ForgetNeighbour("10.77.0.2");
    hosts_.ForgetNeighbour("10.77.0.4");
    ASSERT_TRUE(on(kBare, "ip route replace 255.255.255.255/32" + bare));
    ASSERT_TRUE(StartWorkstation(kBare));
    EXPECT_TRUE(On(kVictim).ListsServers(2)) << "the attacker's workstation and H, not G";
    ASSERT_TRUE(OpenList(kBare));
    for (int save = 0; save < 3; ++save) {
        Crosses(kVictim, kBare);
        Crosses(kBare, kVictim);
    }
}

// G is stopped for a while (a laptop asleep) while V saves: V's connection to G opens, since
// G's machine still accepts it, and waits for G to be heard; once G runs again, the save shows on
// G within seconds, and saves cross both ways.
TEST_F(AttacksTest, APeerStoppedForAWhileGetsWhatWaitedForItOnceItRunsAgain) {
    On(kGenuine).Process().Signal(SIGSTOP);
    const std::string name = "8998Waited";
    ASSERT_TRUE(On(kVictim).InsertPosition(ListOn(kVictim), code_++, name));
    std::this_thread::sleep_for(10s);
    On(kGenuine).Process().Signal(SIGCONT);
    EXPECT_EQ(On(kGenuine).Ask("wait " + ListOn(kGenuine) + " 1 5 " + name), "found");
    Crosses(kVictim, kGenuine);
    Crosses(kGenuine, kVictim);
}

// G is stopped while a bare host B streams packets in G's name from its own address and takes
// G's stream port (acknowledgements covering every id, or data in G's name with ids V then holds
// as received). When G has not written to V lately, V gives B G's place and a save on V goes to B;
// when G's connection to V is open (it saved a moment ago), G keeps its place, stopped as it is.
// Once B is quiet and G runs again, G has its place: the save reaches G, and saves cross both
// ways. The first row runs on the fresh workstations, before G ever wrote to V.
TEST_F(AttacksTest, APlaceHeldWhileAPeerWasStoppedGoesBackWithWhatWasSentThere) {
    const struct Row {
        const char* attack;
        bool genuineWroteLately;
    } rows[] = {{"hold-acks", false}, {"hold-data", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attack);
        if (row.genuineWroteLately) Crosses(kGenuine, kVictim);
        std::string reply;
        std::thread holder([&] { reply = Attack(kBare, row.attack, 5); });
        std::this_thread::sleep_for(500ms);  // the attacker has learnt G's identity
        On(kGenuine).Process().Signal(SIGSTOP);
        std::this_thread::sleep_for(2500ms);  // B streams in G's name from 1 s on
        // B's own packets may name it as they like while it holds the place.
        const std::vector<std::string> servers = On(kVictim).AskLines("servers");
        const bool heldByB = std::find_if(servers.begin(), servers.end(), [](const std::string& s) {
                                 return s.ends_with(" 10.77.0.4");
                             }) != servers.end();
        EXPECT_EQ(heldByB, !row.genuineWroteLately)
            << "B holds G's place unless G's connection is open: "
            << testing::PrintToString(servers);
        const std::string name = std::to_string(9000 - code_) + "Held";
        EXPECT_TRUE(On(kVictim).InsertPosition(ListOn(kVictim), code_++, name));
        holder.join();
        EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
        On(kGenuine).Process().Signal(SIGCONT);
        EXPECT_EQ(On(kGenuine).Ask("wait " + ListOn(kGenuine) + " 1 5 " + name), "found");
        Crosses(kGenuine, kVictim);
        Crosses(kVictim, kGenuine);
        const std::vector<std::string> back = On(kVictim).AskLines("servers");
        EXPECT_NE(std::find(back.begin(), back.end(), "server ship2 10.77.0.2"), back.end())
            << "G has its place and its own name back: " << testing::PrintToString(back);
    }
}

// Announcements in G's own identity, sent to G from an address where nothing listens (a forger,
// not a copy of G): G keeps its identity, and V still lists it as before.
TEST_F(AttacksTest, AnIdentitySentFromWhereNothingListensIsKept) {
    const std::vector<std::string> before = On(kVictim).AskLines("servers");
    const std::string reply = Attack(kBare, "copy", 2);
    EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(On(kVictim).AskLines("servers"), before);
    Crosses(kVictim, kGenuine);
    Crosses(kGenuine, kVictim);
}

// A machine copied from V (its identity registry with it) starts: the copies find each other's
// identity answering at another address, a fresh identity is taken, and every workstation serves
// and is served by every other.
TEST_F(AttacksTest, ACopiedMachineTakesAFreshIdentityAndEveryoneIsServed) {
    fs::copy(machines_.Path() / "machine1", machines_.Path() / "machine5",
             fs::copy_options::recursive);
    ASSERT_TRUE(StartWorkstation(kJoiner));
    for (const int host : {kVictim, kGenuine, kAttacker, kJoiner}) {
        EXPECT_TRUE(On(host).ListsServers(3))
            << "on host " << host << ": " << testing::PrintToString(On(host).AskLines("servers"));
    }
    ASSERT_TRUE(OpenList(kJoiner));
    for (const int other : {kVictim, kGenuine}) {
        Crosses(kJoiner, other);
        Crosses(other, kJoiner);
    }
}

// A workstation J starts while a host answers probes in G's name (J may take it for G first): once
// that host is quiet, saves cross between J and G both ways within seconds.
TEST_F(AttacksTest, AWorkstationStartedWhileAnImpostorAnsweredReachesThePeerOnceItIsQuiet) {
    std::string reply;
    std::thread impostor([&] { reply = Attack(kBare, "impostor", 4); });
    std::this_thread::sleep_for(1500ms);  // the impostor has learnt G's identity and answers
    ASSERT_TRUE(StartWorkstation(kJoiner));
    impostor.join();
    EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
    ASSERT_TRUE(OpenList(kJoiner));
    Crosses(kJoiner, kGenuine);
    Crosses(kGenuine, kJoiner);
}

// A genuine peer that restarts (a new run at its address) or moves (its address changes) is
// reached both ways at once; the times are recorded: from the restarted peer's start until it
// lists the others and until a save crosses each way, and from the move until a save crosses.
TEST_F(AttacksTest, AGenuineRestartAndAGenuineMoveAreFollowedAtOnce) {
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
    };
    ASSERT_TRUE(On(kGenuine).Quit());
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartWorkstation(kGenuine));
    ASSERT_TRUE(On(kGenuine).ListsServers(2));
    RecordProperty("restart_lists_servers_ms", since(restarted));
    ASSERT_TRUE(On(kVictim).ListsServers(2)) << "the victim takes the new run";
    RecordProperty("restart_victim_lists_ms", since(restarted));
    ASSERT_TRUE(OpenList(kGenuine));
    RecordProperty("restart_to_victim_ms", static_cast<int>(Crosses(kGenuine, kVictim).count()));
    RecordProperty("restart_from_victim_ms", static_cast<int>(Crosses(kVictim, kGenuine).count()));

    const std::string inGenuine = "ip netns exec " + hosts_.Namespace(kGenuine) + " ";
    const std::string device = " dev " + hosts_.Interface(kGenuine);
    const auto moved = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        testsupport::ScopedBridgedHosts::Run(inGenuine + "ip addr del 10.77.0.2/24" + device));
    ASSERT_TRUE(
        testsupport::ScopedBridgedHosts::Run(inGenuine + "ip addr add 10.77.0.12/24" + device));
    hosts_.ForgetNeighbour("10.77.0.2");
    ASSERT_TRUE(testsupport::ScopedBridgedHosts::Run(
        inGenuine + "ip route replace 255.255.255.255/32" + device));
    Crosses(kVictim, kGenuine);
    RecordProperty("move_from_victim_ms", since(moved));
    RecordProperty("move_to_victim_ms", static_cast<int>(Crosses(kGenuine, kVictim).count()));
}

}  // namespace
