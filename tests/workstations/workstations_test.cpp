// Workstations for real: several tessik_headless processes on one data folder, each with its own
// registry folder (so each is a machine of its own), on the program's default ports: all on
// loopback, or each on a host of its own (a network namespace on a bridge, with its own host
// name), where they find each other by directed broadcast alone. A record saved on one must reach
// the open lists of all of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

constexpr auto kClockStep = 10ms;

// Where the workstations run: all on this machine's loopback, or each on a host of its own.
enum class Network { Loopback, Hosts };

class WorkstationsTest : public ::testing::TestWithParam<Network> {
  protected:
    static constexpr int kMostWorkstations = 3;

    void SetUp() override {
        if (GetParam() == Network::Hosts && !hosts_.Make(kMostWorkstations)) {
            GTEST_SKIP() << "hosts of their own (network namespaces on a bridge) need root";
        }
    }

    // Starts workstation number `n` (from 1; its registry folder is its own, and so is its host
    // when the workstations are hosts) and waits until it is ready. `switches` go on its command
    // line, `environment` ("NAME=value") into its environment.
    std::unique_ptr<HeadlessWorkstation> Start(int n, const std::vector<std::string>& switches = {},
                                               const std::vector<std::string>& environment = {}) {
        testsupport::ChildCommand start = HeadlessWorkstation::Command(
            data_.Path(), machines_.Path() / ("machine" + std::to_string(n)));
        start.command.insert(start.command.end(), switches.begin(), switches.end());
        if (GetParam() == Network::Hosts) {
            start.command = hosts_.CommandOn(n, "ship" + std::to_string(n), start.command);
        }
        start.environment.insert(start.environment.end(), environment.begin(), environment.end());
        auto workstation = std::make_unique<HeadlessWorkstation>(start);
        EXPECT_TRUE(workstation->Ready()) << "workstation " << n << " did not start";
        return workstation;
    }
    // Starts `count` workstations and waits until each lists all the others.
    void StartAll(int count) {
        for (int n = 1; n <= count; ++n) all_.push_back(Start(n));
        for (auto& workstation : all_) {
            ASSERT_TRUE(workstation->ListsServers(all_.size() - 1)) << workstation->Ask("name");
        }
        if (GetParam() != Network::Hosts) return;
        // Each host is known by its own name and address.
        for (int n = 1; n <= count; ++n) {
            std::vector<std::string> others;
            for (int other = 1; other <= count; ++other) {
                if (other == n) continue;
                others.push_back("server ship" + std::to_string(other) + " " +
                                 testsupport::ScopedBridgedHosts::Address(other));
            }
            EXPECT_EQ(all_[n - 1]->AskLines("servers"), others);
        }
    }
    // Opens BrowseDol on every workstation; answers the lists in the order of all_.
    std::vector<std::string> OpenDolEverywhere() {
        std::vector<std::string> lists;
        for (auto& workstation : all_) {
            lists.push_back(workstation->Open(kDolMenuItem));
            EXPECT_NE(lists.back(), "");
        }
        return lists;
    }
    // True when every workstation's list (lists[i] on all_[i]) shows `text`.
    bool EveryListShows(const std::vector<std::string>& lists, const std::string& text) {
        bool all = true;
        for (std::size_t i = 0; i < all_.size(); ++i) {
            const bool shows = all_[i]->Shows(lists[i], text);
            EXPECT_TRUE(shows) << "workstation " << i + 1 << " does not show " << text;
            all = all && shows;
        }
        return all;
    }
    void QuitAll() {
        for (std::size_t i = 0; i < all_.size(); ++i) {
            EXPECT_EQ(all_[i]->Boxes(), std::vector<std::string>{})
                << "message boxes on workstation " << i + 1;
            EXPECT_TRUE(all_[i]->Quit()) << "workstation " << i + 1;
        }
        all_.clear();
    }

    // The saved position shows in every open position list, the sender's included, and no
    // name list reads its rows again.
    void ExpectEveryDolListAndNoFioListReloads(int count);

    testsupport::ScopedBridgedHosts hosts_{"tw" + std::to_string(::getpid() % 100000)};
    testsupport::ScopedTemporaryFolder data_{"tessik-ws-data"};
    testsupport::ScopedTemporaryFolder machines_{"tessik-ws-machines"};
    std::vector<std::unique_ptr<HeadlessWorkstation>> all_;
};

