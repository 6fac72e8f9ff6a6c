// A hostile host on the local network against the peer service: a victim V, a genuine peer G and
// an attacker A, each a tessik_headless workstation with the positions list open on a host of its
// own (network namespaces on a bridge; the test skips without root). For every attack in the
// table, run by net_attacker from the host the row names, a position saved on G shows in V's
// list within 5 s after the attack, a flood of refreshes reloads V's list about twenty times a
// second, V's memory stays within 32 MB of what it used before the attacks (not measured under
// AddressSanitizer) and its open descriptors are back to their number within 10 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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
        if (!hosts_.Make(3)) GTEST_SKIP() << "hosts of their own need root";
        for (int host = 1; host <= 3; ++host) {
            testsupport::ChildCommand start = HeadlessWorkstation::Command(
                data_.Path(), machines_.Path() / ("machine" + std::to_string(host)));
            start.command = hosts_.CommandOn(host, "ship" + std::to_string(host), start.command);
            all_.push_back(std::make_unique<HeadlessWorkstation>(start));
            ASSERT_TRUE(all_.back()->Ready()) << "workstation " << host;
        }
        for (auto& workstation : all_) ASSERT_TRUE(workstation->ListsServers(2));
        for (auto& workstation : all_) {
            lists_.push_back(workstation->Open(kDolMenuItem));
            ASSERT_NE(lists_.back(), "");
        }
    }
    void TearDown() override {
        for (auto& workstation : all_) EXPECT_TRUE(workstation->Quit());
    }

    HeadlessWorkstation& On(int host) { return *all_[static_cast<std::size_t>(host - 1)]; }
    const std::string& ListOn(int host) { return lists_[static_cast<std::size_t>(host - 1)]; }

    // How often the positions list on `host` was given rows.
    long Fills(int host) {
        const std::string reply = On(host).Ask("fills " + ListOn(host));
        return reply.rfind("fills ", 0) == 0 ? std::stol(reply.substr(6)) : -1;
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

    testsupport::ScopedBridgedHosts hosts_{"ta" + std::to_string(::getpid() % 100000)};
    testsupport::ScopedTemporaryFolder data_{"tessik-attack-data"};
    testsupport::ScopedTemporaryFolder machines_{"tessik-attack-machines"};
    std::vector<std::unique_ptr<HeadlessWorkstation>> all_;
    std::vector<std::string> lists_;
};

TEST_F(AttacksTest, TheVictimKeepsHearingTheGenuinePeerAndRecoversItsResources) {
    struct Row {
        const char* attack;
        int from;      // the host net_attacker runs on
        int seconds;   // how long a flood lasts
        bool reloads;  // whether the victim's list may reload only about twenty times a second
    } rows[] = {
        {"silence", kAttacker, 1, false},  {"datagram-data", kGenuine, 1, false},
        {"acks", kGenuine, 2, false},      {"sets", kAttacker, 3, false},
        {"slots", kAttacker, 3, false},    {"resets", kAttacker, 2, false},
        {"storm", kAttacker, 2, true},     {"identity", kAttacker, 1, false},
        {"announce", kAttacker, 2, false},
    };
    const pid_t victim = On(kVictim).Process().Pid();
    const long memoryBefore = ResidentKilobytes(victim);
    const long descriptorsBefore = OpenDescriptors(victim);
    int code = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attack);
        const long fillsBefore = Fills(kVictim);
        const auto attackStarted = std::chrono::steady_clock::now();
        EXPECT_EQ(Attack(row.from, row.attack, row.seconds).rfind("done ", 0), 0u);
        const std::string name = "Post" + std::to_string(code);
        ASSERT_TRUE(On(kGenuine).InsertPosition(ListOn(kGenuine), code++, name));
        EXPECT_EQ(On(kVictim).Ask("wait " + ListOn(kVictim) + " 1 5 " + name), "found")
            << "the genuine peer's save within 5 s";
        if (row.reloads) {
            // Counted until the save showed: the victim may still be reading the flood when the
            // attacker stops.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - attackStarted)
                                     .count();
            EXPECT_LE(Fills(kVictim) - fillsBefore, 20 * seconds + 5)
                << "about twenty reloads a second however many refreshes came, in " << seconds
                << " s";
        }
        if (kMemoryMeasurable) {
            EXPECT_LE(ResidentKilobytes(victim), memoryBefore + 32 * 1024);
        }
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (OpenDescriptors(victim) > descriptorsBefore + 4 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_LE(OpenDescriptors(victim), descriptorsBefore + 4) << "descriptors after 10 s";
    }
}

}  // namespace
