// Workstations for real: several tessik_headless processes on one data folder, each with its own
// registry folder (so each is a machine of its own), on the program's default ports on loopback.
// A record saved on one must reach the open lists of all of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/scoped_folders.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDolMenuItem = "Список Должность";
constexpr const char* kFioMenuItem = "Список Фамилия Имя Отчество (Family, Name) и данные";
// BrowseDol's insert and change buttons, its form's OK, and the form's code and name entries.
constexpr int kInsert = 2;
constexpr int kChange = 3;
constexpr int kFormOk = 9;
constexpr int kCodeEntry = 4;
constexpr int kNameEntry = 6;
// A change must reach every workstation well within this (discovery answers within about a
// second; a refresh is one packet).
constexpr int kPatienceSeconds = 20;

// One tessik_headless process: a workstation with the registry folder it was given.
class Workstation {
  public:
    Workstation(const fs::path& data, const fs::path& registry)
        : process_(
              {{TESSIK_HEADLESS_PROGRAM}, {"TESSIK_REGISTRY_DIR=" + registry.string()}, data}) {
        ready_ = process_.ReadLine(30s) == "ready";
    }

    [[nodiscard]] bool Ready() const { return ready_; }
    std::string Ask(const std::string& command) { return process_.Ask(command, 60s); }
    // The lines of a multi-line reply, without its "end"; the error line alone when it failed.
    std::vector<std::string> AskLines(const std::string& command) {
        std::vector<std::string> lines;
        for (std::string line = Ask(command); line != "end"; line = process_.ReadLine()) {
            lines.push_back(line);
            if (line.empty() || line.rfind("error", 0) == 0) break;
        }
        return lines;
    }
    // Opens a list from the menu and answers its window id once it shows its first rows (""
    // when it did not open).
    std::string Open(const char* menuItem) {
        const std::string reply = Ask(std::string("open ") + menuItem);
        if (reply.rfind("window ", 0) != 0) return "";
        const std::string list = reply.substr(7);
        return FilledAtLeast(list, 1) ? list : "";
    }
    bool FilledAtLeast(const std::string& list, int count) {
        return Ask("filled " + list + " " + std::to_string(count) + " " +
                   std::to_string(kPatienceSeconds))
                   .rfind("fills ", 0) == 0;
    }
    // Saves a new position through the list's insert form.
    bool InsertPosition(const std::string& list, int code, const std::string& name) {
        return Ask("save " + list + " " + std::to_string(kInsert) + " " + std::to_string(kFormOk) +
                   " " + std::to_string(kCodeEntry) + "=" + std::to_string(code) + "\t" +
                   std::to_string(kNameEntry) + "=" + name)
                   .rfind("saved ", 0) == 0;
    }
    bool Shows(const std::string& list, const std::string& text) {
        return Ask("wait " + list + " 1 " + std::to_string(kPatienceSeconds) + " " + text) ==
               "found";
    }
    int Fills(const std::string& list) { return std::stoi(Ask("fills " + list).substr(6)); }
    // Waits until the refresh service lists `count` other workstations.
    bool ListsServers(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (AskLines("servers").size() == count) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Quits and answers whether the process ended with status 0.
    bool Quit() {
        if (Ask("quit") != "bye") return false;
        const int status = process_.WaitForEnd();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    testsupport::ChildProcess& Process() { return process_; }

  private:
    testsupport::ChildProcess process_;
    bool ready_ = false;
};

class WorkstationsTest : public ::testing::Test {
  protected:
    // Starts workstation number `n` (its registry folder is its own) and waits until it is ready.
    std::unique_ptr<Workstation> Start(int n) {
        const fs::path registry = machines_.Path() / ("machine" + std::to_string(n));
        fs::create_directories(registry);
        auto workstation = std::make_unique<Workstation>(data_.Path(), registry);
        EXPECT_TRUE(workstation->Ready()) << "workstation " << n << " did not start";
        return workstation;
    }

    testsupport::ScopedTemporaryFolder data_{"tessik-ws-data"};
    testsupport::ScopedTemporaryFolder machines_{"tessik-ws-machines"};
};

TEST_F(WorkstationsTest, APositionSavedOnOneShowsInTheOthersOpenList) {
    auto a = Start(1);
    auto b = Start(2);
    ASSERT_TRUE(a->ListsServers(1));
    ASSERT_TRUE(b->ListsServers(1));
    const std::string listOnA = a->Open(kDolMenuItem);
    const std::string listOnB = b->Open(kDolMenuItem);
    ASSERT_NE(listOnA, "");
    ASSERT_NE(listOnB, "");

    ASSERT_TRUE(a->InsertPosition(listOnA, 7, "Боцман"));
    EXPECT_TRUE(a->Shows(listOnA, "Боцман"));
    EXPECT_TRUE(b->Shows(listOnB, "Боцман"));
    EXPECT_EQ(b->Fills(listOnB), 2) << "read once when opened, once for the change";
    EXPECT_TRUE(a->Quit());
    EXPECT_TRUE(b->Quit());
}

}  // namespace