void WorkstationsTest::ExpectEveryDolListAndNoFioListReloads(int count) {
    ASSERT_NO_FATAL_FAILURE(StartAll(count));
    const std::vector<std::string> dol = OpenDolEverywhere();
    std::vector<std::string> fio;
    std::vector<int> fioFills;
    for (auto& workstation : all_) {
        fio.push_back(workstation->Open(kFioMenuItem));
        fioFills.push_back(workstation->Fills(fio.back()));
    }

    ASSERT_TRUE(all_.front()->InsertPosition(dol.front(), 7, "Боцман"));
    EXPECT_TRUE(EveryListShows(dol, "Боцман"));
    // A change made on the last workstation, on the row it shows.
    ASSERT_EQ(all_.back()->Ask("pick " + dol.back() + " 1 1"), "ok");
    ASSERT_TRUE(all_.back()->ChangeName(dol.back(), "Старший боцман"));
    EXPECT_TRUE(EveryListShows(dol, "Старший боцман"));

    // A list's thread takes the refresh event before the close that comes after it.
    for (std::size_t i = 0; i < all_.size(); ++i) {
        ASSERT_TRUE(all_[i]->CloseList(fio[i]));
        EXPECT_EQ(all_[i]->Fills(fio[i]), fioFills[i]) << "the FIO list on workstation " << i + 1;
    }
    QuitAll();
}

TEST_P(WorkstationsTest, TwoWorkstationsReloadEveryDolListAndNoFioList) {
    ExpectEveryDolListAndNoFioListReloads(2);
}

TEST_P(WorkstationsTest, ThreeWorkstationsReloadEveryDolListAndNoFioList) {
    ExpectEveryDolListAndNoFioListReloads(3);
}

TEST_P(WorkstationsTest, AListCoveredByItsFormReloadsWhenTheFormCloses) {
    ASSERT_NO_FATAL_FAILURE(StartAll(2));
    HeadlessWorkstation& a = *all_[0];
    HeadlessWorkstation& b = *all_[1];
    const std::string listOnA = a.Open(kDolMenuItem);
    const std::string covered = b.Open(kDolMenuItem);
    const std::string open = b.Open(kDolMenuItem);
    const std::string form = b.Ask("form " + covered + " " + std::to_string(kInsert));
    ASSERT_EQ(form.rfind("window ", 0), 0u) << form;
    const int fills = b.Fills(covered);
    // Stamps are kept in hundredths of a second, and a list whose stamps equal the last
    // refresh's counts as up to date: the form stays open for more than one step of the clock,
    // as it does for any user.
    std::this_thread::sleep_for(kClockStep * 2);

    ASSERT_TRUE(a.InsertPosition(listOnA, 3, "Матрос"));
    // The uncovered list shows that the change has reached the workstation.
    ASSERT_TRUE(b.Shows(open, "Матрос"));
    EXPECT_EQ(b.Fills(covered), fills) << "a list reloads not while its form covers it";
    ASSERT_EQ(b.Ask("close " + form.substr(7)), "ok");
    EXPECT_TRUE(b.Shows(covered, "Матрос"));
    QuitAll();
}

// Per save, every open list of the file reads its rows once: the saver's own list (re-read around
// the saved row when the form returns) as well as the other workstation's.
TEST_P(WorkstationsTest, ASaveReloadsEachOpenListOnceTheSaversOwnIncluded) {
    ASSERT_NO_FATAL_FAILURE(StartAll(2));
    const std::vector<std::string> dol = OpenDolEverywhere();
    const int saverFills = all_[0]->Fills(dol[0]);
    const int receiverFills = all_[1]->Fills(dol[1]);
    ASSERT_TRUE(all_[0]->InsertPosition(dol[0], 6, "Лоцман"));
    EXPECT_TRUE(EveryListShows(dol, "Лоцман"));
    // A list's thread takes whatever the save left for it before the close that comes after.
    for (std::size_t i = 0; i < all_.size(); ++i) ASSERT_TRUE(all_[i]->CloseList(dol[i]));
    EXPECT_EQ(all_[0]->Fills(dol[0]), saverFills + 1);
    EXPECT_EQ(all_[1]->Fills(dol[1]), receiverFills + 1);
    QuitAll();
}

TEST_P(WorkstationsTest, OneThatQuitsLeavesTheServerListsAndGetsTheNextChangeWhenRestarted) {
    ASSERT_NO_FATAL_FAILURE(StartAll(3));
    EXPECT_TRUE(all_[2]->Quit());
    EXPECT_TRUE(all_[0]->ListsServers(1));
    EXPECT_TRUE(all_[1]->ListsServers(1));

    all_[2] = Start(3);
    for (auto& workstation : all_) EXPECT_TRUE(workstation->ListsServers(2));
    const std::vector<std::string> dol = OpenDolEverywhere();
    ASSERT_TRUE(all_[0]->InsertPosition(dol[0], 5, "Кок"));
    EXPECT_TRUE(EveryListShows(dol, "Кок"));
    QuitAll();
}

TEST_P(WorkstationsTest, OneStoppedDuringASaveReloadsOnceWhenContinued) {
    ASSERT_NO_FATAL_FAILURE(StartAll(2));
    HeadlessWorkstation& a = *all_[0];
    HeadlessWorkstation& b = *all_[1];
    const std::vector<std::string> dol = OpenDolEverywhere();
    const int fills = b.Fills(dol[1]);

    b.Process().Signal(SIGSTOP);
    EXPECT_TRUE(a.InsertPosition(dol[0], 2, "Моторист"));
    EXPECT_TRUE(a.Shows(dol[0], "Моторист"));
    b.Process().Signal(SIGCONT);
    EXPECT_TRUE(b.Shows(dol[1], "Моторист"));

    // A second change, after the first has been taken: one reload for each.
    ASSERT_TRUE(a.InsertPosition(dol[0], 4, "Электрик"));
    EXPECT_TRUE(b.Shows(dol[1], "Электрик"));
    ASSERT_TRUE(b.CloseList(dol[1]));
    EXPECT_EQ(b.Fills(dol[1]), fills + 2);
    QuitAll();
}

// SIGTERM ends the session: the workstation tells the others before it ends, and they drop it
// without waiting for a send to fail.
TEST_P(WorkstationsTest, OneEndedBySigtermIsDroppedByTheOthersAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartAll(3));
    all_[2]->Process().Signal(SIGTERM);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(all_[i]->ListsServers(1)) << i + 1;
    (void)all_[2]->Process().WaitForEnd();
    all_.pop_back();
    QuitAll();
}

TEST_P(WorkstationsTest, OneKilledLeavesTheOthersWorkingWithoutAMessageBox) {
    ASSERT_NO_FATAL_FAILURE(StartAll(3));
    all_[2]->Process().Kill();
    all_.pop_back();
    const std::vector<std::string> dol = OpenDolEverywhere();
    ASSERT_TRUE(all_[1]->InsertPosition(dol[1], 8, "Повар"));
    EXPECT_TRUE(EveryListShows(dol, "Повар"));
    ASSERT_TRUE(all_[0]->InsertPosition(dol[0], 9, "Радист"));
    EXPECT_TRUE(EveryListShows(dol, "Радист"));
    // A send that the killed one refused takes it off the sender's list, without a word to the
    // user (QuitAll checks that no box was shown).
    for (auto& workstation : all_) EXPECT_TRUE(workstation->ListsServers(1));
    QuitAll();
}

TEST_P(WorkstationsTest, TheLoggingSwitchesShowInTheDebugLogWhatCameOverTheNetwork) {
    const fs::path log = machines_.Path() / "debug.log";
    all_.push_back(Start(1, {"/quorrellog", "/zodizilog"}, {"TESSIK_DEBUG_LOG=" + log.string()}));
    all_.push_back(Start(2));
    for (auto& workstation : all_) ASSERT_TRUE(workstation->ListsServers(1));
    const std::vector<std::string> dol = OpenDolEverywhere();
    ASSERT_TRUE(all_[1]->InsertPosition(dol[1], 6, "Штурман"));
    EXPECT_TRUE(EveryListShows(dol, "Штурман"));
    QuitAll();

    std::ifstream file(log);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    std::string program = TESSIK_HEADLESS_PROGRAM;
    std::transform(program.begin(), program.end(), program.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string& line :
         {"Using Quorrel (Object) version 8.71 in application " + program + "\n",
          std::string("NetServer.TakeEvent - Received Packet for (and from) ServiceName = "),
          std::string("NetRefresh.Process - Received Message, will post update command"),
          std::string("Quorrel Call Back Window Closed.")}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Workstations, WorkstationsTest,
                         ::testing::Values(Network::Loopback, Network::Hosts),
                         [](const ::testing::TestParamInfo<Network>& network) {
                             return network.param == Network::Loopback ? "OnLoopback" : "AsHosts";
                         });

}  // namespace
